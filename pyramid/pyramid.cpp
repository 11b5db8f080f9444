// The pinscribe_pyramid_* functions. Rows are checked and saved as they come, in runs
// sorted by rank; close then places each row in its tile top-down, sorts the rows again
// by tile, and writes the tiles one after the other, so that memory holds a run's budget
// and a count per tile, never the table.
#include "pinscribe/pyramid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "platform/errors.h"
#include "platform/file_api.h"
#include "pyramid/external_sort.h"
#include "pyramid/quadtree.h"
#include "pyramid/rows.h"
#include "pyramid/tile_kml.h"
#include "pyramid/tile_output.h"
#include "runtime/hash.h"
#include "runtime/host_struct.h"
#include "runtime/kml_blocks.h"
#include "runtime/thread_pool.h"
#include "runtime/xml_text.h"

using namespace pinscribe;
using pyramid::ExternalSort;

namespace {

constexpr size_t kDefaultTilePoints = 100;
constexpr unsigned kMaxThreads = 4;
constexpr unsigned kDefaultDepth = 20;
// Bytes of rows held in memory before a sorted run goes to disk.
constexpr size_t kRunBudget = size_t{12} << 20;
constexpr uint64_t kProgressEvery = 1 << 16;
constexpr uint32_t kKnownFlags = PINSCRIBE_KMZ | PINSCRIBE_RAW_MARKUP | PINSCRIBE_PYRAMID_FOLDER;

bool EndsWith(const std::string& path, const char* ending) {
  const size_t n = std::strlen(ending);
  if (path.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if ((path[path.size() - n + i] | 0x20) != ending[i]) return false;
  }
  return true;
}

void PutU64(unsigned char* out, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<unsigned char>(v);
}

uint64_t GetU64(const unsigned char* in) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | in[i];
  return v;
}

// Highest rank first, ties in the order added; rows without a rank after every ranked
// one, in the order of a fixed hash of their number.
void RankKey(double rank, uint64_t seq, unsigned char* key) {
  if (std::isnan(rank)) {
    PutU64(key, ~uint64_t{0});
    PutU64(key + 8, rt::Mix(seq));
    PutU64(key + 16, seq);
    return;
  }
  rank += 0.0;  // -0 is 0
  uint64_t bits;
  std::memcpy(&bits, &rank, sizeof bits);
  const uint64_t ascending = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  PutU64(key, ~ascending);
  PutU64(key + 8, seq);
  PutU64(key + 16, 0);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

struct pinscribe_pyramid {
  platform::FileApi* api = &platform::SystemFileApi();
  std::string path;
  std::string temporary_folder;
  bool kmz = false;
  size_t tile_points = kDefaultTilePoints;
  unsigned max_depth = kDefaultDepth;
  unsigned threads = 1;
  size_t max_points = 0;
  pyramid::DocumentParts parts;
  uint32_t folder = 0;
  bool rows_begun = false;
  uint64_t added = 0;
  std::unique_ptr<ExternalSort> rows;
  rt::Block check;  // the row being added, as the writer would write it
  std::string row;  // the row being added, as the runs keep it
  int32_t failed = 0;
  std::string message;
};

namespace {

int32_t Fail(pinscribe_pyramid* p, int32_t code) {
  if (code != 0 && p != nullptr) {
    p->message.assign(ErrorText(code));
    p->message.append(": ");
    p->message.append(p->path);
  }
  return code;
}

// A failure of the I/O ends the pyramid; a misuse does not.
int32_t Failed(pinscribe_pyramid* p, int32_t code) {
  if (code > 0) p->failed = code;
  return Fail(p, code);
}

template <class Body>
int Guard(pinscribe_pyramid* p, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(p, E_NO_MEMORY);
  } catch (...) {
    return Fail(p, E_INTERNAL);
  }
}

int32_t Usable(pinscribe_pyramid* p) {
  if (p == nullptr) return E_NULL_ARGUMENT;
  return p->failed;
}

// Where the output goes, checked before any row is taken.
int32_t CheckTarget(pinscribe_pyramid* p, bool folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string parent = FolderOf(p->path);
  if (!parent.empty() && !fs::is_directory(pyramid::Utf8Path(parent), ec)) {
    return E_INVALID_FILENAME;
  }
  if (!p->temporary_folder.empty() &&
      !fs::is_directory(pyramid::Utf8Path(p->temporary_folder), ec)) {
    return E_INVALID_FILENAME;
  }
  return folder && !pyramid::ReplaceableFolder(p->path) ? E_FOLDER_NOT_PYRAMID : 0;
}

int32_t Report(int (*progress)(void*, uint64_t, uint64_t), void* context, uint64_t done,
               uint64_t total) {
  if (progress == nullptr || (done % kProgressEvery != 0 && done != total)) return 0;
  return progress(context, done, total) != 0 ? E_CANCELLED : 0;
}

// The tile of each row, top-down: rows come highest rank first, and each goes to the
// first tile on its way down that is not yet full, so each tile holds the best of what
// its ancestors left. A tile takes all that reaches it at the deepest level, or once all
// the rows that reach it share one spot: no tile below could split them.
// Which tiles those are is known only once every row has gone down, so a first pass
// sends the rows down without it and notes the spots that reach each tile; rows go the
// same way in both passes down to such a tile, which the second pass stops at.
// by_folder: within a tile, the rows of a folder together, as the tiles are written.
int32_t PlaceRows(pinscribe_pyramid* p, pyramid::TileCounts* counts, ExternalSort* by_tile,
                  bool by_folder, int (*progress)(void*, uint64_t, uint64_t), void* context) {
  const uint64_t total = 2 * p->added;
  // The row's tile; spots: the first pass.
  auto tile_of = [&](uint64_t spot, bool spots) {
    uint64_t tile = spot;
    for (unsigned depth = 0; depth <= p->max_depth; ++depth) {
      tile = pyramid::Parent(spot, pyramid::kDeepest - depth);
      uint64_t shared = 0;
      const uint32_t held = spots ? counts->Reach(tile, spot) : counts->Get(tile, &shared);
      if (shared != 0 || depth == p->max_depth || held < p->tile_points) break;
    }
    counts->Increment(tile);
    return tile;
  };
  int32_t code = p->rows->Scan([&](const unsigned char*, const char* payload, size_t size) -> int32_t {
    double lon, lat;
    uint32_t folder;
    if (!pyramid::LoadPlace(payload, size, &lon, &lat, &folder)) return E_INTERNAL;
    tile_of(pyramid::SpotOf(lon, lat), true);
    return 0;
  });
  if (code != 0) return code;
  counts->ResetCounts();
  uint64_t done = 0;
  return p->rows->Merge([&](const unsigned char*, const char* payload, size_t size) -> int32_t {
    double lon, lat;
    uint32_t folder;
    if (!pyramid::LoadPlace(payload, size, &lon, &lat, &folder)) return E_INTERNAL;
    const uint64_t tile = tile_of(pyramid::SpotOf(lon, lat), false);
    unsigned char key[ExternalSort::kKeySize];
    PutU64(key, tile);
    PutU64(key + 8, by_folder ? folder : 0);
    PutU64(key + 16, done);
    if (const int32_t code = by_tile->Add(key, payload, size)) return code;
    return Report(progress, context, ++done, total);
  });
}

int32_t WritePyramid(pinscribe_pyramid* p, int (*progress)(void*, uint64_t, uint64_t),
                     void* context) {
  pyramid::TileCounts counts;
  ExternalSort by_tile(p->api, p->temporary_folder, kRunBudget);
  if (const int32_t code = PlaceRows(p, &counts, &by_tile, true, progress, context)) return code;
  p->rows.reset();

  int32_t code = 0;
  std::unique_ptr<pyramid::TileOutput> out =
      p->kmz ? pyramid::OpenKmzOutput(p->api, p->path, p->threads, &code)
             : pyramid::OpenFolderOutput(p->api, p->path, &code);
  if (code != 0) return code;
  const uint64_t total = 2 * p->added;
  uint64_t done = p->added;
  pyramid::TileWriter tiles(out.get(), &p->parts, &counts, p->threads);
  code = by_tile.Merge([&](const unsigned char* key, const char* payload, size_t size) -> int32_t {
    if (const int32_t c = tiles.Row(GetU64(key), payload, size)) return c;
    return Report(progress, context, ++done, total);
  });
  if (code == 0) code = tiles.Finish();
  if (code == 0) code = out->Commit();
  return code;
}

// The flat cut: the first rows of the pyramid breadth-first, then in folders.
int32_t WriteFlat(pinscribe_pyramid* p, int (*progress)(void*, uint64_t, uint64_t),
                  void* context) {
  pyramid::TileCounts counts;
  int32_t code = 0;
  {
    ExternalSort by_tile(p->api, p->temporary_folder, kRunBudget);
    if ((code = PlaceRows(p, &counts, &by_tile, false, progress, context))) return code;
    p->rows.reset();
    p->rows = std::make_unique<ExternalSort>(p->api, p->temporary_folder, kRunBudget);
    uint64_t taken = 0;
    pyramid::RowView row;
    code = by_tile.Merge([&](const unsigned char*, const char* payload, size_t size) -> int32_t {
      if (taken == p->max_points) return 0;
      if (!row.Load(payload, size)) return E_INTERNAL;
      unsigned char by_folder[ExternalSort::kKeySize] = {};
      PutU64(by_folder, row.folder);
      PutU64(by_folder + 8, taken++);
      return p->rows->Add(by_folder, payload, size);
    });
    if (code != 0) return code;
  }
  std::unique_ptr<pyramid::TileOutput> out =
      p->kmz ? pyramid::OpenKmzOutput(p->api, p->path, p->threads, &code)
             : pyramid::OpenFileOutput(p->api, p->path, &code);
  if (code != 0) return code;
  pyramid::FlatWriter flat(out.get(), &p->parts);
  pyramid::RowView row;
  if ((code = flat.Begin())) return code;
  code = p->rows->Merge([&](const unsigned char*, const char* payload, size_t size) -> int32_t {
    if (!row.Load(payload, size)) return E_INTERNAL;
    return flat.Row(row);
  });
  if (code == 0) code = flat.Finish();
  if (code == 0) code = out->Commit();
  if (code == 0) code = Report(progress, context, 2 * p->added, 2 * p->added);
  return code;
}

}  // namespace

extern "C" {

int pinscribe_pyramid_open(pinscribe_pyramid** pyramid, const char* path,
                           const pinscribe_pyramid_options* options) noexcept {
  return Guard(nullptr, [&]() -> int {
    if (pyramid == nullptr || path == nullptr) return E_NULL_ARGUMENT;
    *pyramid = nullptr;
    pinscribe_pyramid_options o{};
    if (options != nullptr) {
      const size_t size = options->size == 0 ? sizeof o : options->size;
      if (size < sizeof o) return E_INVALID_ARGUMENT;
      std::memcpy(&o, options, sizeof o);
    }
    if ((o.flags & ~kKnownFlags) != 0) return E_INVALID_ARGUMENT;
    if ((o.flags & PINSCRIBE_KMZ) != 0 && (o.flags & PINSCRIBE_PYRAMID_FOLDER) != 0) {
      return E_INVALID_ARGUMENT;
    }
    if (o.max_depth > pyramid::kDeepest) return E_INVALID_ARGUMENT;
    if (!std::isfinite(o.min_lod_pixels) || o.min_lod_pixels < 0) return E_INVALID_NUMBER;
    // Standard output can take one document, the flat cut, not a pyramid.
    if ((path[0] == '\0' && o.max_points == 0) ||
        rt::CheckUtf8(path, std::strlen(path), false) != 0) {
      return E_INVALID_FILENAME;
    }
    auto p = std::make_unique<pinscribe_pyramid>();
    p->path = path;
    if (o.temporary_folder != nullptr) p->temporary_folder = o.temporary_folder;
    if (p->temporary_folder.empty()) p->temporary_folder = FolderOf(p->path);
    p->max_points = o.max_points;
    const bool kml = EndsWith(p->path, ".kml");
    if (kml && o.max_points == 0) return E_PYRAMID_NOT_KML;
    p->kmz = (o.flags & PINSCRIBE_KMZ) != 0 ||
             ((o.flags & PINSCRIBE_PYRAMID_FOLDER) == 0 && EndsWith(p->path, ".kmz"));
    if (o.tile_points != 0) p->tile_points = o.tile_points;
    if (p->tile_points > UINT32_MAX) return E_INVALID_ARGUMENT;
    if (o.max_depth != 0) p->max_depth = o.max_depth;
    if (o.min_lod_pixels != 0) p->parts.min_lod_pixels = o.min_lod_pixels;
    p->parts.tile_points = p->tile_points;
    p->parts.max_depth = p->max_depth;
    // Each worker holds entries in flight: with more than 4, the KMZ of 10^7 rows
    // passes the memory the header promises.
    p->threads = o.threads != 0 ? rt::ResolveThreads(o.threads)
                                : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    if ((o.flags & PINSCRIBE_RAW_MARKUP) != 0) p->parts.description_context = rt::XmlContext::kCdata;
    rt::Block head;
    if (const int32_t code = rt::Element(head, 2, "name", o.name)) return code;
    if (const int32_t code =
            rt::Element(head, 2, "description", o.description, p->parts.description_context)) {
      return code;
    }
    p->parts.head.assign(head.data(), head.size());
    const bool folder = !p->kmz && o.max_points == 0;
    if (const int32_t code = CheckTarget(p.get(), folder)) return Fail(p.get(), code);
    p->rows = std::make_unique<ExternalSort>(p->api, p->temporary_folder, kRunBudget);
    *pyramid = p.release();
    return 0;
  });
}

int pinscribe_pyramid_add_style(pinscribe_pyramid* p, const pinscribe_style* style) noexcept {
  return Guard(p, [&]() -> int {
    if (const int32_t code = Usable(p)) return code;
    if (style == nullptr) return Fail(p, E_NULL_ARGUMENT);
    pinscribe_style s{};
    if (!rt::TakeStyle(style, &s)) return Fail(p, E_INVALID_ARGUMENT);
    if (p->rows_begun) return Fail(p, E_OUT_OF_ORDER);
    rt::Block b;
    if (const int32_t code = rt::AppendStyle(b, s)) return Fail(p, code);
    p->parts.styles.append(b.data(), b.size());
    return 0;
  });
}

int pinscribe_pyramid_add_style_map(pinscribe_pyramid* p, const char* id, const char* normal,
                                    const char* highlight) noexcept {
  return Guard(p, [&]() -> int {
    if (const int32_t code = Usable(p)) return code;
    if (p->rows_begun) return Fail(p, E_OUT_OF_ORDER);
    rt::Block b;
    if (const int32_t code = rt::AppendStyleMap(b, id, normal, highlight)) return Fail(p, code);
    p->parts.styles.append(b.data(), b.size());
    return 0;
  });
}

int pinscribe_pyramid_folder(pinscribe_pyramid* p, const char* name) noexcept {
  return Guard(p, [&]() -> int {
    if (const int32_t code = Usable(p)) return code;
    if (!rt::Given(name)) {
      p->folder = 0;
      return 0;
    }
    rt::Block check;
    if (const int32_t code = rt::Element(check, 0, "name", name)) return Fail(p, code);
    auto& folders = p->parts.folders;
    for (size_t i = 0; i < folders.size(); ++i) {
      if (folders[i] == name) {
        p->folder = static_cast<uint32_t>(i + 1);
        return 0;
      }
    }
    folders.emplace_back(name);
    p->folder = static_cast<uint32_t>(folders.size());
    return 0;
  });
}

int pinscribe_pyramid_add(pinscribe_pyramid* p, const pinscribe_placemark* placemark,
                          double rank) noexcept {
  return Guard(p, [&]() -> int {
    if (const int32_t code = Usable(p)) return code;
    if (placemark == nullptr) return Fail(p, E_NULL_ARGUMENT);
    pinscribe_placemark m{};
    if (!rt::TakePlacemark(placemark, placemark->size, &m)) return Fail(p, E_INVALID_ARGUMENT);
    if (!(m.longitude >= -180 && m.longitude <= 180 && m.latitude >= -90 && m.latitude <= 90)) {
      return Fail(p, E_INVALID_NUMBER);
    }
    // Checked now, as the writer would, so that a bad row is refused while the host
    // still knows which it was.
    rt::Block& check = p->check;
    check.Clear();
    if (const int32_t code = rt::AppendPlacemark(check, 0, m, p->parts.description_context,
                                                 p->parts.coordinate)) {
      return Fail(p, code);
    }
    std::string& bytes = p->row;
    bytes.clear();
    pyramid::SaveRow(m, p->folder, &bytes);
    unsigned char key[ExternalSort::kKeySize];
    RankKey(rank, p->added, key);
    if (const int32_t code = p->rows->Add(key, bytes.data(), bytes.size())) {
      return Failed(p, code);
    }
    ++p->added;
    p->rows_begun = true;
    return 0;
  });
}

int pinscribe_pyramid_close(pinscribe_pyramid* p, int (*progress)(void*, uint64_t, uint64_t),
                            void* context) noexcept {
  if (p == nullptr) return 0;
  const int code = Guard(p, [&]() -> int {
    if (p->failed != 0) return p->failed;
    return Fail(p, p->max_points != 0 ? WriteFlat(p, progress, context)
                                      : WritePyramid(p, progress, context));
  });
  delete p;
  return code;
}

int pinscribe_pyramid_discard(pinscribe_pyramid* p) noexcept {
  delete p;
  return 0;
}

const char* pinscribe_pyramid_errmsg(const pinscribe_pyramid* p) noexcept {
  return p == nullptr ? "" : p->message.c_str();
}

}  // extern "C"
