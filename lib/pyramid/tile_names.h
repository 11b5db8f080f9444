// The names of the pyramid's files, the same in a folder and in a KMZ, and the hrefs
// between them. The root is doc.kml; every other tile is <depth>-<column>-<row>.kml, in
// a tree of folders that follows the quadtree five levels a folder: the tiles of depths
// 1 to 5 are in tiles/, and those of depths 5k+1 to 5k+5 in a folder named after their
// ancestor at depth 5k, inside the folder that holds that ancestor:
//   tiles/3-5-2.kml
//   tiles/5-17-9/8-140-75.kml
//   tiles/5-17-9/10-563-300/13-4509-2403.kml
// So a folder holds at most 4 + 16 + 64 + 256 + 1024 = 1,364 tiles and 1,024 folders,
// whatever the table, and a tile's children are in its own folder or in the one named
// after it.
#ifndef PINSCRIBE_PYRAMID_TILE_NAMES_H
#define PINSCRIBE_PYRAMID_TILE_NAMES_H

#include <cstdint>
#include <string>

namespace pinscribe::pyramid {

inline constexpr unsigned kLevelsAFolder = 5;
// The most a folder of tiles holds: its tiles, and the folders of its deepest ones.
inline constexpr uint64_t kMostTilesAFolder = 1364;
inline constexpr uint64_t kMostFoldersAFolder = 1024;

// The entry name of a tile: "doc.kml" for the root, else its path under tiles/.
std::string TileName(uint64_t key);

// The href from the file of one tile to that of another, relative to the folder of the
// first.
std::string TileHref(uint64_t from, uint64_t to);

// The tile a folder inside the folder of holder's tiles is named after (holder: the root
// for tiles/ itself), or 0 if no pyramid names a folder so there.
uint64_t TileOfFolder(const std::string& name, uint64_t holder);

}  // namespace pinscribe::pyramid

#endif
