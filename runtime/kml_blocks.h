// The KML blocks both C API faces write: a style, a style map, a placemark. Each is
// assembled whole in a Block after every check, so a refused one leaves nothing behind.
#ifndef PINSCRIBE_RUNTIME_KML_BLOCKS_H
#define PINSCRIBE_RUNTIME_KML_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pinscribe/writer.h"
#include "runtime/block.h"
#include "runtime/format.h"
#include "runtime/xml_text.h"

namespace pinscribe::rt {

// Two spaces per level. Every indent is copied 32 bytes at a time and the block cut back,
// since a copy of a known size costs a fraction of one of a size found at run time.
inline void Indent(Block& b, size_t level) {
  static constexpr char kSpaces[] = "                                ";
  constexpr size_t kRun = sizeof kSpaces - 1;
  const size_t n = level * 2;
  char* p = b.Room(n + kRun);
  char* const end = p + n;
  do {
    std::memcpy(p, kSpaces, kRun);
    p += kRun;
  } while (p < end);
  b.Claim(end);
}

inline bool Given(const char* text) { return text != nullptr && text[0] != '\0'; }

// <tag>text</tag> on a line of its own, the text escaped; nothing for an absent text.
template <size_t N>
int32_t Element(Block& b, size_t level, const char (&tag)[N], const char* text,
                XmlContext context = XmlContext::kContent) {
  if (!Given(text)) return 0;
  constexpr size_t tag_size = N - 1;
  Indent(b, level);
  b.Literal("<");
  b.Bytes(tag, tag_size);
  b.Literal(">");
  if (const int32_t code = AppendXml(b, text, context)) return code;
  b.Literal("</");
  b.Bytes(tag, tag_size);
  b.Literal(">\n");
  return 0;
}

// Every check of a style or a placemark, their texts' too, as writing them would make them.
int32_t CheckStyle(const pinscribe_style& s);
int32_t CheckPlacemark(const pinscribe_placemark& p);

// <Style id> at level 2 with an IconStyle and, if asked for, a LabelStyle.
int32_t AppendStyle(Block& b, const pinscribe_style& s);

// <StyleMap id> at level 2 with the pairs normal and highlight.
int32_t AppendStyleMap(Block& b, const char* id, const char* normal, const char* highlight);

// <Placemark> at level with its <Point>; description is written in description_context,
// coordinates by coordinate.
int32_t AppendPlacemark(Block& b, size_t level, const pinscribe_placemark& p,
                        XmlContext description_context, CoordinateFormat coordinate);

}  // namespace pinscribe::rt

#endif
