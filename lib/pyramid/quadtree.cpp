/*
 * Numbers the tiles of a longitude and latitude quadtree and keeps counts for them. A key is a
 * marker bit at place 2 * depth above the interleaved column and row bits, so it holds its own
 * depth and is never 0. TileCounts hashes these keys into an open-addressed table, with a bit grid
 * for each tile that takes cells. EndFirstPass resets the counts for another pass; Compact then
 * leaves a sorted list that only Get and Spot can read.
 */
#include "pyramid/quadtree.h"

#include <algorithm>
#include <cmath>

namespace pinscribe::pyramid {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMetresPerDegreeLat = 110574.0;
constexpr double kMetresPerDegreeLon = 111320.0;  // at the equator
constexpr double kStreetMetresPerPixel = 0.25;
constexpr unsigned kStreetDepth = 18;

uint64_t Spread(uint32_t v) {  // the bits of v at the even places
  uint64_t x = v;
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
  x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
  x = (x | (x << 2)) & 0x3333333333333333ull;
  x = (x | (x << 1)) & 0x5555555555555555ull;
  return x;
}

// Undoes Spread: the odd bits are masked off first, so 0b1101 gives 0b11.
uint32_t Gather(uint64_t x) {  // the even bits of x
  x &= 0x5555555555555555ull;
  x = (x | (x >> 1)) & 0x3333333333333333ull;
  x = (x | (x >> 2)) & 0x0F0F0F0F0F0F0F0Full;
  x = (x | (x >> 4)) & 0x00FF00FF00FF00FFull;
  x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
  x = (x | (x >> 16)) & 0x00000000FFFFFFFFull;
  return static_cast<uint32_t>(x);
}

uint32_t Cell(double offset, double span, unsigned depth) {
  const double cells = std::ldexp(1.0, static_cast<int>(depth));
  const double c = std::floor(offset / span * cells);
  // The far edge belongs to the last cell: at depth 2, longitude 180 gives 4, cut to 3.
  return static_cast<uint32_t>(std::clamp(c, 0.0, cells - 1));
}

// Slot keeps only the low bits, so the high ones are folded into them before and after the
// multiplication.
uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  return x;
}

}  // namespace

// Rows count from the south. Longitude 0, latitude 0 at depth 1 is column 1, row 1: 4 | 1 | 2 = 7.
uint64_t TileAt(double longitude, double latitude, unsigned depth) {
  const uint32_t column = Cell(longitude + 180.0, 360.0, depth);
  const uint32_t row = Cell(latitude + 90.0, 180.0, depth);
  return (uint64_t{1} << (2 * depth)) | Spread(column) | (Spread(row) << 1);
}

uint64_t KeyOf(unsigned depth, uint32_t column, uint32_t row) {
  return (uint64_t{1} << (2 * depth)) | Spread(column) | (Spread(row) << 1);
}

// The highest set bit is the marker, so key 7 (bit 2) has depth 1. The key must not be 0, for
// which the builtin is undefined.
unsigned DepthOf(uint64_t key) { return static_cast<unsigned>(63 - __builtin_clzll(key)) / 2; }

void CellOf(uint64_t key, uint32_t* column, uint32_t* row) {
  // The marker stands at an even place and would otherwise be gathered into the column.
  const uint64_t path = key & ~(uint64_t{1} << (2 * DepthOf(key)));
  *column = Gather(path);
  *row = Gather(path >> 1);
}

Box BoxOf(uint64_t key) {
  uint32_t column, row;
  CellOf(key, &column, &row);
  const int depth = static_cast<int>(DepthOf(key));
  const double width = std::ldexp(360.0, -depth);
  const double height = std::ldexp(180.0, -depth);
  return {-180.0 + column * width, -90.0 + row * height, -180.0 + (column + 1) * width,
          -90.0 + (row + 1) * height};
}

// The side of a square of the box's area, in street-scale pixels, capped at min_lod_pixels, which
// must not be negative. A box of 0.001 degree each way centred on the equator has a side of about
// 110.9 m, so 443 pixels before the cap.
double MinLodPixels(const Box& box, double min_lod_pixels) {
  const double middle = (box.south + box.north) / 2 * kPi / 180;
  const double width = (box.east - box.west) * kMetresPerDegreeLon * std::cos(middle);
  const double height = (box.north - box.south) * kMetresPerDegreeLat;
  const double street = std::floor(std::sqrt(width * height) / kStreetMetresPerPixel);
  return std::clamp(street, 0.0, min_lod_pixels);
}

uint64_t SpotCell(uint64_t tile, uint64_t spot, unsigned max_depth) {
  // With max_depth 20, a tile at depth 5 gets cells of depth 18, and one at depth 20 cells of
  // depth 20.
  const unsigned depth = std::max(DepthOf(tile), std::min(kStreetDepth, max_depth));
  return Parent(spot, kDeepest - depth);
}

// The most levels, from 1 to 10, whose 4^levels cells do not outnumber the points: 256 points give
// 4, and 255 give 3.
unsigned SpreadLevels(size_t tile_points) {
  unsigned levels = 1;
  while (levels < 10 && (size_t{1} << (2 * (levels + 1))) <= tile_points) ++levels;
  return levels;
}

// One bit per cell: 4 levels take 256 / 64 = 4 words, and 1 level still takes a whole word. The
// table starts at a power of two, which Slot's mask relies on.
TileCounts::TileCounts(unsigned spread_levels)
    : spread_levels_(spread_levels),
      cell_words_(std::max<size_t>(1, (size_t{1} << (2 * spread_levels)) / 64)),
      tiles_(1024, Tile{}) {}

// Linear probing: gives the key's place, or the free one where it would go. The loop ends because
// Insert keeps some places free.
size_t TileCounts::Slot(uint64_t key) const {
  const size_t mask = tiles_.size() - 1;
  size_t i = Mix(key) & mask;
  while (tiles_[i].key != 0 && tiles_[i].key != key) i = (i + 1) & mask;
  return i;
}

const TileCounts::Tile* TileCounts::Find(uint64_t key) const {
  const Tile& t = tiles_[Slot(key)];
  return t.key == key ? &t : nullptr;
}

uint32_t TileCounts::Get(uint64_t key) const {
  // Compact empties tiles_, so the hash table must not be probed after it.
  if (compact_) {
    const Held* h = Compacted(key);
    return h != nullptr ? h->count : 0;
  }
  const Tile* t = Find(key);
  return t != nullptr ? t->count : 0;
}

uint64_t TileCounts::Spot(uint64_t key) const {
  if (compact_) {
    const Held* h = Compacted(key);
    return h != nullptr ? h->spot : 0;
  }
  const Tile* t = Find(key);
  return t != nullptr ? t->spot : 0;
}

const TileCounts::Held* TileCounts::Compacted(uint64_t key) const {
  const auto it = std::lower_bound(held_.begin(), held_.end(), key,
                                   [](const Held& h, uint64_t k) { return h.key < k; });
  return it != held_.end() && it->key == key ? &*it : nullptr;
}

void TileCounts::Compact() {
  std::vector<Held> held;
  // Counted beforehand so that the list is allocated once, without spare room.
  held.reserve(static_cast<size_t>(std::count_if(
      tiles_.begin(), tiles_.end(), [](const Tile& t) { return t.key != 0 && t.count > 0; })));
  for (const Tile& t : tiles_) {
    if (t.key == 0 || t.count == 0) continue;
    held.push_back(Held{t.key, t.spot, t.count});
  }
  std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.key < b.key; });
  held_.swap(held);
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<Tile>().swap(tiles_);
  std::vector<uint64_t>().swap(cells_);
  used_ = 0;
  compact_ = true;
}

// The spot is stored only when the tile is new. The index holds until the next Grow.
size_t TileCounts::Insert(uint64_t key, uint64_t spot) {
  size_t i = Slot(key);
  if (tiles_[i].key == 0) {
    if (4 * (used_ + 1) > 3 * tiles_.size()) {  // at most three quarters full
      Grow();
      // Growing changes the mask and moves the tiles, so the earlier index is void.
      i = Slot(key);
    }
    tiles_[i] = Tile{};
    tiles_[i].key = key;
    tiles_[i].spot = spot;
    ++used_;
  }
  return i;
}

TileCounts::Tile& TileCounts::Reach(uint64_t key, uint64_t spot) {
  Tile& t = tiles_[Insert(key, spot)];
  // The spot survives only while every arrival has the same one; after a different one it stays 0.
  if (t.spot != spot) t.spot = 0;
  // Stops at the maximum instead of wrapping round to 0.
  if (t.reached != UINT32_MAX) ++t.reached;
  return t;
}

TileCounts::Tile& TileCounts::At(uint64_t key) { return tiles_[Insert(key, 0)]; }

void TileCounts::Increment(uint64_t key) { ++tiles_[Insert(key, 0)].count; }

// True when the spot is the first in its cell. Grids are numbered from 1, as 0 means the tile has
// none yet.
bool TileCounts::TakeCell(Tile& tile, uint64_t spot) {
  if (tile.grid == 0) {
    cells_.resize(cells_.size() + cell_words_, 0);
    tile.grid = static_cast<uint32_t>(cells_.size() / cell_words_);
  }
  // The cell's place in the grid: the spot's path below the tile, cut to the grid's level.
  const unsigned depth = DepthOf(tile.key);
  // Near the deepest level fewer levels remain below the tile than the grid has.
  const unsigned below = std::min(spread_levels_, kDeepest - depth);
  const uint64_t path = Parent(spot, kDeepest - depth - below) & ((uint64_t{1} << (2 * below)) - 1);
  // Path 200 is bit 8 of the grid's word 3.
  uint64_t& word = cells_[(tile.grid - 1) * cell_words_ + path / 64];
  const uint64_t bit = uint64_t{1} << (path % 64);
  if ((word & bit) != 0) return false;
  word |= bit;
  ++tile.cells;
  return true;
}

// Keeps the first pass's cell totals in first_cells and clears the bits, while each tile keeps its
// grid, spot and reached count.
void TileCounts::EndFirstPass() {
  for (Tile& t : tiles_) {
    t.first_cells = t.cells;
    t.count = 0;
    t.cells = 0;
  }
  std::fill(cells_.begin(), cells_.end(), 0);
}

void TileCounts::Grow() {
  std::vector<Tile> tiles(tiles_.size() * 2, Tile{});
  // After the swap, tiles holds the old entries and tiles_ is the empty table, twice as large,
  // that Slot now probes.
  tiles.swap(tiles_);
  for (const Tile& t : tiles) {
    if (t.key != 0) tiles_[Slot(t.key)] = t;
  }
}

}  // namespace pinscribe::pyramid
