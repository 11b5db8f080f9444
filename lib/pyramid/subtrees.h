// The pyramid on several threads, with the bytes one thread makes: the split of split.h
// within one process. The top's walk goes over the sorted spots and rows, routing each
// row into its subtree at the split level, where it waits on disk in rank order; a pool
// of workers makes the subtrees, each an ordinary pyramid with its own counts and sort
// by tile on a share of the run budget, and stages its made tiles on disk, a KMZ's
// deflated as the archive would deflate them. The workers start on their subtrees' first
// passes while the top's second pass still routes their rows. The output then takes the
// top's tiles, then the staged ones in key order: level by level, and within a level the
// subtrees in turn, each of whose stages holds its tiles in key order.
#ifndef PINSCRIBE_PYRAMID_SUBTREES_H
#define PINSCRIBE_PYRAMID_SUBTREES_H

#include <cstdint>

#include "pyramid/engine.h"

namespace pinscribe::pyramid {

// The split level: 64 subtrees, few enough that each spools with a buffer of its own, and
// enough that the workers share the rows out evenly.
inline constexpr unsigned kThreadSplit = 3;

// True if WritePyramid makes p on its threads by subtrees.
bool BySubtrees(const Pyramid& p);

// WritePyramid by subtrees: the same files, the same codes.
int32_t WriteBySubtrees(Pyramid* p, Progress progress, void* context);

}  // namespace pinscribe::pyramid

#endif
