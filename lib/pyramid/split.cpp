/*
 * Runs the two passes over the tiles down to a split level, then turns their outcome into sort
 * keys and files. Route checks the positions, ranks the rows and drives TopWalk over them twice,
 * leaving counts and places in a SplitTop. AddRouted keys a top row by its place, or checks a row
 * against the root of its subtree. WriteTop merges the keyed rows into tiles and appends the
 * staged ones, so it needs the SplitTop that Route filled.
 */
#include "pyramid/split.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/errors.h"
#include "pyramid/rows.h"
#include "pyramid/tile_names.h"
#include "pyramid/tile_output.h"

namespace pinscribe::pyramid {
namespace {

// A row's rank key as three numbers, compared in turn as RankKey's bytes are.
struct Ranked {
  // The row's index as the last word leaves no two rows equal, so an unstable sort still has one
  // possible result.
  uint64_t high, low, order;
  bool operator<(const Ranked& o) const {
    if (high != o.high) return high < o.high;
    if (low != o.low) return low < o.low;
    return order < o.order;
  }
};

// The tiles a folder of staged subtrees holds: their keys, and their paths in the folder.
int32_t StagedTiles(const std::string& folder, std::vector<std::pair<uint64_t, std::string>>* out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path tiles = Utf8Path(folder + "/tiles");
  if (!fs::exists(tiles, ec)) return 0;
  for (fs::recursive_directory_iterator it(tiles, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::u8string stem = it->path().stem().u8string();
    unsigned depth = 0;
    uint32_t column = 0, row = 0;
    const std::string name(stem.begin(), stem.end());
    if (std::sscanf(name.c_str(), "%u-%u-%u", &depth, &column, &row) != 3 || depth == 0 ||
        depth > kDeepest) {
      return E_FOLDER_NOT_PYRAMID;
    }
    const uint64_t key = KeyOf(depth, column, row);
    const std::u8string relative = it->path().lexically_relative(Utf8Path(folder)).generic_u8string();
    // The scan alone is lenient: a stem of 5-3-7x still reads as depth 5, column 3, row 7.
    // Rebuilding the name from the key and comparing the whole relative path also catches a wrong
    // folder or extension.
    if (TileName(key) != std::string(relative.begin(), relative.end())) return E_FOLDER_NOT_PYRAMID;
    out->emplace_back(key, folder + "/" + TileName(key));
  }
  return ec ? E_INVALID_FILENAME : 0;
}

}  // namespace

// The cap on room_ keeps whole_, a quarter more, within 32 bits. With 100 points a tile, whole_ is
// 125 and few_ is 12; spare_ is what remains of the 100 after one place for each cell of the grid.
TopWalk::TopWalk(const Pyramid& p, unsigned level, TileCounts* counts)
    : counts_(counts),
      last_(level),
      room_(static_cast<uint32_t>(std::min<size_t>(p.tile_points, UINT32_MAX / 2))),
      spare_(room_ - std::min<uint32_t>(room_, uint32_t{1} << (2 * SpreadLevels(room_)))),
      whole_(room_ + room_ / 4),
      few_(room_ / 8) {}

// The walk of PlaceRows (engine.cpp), over the tiles above the split level: a row that
// either pass would send below them stops at its subtree's root. The split level is at
// most max_depth, so no tile above it is at the deepest level.
uint64_t TopWalk::First(uint64_t spot) {
  uint64_t key = spot;
  for (unsigned depth = 0; depth <= last_; ++depth) {
    // At depth 0 the shift is 60 bits, which leaves the root's leading 1; each level down keeps
    // two bits more.
    key = Parent(spot, kDeepest - depth);
    TileCounts::Tile& t = counts_->Reach(key, spot);
    if (depth == last_) break;  // the subtree's: counted there
    if (t.count >= room_) continue;
    // A row in an empty cell stays; one in a taken cell stays only while fewer than spare_ such
    // rows are held. With spare_ at 36, a tile of 50 rows in 14 cells passes the next row in a
    // taken cell down but keeps one in a new cell.
    if (counts_->TakeCell(t, spot) || t.count - t.cells < spare_) {
      ++t.count;
      break;
    }
  }
  return key;
}

uint64_t TopWalk::Second(uint64_t spot) {
  uint64_t key = spot;
  TileCounts::Tile* held = nullptr;
  for (unsigned depth = 0; depth <= last_; ++depth) {
    key = Parent(spot, kDeepest - depth);
    TileCounts::Tile& t = counts_->At(key);
    held = &t;
    // A tile keeps all its rows if they share one spot or if no more than whole_ reached it: at
    // 100 points, 110 rows stay together, though 100 is the usual room.
    if (depth == last_ || t.spot != 0 || t.reached <= whole_) break;
    if (t.count >= room_) {
      const TileCounts::Tile* child = counts_->Find(Parent(spot, kDeepest - depth - 1));
      // A full tile still takes rows, up to whole_, whose child was reached by few_ or fewer in
      // the first pass. This is why First also calls Reach on the subtrees' roots.
      if (t.count < whole_ && child != nullptr && child->reached <= few_) break;
      continue;
    }
    if (counts_->TakeCell(t, spot)) break;
    // Here places are set aside for the cells the first pass really took, not for the whole grid:
    // with room for 100 and first_cells at 30, 70 rows can stay in taken cells.
    if (t.count - t.cells < room_ - std::min(room_, t.first_cells)) break;
  }
  // A subtree's root counts the rows the second pass sends into it: the count its
  // parent's link needs, as a root that one spot's rows reach holds them all.
  ++held->count;
  return key;
}

int32_t Route(const Pyramid& p, unsigned level, size_t rows, const double* ranks,
              const double* longitudes, const double* latitudes, uint64_t* first,
              uint64_t* second, SplitTop* top) {
  for (size_t i = 0; i < rows; ++i) {
    // Written as a negation so that a NaN, for which each comparison is false, is refused too. All
    // rows are checked before top is touched.
    if (!(longitudes[i] >= -180 && longitudes[i] <= 180 && latitudes[i] >= -90 &&
          latitudes[i] <= 90)) {
      return E_INVALID_NUMBER;
    }
  }
  top->level = std::min(level, p.max_depth);
  top->rows = rows;
  top->counts = std::make_unique<TileCounts>(SpreadLevels(p.tile_points));
  std::vector<Ranked> order(rows);
  for (size_t i = 0; i < rows; ++i) {
    unsigned char key[ExternalSort::kKeySize];
    RankKey(ranks[i], i, key);
    order[i] = {GetU64(key), GetU64(key + 8), i};
  }
  std::sort(order.begin(), order.end());
  top->place.assign(rows, 0);
  // The inverse of the sort: if row 7 ranks first, place[7] is 0.
  for (size_t at = 0; at < rows; ++at) top->place[order[at].order] = at;

  TopWalk walk(p, top->level, top->counts.get());
  for (const Ranked& r : order) {
    first[r.order] = walk.First(SpotOf(longitudes[r.order], latitudes[r.order]));
  }
  // Without this, Second would find the tiles already filled by the first pass.
  top->counts->EndFirstPass();
  for (const Ranked& r : order) {
    second[r.order] = walk.Second(SpotOf(longitudes[r.order], latitudes[r.order]));
  }
  return 0;
}

int32_t AddRouted(Pyramid* p, SplitTop* top, const pinscribe_placemark& m, double rank,
                  uint64_t order, uint64_t first, uint64_t second) {
  std::string& bytes = p->row;
  bytes.clear();
  SaveRow(m, p->folder, &bytes);
  unsigned char key[ExternalSort::kKeySize];
  if (top != nullptr) {
    // The order indexes place, so it must be below rows; a tile at the split level or deeper
    // belongs to a subtree, not here.
    if (order >= top->rows || DepthOf(second) >= top->level) return E_INVALID_ARGUMENT;
    PutU64(key, second);
    PutU64(key + 8, p->folder);
    // The place as last word puts a tile's rows of one folder in rank order, whatever order they
    // were added in.
    PutU64(key + 16, top->place[order]);
    if (const int32_t code = p->rows->Add(key, bytes.data(), bytes.size())) return code;
    ++p->added;
    return 0;
  }
  // The first pass must have ended at this root, the second at it or at a tile above it, and the
  // position must lie inside it: for a root at depth 5, the spot's key shifted right by 50 bits.
  if (first != p->subtree || (second != p->subtree && DepthOf(second) >= DepthOf(p->subtree)) ||
      SpotOf(m.longitude, m.latitude) >> (2 * (kDeepest - DepthOf(p->subtree))) != p->subtree) {
    return E_INVALID_ARGUMENT;
  }
  RankKey(rank, order, key);
  if (second == p->subtree) {
    if (const int32_t code = p->rows->Add(key, bytes.data(), bytes.size())) return code;
  }
  const uint64_t spot = SpotOf(m.longitude, m.latitude);
  // Even a row that the second pass held higher up leaves its spot, because the subtree's first
  // pass counts it. Spots and rows share the rank key, so both merge in the same order.
  if (const int32_t code = p->spots->Add(key, reinterpret_cast<const char*>(&spot), sizeof spot)) {
    return code;
  }
  ++p->added;
  return 0;
}

int32_t WriteTop(Pyramid* p, SplitTop* top, Progress progress, void* context) {
  std::vector<std::pair<uint64_t, std::string>> staged;
  for (const std::string& folder : top->staged) {
    if (const int32_t code = StagedTiles(folder, &staged)) return code;
  }
  std::sort(staged.begin(), staged.end());
  // Sorting has put equal keys side by side, so a tile staged twice is found before any output is
  // opened.
  for (size_t i = 1; i < staged.size(); ++i) {
    if (staged[i].first == staged[i - 1].first) return E_DUPLICATE_ENTRY;
  }
  int32_t code = 0;
  std::unique_ptr<TileOutput> out =
      p->kmz ? OpenKmzOutput(p->api, p->path, p->deflate_threads, &code)
             : OpenFolderOutput(p->api, p->path, &code);
  if (code != 0) return code;
  const uint64_t total = p->added + staged.size();
  uint64_t done = 0;
  auto report = [&]() -> int32_t {
    ++done;
    // For 10000 steps the callback runs at 4096, 8192 and 10000.
    if (progress == nullptr || (done % 4096 != 0 && done != total)) return 0;
    return progress(context, done, total) != 0 ? E_CANCELLED : 0;
  };
  {
    TileWriter tiles(out.get(), &p->parts, top->counts.get(), p->threads);
    // The first word of the key is the tile AddRouted put there, so the merge brings each tile's
    // rows together.
    code = p->rows->Merge([&](const unsigned char* key, const char* payload, size_t size) -> int32_t {
      if (const int32_t c = tiles.Row(GetU64(key), payload, size)) return c;
      return report();
    });
    if (code == 0) code = tiles.Finish();
  }
  std::string bytes;
  for (size_t i = 0; code == 0 && i < staged.size(); ++i) {
    if ((code = platform::ReadWholeFile(staged[i].second.c_str(), &bytes))) break;
    if ((code = out->Begin(TileName(staged[i].first)))) break;
    if ((code = out->Write(bytes.data(), bytes.size()))) break;
    if ((code = out->End())) break;
    code = report();
  }
  if (code == 0) code = WriteFiles(out.get(), &p->parts);
  // Reached only if each step before gave 0; a cancelled report also ends up in code and leaves
  // the output uncommitted.
  if (code == 0) code = out->Commit();
  return code;
}

}  // namespace pinscribe::pyramid
