// The pinscribe_* functions: a writer per file over the shared core. Each call checks
// everything and assembles its whole block before a byte goes out, so a refused call
// writes nothing and the document stays well-formed whatever the host does.
#include "pinscribe/writer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/edge.h"
#include "api/host_sizes.h"
#include "io/channel.h"
#include "io/entry_name.h"
#include "io/output_file.h"
#include "io/thread_pool.h"
#include "io/write_behind.h"
#include "io/zip.h"
#include "kml/block.h"
#include "kml/kml_blocks.h"
#include "kml/xml_text.h"
#include "platform/errors.h"
#include "platform/file_api.h"

using namespace pinscribe;
using api::Fail;
using api::Guard;
using api::Usable;
using rt::Block;
using rt::Element;
using rt::Indent;
using rt::XmlContext;

namespace {

constexpr size_t kDefaultBuffer = 65536;
constexpr size_t kMinBuffer = 512;
constexpr size_t kMaxBuffer = size_t{1} << 30;
// A replacement file asks the OS to start writing back every this many bytes.
constexpr uint64_t kWriteBackEvery = uint64_t{4} << 20;
constexpr uint64_t kSyncAheadEvery = uint64_t{8} << 20;
constexpr uint32_t kKnownFlags = PINSCRIBE_KMZ | PINSCRIBE_IN_PLACE | PINSCRIBE_RAW_MARKUP |
                                  PINSCRIBE_WRITE_BEHIND | PINSCRIBE_VIEW_LATER | PINSCRIBE_COMPACT;

enum class Stage {
  kOpened,   // nothing written yet
  kStyles,   // the document is begun; styles may come
  kSchemas,  // a schema came: more schemas, no more styles
  kBody,     // a folder or placemark came: no more styles or schemas
};

// The path being written between pinscribe_begin_line and pinscribe_end_line.
struct Line {
  bool open = false;
  int kind = PINSCRIBE_LINE_STRING;
  size_t level = 0;
  bool has_altitude = false;
  int altitude_mode = PINSCRIBE_CLAMP_TO_GROUND;
  uint64_t points = 0;
  bool multi = false;  // a track past one piece: a gx:MultiTrack was begun
  Block whens, coords;  // a track's piece, until it is written
};

}  // namespace

struct pinscribe_writer {
  explicit pinscribe_writer(platform::FileApi* api, size_t buffer_size)
      : output(api),
        buffer(new char[buffer_size]),
        channel(api, buffer.get(), buffer_size) {}

  rt::OutputFile output;
  std::unique_ptr<char[]> buffer;
  rt::Channel channel;
  std::unique_ptr<rt::WriteBehind> behind;  // files only; gone before the output closes
  std::unique_ptr<rt::ZipArchive> zip;
  std::string path;
  uint32_t flags = 0;
  rt::CoordinateFormat coordinate = nullptr;
  bool console = false;
  bool doc_entry = false;  // a KMZ's doc.kml is begun
  std::set<std::string> entries;  // the names of the KMZ's entries beside doc.kml, folded
  std::set<std::string> schemas;  // the ids of pinscribe_add_schema's schemas
  Line line;
  Stage stage = Stage::kOpened;
  bool viewable = false;  // right after the document's start, where its first view goes
  uint64_t emitted = 0;   // bytes of the document so far
  // PINSCRIBE_VIEW_LATER: where the room for the view starts, and the view once given.
  uint64_t view_at = 0;
  bool view_room = false;
  std::string late_view;
  // The KMZ's entries given after doc.kml began, written at close: a file's path, or bytes.
  struct Extra {
    std::string name;
    std::string path;
    std::string content;
    bool from_file;
  };
  std::vector<Extra> extras;
  size_t depth = 0;     // folders open
  uint64_t serial = 0;  // this writer's of all the process's, which its batches name
  int32_t failed = 0;   // the I/O failure that ended the writer's output
  int32_t last = 0;
  std::string message;
};

// Placemarks made for a writer, away from its thread: the settings their bytes depend on,
// taken at pinscribe_batch_open, and the bytes one placemark after another.
struct pinscribe_batch {
  uint64_t serial = 0;  // the writer's
  uint32_t flags = 0;
  rt::CoordinateFormat coordinate = nullptr;
  size_t level = 0;  // of the placemarks: the writer's folder then
  std::unique_ptr<char[]> bytes;
  size_t used = 0, capacity = 0;
  std::vector<size_t> ends;  // of each placemark in bytes
};

// The edge's record of a failure, for errcode and errmsg.
static void Record(pinscribe_writer* w, int32_t code) {
  w->last = code;
  w->message.assign(ErrorText(code));
  w->message.append(": ");
  w->message.append(w->path.empty() ? "standard output" : w->path);
}

static int32_t Failed(const pinscribe_writer* w) { return w->failed; }

namespace {

rt::Layout LayoutOf(uint32_t flags) {
  return (flags & PINSCRIBE_COMPACT) != 0 ? rt::Layout::kCompact : rt::Layout::kIndented;
}

rt::Layout LayoutOf(const pinscribe_writer* w) { return LayoutOf(w->flags); }

// The indent of a level in the writer's layout: none when compact.
size_t Level(const pinscribe_writer* w, size_t level) {
  return LayoutOf(w) == rt::Layout::kCompact ? 0 : level;
}

XmlContext DescriptionContext(uint32_t flags) {
  return (flags & PINSCRIBE_RAW_MARKUP) != 0 ? XmlContext::kCdata : XmlContext::kContent;
}

XmlContext DescriptionContext(const pinscribe_writer* w) { return DescriptionContext(w->flags); }

// Sends a finished block on; an I/O failure ends the writer's output for good.
int32_t Emit(pinscribe_writer* w, const char* data, size_t size) {
  w->viewable = false;
  w->emitted += size;
  int32_t code = w->zip ? w->zip->Write(data, size) : w->channel.Write(data, size);
  if (code == 0 && w->console) code = w->channel.Flush();
  if (code != 0) w->failed = code;
  return Fail(w, code);
}

int32_t Emit(pinscribe_writer* w, const Block& b) {
  if (b.data() != w->channel.free_space()) return Emit(w, b.data(), b.size());
  // Assembled in the channel's buffer already (PlacemarkRoom): nothing to copy.
  w->viewable = false;
  w->emitted += b.size();
  int32_t code = w->channel.Commit(b.size());
  if (code == 0 && w->console) code = w->channel.Flush();
  if (code != 0) w->failed = code;
  return Fail(w, code);
}

// Where a placemark is assembled: straight in the channel's free space when a typical
// one fits there and no ZIP stands between, else in the block's own buffer. A refused
// placemark leaves the free space as it was, uncommitted.
constexpr size_t kPlacemarkRoom = 512;
char* PlacemarkRoom(pinscribe_writer* w, size_t* size) {
  *size = w->channel.free_size();
  return !w->zip && *size >= kPlacemarkRoom ? w->channel.free_space() : nullptr;
}

// A KMZ's doc.kml begins with the document, after any file added before it.
int32_t BeginDocEntry(pinscribe_writer* w) {
  if (!w->zip || w->doc_entry) return 0;
  w->doc_entry = true;
  const int32_t code = w->zip->BeginEntry("doc.kml");
  if (code != 0) w->failed = code;
  return code;
}

// The refusal of a call other than pinscribe_line_point while a line is open.
int32_t LineOpen(const pinscribe_writer* w) { return w->line.open ? E_OUT_OF_ORDER : 0; }

void DocumentStart(const pinscribe_writer* w, Block& b) {
  b.Literal("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n");
  Indent(b, Level(w, 1));
  b.Literal("<Document>\n");
}

// A host's placemark, or null for a size no header had: one of this version's, as nearly
// every host's is, read where it lies (the host's for the call, as every text it points
// to is); an older one, or one not aligned as the compiler aligns ours, copied into *copy.
const pinscribe_placemark* HostPlacemark(const void* in, size_t size, pinscribe_placemark* copy) {
  if ((size == 0 || size == sizeof *copy) &&
      reinterpret_cast<uintptr_t>(in) % alignof(pinscribe_placemark) == 0) {
    return static_cast<const pinscribe_placemark*>(in);
  }
  *copy = pinscribe_placemark{};
  return api::TakePlacemark(in, size, copy) ? copy : nullptr;
}

int32_t Placemark(pinscribe_writer* w, const pinscribe_placemark& p) {
  if (w->stage == Stage::kOpened) return E_OUT_OF_ORDER;
  const size_t level = 2 + w->depth;
  size_t room = 0;
  char* const in_channel = PlacemarkRoom(w, &room);
  Block b = in_channel != nullptr ? Block(in_channel, room) : Block();
  if (const int32_t code =
          rt::AppendPlacemark(b, level, p, DescriptionContext(w), w->coordinate, LayoutOf(w))) {
    return code;
  }
  if (const int32_t code = Emit(w, b)) return code;
  w->stage = Stage::kBody;
  return 0;
}

// A track's gathered piece, written as a gx:Track of its own.
int32_t EmitTrackPiece(pinscribe_writer* w) {
  Line& l = w->line;
  Block b;
  const int mode = l.has_altitude ? l.altitude_mode : PINSCRIBE_CLAMP_TO_GROUND;
  rt::AppendTrackPiece(b, l.level + (l.multi ? 2 : 1), mode, l.multi, l.whens, l.coords,
                       LayoutOf(w));
  l.whens.Clear();
  l.coords.Clear();
  return Emit(w, b);
}

int32_t EndLine(pinscribe_writer* w) {
  Line& l = w->line;
  if (l.kind == PINSCRIBE_LINE_TRACK && (l.points % rt::kTrackPiece != 0 || l.points == 0)) {
    if (const int32_t code = EmitTrackPiece(w)) return code;
  }
  Block b;
  rt::AppendLineEnd(b, l.level, l.kind, l.multi, LayoutOf(w));
  if (const int32_t code = Emit(w, b)) return code;
  l.open = false;
  return 0;
}

int32_t LinePoint(pinscribe_writer* w, double longitude, double latitude, double altitude,
                  const char* when) {
  Line& l = w->line;
  if (!l.open) return E_OUT_OF_ORDER;
  const bool track = l.kind == PINSCRIBE_LINE_TRACK;
  if (!l.has_altitude) altitude = 0;
  if (const int32_t code = rt::CheckLinePoint(longitude, latitude, altitude, track, when)) {
    return code;
  }
  if (!track) {
    Block b;
    rt::AppendLineStringPoint(b, l.points == 0, longitude, latitude,
                              l.has_altitude ? &altitude : nullptr, w->coordinate);
    if (const int32_t code = Emit(w, b)) return code;
    ++l.points;
    return 0;
  }
  // The piece's level is known once it is written: gathered at the deeper one, a lone
  // track's lines are indented one level more than they need, which readers do not mind.
  rt::AppendTrackPoint(l.whens, l.coords, l.level + 3, longitude, latitude, altitude, when,
                       w->coordinate, LayoutOf(w));
  if (++l.points % rt::kTrackPiece != 0) return 0;
  if (!l.multi) {
    Block b;
    rt::AppendMultiTrackStart(b, l.level + 1, l.has_altitude ? l.altitude_mode : 0, LayoutOf(w));
    if (const int32_t code = Emit(w, b)) return code;
    l.multi = true;
  }
  return EmitTrackPiece(w);
}

// The writer thread stopped, before the output's handle may close.
void StopBehind(pinscribe_writer* w) {
  w->channel.set_behind(nullptr);
  w->behind.reset();
}

void Discard(pinscribe_writer* w) {
  StopBehind(w);
  w->output.Discard();
}

// Ends whatever is open and puts the output in place; the writer is freed by the caller.
int32_t Finish(pinscribe_writer* w) {
  if (const int32_t code = BeginDocEntry(w)) return code;
  if (w->line.open) {
    if (const int32_t code = EndLine(w)) return code;
  }
  Block b;
  if (w->stage == Stage::kOpened) DocumentStart(w, b);
  for (size_t level = 1 + w->depth; level > 1; --level) {
    Indent(b, Level(w, level));
    b.Literal("</Folder>\n");
  }
  Indent(b, Level(w, 1));
  b.Literal("</Document>\n</kml>\n");
  int32_t code = Emit(w, b);
  if (code == 0 && w->zip && !w->late_view.empty()) {
    code = w->zip->ReplaceStored(w->late_view.data(), w->late_view.size());
  }
  if (code == 0 && w->zip) code = w->zip->EndEntry();
  for (auto& extra : w->extras) {
    if (code != 0) break;
    if (extra.from_file) code = platform::ReadWholeFile(extra.path.c_str(), &extra.content);
    if (code == 0) code = w->zip->AddEntry(std::move(extra.name), std::move(extra.content));
  }
  if (code == 0 && w->zip) code = w->zip->Finish();
  if (code == 0) code = w->channel.Flush();
  StopBehind(w);
  if (code == 0 && !w->late_view.empty()) {
    code = w->output.api()->WriteAt(w->output.handle(), w->view_at, w->late_view.data(),
                                    w->late_view.size());
  }
  if (code == 0) code = w->output.Commit();
  if (code != 0) w->output.Discard();
  return code;
}

}  // namespace

extern "C" {

int PINSCRIBE_CALL pinscribe_open(pinscribe_writer** writer, const char* path,
                   const pinscribe_options* options) noexcept {
  return Guard([&]() -> int {
    if (writer == nullptr) return E_NULL_ARGUMENT;
    *writer = nullptr;
    pinscribe_options o{};
    if (options != nullptr && !api::TakeSized(options, options->size, &o, api::kOptionsSizes)) {
      return E_INVALID_ARGUMENT;
    }
    if (o.threads > rt::kMaxThreads) return E_INVALID_ARGUMENT;
    if (o.level < 0 || o.level > 9) return E_INVALID_ARGUMENT;
    if ((o.flags & ~kKnownFlags) != 0) return E_INVALID_ARGUMENT;
    if (o.decimals < 0 || o.decimals > 8) return E_INVALID_ARGUMENT;
    const size_t buffer_size = o.buffer_size == 0 ? kDefaultBuffer : o.buffer_size;
    if (buffer_size < kMinBuffer || buffer_size > kMaxBuffer) return E_INVALID_ARGUMENT;

    auto w = std::make_unique<pinscribe_writer>(&platform::SystemFileApi(), buffer_size);
    static std::atomic<uint64_t> writers{0};
    w->serial = ++writers;
    w->path.assign(path == nullptr ? "" : path);
    w->flags = o.flags;
    w->coordinate = rt::ShortCoordinateFormat(o.decimals == 0 ? 8 : o.decimals);
    if (const int32_t code = w->output.Open(path, (o.flags & PINSCRIBE_IN_PLACE) != 0)) {
      return code;
    }
    w->channel.Attach(w->output.handle());
    w->console = w->output.is_console();
    if (w->output.api()->Type(w->output.handle()) == platform::FileType::kDisk) {
      const bool replacement = !w->output.temporary().empty();
      w->behind = std::make_unique<rt::WriteBehind>(
          w->output.api(), w->output.handle(), buffer_size,
          (o.flags & PINSCRIBE_WRITE_BEHIND) != 0, replacement ? kWriteBackEvery : 0,
          replacement && o.threads != 1 ? kSyncAheadEvery : 0);
      w->channel.set_behind(w->behind.get());
    }
    if ((o.flags & PINSCRIBE_KMZ) != 0 || api::EndsWith(path == nullptr ? "" : path, ".kmz")) {
      w->zip = std::make_unique<rt::ZipArchive>(&w->channel, o.threads, o.level == 0 ? -1 : o.level);
    }
    *writer = w.release();
    return 0;
  });
}

int PINSCRIBE_CALL pinscribe_document(pinscribe_writer* w, const char* name, const char* description,
                       int open) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (w->stage != Stage::kOpened) return Fail(w, E_OUT_OF_ORDER);
    if (const int32_t code = BeginDocEntry(w)) return Fail(w, code);
    Block b;
    DocumentStart(w, b);
    int32_t code = 0;
    if ((code = Element(b, Level(w, 2), "name", name))) return Fail(w, code);
    if (open) {
      Indent(b, Level(w, 2));
      b.Literal("<open>1</open>\n");
    }
    if ((code = Element(b, Level(w, 2), "description", description, DescriptionContext(w)))) {
      return Fail(w, code);
    }
    // The room for a view given later: a line of spaces, in a file it can be written into;
    // in a KMZ, in a deflate block of its own, stored as it is.
    const bool room = (w->flags & PINSCRIBE_VIEW_LATER) != 0 && !w->console &&
                      w->output.api()->Type(w->output.handle()) == platform::FileType::kDisk;
    uint64_t at = w->emitted + b.size();
    if (room && !w->zip) {
      std::memset(b.Room(rt::kLookAtSize), ' ', rt::kLookAtSize - 1);
      b.Claim(b.data() + b.size() + rt::kLookAtSize - 1);
      b.Literal("\n");
    }
    if ((code = Emit(w, b))) return code;
    if (room && w->zip) {
      std::string blank(rt::kLookAtSize, ' ');
      blank.back() = '\n';
      if ((code = w->zip->WriteStored(blank.data(), blank.size(), &at))) {
        w->failed = code;
        return Fail(w, code);
      }
    }
    w->stage = Stage::kStyles;
    w->viewable = !room;
    w->view_room = room;
    w->view_at = at;
    return 0;
  });
}

int PINSCRIBE_CALL pinscribe_look_at(pinscribe_writer* w, double west, double south, double east,
                                    double north) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    const bool later = w->view_room && w->late_view.empty();
    if (!w->viewable && !later) return Fail(w, E_OUT_OF_ORDER);
    Block b;
    if (const int32_t code = rt::AppendLookAt(b, 2, west, south, east, north, LayoutOf(w))) {
      return Fail(w, code);
    }
    if (later) {
      w->late_view.assign(b.data(), b.size());
      return 0;
    }
    // In a KMZ the view is a block of its own, as the room for one given later is: the
    // same archive whenever it comes.
    if (w->zip) {
      uint64_t at = 0;
      w->viewable = false;
      const int32_t code = w->zip->WriteStored(b.data(), b.size(), &at);
      if (code != 0) w->failed = code;
      return Fail(w, code);
    }
    return Emit(w, b);
  });
}

namespace {

// An entry beside doc.kml: before doc.kml begins, written at once ahead of it (a file
// read now); after, held for close.
int32_t AddExtra(pinscribe_writer* w, const char* name, const char* path, const void* data,
                 size_t size) {
  if (const int32_t code = Usable(w)) return code;
  if (const int32_t code = LineOpen(w)) return Fail(w, code);
  if (name == nullptr || (path == nullptr && data == nullptr && size > 0)) {
    return Fail(w, E_NULL_ARGUMENT);
  }
  if (!w->zip) return Fail(w, E_NOT_KMZ);
  if (!rt::IsRelativeEntryName(name)) return Fail(w, E_INVALID_ARGUMENT);
  if (w->entries.count(rt::FoldedEntryName(name)) != 0) return Fail(w, E_DUPLICATE_ENTRY);
  pinscribe_writer::Extra extra{name, path != nullptr ? path : "", {}, path != nullptr};
  if (path != nullptr) {
    if (platform::ReadWholeFile(path, w->doc_entry ? nullptr : &extra.content) != 0) {
      return Fail(w, E_FILE_UNREADABLE);
    }
  } else if (size > 0) {
    extra.content.assign(static_cast<const char*>(data), size);
  }
  w->entries.insert(rt::FoldedEntryName(extra.name));
  if (w->doc_entry) {
    w->extras.push_back(std::move(extra));
    return 0;
  }
  const int32_t code = w->zip->AddEntry(std::move(extra.name), std::move(extra.content));
  if (code != 0) w->failed = code;
  return Fail(w, code);
}

}  // namespace

int PINSCRIBE_CALL pinscribe_add_file(pinscribe_writer* w, const char* name,
                                     const char* path) noexcept {
  return Guard(w, [&]() -> int {
    if (path == nullptr) return Fail(w, E_NULL_ARGUMENT);
    return AddExtra(w, name, path, nullptr, 0);
  });
}

int PINSCRIBE_CALL pinscribe_add_entry(pinscribe_writer* w, const char* name, const void* data,
                                      size_t size) noexcept {
  return Guard(w, [&]() -> int { return AddExtra(w, name, nullptr, data, size); });
}

int PINSCRIBE_CALL pinscribe_add_style(pinscribe_writer* w, const pinscribe_style* style) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (const int32_t code = LineOpen(w)) return Fail(w, code);
    if (style == nullptr) return Fail(w, E_NULL_ARGUMENT);
    pinscribe_style s{};
    if (!api::TakeStyle(style, &s)) return Fail(w, E_INVALID_ARGUMENT);
    if (w->stage != Stage::kStyles) return Fail(w, E_OUT_OF_ORDER);
    Block b;
    if (const int32_t code = rt::AppendStyle(b, s, LayoutOf(w))) return Fail(w, code);
    return Emit(w, b);
  });
}

int PINSCRIBE_CALL pinscribe_add_style_map(pinscribe_writer* w, const char* id, const char* normal,
                        const char* highlight) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (const int32_t code = LineOpen(w)) return Fail(w, code);
    if (w->stage != Stage::kStyles) return Fail(w, E_OUT_OF_ORDER);
    Block b;
    if (const int32_t code = rt::AppendStyleMap(b, id, normal, highlight, LayoutOf(w))) return Fail(w, code);
    return Emit(w, b);
  });
}

int PINSCRIBE_CALL pinscribe_add_raw(pinscribe_writer* w, const char* kml) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (const int32_t code = LineOpen(w)) return Fail(w, code);
    if (kml == nullptr) return Fail(w, E_NULL_ARGUMENT);
    if (w->stage == Stage::kOpened) return Fail(w, E_OUT_OF_ORDER);
    const size_t size = std::strlen(kml);
    if (const int32_t code = rt::CheckUtf8(kml, size, false)) return Fail(w, code);
    Block b;
    b.Bytes(kml, size);
    b.Literal("\n");
    return Emit(w, b);
  });
}

int PINSCRIBE_CALL pinscribe_begin_folder(pinscribe_writer* w, const char* name) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (const int32_t code = LineOpen(w)) return Fail(w, code);
    if (w->stage == Stage::kOpened) return Fail(w, E_OUT_OF_ORDER);
    const size_t level = 2 + w->depth;
    Block b;
    Indent(b, Level(w, level));
    b.Literal("<Folder>\n");
    if (const int32_t code = Element(b, Level(w, level + 1), "name", name)) return Fail(w, code);
    if (const int32_t code = Emit(w, b)) return code;
    w->stage = Stage::kBody;
    ++w->depth;
    return 0;
  });
}

int PINSCRIBE_CALL pinscribe_end_folder(pinscribe_writer* w) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (const int32_t code = LineOpen(w)) return Fail(w, code);
    if (w->depth == 0) return Fail(w, E_OUT_OF_ORDER);
    Block b;
    Indent(b, Level(w, 1 + w->depth));
    b.Literal("</Folder>\n");
    if (const int32_t code = Emit(w, b)) return code;
    --w->depth;
    return 0;
  });
}

int PINSCRIBE_CALL pinscribe_add_placemark(pinscribe_writer* w, const pinscribe_placemark* placemark) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (const int32_t code = LineOpen(w)) return Fail(w, code);
    if (placemark == nullptr) return Fail(w, E_NULL_ARGUMENT);
    pinscribe_placemark copy;
    const pinscribe_placemark* p = HostPlacemark(placemark, placemark->size, &copy);
    if (p == nullptr) return Fail(w, E_INVALID_ARGUMENT);
    return Fail(w, Placemark(w, *p));
  });
}

int PINSCRIBE_CALL pinscribe_add_placemarks(pinscribe_writer* w, const pinscribe_placemark* placemarks,
                         size_t count, size_t* written) noexcept {
  if (written != nullptr) *written = 0;
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (const int32_t code = LineOpen(w)) return Fail(w, code);
    if (count == 0) return 0;
    if (placemarks == nullptr) return Fail(w, E_NULL_ARGUMENT);
    const size_t stride = placemarks->size == 0 ? sizeof(pinscribe_placemark) : placemarks->size;
    pinscribe_placemark copy;
    if (HostPlacemark(placemarks, stride, &copy) == nullptr) return Fail(w, E_INVALID_ARGUMENT);
    const auto* bytes = reinterpret_cast<const unsigned char*>(placemarks);
    for (size_t i = 0; i < count; ++i) {
      const pinscribe_placemark* p = HostPlacemark(bytes + i * stride, stride, &copy);
      if (const int32_t code = Placemark(w, *p)) return Fail(w, code);
      if (written != nullptr) *written = i + 1;
    }
    return 0;
  });
}

}  // extern "C"

namespace {

// Room for at least more bytes past the batch's end.
void Grow(pinscribe_batch* batch, size_t more) {
  const size_t capacity = std::max({2 * batch->capacity, batch->used + more, size_t{16384}});
  // Not zeroed: every byte up to `used` is copied or written before it is read.
  std::unique_ptr<char[]> bigger(new char[capacity]);
  if (batch->used > 0) std::memcpy(bigger.get(), batch->bytes.get(), batch->used);
  batch->bytes = std::move(bigger);
  batch->capacity = capacity;
}

}  // namespace

extern "C" {

int PINSCRIBE_CALL pinscribe_batch_open(pinscribe_writer* w, pinscribe_batch** batch) noexcept {
  if (batch != nullptr) *batch = nullptr;
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (batch == nullptr) return Fail(w, E_NULL_ARGUMENT);
    if (const int32_t code = LineOpen(w)) return Fail(w, code);
    if (w->stage == Stage::kOpened) return Fail(w, E_OUT_OF_ORDER);
    auto b = std::make_unique<pinscribe_batch>();
    b->serial = w->serial;
    b->flags = w->flags;
    b->coordinate = w->coordinate;
    b->level = 2 + w->depth;
    *batch = b.release();
    return 0;
  });
}

int PINSCRIBE_CALL pinscribe_batch_add_placemark(pinscribe_batch* batch,
                                                 const pinscribe_placemark* placemark) noexcept {
  return Guard([&]() -> int {
    if (batch == nullptr || placemark == nullptr) return E_NULL_ARGUMENT;
    pinscribe_placemark copy;
    const pinscribe_placemark* p = HostPlacemark(placemark, placemark->size, &copy);
    if (p == nullptr) return E_INVALID_ARGUMENT;
    // Assembled at the end of the batch's bytes when it fits there, else moved there.
    if (batch->capacity - batch->used < kPlacemarkRoom) Grow(batch, kPlacemarkRoom);
    char* const end = batch->bytes.get() + batch->used;
    Block b(end, batch->capacity - batch->used);
    if (const int32_t code = rt::AppendPlacemark(b, batch->level, *p, DescriptionContext(batch->flags),
                                                 batch->coordinate, LayoutOf(batch->flags))) {
      return code;
    }
    // Room for the end before the placemark is taken, so that nothing throws once it is;
    // doubled, since room for one more at a time copies every end at every placemark.
    if (batch->ends.size() == batch->ends.capacity()) batch->ends.reserve(std::max<size_t>(64, 2 * batch->ends.size()));
    if (b.data() != end) {
      Grow(batch, b.size());
      std::memcpy(batch->bytes.get() + batch->used, b.data(), b.size());
    }
    batch->used += b.size();
    batch->ends.push_back(batch->used);
    return 0;
  });
}

size_t PINSCRIBE_CALL pinscribe_batch_count(const pinscribe_batch* batch) noexcept {
  return batch == nullptr ? 0 : batch->ends.size();
}

int PINSCRIBE_CALL pinscribe_batch_clear(pinscribe_batch* batch) noexcept {
  if (batch == nullptr) return E_NULL_ARGUMENT;
  batch->used = 0;
  batch->ends.clear();
  return 0;
}

int PINSCRIBE_CALL pinscribe_batch_free(pinscribe_batch* batch) noexcept {
  delete batch;
  return 0;
}

int PINSCRIBE_CALL pinscribe_add_batch(pinscribe_writer* w, const pinscribe_batch* batch, size_t first,
                                       size_t count) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (batch == nullptr) return Fail(w, E_NULL_ARGUMENT);
    if (batch->serial != w->serial) return Fail(w, E_INVALID_ARGUMENT);
    const size_t held = batch->ends.size();
    if (first > held || count > held - first) return Fail(w, E_INVALID_ARGUMENT);
    if (const int32_t code = LineOpen(w)) return Fail(w, code);
    if (batch->level != 2 + w->depth) return Fail(w, E_OUT_OF_ORDER);
    if (count == 0) return 0;
    const size_t from = first == 0 ? 0 : batch->ends[first - 1];
    if (const int32_t code = Emit(w, batch->bytes.get() + from, batch->ends[first + count - 1] - from)) {
      return code;
    }
    w->stage = Stage::kBody;
    return 0;
  });
}

int PINSCRIBE_CALL pinscribe_add_schema(pinscribe_writer* w, const pinscribe_schema* schema) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (const int32_t code = LineOpen(w)) return Fail(w, code);
    if (schema == nullptr) return Fail(w, E_NULL_ARGUMENT);
    pinscribe_schema s{};
    if (!api::TakeSized(schema, schema->size, &s, api::kSchemaSizes)) return Fail(w, E_INVALID_ARGUMENT);
    if (w->stage != Stage::kStyles && w->stage != Stage::kSchemas) return Fail(w, E_OUT_OF_ORDER);
    Block b;
    if (const int32_t code = rt::AppendSchema(b, s, LayoutOf(w))) return Fail(w, code);
    // Two of one id would be an invalid document, and which one placemarks name unknown.
    if (w->schemas.count(s.id) != 0) return Fail(w, E_INVALID_ARGUMENT);
    if (const int32_t code = Emit(w, b)) return code;
    w->schemas.insert(s.id);
    w->stage = Stage::kSchemas;
    return 0;
  });
}

int PINSCRIBE_CALL pinscribe_begin_line(pinscribe_writer* w, const pinscribe_placemark* head,
                                        int kind) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (const int32_t code = LineOpen(w)) return Fail(w, code);
    if (head == nullptr) return Fail(w, E_NULL_ARGUMENT);
    pinscribe_placemark copy;
    const pinscribe_placemark* found = HostPlacemark(head, head->size, &copy);
    if (found == nullptr) return Fail(w, E_INVALID_ARGUMENT);
    const pinscribe_placemark& p = *found;
    if (w->stage == Stage::kOpened) return Fail(w, E_OUT_OF_ORDER);
    const size_t level = 2 + w->depth;
    Block b;
    if (const int32_t code = rt::AppendLineHead(b, level, p, kind, DescriptionContext(w), LayoutOf(w))) {
      return Fail(w, code);
    }
    if (const int32_t code = Emit(w, b)) return code;
    w->stage = Stage::kBody;
    Line& l = w->line;
    l.open = true;
    l.kind = kind;
    l.level = level;
    l.has_altitude = p.has_altitude != 0;
    l.altitude_mode = p.has_altitude ? p.altitude_mode : PINSCRIBE_CLAMP_TO_GROUND;
    l.points = 0;
    l.multi = false;
    l.whens.Clear();
    l.coords.Clear();
    return 0;
  });
}

int PINSCRIBE_CALL pinscribe_line_point(pinscribe_writer* w, double longitude, double latitude,
                                        double altitude, const char* when) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    return Fail(w, LinePoint(w, longitude, latitude, altitude, when));
  });
}

int PINSCRIBE_CALL pinscribe_end_line(pinscribe_writer* w) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (!w->line.open) return Fail(w, E_OUT_OF_ORDER);
    return Fail(w, EndLine(w));
  });
}

int PINSCRIBE_CALL pinscribe_add_screen_overlay(pinscribe_writer* w,
                                                const pinscribe_screen_overlay* overlay) noexcept {
  return Guard(w, [&]() -> int {
    if (const int32_t code = Usable(w)) return code;
    if (const int32_t code = LineOpen(w)) return Fail(w, code);
    if (overlay == nullptr) return Fail(w, E_NULL_ARGUMENT);
    pinscribe_screen_overlay o{};
    if (!api::TakeSized(overlay, overlay->size, &o, api::kScreenOverlaySizes)) {
      return Fail(w, E_INVALID_ARGUMENT);
    }
    if (w->stage == Stage::kOpened) return Fail(w, E_OUT_OF_ORDER);
    Block b;
    if (const int32_t code = rt::AppendScreenOverlay(b, 2 + w->depth, o, LayoutOf(w))) return Fail(w, code);
    if (const int32_t code = Emit(w, b)) return code;
    w->stage = Stage::kBody;
    return 0;
  });
}

int PINSCRIBE_CALL pinscribe_close(pinscribe_writer* w) noexcept {
  if (w == nullptr) return 0;
  const int code = Guard(w, [&]() -> int {
    if (w->failed != 0) {
      Discard(w);
      return w->failed;
    }
    return Finish(w);
  });
  delete w;
  return code;
}

int PINSCRIBE_CALL pinscribe_discard(pinscribe_writer* w) noexcept {
  if (w == nullptr) return 0;
  Discard(w);
  delete w;
  return 0;
}

int PINSCRIBE_CALL pinscribe_errcode(const pinscribe_writer* w) noexcept { return w == nullptr ? 0 : w->last; }

const char* PINSCRIBE_CALL pinscribe_errmsg(const pinscribe_writer* w) noexcept {
  return w == nullptr ? "" : w->message.c_str();
}

const char* PINSCRIBE_CALL pinscribe_strerror(int code) noexcept { return ErrorText(code); }

int PINSCRIBE_CALL pinscribe_check_placemark(const pinscribe_placemark* placemark) noexcept {
  return Guard([&]() -> int {
    if (placemark == nullptr) return E_NULL_ARGUMENT;
    pinscribe_placemark copy;
    const pinscribe_placemark* p = HostPlacemark(placemark, placemark->size, &copy);
    if (p == nullptr) return E_INVALID_ARGUMENT;
    return rt::CheckPlacemark(*p);
  });
}

int PINSCRIBE_CALL pinscribe_check_style(const pinscribe_style* style) noexcept {
  return Guard([&]() -> int {
    if (style == nullptr) return E_NULL_ARGUMENT;
    pinscribe_style s{};
    if (!api::TakeStyle(style, &s)) return E_INVALID_ARGUMENT;
    return rt::CheckStyle(s);
  });
}

int PINSCRIBE_CALL pinscribe_check_text(const char* text, size_t size, size_t* offset) noexcept {
  if (offset != nullptr) *offset = size;
  if (text == nullptr) return E_NULL_ARGUMENT;
  return rt::CheckUtf8(text, size, true, offset);
}

const char* PINSCRIBE_CALL pinscribe_version(void) noexcept { return PINSCRIBE_VERSION_TEXT; }

}  // extern "C"
