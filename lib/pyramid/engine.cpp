#include "pyramid/engine.h"

#include <filesystem>
#include <system_error>

#include "platform/errors.h"
#include "pyramid/quadtree.h"
#include "pyramid/rows.h"
#include "pyramid/tile_output.h"

namespace pinscribe::pyramid {
namespace {

constexpr uint64_t kProgressEvery = 1 << 16;

int32_t Report(Progress progress, void* context, uint64_t done, uint64_t total) {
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
int32_t PlaceRows(Pyramid* p, TileCounts* counts, ExternalSort* by_tile,
                  bool by_folder, Progress progress, void* context) {
  const uint64_t total = 2 * p->added;
  // The row's tile; spots: the first pass.
  auto tile_of = [&](uint64_t spot, bool spots) {
    uint64_t tile = spot;
    for (unsigned depth = 0; depth <= p->max_depth; ++depth) {
      tile = Parent(spot, kDeepest - depth);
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
    if (!LoadPlace(payload, size, &lon, &lat, &folder)) return E_INTERNAL;
    tile_of(SpotOf(lon, lat), true);
    return 0;
  });
  if (code != 0) return code;
  counts->ResetCounts();
  uint64_t done = 0;
  return p->rows->Merge([&](const unsigned char*, const char* payload, size_t size) -> int32_t {
    double lon, lat;
    uint32_t folder;
    if (!LoadPlace(payload, size, &lon, &lat, &folder)) return E_INTERNAL;
    const uint64_t tile = tile_of(SpotOf(lon, lat), false);
    unsigned char key[ExternalSort::kKeySize];
    PutU64(key, tile);
    PutU64(key + 8, by_folder ? folder : 0);
    PutU64(key + 16, done);
    if (const int32_t code = by_tile->Add(key, payload, size)) return code;
    return Report(progress, context, ++done, total);
  });
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int32_t CheckTarget(Pyramid* p, bool folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string parent = FolderOf(p->path);
  if (!parent.empty() && !fs::is_directory(Utf8Path(parent), ec)) {
    return E_INVALID_FILENAME;
  }
  if (!p->temporary_folder.empty() &&
      !fs::is_directory(Utf8Path(p->temporary_folder), ec)) {
    return E_INVALID_FILENAME;
  }
  return folder && !ReplaceableFolder(p->path) ? E_FOLDER_NOT_PYRAMID : 0;
}

int32_t WritePyramid(Pyramid* p, Progress progress,
                     void* context) {
  TileCounts counts;
  ExternalSort by_tile(p->api, p->temporary_folder, kRunBudget);
  if (const int32_t code = PlaceRows(p, &counts, &by_tile, true, progress, context)) return code;
  p->rows.reset();

  int32_t code = 0;
  std::unique_ptr<TileOutput> out =
      p->kmz ? OpenKmzOutput(p->api, p->path, p->threads, &code)
             : OpenFolderOutput(p->api, p->path, &code);
  if (code != 0) return code;
  const uint64_t total = 2 * p->added;
  uint64_t done = p->added;
  TileWriter tiles(out.get(), &p->parts, &counts, p->threads);
  code = by_tile.Merge([&](const unsigned char* key, const char* payload, size_t size) -> int32_t {
    if (const int32_t c = tiles.Row(GetU64(key), payload, size)) return c;
    return Report(progress, context, ++done, total);
  });
  if (code == 0) code = tiles.Finish();
  if (code == 0) code = WriteFiles(out.get(), &p->parts);
  if (code == 0) code = out->Commit();
  return code;
}

int32_t WriteFlat(Pyramid* p, Progress progress,
                  void* context) {
  TileCounts counts;
  int32_t code = 0;
  {
    ExternalSort by_tile(p->api, p->temporary_folder, kRunBudget);
    if ((code = PlaceRows(p, &counts, &by_tile, false, progress, context))) return code;
    p->rows.reset();
    p->rows = std::make_unique<ExternalSort>(p->api, p->temporary_folder, kRunBudget);
    uint64_t taken = 0;
    RowView row;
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
  std::unique_ptr<TileOutput> out =
      p->kmz ? OpenKmzOutput(p->api, p->path, p->threads, &code)
             : OpenFileOutput(p->api, p->path, &code);
  if (code != 0) return code;
  FlatWriter flat(out.get(), &p->parts);
  RowView row;
  if ((code = flat.Begin())) return code;
  code = p->rows->Merge([&](const unsigned char*, const char* payload, size_t size) -> int32_t {
    if (!row.Load(payload, size)) return E_INTERNAL;
    return flat.Row(row);
  });
  if (code == 0) code = flat.Finish();
  if (code == 0) code = WriteFiles(out.get(), &p->parts);
  if (code == 0) code = out->Commit();
  if (code == 0) code = Report(progress, context, 2 * p->added, 2 * p->added);
  return code;
}

}  // namespace pinscribe::pyramid
