// The tiles: a quadtree over longitude and latitude in plate carree. The root is the
// whole world, -180..180 by -90..90: every valid position is inside it, its halves are
// exact in binary, so children nest in their parent to the last bit, and no tile needs
// clipping at the poles. Tiles are twice as wide as high in degrees, as the world is.
//
// A tile's key is its path from the root, two bits a level (south-west, south-east,
// north-west, north-east) under a leading 1: keys in numeric order are the tiles
// breadth-first, level by level, and within a level along a Z curve.
#ifndef PINSCRIBE_PYRAMID_QUADTREE_H
#define PINSCRIBE_PYRAMID_QUADTREE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pinscribe::pyramid {

inline constexpr unsigned kDeepest = 30;
inline constexpr uint64_t kRootKey = 1;

struct Box {
  double west, south, east, north;
};

// The key of the tile at depth that holds the position (lon in [-180, 180], lat in
// [-90, 90]); the east and north edges belong to the last tile.
uint64_t TileAt(double longitude, double latitude, unsigned depth);

inline uint64_t Parent(uint64_t key, unsigned levels_up) { return key >> (2 * levels_up); }
unsigned DepthOf(uint64_t key);
// Column and row of the tile within its level, from the west and from the south.
void CellOf(uint64_t key, uint32_t* column, uint32_t* row);
// The key of the tile at depth, column and row (each below 2^depth): CellOf's inverse.
uint64_t KeyOf(unsigned depth, uint32_t column, uint32_t row);
Box BoxOf(uint64_t key);

// The minLodPixels of a tile: min_lod_pixels, so that each level shows at twice the
// resolution of the one above it and a zoom step switches on the tiles of one level or
// two; except for tiles so small that they would not span that many pixels before the
// view is at street level, about 25 cm a pixel, some 250 m of eye altitude: those show
// once it is. Only tiles past the default deepest level are that small.
double MinLodPixels(const Box& box, double min_lod_pixels);

// A row's spot: its cell at the deepest level, about 4 by 2 cm, which no tile can split.
inline uint64_t SpotOf(double longitude, double latitude) {
  return TileAt(longitude, latitude, kDeepest);
}

// The box a tile of many rows on one spot shows in: the spot's cell at the level of
// streets (about 150 by 75 m), or the tile itself if it is deeper, or the deepest level
// if that is coarser; its small box shows only at street level, as such a tile should.
uint64_t SpotCell(uint64_t tile, uint64_t spot, unsigned max_depth);

// The cells a tile spreads its rows over: a grid of 4^levels cells, one level of the
// quadtree that many below the tile, the most that tile_points rows can fill one a cell
// (at least 4), so that some of its room always goes by rank alone.
unsigned SpreadLevels(size_t tile_points);

// For each tile some row reached: the rows it holds, the spot they all share, if one, and
// which cells of its grid (SpreadLevels) hold a row. 40 to 110 bytes a tile, and a bit a
// cell: 32 bytes more at 100 rows a tile.
class TileCounts {
 public:
  struct Tile {
    uint64_t key;         // 0: an empty slot
    uint64_t spot;        // the spot every row that reached it shares; 0: several
    uint32_t count;       // the rows it holds
    uint32_t first_cells; // the cells of its grid that held a row when the first pass ended
    uint32_t reached;     // the rows that reached it in the first pass, held or passed on
    uint32_t cells;       // the cells of its grid that hold a row
    uint32_t grid;        // 1 + its grid's place in cells_; 0: none yet
  };

  explicit TileCounts(unsigned spread_levels);
  uint32_t Get(uint64_t key) const;
  // The spot every row that reached the tile shares; 0 if they are on several.
  uint64_t Spot(uint64_t key) const;
  // The tile, or null if no row reached it.
  const Tile* Find(uint64_t key) const;
  // A row on spot reached the tile in the first pass, held by it or passed below. The
  // reference holds until the next call that adds a tile.
  Tile& Reach(uint64_t key, uint64_t spot);
  // The tile, which a row reached in the first pass.
  Tile& At(uint64_t key);
  void Increment(uint64_t key);
  // Marks the cell of the tile's grid that holds spot; true if no row of the tile was
  // there yet.
  bool TakeCell(Tile& tile, uint64_t spot);
  // Keeps the cells each tile took as the first pass's, then every count and cell back to
  // empty; the spots and the rows reached stay.
  void EndFirstPass();
  // Once the rows are placed: keeps only what the tiles' writing asks for, each tile that
  // holds rows with its count and spot, in key order; a fraction of the memory. Get and
  // Spot alone after it.
  void Compact();

 private:
  struct Held {
    uint64_t key;
    uint64_t spot;
    uint32_t count;
  };
  const Held* Compacted(uint64_t key) const;

  size_t Slot(uint64_t key) const;
  size_t Insert(uint64_t key, uint64_t spot);
  void Grow();

  unsigned spread_levels_;
  size_t cell_words_;  // 64-bit words of a tile's grid
  std::vector<Tile> tiles_;
  std::vector<uint64_t> cells_;
  size_t used_ = 0;
  std::vector<Held> held_;  // after Compact, in key order
  bool compact_ = false;
};

}  // namespace pinscribe::pyramid

#endif
