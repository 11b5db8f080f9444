// A pyramid made in pieces, on several machines, with the same bytes as one machine
// makes. A row's walk down the tiles reads only the state of the tiles it passes, and
// from a tile at the level above a split level, the first pass's count of rows that
// reached a child. So the tiles above the split level, the top, are walked alone over
// every row's spot and rank (Route), which tells each row's subtree: the tile at the split
// level its first and its second walk went on into. A subtree is then an ordinary
// pyramid that starts its walks at its own root (Pyramid::from_depth) and is fed, in the
// same rank order, the rows routed into it; its files are the single pyramid's files of
// its tiles. The top writes its own tiles, then the subtrees' tiles in key order, then
// the files beside them.
#ifndef PINSCRIBE_PYRAMID_SPLIT_H
#define PINSCRIBE_PYRAMID_SPLIT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pyramid/engine.h"
#include "pyramid/quadtree.h"

namespace pinscribe::pyramid {

// The deepest split level: its subtrees' files stay out of each other's folders.
inline constexpr unsigned kDeepestSplit = kLevelsAFolder;

// What the top keeps from the routing for writing its tiles.
struct SplitTop {
  unsigned level = 0;             // the split level; the subtrees' roots are at this depth
  uint64_t rows = 0;              // the rows routed
  std::unique_ptr<TileCounts> counts;  // the top's tiles, and the subtrees' roots
  std::vector<uint64_t> place;    // each row's place in rank order, by its order
  std::vector<std::string> staged;  // folders holding subtrees' tiles
};

// Both passes of the walk over the tiles above level, a row at a time, every row of the
// first pass in rank order before any of the second (counts->EndFirstPass between):
// each gives the tile the pass left the row in, or the subtree root at level it went on
// into.
class TopWalk {
 public:
  TopWalk(const Pyramid& p, unsigned level, TileCounts* counts);
  uint64_t First(uint64_t spot);
  uint64_t Second(uint64_t spot);

 private:
  TileCounts* counts_;
  unsigned last_;
  uint32_t room_, spare_, whole_, few_;
};

// Walks both passes over the tiles above level for rows rows (row i is the table's i-th):
// first[i] and second[i] are the tile each pass left the row in, or the subtree root at
// level it went on into. Fills top for WriteTop.
int32_t Route(const Pyramid& p, unsigned level, size_t rows, const double* ranks,
              const double* longitudes, const double* latitudes, uint64_t* first,
              uint64_t* second, SplitTop* top);

// A routed row of the table's order-th: into a subtree (p->from_depth > 0) when the first
// pass sent it into that subtree, held too when the second did; into the top when the
// second pass left it in a top tile.
int32_t AddRouted(Pyramid* p, SplitTop* top, const pinscribe_placemark& m, double rank,
                  uint64_t order, uint64_t first, uint64_t second);

// The top's tiles from its rows, then those of the staged subtrees in key order, then
// the files; puts the output in place.
int32_t WriteTop(Pyramid* p, SplitTop* top, Progress progress, void* context);

}  // namespace pinscribe::pyramid

#endif
