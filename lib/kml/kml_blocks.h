// The KML blocks both C API faces write: a style, a style map, a placemark. Each is
// assembled whole in a Block after every check, so a refused one leaves nothing behind.
#ifndef PINSCRIBE_KML_KML_BLOCKS_H
#define PINSCRIBE_KML_KML_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kml/block.h"
#include "kml/format.h"
#include "kml/xml_text.h"
#include "pinscribe/writer.h"

namespace pinscribe::rt {

// How the blocks are laid out: indented, an element a line (the default), or compact: no
// indent anywhere, and a style, a style map or a placemark on one line of its own.
enum class Layout { kIndented, kCompact };

// A literal as a layout writes it, made at compile time: compact drops its line ends and
// the spaces that start its lines (every literal's leading spaces are indent).
template <size_t N>
struct Shaped {
  char bytes[N] = {};
  size_t size = 0;
};
template <bool kCompact, size_t N>
consteval Shaped<N> Shape(const char (&text)[N]) {
  Shaped<N> s;
  bool line_start = true;
  for (size_t i = 0; i + 1 < N; ++i) {
    const char c = text[i];
    if (kCompact && (c == '\n' || (c == ' ' && line_start))) {
      line_start = true;
      continue;
    }
    line_start = false;
    s.bytes[s.size++] = c;
  }
  return s;
}

// Bytes put one after another in room taken from the block beforehand, claimed as the
// run ends: a run of fixed pieces costs one look at the block's room, not one a piece.
class Run {
 public:
  Run(Block& block, size_t most) : block_(block), at(block.Room(most)) {}
  ~Run() { block_.Claim(at); }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  template <size_t N>
  void Literal(const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    at += N - 1;
  }
  template <size_t N>
  void Put(const Shaped<N>& text) {
    std::memcpy(at, text.bytes, text.size);
    at += text.size;
  }
  // Two spaces per level. Copied 32 bytes at a time and the cursor put back, since a copy
  // of a known size costs a fraction of one of a size found at run time.
  void Indent(size_t level) {
    static constexpr char kSpaces[] = "                                ";
    char* const end = at + level * 2;
    do {
      std::memcpy(at, kSpaces, sizeof kSpaces - 1);
      at += sizeof kSpaces - 1;
    } while (at < end);
    at = end;
  }

 private:
  Block& block_;

 public:
  char* at;  // where the next byte goes; a number's formatter may write here too
};

// The room an indent of up to this level takes in a run.
constexpr size_t IndentRoom(size_t level) { return level * 2 + 32; }

inline void Indent(Block& b, size_t level) { Run(b, IndentRoom(level)).Indent(level); }

inline bool Given(const char* text) { return text != nullptr && text[0] != '\0'; }

// <tag>text</tag> on a line of its own, the text escaped; nothing for an absent text.
// Compact: no indent, no line end.
template <bool kCompact, size_t N>
int32_t ElementIn(Block& b, size_t level, const char (&tag)[N], const char* text,
                  XmlContext context = XmlContext::kContent) {
  if (!Given(text)) return 0;
  {
    Run r(b, IndentRoom(level) + N + 1);
    if constexpr (!kCompact) r.Indent(level);
    r.Literal("<");
    r.Literal(tag);
    r.Literal(">");
  }
  if (const int32_t code = AppendXml(b, text, context)) return code;
  Run r(b, N + 3);
  r.Literal("</");
  r.Literal(tag);
  if constexpr (kCompact) {
    r.Literal(">");
  } else {
    r.Literal(">\n");
  }
  return 0;
}
template <size_t N>
int32_t Element(Block& b, size_t level, const char (&tag)[N], const char* text,
                XmlContext context = XmlContext::kContent) {
  return ElementIn<false>(b, level, tag, text, context);
}

// Every check of a style or a placemark, their texts' too, as writing them would make them.
int32_t CheckStyle(const pinscribe_style& s);
int32_t CheckPlacemark(const pinscribe_placemark& p);

// <Style id> at level 2 with an IconStyle and, if asked for, a LabelStyle.
int32_t AppendStyle(Block& b, const pinscribe_style& s, Layout layout = Layout::kIndented);

// <StyleMap id> at level 2 with the pairs normal and highlight.
int32_t AppendStyleMap(Block& b, const char* id, const char* normal, const char* highlight,
                       Layout layout = Layout::kIndented);

// <Placemark> at level with its <Point>; description is written in description_context,
// coordinates by coordinate.
int32_t AppendPlacemark(Block& b, size_t level, const pinscribe_placemark& p,
                        XmlContext description_context, CoordinateFormat coordinate,
                        Layout layout = Layout::kIndented);

}  // namespace pinscribe::rt

#endif
