#include "pyramid/tile_names.h"

#include <cstdlib>

#include "pyramid/quadtree.h"

namespace pinscribe::pyramid {
namespace {

// "<depth>-<column>-<row>", the tile's name without the folders and ".kml".
std::string Stem(uint64_t key) {
  uint32_t column, row;
  CellOf(key, &column, &row);
  return std::to_string(DepthOf(key)) + "-" + std::to_string(column) + "-" + std::to_string(row);
}

// The folder that holds a tile's file, with its closing '/'; "" for the root's.
std::string FolderOf(uint64_t key) {
  const unsigned depth = DepthOf(key);
  if (depth == 0) return "";
  std::string folder = "tiles/";
  for (unsigned above = kLevelsAFolder; above < depth; above += kLevelsAFolder) {
    folder += Stem(Parent(key, depth - above)) + "/";
  }
  return folder;
}

}  // namespace

std::string TileName(uint64_t key) {
  if (key == kRootKey) return "doc.kml";
  return FolderOf(key) + Stem(key) + ".kml";
}

std::string TileHref(uint64_t from, uint64_t to) {
  const std::string here = FolderOf(from);
  const std::string there = TileName(to);
  // The folders both are in, then up out of the rest of here's and down into there's.
  size_t common = 0;
  for (size_t at = 0; at < here.size() && at < there.size() && here[at] == there[at]; ++at) {
    if (here[at] == '/') common = at + 1;
  }
  std::string href;
  for (size_t at = common; at < here.size(); ++at) {
    if (here[at] == '/') href += "../";
  }
  return href + there.substr(common);
}

uint64_t TileOfFolder(const std::string& name, uint64_t holder) {
  // Digits only between the dashes; the name made again from the key must be the same,
  // which refuses signs, leading zeros and cells out of the level.
  unsigned long long part[3];
  const char* at = name.c_str();
  for (int i = 0; i < 3; ++i) {
    if (*at < '0' || *at > '9') return 0;
    char* end;
    part[i] = std::strtoull(at, &end, 10);
    if (*end != (i < 2 ? '-' : '\0')) return 0;
    at = end + (i < 2);
  }
  const unsigned depth = DepthOf(holder) + kLevelsAFolder;
  if (part[0] != depth || depth >= kDeepest || part[1] >> depth != 0 || part[2] >> depth != 0) {
    return 0;
  }
  const uint64_t key = KeyOf(depth, static_cast<uint32_t>(part[1]), static_cast<uint32_t>(part[2]));
  return Parent(key, kLevelsAFolder) == holder && Stem(key) == name ? key : 0;
}

}  // namespace pinscribe::pyramid
