#include "pyramid/engine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/errors.h"
#include "pyramid/quadtree.h"
#include "pyramid/rows.h"
#include "pyramid/subtrees.h"
#include "pyramid/tile_output.h"

namespace pinscribe::pyramid {
namespace {

constexpr uint64_t kProgressEvery = 1 << 16;
// The spots' sort holds this share of the rows' budget: a spot's record is a few dozen
// bytes, a row's some hundred.
constexpr size_t kSpotShare = 4;

// The rows of the flat cut taken by rank alone, wherever they are: a tenth.
uint64_t TopOfCut(size_t max_points) { return (uint64_t{max_points} + 9) / 10; }

int32_t Report(Progress progress, void* context, uint64_t done, uint64_t total) {
  if (progress == nullptr || (done % kProgressEvery != 0 && done != total)) return 0;
  return progress(context, done, total) != 0 ? E_CANCELLED : 0;
}

}  // namespace

// The tile of each row, top-down, rows highest rank first. A tile holds tile_points rows
// chosen for rank and spread: first the best row of each cell of a fine grid over it
// (SpreadLevels), then, if its cells with rows are fewer than it holds, the best of the
// rest; what it does not hold goes on down. So each level shows the whole map at its own
// spacing, and a cluster fills only its cells, never the tile.
// How many cells a tile's rows reach is known only once every row has gone down, so a
// first pass sends the rows down with a fixed share of each tile for rank alone (what
// the grid leaves of its room), and notes for each tile the cells its rows took, the
// spots that reached it and how many rows did. The second gives rank what the cells of
// the first left. A row the first pass took at a tile, the second takes there too, so
// every row the second sends past a tile, the first did: a tile that all the first
// pass's rows reached on one spot takes all in the second, as no tile below could split
// them. So does a tile at the deepest level, and one that few rows reach (see whole and
// few below).
// flat: the rows keyed for the flat cut (see WriteFlat); else by tile, and within a tile
// the rows of a folder together, as the tiles are written.
int32_t PlaceRows(Pyramid* p, TileCounts* counts, ExternalSort* by_tile, bool flat,
                  const Source& spots, const Source& rows, Progress progress, void* context) {
  const uint64_t total = 3 * p->added;
  uint64_t done = 0;
  const uint32_t room = static_cast<uint32_t>(std::min<size_t>(p->tile_points, UINT32_MAX / 2));
  // A tile that the first pass found few rows to reach takes them all, up to a quarter
  // more than its room; so does a full tile the rows that few reach of one child: tiles
  // of a handful of rows are not worth a fetch.
  // The room a tile leaves to rank alone, whatever its cells: the first pass's rule.
  const uint32_t spare = room - std::min<uint32_t>(room, uint32_t{1} << (2 * SpreadLevels(room)));
  const uint32_t whole = room + room / 4;
  const uint32_t few = room / 8;
  // The row's tile; first: the first pass. The tile it stops at counts it through the
  // reference the walk holds, with no second look-up.
  auto tile_of = [&](uint64_t spot, bool first) {
    uint64_t key = spot;
    TileCounts::Tile* held = nullptr;
    for (unsigned depth = p->subtree != 0 ? DepthOf(p->subtree) : 0; depth <= p->max_depth; ++depth) {
      key = Parent(spot, kDeepest - depth);
      if (first) {
        TileCounts::Tile& t = counts->Reach(key, spot);
        held = &t;
        if (depth == p->max_depth) break;
        if (t.count >= room) continue;
        if (counts->TakeCell(t, spot) || t.count - t.cells < spare) break;
        continue;
      }
      TileCounts::Tile& t = counts->At(key);
      held = &t;
      if (t.spot != 0 || depth == p->max_depth || t.reached <= whole) break;
      if (t.count >= room) {
        const TileCounts::Tile* child = counts->Find(Parent(spot, kDeepest - depth - 1));
        if (t.count < whole && child != nullptr && child->reached <= few) break;
        continue;
      }
      if (counts->TakeCell(t, spot)) break;
      if (t.count - t.cells < room - std::min(room, t.first_cells)) break;
    }
    ++held->count;
    return key;
  };
  int32_t code = spots([&](const unsigned char*, const char* payload, size_t size) -> int32_t {
    if (size != sizeof(uint64_t)) return E_INTERNAL;
    uint64_t spot;
    std::memcpy(&spot, payload, sizeof spot);
    tile_of(spot, true);
    return Report(progress, context, ++done, total);
  });
  if (code != 0) return code;
  counts->EndFirstPass();
  return rows([&](const unsigned char*, const char* payload, size_t size) -> int32_t {
    double lon, lat;
    uint32_t folder;
    if (!LoadPlace(payload, size, &lon, &lat, &folder)) return E_INTERNAL;
    const uint64_t tile = tile_of(SpotOf(lon, lat), false);
    unsigned char key[ExternalSort::kKeySize];
    const uint64_t place = done - p->added;  // the row's place in rank order
    if (flat) {
      PutU64(key, place < TopOfCut(p->max_points) ? 0 : 1 + DepthOf(tile));
      PutU64(key + 8, 0);
    } else {
      PutU64(key, tile);
      PutU64(key + 8, folder);
    }
    PutU64(key + 16, place);
    if (const int32_t code = by_tile->Add(key, payload, size)) return code;
    return Report(progress, context, ++done, total);
  });
}

int32_t PlaceRows(Pyramid* p, TileCounts* counts, ExternalSort* by_tile, bool flat,
                  Progress progress, void* context) {
  // The rows wait on disk while the spots are read.
  if (const int32_t code = p->rows->FreeMemory()) return code;
  const Source spots = [&](const ExternalSort::Each& each) {
    const int32_t code = p->spots->Merge(each);
    p->spots.reset();
    return code;
  };
  const Source rows = [&](const ExternalSort::Each& each) { return p->rows->Merge(each); };
  return PlaceRows(p, counts, by_tile, flat, spots, rows, progress, context);
}

int32_t WriteTiles(Pyramid* p, const DocumentParts& parts, TileCounts* counts,
                   ExternalSort* by_tile, TileOutput* out, unsigned threads, Progress progress,
                   void* context) {
  const uint64_t total = 3 * p->added;
  uint64_t done = 2 * p->added;
  TileWriter tiles(out, &parts, counts, threads);
  int32_t code = by_tile->Merge([&](const unsigned char* key, const char* payload, size_t size) -> int32_t {
    if (const int32_t c = tiles.Row(GetU64(key), payload, size)) return c;
    return Report(progress, context, ++done, total);
  });
  if (code == 0) code = tiles.Finish();
  return code;
}

void OpenRows(Pyramid* p) {
  p->rows = std::make_unique<ExternalSort>(p->api, p->temporary_folder, p->run_budget);
  p->spots = std::make_unique<ExternalSort>(p->api, p->temporary_folder,
                                            std::max<size_t>(1, p->run_budget / kSpotShare));
}

int32_t AddRow(Pyramid* p, const pinscribe_placemark& m, double rank) {
  std::string& bytes = p->row;
  bytes.clear();
  SaveRow(m, p->folder, &bytes);
  unsigned char key[ExternalSort::kKeySize];
  RankKey(rank, p->added, key);
  if (const int32_t code = p->rows->Add(key, bytes.data(), bytes.size())) return code;
  const uint64_t spot = SpotOf(m.longitude, m.latitude);
  if (const int32_t code = p->spots->Add(key, reinterpret_cast<const char*>(&spot), sizeof spot)) {
    return code;
  }
  ++p->added;
  return 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WithoutClosingSlash(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\') &&
         !(path.size() == 3 && path[1] == ':')) {
    path.pop_back();
  }
  return path;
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
  return folder ? ReplaceableFolder(p->path) : 0;
}

int32_t WritePyramid(Pyramid* p, Progress progress,
                     void* context) {
  if (BySubtrees(*p)) return WriteBySubtrees(p, progress, context);
  TileCounts counts(SpreadLevels(p->tile_points));
  ExternalSort by_tile(p->api, p->temporary_folder, p->run_budget);
  if (const int32_t code = PlaceRows(p, &counts, &by_tile, false, progress, context)) return code;
  p->rows.reset();
  // The rows by tile wait on disk while the counts are compacted.
  if (const int32_t code = by_tile.FreeMemory()) return code;
  counts.Compact();

  int32_t code = 0;
  std::unique_ptr<TileOutput> out =
      p->kmz ? OpenKmzOutput(p->api, p->path, p->deflate_threads, &code)
             : OpenFolderOutput(p->api, p->path, &code);
  if (code != 0) return code;
  code = WriteTiles(p, p->parts, &counts, &by_tile, out.get(), p->threads, progress, context);
  if (code == 0) code = WriteFiles(out.get(), &p->parts);
  if (code == 0) code = out->Commit();
  return code;
}

int32_t WriteFlat(Pyramid* p, Progress progress,
                  void* context) {
  TileCounts counts(SpreadLevels(p->tile_points));
  int32_t code = 0;
  {
    ExternalSort by_rows(p->api, p->temporary_folder, p->run_budget);
    if ((code = PlaceRows(p, &counts, &by_rows, true, progress, context))) return code;
    p->rows.reset();
    p->rows = std::make_unique<ExternalSort>(p->api, p->temporary_folder, p->run_budget);
    uint64_t taken = 0;
    RowView row;
    code = by_rows.Merge([&](const unsigned char*, const char* payload, size_t size) -> int32_t {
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
      p->kmz ? OpenKmzOutput(p->api, p->path, p->deflate_threads, &code)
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
  if (code == 0) code = Report(progress, context, 3 * p->added, 3 * p->added);
  return code;
}

}  // namespace pinscribe::pyramid
