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
Box BoxOf(uint64_t key);

// The minLodPixels of a tile: min_lod_pixels, except for tiles so small that they would
// never span that many pixels before the view is at street level: those show once the
// view is about 4 metres a pixel, a few kilometres of eye altitude.
double MinLodPixels(const Box& box, double min_lod_pixels);

// Rows held by each tile, for the tiles that hold any; 12 to 24 bytes a tile.
class TileCounts {
 public:
  TileCounts();
  uint32_t Get(uint64_t key) const;
  void Increment(uint64_t key);
  size_t tiles() const { return used_; }

 private:
  size_t Slot(uint64_t key) const;
  void Grow();

  std::vector<uint64_t> keys_;  // 0: empty
  std::vector<uint32_t> counts_;
  size_t used_ = 0;
};

}  // namespace pinscribe::pyramid

#endif
