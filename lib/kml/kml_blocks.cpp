/*
 * Builds KML elements piece by piece at the end of a Block: styles, schemas, placemarks, lines,
 * tracks, overlays and a view. Where there are two layouts, an Append function picks a template
 * instance once per call, and the literals in it are shaped at compile time. Functions that return
 * a code check their fields before the first byte, but escaping a text can still fail later, and
 * the block then ends in an unfinished element that the caller has to drop. A line takes several
 * calls: its head, then its points or track pieces, then its end.
 */
#include "kml/kml_blocks.h"

#include <algorithm>
#include <cmath>

#include "kml/format.h"
#include "kml/kml.h"
#include "kml/time_order.h"
#include "platform/errors.h"

namespace pinscribe::rt {
namespace {

// A literal put in a block or a run as layout kCompact shapes it, at compile time.
#define PINSCRIBE_PUT(to, text)                               \
  do {                                                        \
    static constexpr auto shaped = Shape<kCompact>(text);     \
    (to).Put(shaped);                                         \
  } while (0)

// In the compact layout both overloads compile to nothing, so callers can indent without asking
// which layout they are in.
template <bool kCompact>
void IndentIn(Run& r, size_t level) {
  if constexpr (!kCompact) r.Indent(level);
}
template <bool kCompact>
void IndentIn(Block& b, size_t level) {
  if constexpr (!kCompact) Indent(b, level);
}

// The color and scale of an IconStyle or LabelStyle; 0 leaves either out, but a scale
// said to be given.
template <bool kCompact>
void ColourAndScale(Block& b, uint32_t colour, double scale, bool scale_given = false) {
  // Zero stands for "not given", so a colour of eight zeros cannot be written.
  if (colour != 0) {
    PINSCRIBE_PUT(b, "        <color>");
    // The digits are written in the block's own room and Claim then takes them into its size. Room
    // may move the block to the heap, so a pointer from it holds only until the next request for
    // room.
    b.Claim(FormatHex8(colour, b.Room(kHex8Size)));
    PINSCRIBE_PUT(b, "</color>\n");
  }
  // Only the label's call passes scale_given: a label scale of 0 can be asked for and goes out as
  // "0", while an icon scale of 0 is left out.
  if (scale != 0 || scale_given) {
    PINSCRIBE_PUT(b, "        <scale>");
    b.Claim(FormatShortest(scale, b.Room(kCoordinateMax)));
    PINSCRIBE_PUT(b, "</scale>\n");
  }
}

// A placemark's own Style, inside it: its icon, colour, scale and heading, where given.
template <bool kCompact>
int32_t OwnStyle(Block& b, size_t level, const pinscribe_placemark& p) {
  // With nothing given no Style is written at all. A heading of 0 counts as not given, as it is
  // KML's default.
  if (!Given(p.icon_href) && p.heading == 0 && p.icon_color == 0 && p.icon_scale == 0) return 0;
  IndentIn<kCompact>(b, level);
  PINSCRIBE_PUT(b, "<Style>\n");
  IndentIn<kCompact>(b, level + 1);
  PINSCRIBE_PUT(b, "<IconStyle>\n");
  // Colour, scale, heading, icon: KML's schema fixes this order within an IconStyle, so the steps
  // cannot be swapped freely.
  if (p.icon_color != 0) {
    IndentIn<kCompact>(b, level + 2);
    PINSCRIBE_PUT(b, "<color>");
    b.Claim(FormatHex8(p.icon_color, b.Room(kHex8Size)));
    PINSCRIBE_PUT(b, "</color>\n");
  }
  if (p.icon_scale != 0) {
    IndentIn<kCompact>(b, level + 2);
    PINSCRIBE_PUT(b, "<scale>");
    b.Claim(FormatShortest(p.icon_scale, b.Room(kCoordinateMax)));
    PINSCRIBE_PUT(b, "</scale>\n");
  }
  if (p.heading != 0) {
    IndentIn<kCompact>(b, level + 2);
    PINSCRIBE_PUT(b, "<heading>");
    b.Claim(FormatShortest(p.heading, b.Room(kCoordinateMax)));
    PINSCRIBE_PUT(b, "</heading>\n");
  }
  if (Given(p.icon_href)) {
    IndentIn<kCompact>(b, level + 2);
    PINSCRIBE_PUT(b, "<Icon><href>");
    // A failure here returns with Style and IconStyle still open in the block; the code is passed
    // up through PlacemarkHead to the caller.
    if (const int32_t code = AppendXml(b, p.icon_href, XmlContext::kContent)) return code;
    PINSCRIBE_PUT(b, "</href></Icon>\n");
  }
  IndentIn<kCompact>(b, level + 1);
  PINSCRIBE_PUT(b, "</IconStyle>\n");
  IndentIn<kCompact>(b, level);
  PINSCRIBE_PUT(b, "</Style>\n");
  return 0;
}

// Null passes as an absent text, so callers can hand over optional fields without a test of their
// own.
int32_t CheckText(const char* text) {
  return text == nullptr ? 0 : CheckUtf8(text, std::strlen(text), true);
}

// A style reference: an identifier, "#" and one, or a URL that holds a '#'.
bool IsStyleReference(const char* style) {
  const char* hash = std::strchr(style, '#');
  // Three cases: "red" has no '#' and must be an identifier; "#red" has it first, so "red" must be
  // one; "a.kml#red" has it further on and is taken as a URL with no check of its parts.
  if (hash == nullptr) return IsIdentifier(style);
  return hash != style || IsIdentifier(style + 1);
}

// What a style is refused for before its icon's text is looked at.
int32_t CheckStyleFields(const pinscribe_style& s) {
  // A missing id and a malformed one get different codes, and the null test has to come first
  // because IsIdentifier is handed the pointer.
  if (s.id == nullptr) return E_NULL_ARGUMENT;
  if (!IsIdentifier(s.id)) return E_INVALID_ARGUMENT;
  // The finite tests are needed beside the comparisons: a NaN is not less than 0 and would pass
  // them. Zero is accepted and later means that the element is left out.
  if (!std::isfinite(s.icon_scale) || s.icon_scale < 0 || !std::isfinite(s.label_scale) ||
      s.label_scale < 0 || !std::isfinite(s.line_width) || s.line_width < 0) {
    return E_INVALID_NUMBER;
  }
  return 0;
}

// What a placemark's checks learnt that its writing uses: the size of its style's
// identifier (after a leading '#') when the style is one, which then goes out as it is.
struct Checked {
  // 0 means that there is no plain identifier to copy: either no style was given or it has to go
  // through AppendXml.
  size_t style_id = 0;
};

// What a placemark is refused for before its texts are looked at (but its style's).
int32_t CheckPlacemarkFields(const pinscribe_placemark& p, Checked* checked = nullptr) {
  // Finite first, since a NaN compares false with 180 and 90 and would slip through the range test
  // below.
  if (!std::isfinite(p.longitude) || !std::isfinite(p.latitude)) return E_INVALID_NUMBER;
  // KML's own types: a latitude past a pole or a longitude past the antimeridian.
  if (std::fabs(p.longitude) > 180 || std::fabs(p.latitude) > 90) return E_COORDINATE_RANGE;
  if (Given(p.id) && !IsIdentifier(p.id)) return E_INVALID_ARGUMENT;
  if (Given(p.schema) && !IsIdentifier(p.schema)) return E_INVALID_ARGUMENT;
  // Altitude and its mode are looked at only when has_altitude is set; otherwise they may hold
  // anything, as the writers do not read them either.
  if (p.has_altitude) {
    if (!std::isfinite(p.altitude)) return E_INVALID_NUMBER;
    if (p.altitude_mode < PINSCRIBE_CLAMP_TO_GROUND || p.altitude_mode > PINSCRIBE_ABSOLUTE) {
      return E_INVALID_ARGUMENT;
    }
  }
  // The times are written unescaped later on, so this check is also what keeps markup out of them.
  if (Given(p.when) && !IsIsoTime(p.when)) return E_INVALID_TIME;
  // A TimeStamp or a TimeSpan: a placemark has one time.
  if (Given(p.when) && (Given(p.time_begin) || Given(p.time_end))) return E_INVALID_ARGUMENT;
  if ((Given(p.time_begin) && !IsIsoTime(p.time_begin)) || (Given(p.time_end) && !IsIsoTime(p.time_end))) {
    return E_INVALID_TIME;
  }
  // The order is compared only once both ends have passed IsIsoTime. A span with one end is
  // allowed and stays open on the other side.
  if (Given(p.time_begin) && Given(p.time_end) && EndsBeforeBegin(p.time_begin, p.time_end)) {
    return E_TIME_SPAN_ORDER;
  }
  // Headings from -360 to 360 pass, both ends included, and are written as given, not brought into
  // one turn.
  if (!std::isfinite(p.heading) || std::fabs(p.heading) > 360) {
    return E_INVALID_NUMBER;
  }
  if (!std::isfinite(p.icon_scale) || p.icon_scale < 0) return E_INVALID_NUMBER;
  // An id, or "#" and one, is a valid text too: the text is read for a URL, or to say
  // what is wrong with it.
  if (Given(p.style)) {
    // For "red" and "#red" alike the size is 3, and both the text check and the reference check
    // are skipped. The size is kept for PlacemarkHead, which then copies the identifier without
    // measuring it again.
    const size_t id = IdentifierSize(p.style + (p.style[0] == '#' ? 1 : 0));
    if (checked != nullptr) checked->style_id = id;
    if (id == 0) {
      if (const int32_t code = CheckText(p.style)) return code;
      if (!IsStyleReference(p.style)) return E_INVALID_ARGUMENT;
    }
  }
  // A null array is accepted when the count is 0. Names must be present and not empty, but a null
  // value is allowed and is written as an empty element.
  if (p.data_count > 0 && p.data == nullptr) return E_NULL_ARGUMENT;
  for (size_t i = 0; i < p.data_count; ++i) {
    if (p.data[i].name == nullptr) return E_NULL_ARGUMENT;
    if (p.data[i].name[0] == '\0') return E_INVALID_ARGUMENT;
  }
  return 0;
}

}  // namespace

// Checks without writing, so a caller can learn of a refusal before any output exists. StyleIn
// repeats the field checks but leaves the icon's text to AppendXml.
int32_t CheckStyle(const pinscribe_style& s) {
  if (const int32_t code = CheckStyleFields(s)) return code;
  return CheckText(s.icon_href);
}

// Covers what PlacemarkIn would refuse, with no block needed. The fields go first because the
// loops below rely on them: a count above 0 then means that p.data is not null.
int32_t CheckPlacemark(const pinscribe_placemark& p) {
  if (const int32_t code = CheckPlacemarkFields(p)) return code;
  for (const char* text : {p.name, p.snippet, p.description, p.icon_href}) {
    if (const int32_t code = CheckText(text)) return code;
  }
  for (size_t i = 0; i < p.data_count; ++i) {
    if (const int32_t code = CheckText(p.data[i].name)) return code;
    if (const int32_t code = CheckText(p.data[i].value)) return code;
    // The display names are an array beside p.data, one entry for each datum; the array as a whole
    // or single entries may be null.
    if (p.data_display_names != nullptr) {
      if (const int32_t code = CheckText(p.data_display_names[i])) return code;
    }
  }
  return 0;
}

namespace {

template <bool kCompact>
int32_t StyleIn(Block& b, const pinscribe_style& s) {
  // Checked before the first write, so a refused field leaves the block as it was. It also lets
  // the id below go out unescaped.
  if (const int32_t code = CheckStyleFields(s)) return code;
  PINSCRIBE_PUT(b, "    <Style id=\"");
  b.Text(s.id);
  PINSCRIBE_PUT(b, "\">\n      <IconStyle>\n");
  ColourAndScale<kCompact>(b, s.icon_color, s.icon_scale);
  PINSCRIBE_PUT(b, "        <Icon>\n          <href>");
  // A null or empty address falls back to the default icon, so a shared style names an icon in
  // every case, unlike a placemark's own style.
  const char* href = Given(s.icon_href) ? s.icon_href : kDefaultIconUrl;
  if (const int32_t code = AppendXml(b, href, XmlContext::kContent)) {
    return code;
  }
  PINSCRIBE_PUT(b, "</href>\n        </Icon>\n      </IconStyle>\n");
  // The has_label_scale flag opens the element even when colour and scale are both 0, so that a
  // label scale of 0 reaches the output.
  if (s.label_color != 0 || s.label_scale != 0 || s.has_label_scale) {
    PINSCRIBE_PUT(b, "      <LabelStyle>\n");
    ColourAndScale<kCompact>(b, s.label_color, s.label_scale, s.has_label_scale != 0);
    PINSCRIBE_PUT(b, "      </LabelStyle>\n");
  }
  // A LineStyle is written for a colour or a width alone; the one that is 0 is left out, and with
  // both 0 so is the element.
  if (s.line_color != 0 || s.line_width != 0) {
    PINSCRIBE_PUT(b, "      <LineStyle>\n");
    if (s.line_color != 0) {
      PINSCRIBE_PUT(b, "        <color>");
      b.Claim(FormatHex8(s.line_color, b.Room(kHex8Size)));
      PINSCRIBE_PUT(b, "</color>\n");
    }
    if (s.line_width != 0) {
      PINSCRIBE_PUT(b, "        <width>");
      b.Claim(FormatShortest(s.line_width, b.Room(kCoordinateMax)));
      PINSCRIBE_PUT(b, "</width>\n");
    }
    PINSCRIBE_PUT(b, "      </LineStyle>\n");
  }
  PINSCRIBE_PUT(b, "    </Style>");
  // The last newline is a plain Literal, not shaped by layout, so each finished element ends its
  // line in the compact layout too.
  b.Literal("\n");
  return 0;
}

template <bool kCompact>
int32_t StyleMapIn(Block& b, const char* id, const char* normal, const char* highlight) {
  // The three names are bare identifiers; the '#' of each styleUrl is added below. Whether styles
  // of those names were ever written is not looked at here.
  if (id == nullptr || normal == nullptr || highlight == nullptr) return E_NULL_ARGUMENT;
  if (!IsIdentifier(id) || !IsIdentifier(normal) || !IsIdentifier(highlight)) {
    return E_INVALID_ARGUMENT;
  }
  PINSCRIBE_PUT(b, "    <StyleMap id=\"");
  b.Text(id);
  PINSCRIBE_PUT(b, "\">\n      <Pair>\n        <key>normal</key>\n        <styleUrl>#");
  b.Text(normal);
  PINSCRIBE_PUT(b, "</styleUrl>\n      </Pair>\n      <Pair>\n        <key>highlight</key>\n"
            "        <styleUrl>#");
  b.Text(highlight);
  PINSCRIBE_PUT(b, "</styleUrl>\n      </Pair>\n    </StyleMap>");
  b.Literal("\n");
  return 0;
}

// <ExtendedData> with the data as the schema's <SimpleData>.
template <bool kCompact>
int32_t SchemaData(Block& b, size_t level, const pinscribe_placemark& p) {
  // The schema's name was held to an identifier by CheckPlacemarkFields, so it can follow the '#'
  // unescaped. The data's names were only found not empty and are escaped as attributes. Display
  // names are not used in this form.
  IndentIn<kCompact>(b, level);
  PINSCRIBE_PUT(b, "<ExtendedData>\n");
  IndentIn<kCompact>(b, level + 1);
  PINSCRIBE_PUT(b, "<SchemaData schemaUrl=\"#");
  b.Text(p.schema);
  PINSCRIBE_PUT(b, "\">\n");
  for (size_t i = 0; i < p.data_count; ++i) {
    IndentIn<kCompact>(b, level + 2);
    PINSCRIBE_PUT(b, "<SimpleData name=\"");
    if (const int32_t code = AppendXml(b, p.data[i].name, XmlContext::kAttribute)) return code;
    PINSCRIBE_PUT(b, "\">");
    // A null value still gets its element, with no content, so each datum appears in the output.
    if (p.data[i].value != nullptr) {
      if (const int32_t code = AppendXml(b, p.data[i].value, XmlContext::kContent)) return code;
    }
    PINSCRIBE_PUT(b, "</SimpleData>\n");
  }
  IndentIn<kCompact>(b, level + 1);
  PINSCRIBE_PUT(b, "</SchemaData>\n");
  IndentIn<kCompact>(b, level);
  PINSCRIBE_PUT(b, "</ExtendedData>\n");
  return 0;
}

// <Placemark> at level with its elements up to its geometry, once its fields are checked.
template <bool kCompact>
inline int32_t PlacemarkHead(Block& b, size_t level, const pinscribe_placemark& p,
                             XmlContext description_context, const Checked& checked) {
  // The id, times and schema go out as plain text below, which holds only because the caller has
  // run CheckPlacemarkFields on this same placemark.
  if (Given(p.id)) {
    IndentIn<kCompact>(b, level);
    PINSCRIBE_PUT(b, "<Placemark id=\"");
    b.Text(p.id);
    PINSCRIBE_PUT(b, "\">\n");
  } else {
    // The tag and its newline take 12 bytes, which with the indent is the whole of what this run
    // writes.
    Run r(b, IndentRoom(level) + 12);
    IndentIn<kCompact>(r, level);
    PINSCRIBE_PUT(r, "<Placemark>\n");
  }
  // From here to the end the elements keep KML's order for a feature: name, Snippet, description,
  // time, styleUrl, Style, ExtendedData. The geometry has to come after them, so it is left to the
  // callers.
  int32_t code = 0;
  if ((code = ElementIn<kCompact>(b, level + 1, "name", p.name))) return code;
  if ((code = ElementIn<kCompact>(b, level + 1, "Snippet", p.snippet))) return code;
  if ((code = ElementIn<kCompact>(b, level + 1, "description", p.description, description_context))) {
    return code;
  }
  // At most one branch has something to write, as the checks refuse a moment together with a span.
  if (Given(p.when)) {
    IndentIn<kCompact>(b, level + 1);
    PINSCRIBE_PUT(b, "<TimeStamp><when>");
    b.Text(p.when);
    PINSCRIBE_PUT(b, "</when></TimeStamp>\n");
  } else if (Given(p.time_begin) || Given(p.time_end)) {
    IndentIn<kCompact>(b, level + 1);
    PINSCRIBE_PUT(b, "<TimeSpan>");
    if (Given(p.time_begin)) {
      PINSCRIBE_PUT(b, "<begin>");
      b.Text(p.time_begin);
      PINSCRIBE_PUT(b, "</begin>");
    }
    if (Given(p.time_end)) {
      PINSCRIBE_PUT(b, "<end>");
      b.Text(p.time_end);
      PINSCRIBE_PUT(b, "</end>");
    }
    PINSCRIBE_PUT(b, "</TimeSpan>\n");
  }
  // The fixed text is 11 bytes before the identifier and 12 after it, within the 24 asked for.
  // "red" and "#red" both come out as <styleUrl>#red</styleUrl>.
  if (checked.style_id != 0) {
    // An identifier is plain text: "#" and it, copied.
    Run r(b, IndentRoom(level + 1) + 24 + checked.style_id);
    IndentIn<kCompact>(r, level + 1);
    PINSCRIBE_PUT(r, "<styleUrl>#");
    std::memcpy(r.at, p.style + (p.style[0] == '#' ? 1 : 0), checked.style_id);
    r.at += checked.style_id;
    PINSCRIBE_PUT(r, "</styleUrl>\n");
  } else if (Given(p.style)) {
    {
      // Room for the ten bytes of the tag and a '#'. The inner braces end the run before AppendXml
      // writes to the same block.
      Run r(b, IndentRoom(level + 1) + 11);
      IndentIn<kCompact>(r, level + 1);
      PINSCRIBE_PUT(r, "<styleUrl>");
      if (std::strchr(p.style, '#') == nullptr) PINSCRIBE_PUT(r, "#");
    }
    // A URL is not limited to an identifier's characters, so it has to be escaped as content.
    if ((code = AppendXml(b, p.style, XmlContext::kContent))) {
      return code;
    }
    PINSCRIBE_PUT(b, "</styleUrl>\n");
  }
  // A shared style and an own one can stand together: in KML the inline values take precedence
  // over those of the styleUrl.
  if ((code = OwnStyle<kCompact>(b, level + 1, p))) return code;
  // With a schema the data take the typed form and nothing is left to write here. A schema without
  // data writes no ExtendedData.
  if (p.data_count > 0 && Given(p.schema)) return SchemaData<kCompact>(b, level + 1, p);
  if (p.data_count > 0) {
    IndentIn<kCompact>(b, level + 1);
    PINSCRIBE_PUT(b, "<ExtendedData>\n");
    for (size_t i = 0; i < p.data_count; ++i) {
      const pinscribe_data& d = p.data[i];
      {
        // Again a run of its own, closed before the name is escaped into the block; the tag's
        // start is 12 bytes of the 16.
        Run r(b, IndentRoom(level + 2) + 16);
        IndentIn<kCompact>(r, level + 2);
        PINSCRIBE_PUT(r, "<Data name=\"");
      }
      if ((code = AppendXml(b, d.name, XmlContext::kAttribute))) {
        return code;
      }
      // The previous literal left the name attribute open, so both branches begin by closing its
      // quote and tag.
      if (p.data_display_names != nullptr && Given(p.data_display_names[i])) {
        const char* shown = p.data_display_names[i];
        PINSCRIBE_PUT(b, "\"><displayName>");
        if ((code = AppendXml(b, shown, XmlContext::kContent))) return code;
        PINSCRIBE_PUT(b, "</displayName><value>");
      } else {
        PINSCRIBE_PUT(b, "\"><value>");
      }
      // A null value leaves <value></value> empty rather than dropping the datum.
      if (d.value != nullptr &&
          (code = AppendXml(b, d.value, XmlContext::kContent))) {
        return code;
      }
      PINSCRIBE_PUT(b, "</value></Data>\n");
    }
    IndentIn<kCompact>(b, level + 1);
    PINSCRIBE_PUT(b, "</ExtendedData>\n");
  }
  return 0;
}

// Writes a whole Placemark with a Point. The fields are checked here even if CheckPlacemark ran
// before, since the head relies on the result in checked.
template <bool kCompact>
int32_t PlacemarkIn(Block& b, size_t level, const pinscribe_placemark& p,
                    XmlContext description_context, CoordinateFormat coordinate) {
  Checked checked;
  if (const int32_t code = CheckPlacemarkFields(p, &checked)) return code;
  if (const int32_t code = PlacemarkHead<kCompact>(b, level, p, description_context, checked)) {
    return code;
  }
  // The rest in one run: room for the Point's start, indents and elements up to the
  // coordinates (with the 32 bytes an indent may copy past its end), the coordinates (each
  // may write kCoordinateMax bytes from where it starts) and the ends, but no more: a
  // channel's or a block's own room holds a typical placemark whole.
  Run r(b, (8 * level + 100 + 32) + (3 * kCoordinateMax + 2) + (4 * level + 39 + 32));
  // Text added to this run has to be added to the room above as well: the coordinate function is
  // given only r.at and no end to stop at.
  IndentIn<kCompact>(r, level + 1);
  PINSCRIBE_PUT(r, "<Point>\n");
  if (p.extrude) {
    IndentIn<kCompact>(r, level + 2);
    PINSCRIBE_PUT(r, "<extrude>1</extrude>\n");
  }
  // clampToGround is KML's default and needs no element. The altitude itself is still written
  // below, as has_altitude alone decides that.
  if (p.has_altitude && p.altitude_mode != PINSCRIBE_CLAMP_TO_GROUND) {
    IndentIn<kCompact>(r, level + 2);
    if (p.altitude_mode == PINSCRIBE_ABSOLUTE) {
      PINSCRIBE_PUT(r, "<altitudeMode>absolute</altitudeMode>\n");
    } else {
      PINSCRIBE_PUT(r, "<altitudeMode>relativeToGround</altitudeMode>\n");
    }
  }
  IndentIn<kCompact>(r, level + 2);
  PINSCRIBE_PUT(r, "<coordinates>");
  // KML wants longitude first. The short formats may write past the end they return, so the parts
  // must go in order, each over the leftovers of the one before: "13.4", then ",", then "52.52".
  r.at = coordinate(p.longitude, r.at);
  PINSCRIBE_PUT(r, ",");
  r.at = coordinate(p.latitude, r.at);
  if (p.has_altitude) {
    PINSCRIBE_PUT(r, ",");
    r.at = coordinate(p.altitude, r.at);
  }
  PINSCRIBE_PUT(r, "</coordinates>\n");
  IndentIn<kCompact>(r, level + 1);
  PINSCRIBE_PUT(r, "</Point>\n");
  IndentIn<kCompact>(r, level);
  PINSCRIBE_PUT(r, "</Placemark>");
  r.Literal("\n");
  return 0;
}

// The leading space parts it from the tag's name, so it goes out through Literal, which does not
// shape it.
constexpr char kGxNamespace[] = " xmlns:gx=\"http://www.google.com/kml/ext/2.2\"";

// Serves lines and tracks. Whatever is neither clamp nor absolute is written as relativeToGround,
// so the mode must have been checked earlier.
template <bool kCompact>
void AltitudeMode(Block& b, size_t level, int mode) {
  if (mode == PINSCRIBE_CLAMP_TO_GROUND) return;
  IndentIn<kCompact>(b, level);
  if (mode == PINSCRIBE_ABSOLUTE) {
    PINSCRIBE_PUT(b, "<altitudeMode>absolute</altitudeMode>\n");
  } else {
    PINSCRIBE_PUT(b, "<altitudeMode>relativeToGround</altitudeMode>\n");
  }
}

// Both ends count: 0 and 1 are the edges of the image or screen.
bool Fraction(double x) { return std::isfinite(x) && x >= 0 && x <= 1; }
bool Size(double x) { return std::isfinite(x) && x >= 0; }

// The names are matched exactly, case included. As the type can only be one of these words,
// SchemaIn writes it unescaped.
bool IsFieldType(const char* type) {
  for (const char* known : {"string", "int", "uint", "short", "ushort", "float", "double", "bool"}) {
    if (std::strcmp(type, known) == 0) return true;
  }
  return false;
}

// Opens a line's Placemark and leaves it open; AppendLineEnd closes it and has to be given the
// same level and kind.
template <bool kCompact>
int32_t LineHeadIn(Block& b, size_t level, const pinscribe_placemark& p, int kind,
                   XmlContext description_context) {
  if (kind != PINSCRIBE_LINE_STRING && kind != PINSCRIBE_LINE_TRACK) return E_INVALID_ARGUMENT;
  // The copy borrows the texts and zeroes the position, which a line's head does not use, so
  // leftover numbers there cannot fail the checks. The real points go through CheckLinePoint one
  // at a time.
  pinscribe_placemark head = p;
  head.longitude = 0;
  head.latitude = 0;
  head.altitude = 0;
  Checked checked;
  if (const int32_t code = CheckPlacemarkFields(head, &checked)) return code;
  if (const int32_t code = PlacemarkHead<kCompact>(b, level, head, description_context, checked)) {
    return code;
  }
  // For a track the block now ends after the head. The geometry starts with AppendMultiTrackStart
  // or, for a single track, AppendTrackPiece.
  if (kind == PINSCRIBE_LINE_TRACK) return 0;  // its pieces open it
  IndentIn<kCompact>(b, level + 1);
  PINSCRIBE_PUT(b, "<LineString>\n");
  const int mode = p.has_altitude ? p.altitude_mode : PINSCRIBE_CLAMP_TO_GROUND;
  // Tessellation makes a line follow the terrain, which KML honours only for lines clamped to the
  // ground; others are drawn straight at their altitudes.
  if (mode == PINSCRIBE_CLAMP_TO_GROUND) {
    IndentIn<kCompact>(b, level + 2);
    PINSCRIBE_PUT(b, "<tessellate>1</tessellate>\n");
  }
  AltitudeMode<kCompact>(b, level + 2, mode);
  IndentIn<kCompact>(b, level + 2);
  // Left open for AppendLineStringPoint, with no newline, so that the first point follows the tag
  // directly.
  PINSCRIBE_PUT(b, "<coordinates>");
  return 0;
}

// A track lists its times before its positions, so each point is split over two blocks that
// TrackPieceIn joins later. The n-th time belongs to the n-th position, and both blocks must
// therefore grow together.
template <bool kCompact>
void TrackPointIn(Block& whens, Block& coords, size_t level, double longitude, double latitude,
                  double altitude, const char* when, CoordinateFormat coordinate) {
  IndentIn<kCompact>(whens, level);
  PINSCRIBE_PUT(whens, "<when>");
  whens.Text(when);
  PINSCRIBE_PUT(whens, "</when>\n");
  IndentIn<kCompact>(coords, level);
  // The tags and newline take 22 bytes and the two spaces 2, which makes 24 beside three numbers
  // of up to 32. The separators here are spaces, not commas as in <coordinates>.
  Run r(coords, 3 * kCoordinateMax + 24);
  PINSCRIBE_PUT(r, "<gx:coord>");
  r.at = coordinate(longitude, r.at);
  r.Literal(" ");
  r.at = coordinate(latitude, r.at);
  r.Literal(" ");
  r.at = coordinate(altitude, r.at);
  PINSCRIBE_PUT(r, "</gx:coord>\n");
}

// Writes one complete gx:Track from the collected times and positions. Both blocks are only read,
// so the caller has to clear them before it collects the next piece.
template <bool kCompact>
void TrackPieceIn(Block& b, size_t level, int altitude_mode, bool in_multi, const Block& whens,
                  const Block& coords) {
  IndentIn<kCompact>(b, level);
  PINSCRIBE_PUT(b, "<gx:Track");
  // The gx prefix is declared once, on the outermost gx element: here for a lone track, on the
  // MultiTrack when there is one.
  if (!in_multi) b.Literal(kGxNamespace);
  PINSCRIBE_PUT(b, ">\n");
  AltitudeMode<kCompact>(b, level + 1, altitude_mode);
  b.Bytes(whens.data(), whens.size());
  b.Bytes(coords.data(), coords.size());
  IndentIn<kCompact>(b, level);
  PINSCRIBE_PUT(b, "</gx:Track>\n");
}

// Opens the container for a track in several pieces. The pieces that follow are given in_multi as
// true, and LineEndIn given multi as true closes it.
template <bool kCompact>
void MultiTrackStartIn(Block& b, size_t level, int altitude_mode) {
  IndentIn<kCompact>(b, level);
  PINSCRIBE_PUT(b, "<gx:MultiTrack");
  b.Literal(kGxNamespace);
  PINSCRIBE_PUT(b, ">\n");
  AltitudeMode<kCompact>(b, level + 1, altitude_mode);
  IndentIn<kCompact>(b, level + 1);
  // Interpolation lets the viewer fill the gap between the end of one piece and the start of the
  // next.
  PINSCRIBE_PUT(b, "<gx:interpolate>1</gx:interpolate>\n");
}

// A lone track was closed by its own piece, so only the Placemark is left to close. For a
// LineString multi is not looked at.
template <bool kCompact>
void LineEndIn(Block& b, size_t level, int kind, bool multi) {
  if (kind == PINSCRIBE_LINE_STRING) {
    PINSCRIBE_PUT(b, "</coordinates>\n");
    IndentIn<kCompact>(b, level + 1);
    PINSCRIBE_PUT(b, "</LineString>\n");
  } else if (multi) {
    IndentIn<kCompact>(b, level + 1);
    PINSCRIBE_PUT(b, "</gx:MultiTrack>\n");
  }
  IndentIn<kCompact>(b, level);
  PINSCRIBE_PUT(b, "</Placemark>");
  b.Literal("\n");
}

template <bool kCompact>
int32_t SchemaIn(Block& b, const pinscribe_schema& s) {
  // Every field is checked before anything is written, so a bad type in the last one does not
  // leave half a Schema behind. Only the escaping of names can still fail after that.
  if (s.id == nullptr || (s.field_count > 0 && s.fields == nullptr)) return E_NULL_ARGUMENT;
  if (!IsIdentifier(s.id)) return E_INVALID_ARGUMENT;
  for (size_t i = 0; i < s.field_count; ++i) {
    if (s.fields[i].name == nullptr || s.fields[i].type == nullptr) return E_NULL_ARGUMENT;
    if (s.fields[i].name[0] == '\0' || !IsFieldType(s.fields[i].type)) return E_INVALID_ARGUMENT;
  }
  // The attributes' spaces are no indent: put as they are in either layout.
  PINSCRIBE_PUT(b, "    <Schema");
  if (Given(s.name)) {
    b.Literal(" name=\"");
    if (const int32_t code = AppendXml(b, s.name, XmlContext::kAttribute)) return code;
    b.Literal("\"");
  }
  b.Literal(" id=\"");
  b.Text(s.id);
  PINSCRIBE_PUT(b, "\">\n");
  for (size_t i = 0; i < s.field_count; ++i) {
    const pinscribe_field& f = s.fields[i];
    PINSCRIBE_PUT(b, "      <SimpleField type=\"");
    b.Text(f.type);
    b.Literal("\" name=\"");
    if (const int32_t code = AppendXml(b, f.name, XmlContext::kAttribute)) return code;
    // The display name is an element inside SimpleField; without one the field closes itself with
    // "/>".
    if (Given(f.display_name)) {
      PINSCRIBE_PUT(b, "\">\n        <displayName>");
      if (const int32_t code = AppendXml(b, f.display_name, XmlContext::kContent)) return code;
      PINSCRIBE_PUT(b, "</displayName>\n      </SimpleField>\n");
    } else {
      PINSCRIBE_PUT(b, "\"/>\n");
    }
  }
  PINSCRIBE_PUT(b, "    </Schema>");
  b.Literal("\n");
  return 0;
}

template <bool kCompact>
int32_t ScreenOverlayIn(Block& b, size_t level, const pinscribe_screen_overlay& o) {
  // The image is required, while the name is optional. A size of 0 is valid and takes its meaning
  // below.
  if (o.href == nullptr) return E_NULL_ARGUMENT;
  if (o.href[0] == '\0') return E_INVALID_ARGUMENT;
  if (!Fraction(o.x) || !Fraction(o.y) || !Size(o.width) || !Size(o.height)) {
    return E_INVALID_NUMBER;
  }
  IndentIn<kCompact>(b, level);
  PINSCRIBE_PUT(b, "<ScreenOverlay>\n");
  if (const int32_t code = ElementIn<kCompact>(b, level + 1, "name", o.name)) return code;
  IndentIn<kCompact>(b, level + 1);
  PINSCRIBE_PUT(b, "<Icon>\n");
  if (const int32_t code = ElementIn<kCompact>(b, level + 2, "href", o.href)) return code;
  IndentIn<kCompact>(b, level + 1);
  PINSCRIBE_PUT(b, "</Icon>\n");
  // The same fractions go to both points, so a spot of the image is pinned to the like spot of the
  // screen: 0 and 0 sit in the lower left corner, 1 and 1 in the upper right, 0.5 and 0.5 in the
  // centre.
  for (const char* tag : {"overlayXY", "screenXY"}) {
    IndentIn<kCompact>(b, level + 1);
    b.Literal("<");
    b.Text(tag);
    b.Literal(" x=\"");
    b.Claim(FormatShortest(o.x, b.Room(kCoordinateMax)));
    b.Literal("\" y=\"");
    b.Claim(FormatShortest(o.y, b.Room(kCoordinateMax)));
    PINSCRIBE_PUT(b, "\" xunits=\"fraction\" yunits=\"fraction\"/>\n");
  }
  IndentIn<kCompact>(b, level + 1);
  // KML's -1 is the image's own size; a 0 beside a size keeps the image's proportions.
  const bool own = o.width == 0 && o.height == 0;
  // Sizes of 0 and 0 are written as -1 and -1; 200 and 0 stay as they are, which gives 200 pixels
  // of width and a height to match.
  b.Literal("<size x=\"");
  b.Claim(FormatShortest(own ? -1 : o.width, b.Room(kCoordinateMax)));
  b.Literal("\" y=\"");
  b.Claim(FormatShortest(own ? -1 : o.height, b.Room(kCoordinateMax)));
  PINSCRIBE_PUT(b, "\" xunits=\"pixels\" yunits=\"pixels\"/>\n");
  IndentIn<kCompact>(b, level);
  PINSCRIBE_PUT(b, "</ScreenOverlay>");
  b.Literal("\n");
  return 0;
}

template <bool kCompact>
int32_t LookAtIn(Block& b, size_t level, double west, double south, double east,
                 double north) {
  // Tested first, as a NaN would pass all the comparisons below.
  for (double v : {west, south, east, north}) {
    if (!std::isfinite(v)) return E_INVALID_NUMBER;
  }
  // South may not lie above north, but west may exceed east: that is a box across the
  // antimeridian.
  if (std::fabs(west) > 180 || std::fabs(east) > 180 || std::fabs(south) > 90 ||
      std::fabs(north) > 90 || south > north) {
    return E_COORDINATE_RANGE;
  }
  // Across the antimeridian the box's east lies a turn further on.
  const double span = east >= west ? east - west : east + 360 - west;
  // From 170 to -160 the span is 30 and the middle 185, which becomes -175. From 170 to -170 the
  // middle is exactly 180 and stays.
  double middle = west + span / 2;
  if (middle > 180) middle -= 360;
  const double latitude = (south + north) / 2;
  // The range a reader's field of view of about 60 degrees needs to show the box, with a
  // margin; a lone point, or a tight cluster, is seen from a kilometre.
  constexpr double kMetresPerDegree = 111320;
  // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is half as
  // long, some 55660 metres.
  const double wide = span * kMetresPerDegree * std::cos(latitude * 3.14159265358979323846 / 180);
  const double tall = (north - south) * kMetresPerDegree;
  // A box of one degree each way centred on the equator gives 1.2 * 111320, about 133584 metres.
  // The result is held between 1000 metres and 20000 kilometres, so a box around the whole globe
  // ends at the upper limit.
  const double range = std::min(std::max(1000.0, 1.2 * std::max(wide, tall)), 2.0e7);
  // Kept as an offset, not a pointer, since the writes below may move the block to the heap.
  const size_t start = b.size();
  IndentIn<kCompact>(b, level);
  PINSCRIBE_PUT(b, "<LookAt>\n");
  struct Field {
    const char* open;
    const char* close;
    double value;
  };
  const Field fields[] = {{"<longitude>", "</longitude>", middle},
                          {"<latitude>", "</latitude>", latitude},
                          {"<altitude>", "</altitude>", 0},
                          {"<heading>", "</heading>", 0},
                          {"<tilt>", "</tilt>", 0},
                          {"<range>", "</range>", std::round(range)}};
  for (const Field& f : fields) {
    IndentIn<kCompact>(b, level + 1);
    b.Bytes(f.open, std::strlen(f.open));
    char* at = b.Room(kCoordinateMax);
    // Six decimals are about 0.1 metre on the ground. Trailing zeros are dropped, so the three
    // fixed zeros come out as "0".
    b.Claim(ShortCoordinateFormat(6)(f.value, at));
    b.Bytes(f.close, std::strlen(f.close));
    PINSCRIBE_PUT(b, "\n");
  }
  IndentIn<kCompact>(b, level + 1);
  PINSCRIBE_PUT(b, "<altitudeMode>clampToGround</altitudeMode>\n");
  IndentIn<kCompact>(b, level);
  PINSCRIBE_PUT(b, "</LookAt>");
  // The 1 added is for the newline still to come, so used is the size without padding.
  const size_t used = b.size() - start + 1;
  if (used > kLookAtSize) return E_INTERNAL;
  // Spaces fill the element up to kLookAtSize - 1 bytes and the newline is the last one. The size
  // is therefore the same for any box and either layout, and one LookAt can take another's place
  // byte for byte.
  std::memset(b.Room(kLookAtSize - used), ' ', kLookAtSize - used);
  // data() is read again after Room, which may have moved the block.
  b.Claim(b.data() + start + kLookAtSize - 1);
  b.Literal("\n");
  return 0;
}

#undef PINSCRIBE_PUT

}  // namespace

// Styles have no level argument: their indents are part of the literals, at a fixed depth of four
// spaces.
int32_t AppendStyle(Block& b, const pinscribe_style& s, Layout layout) {
  return layout == Layout::kCompact ? StyleIn<true>(b, s)
                                    : StyleIn<false>(b, s);
}

int32_t AppendStyleMap(Block& b, const char* id, const char* normal, const char* highlight,
                       Layout layout) {
  return layout == Layout::kCompact ? StyleMapIn<true>(b, id, normal, highlight)
                                    : StyleMapIn<false>(b, id, normal, highlight);
}

// The host's number form comes in as a function, so the same code writes the eight-decimal and the
// short coordinates.
int32_t AppendPlacemark(Block& b, size_t level, const pinscribe_placemark& p,
                        XmlContext description_context, CoordinateFormat coordinate,
                        Layout layout) {
  return layout == Layout::kCompact ? PlacemarkIn<true>(b, level, p, description_context, coordinate)
                                    : PlacemarkIn<false>(b, level, p, description_context, coordinate);
}

int32_t AppendLineHead(Block& b, size_t level, const pinscribe_placemark& p, int kind,
                       XmlContext description_context, Layout layout) {
  return layout == Layout::kCompact ? LineHeadIn<true>(b, level, p, kind, description_context)
                                    : LineHeadIn<false>(b, level, p, kind, description_context);
}

// The altitude must be finite even for a line that writes none, so a caller without one has to
// pass a number such as 0. The time matters only for tracks.
int32_t CheckLinePoint(double longitude, double latitude, double altitude, bool track,
                       const char* when) {
  if (!std::isfinite(longitude) || !std::isfinite(latitude) || !std::isfinite(altitude)) {
    return E_INVALID_NUMBER;
  }
  if (std::fabs(longitude) > 180 || std::fabs(latitude) > 90) return E_COORDINATE_RANGE;
  if (!track) return 0;
  if (when == nullptr) return E_NULL_ARGUMENT;
  return IsIsoTime(when) ? 0 : E_INVALID_TIME;
}

// One point of an open <coordinates>. The 3 bytes beside the numbers are the space and two commas;
// a second point comes out as " 13.4,52.52". There is nothing to indent, hence no layout.
void AppendLineStringPoint(Block& b, bool first, double longitude, double latitude,
                           const double* altitude, CoordinateFormat coordinate) {
  Run r(b, 3 * kCoordinateMax + 3);
  if (!first) r.Literal(" ");
  r.at = coordinate(longitude, r.at);
  r.Literal(",");
  r.at = coordinate(latitude, r.at);
  if (altitude != nullptr) {
    r.Literal(",");
    r.at = coordinate(*altitude, r.at);
  }
}

// Returns no code and writes the time unescaped, so the point has to pass CheckLinePoint with
// track set before it comes here.
void AppendTrackPoint(Block& whens, Block& coords, size_t level, double longitude,
                      double latitude, double altitude, const char* when,
                      CoordinateFormat coordinate, Layout layout) {
  if (layout == Layout::kCompact) {
    TrackPointIn<true>(whens, coords, level, longitude, latitude, altitude, when, coordinate);
  } else {
    TrackPointIn<false>(whens, coords, level, longitude, latitude, altitude, when, coordinate);
  }
}

void AppendTrackPiece(Block& b, size_t level, int altitude_mode, bool in_multi,
                      const Block& whens, const Block& coords, Layout layout) {
  if (layout == Layout::kCompact) {
    TrackPieceIn<true>(b, level, altitude_mode, in_multi, whens, coords);
  } else {
    TrackPieceIn<false>(b, level, altitude_mode, in_multi, whens, coords);
  }
}

void AppendMultiTrackStart(Block& b, size_t level, int altitude_mode, Layout layout) {
  if (layout == Layout::kCompact) {
    MultiTrackStartIn<true>(b, level, altitude_mode);
  } else {
    MultiTrackStartIn<false>(b, level, altitude_mode);
  }
}

// The kind and multi must match what was opened, as nothing in the block records it.
void AppendLineEnd(Block& b, size_t level, int kind, bool multi, Layout layout) {
  if (layout == Layout::kCompact) {
    LineEndIn<true>(b, level, kind, multi);
  } else {
    LineEndIn<false>(b, level, kind, multi);
  }
}

int32_t AppendSchema(Block& b, const pinscribe_schema& s, Layout layout) {
  return layout == Layout::kCompact ? SchemaIn<true>(b, s)
                                    : SchemaIn<false>(b, s);
}

int32_t AppendScreenOverlay(Block& b, size_t level, const pinscribe_screen_overlay& o,
                            Layout layout) {
  return layout == Layout::kCompact ? ScreenOverlayIn<true>(b, level, o)
                                    : ScreenOverlayIn<false>(b, level, o);
}


int32_t AppendLookAt(Block& b, size_t level, double west, double south, double east,
                     double north, Layout layout) {
  return layout == Layout::kCompact ? LookAtIn<true>(b, level, west, south, east, north)
                                    : LookAtIn<false>(b, level, west, south, east, north);
}

}  // namespace pinscribe::rt
