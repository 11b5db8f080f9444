// The pinscribe_* functions: a writer per file over the shared core. Each call checks
// everything and assembles its whole block before a byte goes out, so a refused call
// writes nothing and the document stays well-formed whatever the host does.
#include "pinscribe/writer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/errors.h"
#include "platform/file_api.h"
#include "runtime/block.h"
#include "runtime/channel.h"
#include "runtime/format.h"
#include "runtime/kml.h"
#include "runtime/output_file.h"
#include "runtime/xml_text.h"
#include "runtime/zip.h"

using namespace pinscribe;
using rt::Block;
using rt::XmlContext;

namespace {

// pinscribe_open puts this in place of a buffer_size of 0. Any other size has to lie between the
// next two bounds, both of them allowed.
constexpr size_t kDefaultBuffer = 65536;
constexpr size_t kMinBuffer = 512;
constexpr size_t kMaxBuffer = size_t{1} << 30;
// A bit outside this set is refused in pinscribe_open, so a new flag has to be added here before a
// host can pass it.
constexpr uint32_t kKnownFlags = PINSCRIBE_KMZ | PINSCRIBE_IN_PLACE | PINSCRIBE_RAW_MARKUP;

// The stage only moves forward, and only after the block that moves it has gone out, so a refused
// call can be made again. Raw markup and folder ends leave it where it is.
enum class Stage {
  kOpened,  // nothing written yet
  kStyles,  // the document is begun; styles may come
  kBody,    // a folder or placemark came: no more styles
};

}  // namespace

// Members are built in the order they are declared and destroyed in reverse. The channel is given
// buffer.get(), so buffer must stay above it; the zip entry points at the channel, so it stays
// below.
struct pinscribe_writer {
  explicit pinscribe_writer(platform::FileApi* api, size_t buffer_size)
      : output(api),
        buffer(new char[buffer_size]),
        channel(api, buffer.get(), buffer_size) {}

  rt::OutputFile output;
  std::unique_ptr<char[]> buffer;
  rt::Channel channel;
  // Null for plain KML. When set, Emit sends blocks through it, and it passes its bytes to the
  // channel.
  std::unique_ptr<rt::ZipEntry> zip;
  // Empty when the host gave no path; Record then says "standard output".
  std::string path;
  uint32_t flags = 0;
  bool console = false;
  Stage stage = Stage::kOpened;
  // A child of the innermost open folder is indented at level 2 + depth, and that folder's own
  // tags at 1 + depth.
  size_t depth = 0;     // folders open
  // Set in Emit alone and never cleared. A refused argument changes only last and message, so the
  // writer can still be used after one.
  int32_t failed = 0;   // the I/O failure that ended the writer's output
  // The latest recorded failure. A call that succeeds does not reset it, so it means something
  // only after a call has returned a code other than 0.
  int32_t last = 0;
  std::string message;
};

namespace {

void Record(pinscribe_writer* w, int32_t code) {
  w->last = code;
  w->message.assign(ErrorText(code));
  w->message.append(": ");
  w->message.append(w->path.empty() ? "standard output" : w->path);
}

// Records a failure for errcode/errmsg and passes its code on.
inline int32_t Fail(pinscribe_writer* w, int32_t code) {
  // w is null while pinscribe_open runs, when there is no writer yet to hold the message. A code
  // of 0 passes through and leaves the earlier failure on record.
  if (code != 0 && w != nullptr) Record(w, code);
  return code;
}

// The edge: no C++ exception leaves the library.
template <class Body>
int Guard(pinscribe_writer* w, Body&& body) noexcept {
  // The body returns its own codes as they are; only exceptions are turned into codes here, and
  // these are recorded like any other failure.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(w, E_NO_MEMORY);
  } catch (...) {
    return Fail(w, E_INTERNAL);
  }
}

// What every call checks first: a writer, still able to write.
int32_t Usable(pinscribe_writer* w) {
  if (w == nullptr) return E_NULL_ARGUMENT;
  // Callers return this without Fail, since Emit recorded it when the output failed.
  return w->failed;
}

// Two spaces per level. Every indent is copied 32 bytes at a time and the block cut back,
// since a copy of a known size costs a fraction of one of a size found at run time.
inline void Indent(Block& b, size_t level) {
  static constexpr char kSpaces[] = "                                ";
  // Less the terminating NUL.
  constexpr size_t kRun = sizeof kSpaces - 1;
  const size_t n = level * 2;
  // The last copy starts before end and so stops less than kRun past it, which the extra kRun
  // makes room for. At level 20, n is 40: two copies write 64 bytes into a room of 72, and Claim
  // keeps 40.
  char* p = b.Room(n + kRun);
  char* const end = p + n;
  // The copy comes before the test, so the usual shallow indent costs one copy and no loop. Level
  // 5 copies 32 bytes and keeps 10.
  do {
    std::memcpy(p, kSpaces, kRun);
    p += kRun;
  } while (p < end);
  b.Claim(end);
}

// Null and empty text count alike as absent.
bool Given(const char* text) { return text != nullptr && text[0] != '\0'; }

// <tag>text</tag> on a line of its own, the text escaped; nothing for an absent text.
template <size_t N>
int32_t Element(Block& b, size_t level, const char (&tag)[N], const char* text,
                XmlContext context = XmlContext::kContent) {
  if (!Given(text)) return 0;
  // N counts the literal's NUL: "name" has N = 5 and 4 bytes to write.
  constexpr size_t tag_size = N - 1;
  Indent(b, level);
  b.Literal("<");
  b.Bytes(tag, tag_size);
  b.Literal(">");
  // A refusal here leaves an open tag in the block. Callers must then return without emitting it.
  if (const int32_t code = rt::AppendXml(b, text, std::strlen(text), context)) return code;
  b.Literal("</");
  b.Bytes(tag, tag_size);
  b.Literal(">\n");
  return 0;
}

XmlContext DescriptionContext(const pinscribe_writer* w) {
  // The flag bears on descriptions alone; names and snippets go through as kContent whatever it
  // says.
  return (w->flags & PINSCRIBE_RAW_MARKUP) != 0 ? XmlContext::kCdata : XmlContext::kContent;
}

// The color and scale of an IconStyle or LabelStyle; 0 leaves either out.
void ColourAndScale(Block& b, uint32_t colour, double scale) {
  // As 0 means "not given", a colour of 00000000 cannot be asked for; the same holds for a scale
  // of 0.
  if (colour != 0) {
    b.Literal("        <color>");
    // Room reserves the most the number can take, the formatter returns the end of what it wrote,
    // and Claim makes that the end of the block.
    b.Claim(rt::FormatHex8(colour, b.Room(rt::kHex8Size)));
    b.Literal("</color>\n");
  }
  if (scale != 0) {
    b.Literal("        <scale>");
    b.Claim(rt::FormatShortest(scale, b.Room(rt::kCoordinateMax)));
    b.Literal("</scale>\n");
  }
}

// Sends a finished block on; an I/O failure ends the writer's output for good.
int32_t Emit(pinscribe_writer* w, const char* data, size_t size) {
  // With a zip entry the bytes still end in the channel, only by way of the entry.
  int32_t code = w->zip ? w->zip->Write(data, size) : w->channel.Write(data, size);
  // On a console each block is shown at once instead of waiting for the buffer to fill.
  if (code == 0 && w->console) code = w->channel.Flush();
  // From here on Usable turns every call away with this code, and pinscribe_close discards the
  // output. Nothing may follow a block that may have gone out in part.
  if (code != 0) w->failed = code;
  return Fail(w, code);
}

int32_t Emit(pinscribe_writer* w, const Block& b) { return Emit(w, b.data(), b.size()); }

void DocumentStart(Block& b) {
  // Shared by pinscribe_document and Finish, so a writer closed without a document call still
  // yields a whole, empty document.
  b.Literal("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
            "  <Document>\n");
}

bool EndsWithKmz(const char* path) {
  const size_t n = path == nullptr ? 0 : std::strlen(path);
  // A null path counts as length 0 and ends here. The name ".kmz" alone is long enough.
  if (n < 4) return false;
  const char* end = path + n - 4;
  // Setting bit 0x20 lowers an ASCII capital: 'K' is 0x4B and becomes 0x6B, 'k'. So ".KMZ" and
  // ".Kmz" match too.
  return end[0] == '.' && (end[1] | 0x20) == 'k' && (end[2] | 0x20) == 'm' &&
         (end[3] | 0x20) == 'z';
}

// The host's struct, copied into ours: a larger one from a newer header keeps its extra
// fields to itself; 0 means this version's size; one of exactly `older`, an older
// header's, leaves the later fields zero.
template <class T>
bool Take(const T* in, T* out, size_t older = sizeof(T)) {
  const size_t size = in->size == 0 ? sizeof(T) : in->size;
  // With the default `older`, no size below sizeof(T) passes; only a caller that names an older
  // size lets a shorter struct in.
  if (size < sizeof(T) && size != older) return false;
  // Never reads past the size the host declared. Fields beyond it keep what out held, so callers
  // must pass a zeroed struct.
  std::memcpy(out, in, std::min(size, sizeof(T)));
  return true;
}

// pinscribe_placemark as 1.0 had it, before data_display_names.
constexpr size_t kPlacemark10 = offsetof(pinscribe_placemark, data_display_names);

// Returns its codes unrecorded, leaving that to both callers. All checks and all building come
// before the one Emit near the end, so any earlier return leaves the document as it was.
int32_t Placemark(pinscribe_writer* w, const pinscribe_placemark& p) {
  if (w->stage == Stage::kOpened) return E_OUT_OF_ORDER;
  if (!std::isfinite(p.longitude) || !std::isfinite(p.latitude)) return E_INVALID_NUMBER;
  // Altitude and its mode are looked at only when has_altitude is set, so a host may leave them
  // unset otherwise.
  if (p.has_altitude) {
    if (!std::isfinite(p.altitude)) return E_INVALID_NUMBER;
    if (p.altitude_mode < PINSCRIBE_CLAMP_TO_GROUND || p.altitude_mode > PINSCRIBE_ABSOLUTE) {
      return E_INVALID_ARGUMENT;
    }
  }
  // A time that passes goes into the block below by Text, without escaping; this check has to stay
  // ahead of that.
  if (Given(p.when) && !rt::IsIsoTime(p.when)) return E_INVALID_TIME;
  if (p.data_count > 0 && p.data == nullptr) return E_NULL_ARGUMENT;

  // With no folder open the level is 2, four spaces in, directly under Document; each open folder
  // adds one.
  const size_t level = 2 + w->depth;
  Block b;
  Indent(b, level);
  b.Literal("<Placemark>\n");
  int32_t code = 0;
  // The KML 2.2 schema fixes the order of a feature's children: name, Snippet, description, time,
  // styleUrl, ExtendedData, then the geometry. Put a new element in its place in that order.
  if ((code = Element(b, level + 1, "name", p.name))) return code;
  if ((code = Element(b, level + 1, "Snippet", p.snippet))) return code;
  if ((code = Element(b, level + 1, "description", p.description, DescriptionContext(w)))) {
    return code;
  }
  if (Given(p.when)) {
    Indent(b, level + 1);
    b.Literal("<TimeStamp><when>");
    b.Text(p.when);
    b.Literal("</when></TimeStamp>\n");
  }
  if (Given(p.style)) {
    Indent(b, level + 1);
    b.Literal("<styleUrl>");
    // A bare style id becomes a reference into this document: "red" gives "#red". A text that
    // holds '#' already, such as "other.kml#red", is kept as it is.
    if (std::strchr(p.style, '#') == nullptr) b.Literal("#");
    if ((code = rt::AppendXml(b, p.style, std::strlen(p.style), XmlContext::kContent))) {
      return code;
    }
    b.Literal("</styleUrl>\n");
  }
  if (p.data_count > 0) {
    Indent(b, level + 1);
    b.Literal("<ExtendedData>\n");
    for (size_t i = 0; i < p.data_count; ++i) {
      const pinscribe_data& d = p.data[i];
      // Found only when the loop reaches the entry, with part of the placemark already in the
      // block; the block is dropped and nothing is written.
      if (d.name == nullptr) return E_NULL_ARGUMENT;
      if (d.name[0] == '\0') return E_INVALID_ARGUMENT;
      Indent(b, level + 2);
      b.Literal("<Data name=\"");
      if ((code = rt::AppendXml(b, d.name, std::strlen(d.name), XmlContext::kAttribute))) {
        return code;
      }
      b.Literal("\">");
      // Runs parallel to data, so when given it must hold data_count entries, null or empty where
      // there is no display name. It is null for a host with the older, shorter struct.
      if (p.data_display_names != nullptr && Given(p.data_display_names[i])) {
        const char* shown = p.data_display_names[i];
        b.Literal("<displayName>");
        if ((code = rt::AppendXml(b, shown, std::strlen(shown), XmlContext::kContent))) return code;
        b.Literal("</displayName>");
      }
      b.Literal("<value>");
      // A null value is allowed and gives an empty <value> element.
      if (d.value != nullptr &&
          (code = rt::AppendXml(b, d.value, std::strlen(d.value), XmlContext::kContent))) {
        return code;
      }
      b.Literal("</value></Data>\n");
    }
    Indent(b, level + 1);
    b.Literal("</ExtendedData>\n");
  }
  Indent(b, level + 1);
  b.Literal("<Point>\n");
  // clampToGround is KML's default, so that mode is left out. The altitude itself is still written
  // with the coordinates.
  if (p.has_altitude && p.altitude_mode != PINSCRIBE_CLAMP_TO_GROUND) {
    Indent(b, level + 2);
    if (p.altitude_mode == PINSCRIBE_ABSOLUTE) {
      b.Literal("<altitudeMode>absolute</altitudeMode>\n");
    } else {
      b.Literal("<altitudeMode>relativeToGround</altitudeMode>\n");
    }
  }
  Indent(b, level + 2);
  b.Literal("<coordinates>");
  // Room for three numbers and two commas, reserved once so that c can run through them without a
  // further check.
  char* c = b.Room(3 * rt::kCoordinateMax + 2);
  // KML puts longitude before latitude.
  c = rt::FormatCoordinate(p.longitude, c);
  *c++ = ',';
  c = rt::FormatCoordinate(p.latitude, c);
  if (p.has_altitude) {
    *c++ = ',';
    c = rt::FormatCoordinate(p.altitude, c);
  }
  b.Claim(c);
  b.Literal("</coordinates>\n");
  Indent(b, level + 1);
  b.Literal("</Point>\n");
  Indent(b, level);
  b.Literal("</Placemark>\n");
  if ((code = Emit(w, b))) return code;
  // Only now are styles shut out: a placemark that was refused or failed to go out leaves the
  // stage alone.
  w->stage = Stage::kBody;
  return 0;
}

// Ends whatever is open and puts the output in place; the writer is freed by the caller.
int32_t Finish(pinscribe_writer* w) {
  Block b;
  if (w->stage == Stage::kOpened) DocumentStart(b);
  // Innermost folder first. With two open, the levels are 3 and 2, the same as those of their
  // opening tags.
  for (size_t level = 1 + w->depth; level > 1; --level) {
    Indent(b, level);
    b.Literal("</Folder>\n");
  }
  b.Literal("  </Document>\n</kml>\n");
  int32_t code = Emit(w, b);
  // The order matters: the entry's end goes into the channel, the channel's buffer goes to the
  // file, and only a complete file is committed. The first failure skips the steps after it.
  if (code == 0 && w->zip) code = w->zip->Finish();
  if (code == 0) code = w->channel.Flush();
  if (code == 0) code = w->output.Commit();
  if (code != 0) w->output.Discard();
  return code;
}

}  // namespace

extern "C" {

int pinscribe_open(pinscribe_writer** writer, const char* path,
                   const pinscribe_options* options) noexcept {
  // No writer exists for the host to ask yet, so a failure here is known by the return value
  // alone.
  return Guard(nullptr, [&]() -> int {
    if (writer == nullptr) return E_NULL_ARGUMENT;
    *writer = nullptr;
    // Zeroed, so null options mean no flags and the default buffer.
    pinscribe_options o{};
    if (options != nullptr && !Take(options, &o)) return E_INVALID_ARGUMENT;
    if ((o.flags & ~kKnownFlags) != 0) return E_INVALID_ARGUMENT;
    const size_t buffer_size = o.buffer_size == 0 ? kDefaultBuffer : o.buffer_size;
    if (buffer_size < kMinBuffer || buffer_size > kMaxBuffer) return E_INVALID_ARGUMENT;
    if (path != nullptr && rt::CheckUtf8(path, std::strlen(path), false) != 0) {
      return E_INVALID_FILENAME;
    }

    // Held by unique_ptr until the end, so an early return or an exception frees the half-opened
    // writer, and the host's pointer stays null.
    auto w = std::make_unique<pinscribe_writer>(&platform::SystemFileApi(), buffer_size);
    w->path.assign(path == nullptr ? "" : path);
    w->flags = o.flags;
    if (const int32_t code = w->output.Open(path, (o.flags & PINSCRIBE_IN_PLACE) != 0)) {
      return code;
    }
    // The channel was built before there was a file; it needs the handle before the first write,
    // which for a KMZ may come in Begin.
    w->channel.Attach(w->output.handle());
    w->console = w->output.is_console();
    // Output without a path has no extension to go by, so there only the flag gives a KMZ.
    if ((o.flags & PINSCRIBE_KMZ) != 0 || EndsWithKmz(path)) {
      w->zip = std::make_unique<rt::ZipEntry>(&w->channel);
      // The entry is begun before the host can write, so that every later block falls inside it.
      if (const int32_t code = w->zip->Begin("doc.kml")) return code;
    }
    *writer = w.release();
    return 0;
  });
}

int pinscribe_document(pinscribe_writer* w, const char* name, const char* description,
                       int open) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    // Allowed once, and before everything else.
    if (w->stage != Stage::kOpened) return Fail(w, E_OUT_OF_ORDER);
    Block b;
    DocumentStart(b);
    int32_t code = 0;
    if ((code = Element(b, 2, "name", name))) return Fail(w, code);
    if (open) b.Literal("    <open>1</open>\n");
    if ((code = Element(b, 2, "description", description, DescriptionContext(w)))) {
      return Fail(w, code);
    }
    // Emit has recorded the failure already, so Fail is not needed here.
    if ((code = Emit(w, b))) return code;
    w->stage = Stage::kStyles;
    return 0;
  });
}

int pinscribe_add_style(pinscribe_writer* w, const pinscribe_style* style) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (style == nullptr) return Fail(w, E_NULL_ARGUMENT);
    pinscribe_style s{};
    if (!Take(style, &s)) return Fail(w, E_INVALID_ARGUMENT);
    // In KML a Document's styles come before its features, so they are taken only until the first
    // folder or placemark.
    if (w->stage != Stage::kStyles) return Fail(w, E_OUT_OF_ORDER);
    if (s.id == nullptr) return Fail(w, E_NULL_ARGUMENT);
    // An identifier is written into the attribute by Text without escaping, so this check must
    // come first.
    if (!rt::IsIdentifier(s.id)) return Fail(w, E_INVALID_ARGUMENT);
    if (!std::isfinite(s.icon_scale) || s.icon_scale < 0 || !std::isfinite(s.label_scale) ||
        s.label_scale < 0) {
      return Fail(w, E_INVALID_NUMBER);
    }
    Block b;
    b.Literal("    <Style id=\"");
    b.Text(s.id);
    b.Literal("\">\n      <IconStyle>\n");
    ColourAndScale(b, s.icon_color, s.icon_scale);
    b.Literal("        <Icon>\n          <href>");
    // An icon style always names an icon, the default one if the host gives none.
    const char* href = Given(s.icon_href) ? s.icon_href : rt::kDefaultIconUrl;
    if (const int32_t code = rt::AppendXml(b, href, std::strlen(href), XmlContext::kContent)) {
      return Fail(w, code);
    }
    b.Literal("</href>\n        </Icon>\n      </IconStyle>\n");
    // With both at 0 the whole LabelStyle is left out, not written empty.
    if (s.label_color != 0 || s.label_scale != 0) {
      b.Literal("      <LabelStyle>\n");
      ColourAndScale(b, s.label_color, s.label_scale);
      b.Literal("      </LabelStyle>\n");
    }
    b.Literal("    </Style>\n");
    return Emit(w, b);
  });
}

int pinscribe_add_style_map(pinscribe_writer* w, const char* id, const char* normal,
                        const char* highlight) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (w->stage != Stage::kStyles) return Fail(w, E_OUT_OF_ORDER);
    if (id == nullptr || normal == nullptr || highlight == nullptr) {
      return Fail(w, E_NULL_ARGUMENT);
    }
    // Only the form of the ids is checked, not whether such styles exist, so a map may be added
    // before the styles it names.
    if (!rt::IsIdentifier(id) || !rt::IsIdentifier(normal) || !rt::IsIdentifier(highlight)) {
      return Fail(w, E_INVALID_ARGUMENT);
    }
    Block b;
    b.Literal("    <StyleMap id=\"");
    b.Text(id);
    b.Literal("\">\n      <Pair>\n        <key>normal</key>\n        <styleUrl>#");
    b.Text(normal);
    b.Literal("</styleUrl>\n      </Pair>\n      <Pair>\n        <key>highlight</key>\n"
              "        <styleUrl>#");
    b.Text(highlight);
    b.Literal("</styleUrl>\n      </Pair>\n    </StyleMap>\n");
    return Emit(w, b);
  });
}

int pinscribe_add_raw(pinscribe_writer* w, const char* kml) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (kml == nullptr) return Fail(w, E_NULL_ARGUMENT);
    // Allowed among the styles as well as in the body. The stage stays as it is, so styles can
    // still follow raw markup that came before any folder or placemark.
    if (w->stage == Stage::kOpened) return Fail(w, E_OUT_OF_ORDER);
    const size_t size = std::strlen(kml);
    if (const int32_t code = rt::CheckUtf8(kml, size, false)) return Fail(w, code);
    Block b;
    b.Bytes(kml, size);
    b.Literal("\n");
    return Emit(w, b);
  });
}

int pinscribe_begin_folder(pinscribe_writer* w, const char* name) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (w->stage == Stage::kOpened) return Fail(w, E_OUT_OF_ORDER);
    const size_t level = 2 + w->depth;
    Block b;
    Indent(b, level);
    b.Literal("<Folder>\n");
    if (const int32_t code = Element(b, level + 1, "name", name)) return Fail(w, code);
    if (const int32_t code = Emit(w, b)) return code;
    w->stage = Stage::kBody;
    // Counted only once the opening tag is out, so Finish never closes a folder that was not
    // begun.
    ++w->depth;
    return 0;
  });
}

int pinscribe_end_folder(pinscribe_writer* w) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (w->depth == 0) return Fail(w, E_OUT_OF_ORDER);
    Block b;
    // The innermost folder was opened at 2 + the depth before it, which is 1 + the depth now.
    Indent(b, 1 + w->depth);
    b.Literal("</Folder>\n");
    if (const int32_t code = Emit(w, b)) return code;
    --w->depth;
    return 0;
  });
}

int pinscribe_add_placemark(pinscribe_writer* w, const pinscribe_placemark* placemark) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (placemark == nullptr) return Fail(w, E_NULL_ARGUMENT);
    pinscribe_placemark p{};
    if (!Take(placemark, &p, kPlacemark10)) return Fail(w, E_INVALID_ARGUMENT);
    return Fail(w, Placemark(w, p));
  });
}

int pinscribe_add_placemarks(pinscribe_writer* w, const pinscribe_placemark* placemarks,
                         size_t count, size_t* written) noexcept {
  // Outside Guard and ahead of every check, so the count is 0 even when the call is refused at
  // once.
  if (written != nullptr) *written = 0;
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (count == 0) return 0;
    if (placemarks == nullptr) return Fail(w, E_NULL_ARGUMENT);
    // The first element's size is the stride for the whole array; the size fields of the others
    // are not read.
    const size_t stride = placemarks->size == 0 ? sizeof(pinscribe_placemark) : placemarks->size;
    if (stride < sizeof(pinscribe_placemark) && stride != kPlacemark10) return Fail(w, E_INVALID_ARGUMENT);
    // The host's struct may be longer or shorter than ours, so elements are found by bytes and not
    // by indexing the typed pointer.
    const auto* bytes = reinterpret_cast<const unsigned char*>(placemarks);
    for (size_t i = 0; i < count; ++i) {
      pinscribe_placemark p{};
      std::memcpy(&p, bytes + i * stride, std::min(stride, sizeof p));
      // Placemarks before the refused one are already out and stay. If the third of five is
      // refused, *written is 2, the index of the one to look at.
      if (const int32_t code = Placemark(w, p)) return Fail(w, code);
      if (written != nullptr) *written = i + 1;
    }
    return 0;
  });
}

int pinscribe_close(pinscribe_writer* w) noexcept {
  if (w == nullptr) return 0;
  const int code = Guard(w, [&]() -> int {
    // After an I/O failure no closing tags are tried; the output is dropped and the first failure
    // returned again.
    if (w->failed != 0) {
      w->output.Discard();
      return w->failed;
    }
    return Finish(w);
  });
  // The writer is gone whether or not closing worked, so its message can no longer be read and the
  // return value is all the host gets.
  delete w;
  return code;
}

int pinscribe_discard(pinscribe_writer* w) noexcept {
  if (w == nullptr) return 0;
  w->output.Discard();
  delete w;
  return 0;
}

int pinscribe_errcode(const pinscribe_writer* w) noexcept { return w == nullptr ? 0 : w->last; }

// The text belongs to the writer: it lasts until the next recorded failure changes it or the
// writer is freed.
const char* pinscribe_errmsg(const pinscribe_writer* w) noexcept {
  return w == nullptr ? "" : w->message.c_str();
}

const char* pinscribe_strerror(int code) noexcept { return ErrorText(code); }

const char* pinscribe_version(void) noexcept { return PINSCRIBE_VERSION_TEXT; }

}  // extern "C"
