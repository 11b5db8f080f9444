#include "kml/kml_blocks.h"

#include <cmath>

#include "kml/format.h"
#include "kml/kml.h"
#include "platform/errors.h"

namespace pinscribe::rt {
namespace {

// A literal put in a block or a run as layout kCompact shapes it, at compile time.
#define PINSCRIBE_PUT(to, text)                               \
  do {                                                        \
    static constexpr auto shaped = Shape<kCompact>(text);     \
    (to).Put(shaped);                                         \
  } while (0)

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
  if (colour != 0) {
    PINSCRIBE_PUT(b, "        <color>");
    b.Claim(FormatHex8(colour, b.Room(kHex8Size)));
    PINSCRIBE_PUT(b, "</color>\n");
  }
  if (scale != 0 || scale_given) {
    PINSCRIBE_PUT(b, "        <scale>");
    b.Claim(FormatShortest(scale, b.Room(kCoordinateMax)));
    PINSCRIBE_PUT(b, "</scale>\n");
  }
}

int32_t CheckText(const char* text) {
  return text == nullptr ? 0 : CheckUtf8(text, std::strlen(text), true);
}

// A style reference: an identifier, "#" and one, or a URL that holds a '#'.
bool IsStyleReference(const char* style) {
  const char* hash = std::strchr(style, '#');
  if (hash == nullptr) return IsIdentifier(style);
  return hash != style || IsIdentifier(style + 1);
}

// What a style is refused for before its icon's text is looked at.
int32_t CheckStyleFields(const pinscribe_style& s) {
  if (s.id == nullptr) return E_NULL_ARGUMENT;
  if (!IsIdentifier(s.id)) return E_INVALID_ARGUMENT;
  if (!std::isfinite(s.icon_scale) || s.icon_scale < 0 || !std::isfinite(s.label_scale) ||
      s.label_scale < 0) {
    return E_INVALID_NUMBER;
  }
  return 0;
}

// What a placemark is refused for before its texts are looked at (but its style's).
int32_t CheckPlacemarkFields(const pinscribe_placemark& p) {
  if (!std::isfinite(p.longitude) || !std::isfinite(p.latitude)) return E_INVALID_NUMBER;
  // KML's own types: a latitude past a pole or a longitude past the antimeridian.
  if (std::fabs(p.longitude) > 180 || std::fabs(p.latitude) > 90) return E_COORDINATE_RANGE;
  if (Given(p.id) && !IsIdentifier(p.id)) return E_INVALID_ARGUMENT;
  if (p.has_altitude) {
    if (!std::isfinite(p.altitude)) return E_INVALID_NUMBER;
    if (p.altitude_mode < PINSCRIBE_CLAMP_TO_GROUND || p.altitude_mode > PINSCRIBE_ABSOLUTE) {
      return E_INVALID_ARGUMENT;
    }
  }
  if (Given(p.when) && !IsIsoTime(p.when)) return E_INVALID_TIME;
  // An id, or "#" and one, is a valid text too: the text is read for a URL, or to say
  // what is wrong with it.
  if (Given(p.style) && !IsIdentifier(p.style + (p.style[0] == '#' ? 1 : 0))) {
    if (const int32_t code = CheckText(p.style)) return code;
    if (!IsStyleReference(p.style)) return E_INVALID_ARGUMENT;
  }
  if (p.data_count > 0 && p.data == nullptr) return E_NULL_ARGUMENT;
  for (size_t i = 0; i < p.data_count; ++i) {
    if (p.data[i].name == nullptr) return E_NULL_ARGUMENT;
    if (p.data[i].name[0] == '\0') return E_INVALID_ARGUMENT;
  }
  return 0;
}

}  // namespace

int32_t CheckStyle(const pinscribe_style& s) {
  if (const int32_t code = CheckStyleFields(s)) return code;
  return CheckText(s.icon_href);
}

int32_t CheckPlacemark(const pinscribe_placemark& p) {
  if (const int32_t code = CheckPlacemarkFields(p)) return code;
  for (const char* text : {p.name, p.snippet, p.description}) {
    if (const int32_t code = CheckText(text)) return code;
  }
  for (size_t i = 0; i < p.data_count; ++i) {
    if (const int32_t code = CheckText(p.data[i].name)) return code;
    if (const int32_t code = CheckText(p.data[i].value)) return code;
    if (p.data_display_names != nullptr) {
      if (const int32_t code = CheckText(p.data_display_names[i])) return code;
    }
  }
  return 0;
}

namespace {

template <bool kCompact>
int32_t StyleIn(Block& b, const pinscribe_style& s) {
  if (const int32_t code = CheckStyleFields(s)) return code;
  PINSCRIBE_PUT(b, "    <Style id=\"");
  b.Text(s.id);
  PINSCRIBE_PUT(b, "\">\n      <IconStyle>\n");
  ColourAndScale<kCompact>(b, s.icon_color, s.icon_scale);
  PINSCRIBE_PUT(b, "        <Icon>\n          <href>");
  const char* href = Given(s.icon_href) ? s.icon_href : kDefaultIconUrl;
  if (const int32_t code = AppendXml(b, href, XmlContext::kContent)) {
    return code;
  }
  PINSCRIBE_PUT(b, "</href>\n        </Icon>\n      </IconStyle>\n");
  if (s.label_color != 0 || s.label_scale != 0 || s.has_label_scale) {
    PINSCRIBE_PUT(b, "      <LabelStyle>\n");
    ColourAndScale<kCompact>(b, s.label_color, s.label_scale, s.has_label_scale != 0);
    PINSCRIBE_PUT(b, "      </LabelStyle>\n");
  }
  PINSCRIBE_PUT(b, "    </Style>");
  b.Literal("\n");
  return 0;
}

template <bool kCompact>
int32_t StyleMapIn(Block& b, const char* id, const char* normal, const char* highlight) {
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

template <bool kCompact>
int32_t PlacemarkIn(Block& b, size_t level, const pinscribe_placemark& p,
                    XmlContext description_context, CoordinateFormat coordinate) {
  if (const int32_t code = CheckPlacemarkFields(p)) return code;

  if (Given(p.id)) {
    IndentIn<kCompact>(b, level);
    PINSCRIBE_PUT(b, "<Placemark id=\"");
    b.Text(p.id);
    PINSCRIBE_PUT(b, "\">\n");
  } else {
    Run r(b, IndentRoom(level) + 12);
    IndentIn<kCompact>(r, level);
    PINSCRIBE_PUT(r, "<Placemark>\n");
  }
  int32_t code = 0;
  if ((code = ElementIn<kCompact>(b, level + 1, "name", p.name))) return code;
  if ((code = ElementIn<kCompact>(b, level + 1, "Snippet", p.snippet))) return code;
  if ((code = ElementIn<kCompact>(b, level + 1, "description", p.description, description_context))) {
    return code;
  }
  if (Given(p.when)) {
    IndentIn<kCompact>(b, level + 1);
    PINSCRIBE_PUT(b, "<TimeStamp><when>");
    b.Text(p.when);
    PINSCRIBE_PUT(b, "</when></TimeStamp>\n");
  }
  if (Given(p.style)) {
    {
      Run r(b, IndentRoom(level + 1) + 11);
      IndentIn<kCompact>(r, level + 1);
      PINSCRIBE_PUT(r, "<styleUrl>");
      if (std::strchr(p.style, '#') == nullptr) PINSCRIBE_PUT(r, "#");
    }
    if ((code = AppendXml(b, p.style, XmlContext::kContent))) {
      return code;
    }
    PINSCRIBE_PUT(b, "</styleUrl>\n");
  }
  if (p.data_count > 0) {
    IndentIn<kCompact>(b, level + 1);
    PINSCRIBE_PUT(b, "<ExtendedData>\n");
    for (size_t i = 0; i < p.data_count; ++i) {
      const pinscribe_data& d = p.data[i];
      {
        Run r(b, IndentRoom(level + 2) + 16);
        IndentIn<kCompact>(r, level + 2);
        PINSCRIBE_PUT(r, "<Data name=\"");
      }
      if ((code = AppendXml(b, d.name, XmlContext::kAttribute))) {
        return code;
      }
      if (p.data_display_names != nullptr && Given(p.data_display_names[i])) {
        const char* shown = p.data_display_names[i];
        PINSCRIBE_PUT(b, "\"><displayName>");
        if ((code = AppendXml(b, shown, XmlContext::kContent))) return code;
        PINSCRIBE_PUT(b, "</displayName><value>");
      } else {
        PINSCRIBE_PUT(b, "\"><value>");
      }
      if (d.value != nullptr &&
          (code = AppendXml(b, d.value, XmlContext::kContent))) {
        return code;
      }
      PINSCRIBE_PUT(b, "</value></Data>\n");
    }
    IndentIn<kCompact>(b, level + 1);
    PINSCRIBE_PUT(b, "</ExtendedData>\n");
  }
  // The rest in three runs, each with room for its pieces and the 32 bytes an indent may
  // copy past its end, but no more: a block's own room holds a typical placemark whole.
  {
    Run r(b, 6 * level + 77 + 32);
    IndentIn<kCompact>(r, level + 1);
    PINSCRIBE_PUT(r, "<Point>\n");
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
  }
  {
    // A coordinate may write up to kCoordinateMax bytes from where it starts.
    Run r(b, 3 * kCoordinateMax + 2);
    r.at = coordinate(p.longitude, r.at);
    PINSCRIBE_PUT(r, ",");
    r.at = coordinate(p.latitude, r.at);
    if (p.has_altitude) {
      PINSCRIBE_PUT(r, ",");
      r.at = coordinate(p.altitude, r.at);
    }
  }
  Run r(b, 4 * level + 39 + 32);
  PINSCRIBE_PUT(r, "</coordinates>\n");
  IndentIn<kCompact>(r, level + 1);
  PINSCRIBE_PUT(r, "</Point>\n");
  IndentIn<kCompact>(r, level);
  PINSCRIBE_PUT(r, "</Placemark>");
  r.Literal("\n");
  return 0;
}

#undef PINSCRIBE_PUT

}  // namespace

int32_t AppendStyle(Block& b, const pinscribe_style& s, Layout layout) {
  return layout == Layout::kCompact ? StyleIn<true>(b, s) : StyleIn<false>(b, s);
}

int32_t AppendStyleMap(Block& b, const char* id, const char* normal, const char* highlight,
                       Layout layout) {
  return layout == Layout::kCompact ? StyleMapIn<true>(b, id, normal, highlight)
                                    : StyleMapIn<false>(b, id, normal, highlight);
}

int32_t AppendPlacemark(Block& b, size_t level, const pinscribe_placemark& p,
                        XmlContext description_context, CoordinateFormat coordinate,
                        Layout layout) {
  return layout == Layout::kCompact
             ? PlacemarkIn<true>(b, level, p, description_context, coordinate)
             : PlacemarkIn<false>(b, level, p, description_context, coordinate);
}

}  // namespace pinscribe::rt
