// The KML blocks both C API faces write: a style, a style map, a placemark. Each is
// assembled whole in a Block after every check, so a refused one leaves nothing behind.
#ifndef PINSCRIBE_KML_KML_BLOCKS_H
#define PINSCRIBE_KML_KML_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kml/block.h"
#include "kml/format.h"
#include "kml/plain_scan.h"
#include "kml/xml_text.h"
#include "pinscribe/writer.h"

namespace pinscribe::rt {

// How the blocks are laid out: indented, an element a line (the default), or compact: no
// indent anywhere, and a style, a style map, a schema, a screen overlay, a first view or a
// placemark (a path's, every point of it, too) on one line of its own.
enum class Layout { kIndented, kCompact };

// A literal as a layout writes it, made at compile time: compact drops its line ends and
// the spaces that start its lines (every literal shaped so starts its lines with indent
// only; one that starts with an attribute's space is put as it is).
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

// </tag>, and the line end but when compact.
template <bool kCompact, size_t N>
void EndTag(Run& r, const char (&tag)[N]) {
  r.Literal("</");
  r.Literal(tag);
  if constexpr (kCompact) {
    r.Literal(">");
  } else {
    r.Literal(">\n");
  }
}

// <tag>text</tag> on a line of its own, the text escaped; nothing for an absent text.
// Compact: no indent, no line end.
template <bool kCompact, size_t N>
int32_t ElementIn(Block& b, size_t level, const char (&tag)[N], const char* text,
                  XmlContext context = XmlContext::kContent) {
  if (!Given(text)) return 0;
  {
    // Room for a short plain text and the end tag too: most texts are, and then the
    // element is one run.
    Run r(b, IndentRoom(level) + 2 * N + 4 + kShortPlain);
    if constexpr (!kCompact) r.Indent(level);
    r.Literal("<");
    r.Literal(tag);
    r.Literal(">");
    if (context == XmlContext::kContent) {
      if (char* end = CopyShortPlain(text, r.at)) {
        r.at = end;
        EndTag<kCompact>(r, tag);
        return 0;
      }
    }
  }
  if (const int32_t code = AppendXml(b, text, context)) return code;
  Run r(b, N + 3);
  EndTag<kCompact>(r, tag);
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

// A path placemark's blocks: the head (the placemark's checks, its elements up to its
// geometry, then the line's opening), a point at a time, the end. A track's points come
// in pieces of up to kTrackPiece, whens then coords, each piece a gx:Track of its own.
inline constexpr size_t kTrackPiece = 1024;
int32_t AppendLineHead(Block& b, size_t level, const pinscribe_placemark& p, int kind,
                       XmlContext description_context, Layout layout = Layout::kIndented);
// The checks of a path's point; when only for a track.
int32_t CheckLinePoint(double longitude, double latitude, double altitude, bool track,
                       const char* when);
// A line string's tuple, after a space but for the first.
void AppendLineStringPoint(Block& b, bool first, double longitude, double latitude,
                           const double* altitude, CoordinateFormat coordinate);
// A track's <when> to whens and <gx:coord> to coords, each a line at level (compact:
// neither a line).
void AppendTrackPoint(Block& whens, Block& coords, size_t level, double longitude,
                      double latitude, double altitude, const char* when,
                      CoordinateFormat coordinate, Layout layout = Layout::kIndented);
// One gx:Track of the whens and coords gathered, at level; in_multi: inside a
// gx:MultiTrack, which declares the namespace.
void AppendTrackPiece(Block& b, size_t level, int altitude_mode, bool in_multi,
                      const Block& whens, const Block& coords,
                      Layout layout = Layout::kIndented);
// The opening of a gx:MultiTrack at level, when a track passes one piece.
void AppendMultiTrackStart(Block& b, size_t level, int altitude_mode,
                           Layout layout = Layout::kIndented);
// What closes the line's geometry and its placemark; multi: a gx:MultiTrack was begun.
void AppendLineEnd(Block& b, size_t level, int kind, bool multi,
                   Layout layout = Layout::kIndented);

// <Schema id> at level 2 with one SimpleField per field.
int32_t AppendSchema(Block& b, const pinscribe_schema& s, Layout layout = Layout::kIndented);

// <ScreenOverlay> at level.
int32_t AppendScreenOverlay(Block& b, size_t level, const pinscribe_screen_overlay& o,
                            Layout layout = Layout::kIndented);

// <LookAt> at level that frames the box (west above east: across the antimeridian), its
// last line padded with spaces to kLookAtSize bytes in all, so that it may also be
// written later over a gap of that many bytes.
inline constexpr size_t kLookAtSize = 320;
int32_t AppendLookAt(Block& b, size_t level, double west, double south, double east,
                     double north, Layout layout = Layout::kIndented);

}  // namespace pinscribe::rt

#endif
