// The pyramid's engine: rows are checked and saved as they come, in runs sorted by rank;
// the write then places each row in its tile top-down, sorts the rows again by tile, and
// writes the tiles one after the other, so that memory holds a run's budget and a count
// per tile, never the table.
#ifndef PINSCRIBE_PYRAMID_ENGINE_H
#define PINSCRIBE_PYRAMID_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kml/block.h"
#include "pinscribe/writer.h"
#include "platform/file_api.h"
#include "pyramid/external_sort.h"
#include "pyramid/quadtree.h"
#include "pyramid/tile_kml.h"
#include "pyramid/tile_output.h"

namespace pinscribe::pyramid {

inline constexpr size_t kDefaultTilePoints = 100;
inline constexpr unsigned kDefaultDepth = 20;
// Each worker holds entries in flight: with more than 4, the KMZ of 10^7 rows passes the
// memory the header promises.
inline constexpr unsigned kMaxThreads = 4;
// A KMZ's deflate workers: deflating a tile takes longer than making it, and a worker
// holds only a few entries, so the default gives them more cores than the tile makers.
inline constexpr unsigned kMaxDeflateThreads = 8;
// Bytes of rows a sort holds in memory: half fills while the other half goes to disk as a
// sorted run.
inline constexpr size_t kRunBudget = size_t{12} << 20;

// progress(context, done, total): non-zero cancels.
using Progress = int (*)(void*, uint64_t, uint64_t);

struct Pyramid {
  platform::FileApi* api = &platform::SystemFileApi();
  std::string path;
  std::string temporary_folder;
  bool kmz = false;
  size_t tile_points = kDefaultTilePoints;
  unsigned max_depth = kDefaultDepth;
  unsigned threads = 1;          // workers making tiles
  unsigned deflate_threads = 1;  // a KMZ's deflate workers
  size_t max_points = 0;
  uint64_t subtree = 0;  // the root of the one subtree this pyramid makes (split.h); 0: all
  size_t run_budget = kRunBudget;  // bytes of rows each sort holds, both halves
  DocumentParts parts;
  uint32_t folder = 0;
  bool rows_begun = false;
  uint64_t added = 0;
  std::unique_ptr<ExternalSort> rows;
  // Each row's spot under the same key as rows: the first pass reads these alone.
  std::unique_ptr<ExternalSort> spots;
  rt::Block check;  // the row being added, as the writer would write it
  std::string row;  // the row being added, as the runs keep it
};

// The folder part of a path, with its closing separator; "" for none.
std::string FolderOf(const std::string& path);
// The path without the separators that close it ("big/" is big); a root stays as it is.
std::string WithoutClosingSlash(std::string path);

// The sorts the rows go into, empty; before the first AddRow.
void OpenRows(Pyramid* p);
// Saves a row, checked, with its rank (NaN for none).
int32_t AddRow(Pyramid* p, const pinscribe_placemark& m, double rank);

// Where the output goes, checked before any row is taken.
int32_t CheckTarget(Pyramid* p, bool folder);

// Where a pass reads its records in rank order: a sort's Merge, or a spool's Read.
using Source = std::function<int32_t(const ExternalSort::Each&)>;

// Each row's tile, top-down, from the sources: the spots for the first pass, the rows for
// the second; the rows then go into by_tile by tile (flat: keyed for the flat cut). The
// first form reads p's own sorts.
int32_t PlaceRows(Pyramid* p, TileCounts* counts, ExternalSort* by_tile, bool flat,
                  const Source& spots, const Source& rows, Progress progress, void* context);
int32_t PlaceRows(Pyramid* p, TileCounts* counts, ExternalSort* by_tile, bool flat,
                  Progress progress, void* context);
// The tiles of the placed rows to out, made on threads workers (counts compacted); with
// no rows at all, an empty root.
int32_t WriteTiles(Pyramid* p, const DocumentParts& parts, TileCounts* counts,
                   ExternalSort* by_tile, TileOutput* out, unsigned threads, Progress progress,
                   void* context);

// The pyramid of tiles, or with max_points the flat cut: the best tenth of the rows by
// rank wherever they are, then the pyramid's levels from the top, each level by rank, up
// to max_points; then in folders.
int32_t WritePyramid(Pyramid* p, Progress progress, void* context);
int32_t WriteFlat(Pyramid* p, Progress progress, void* context);

}  // namespace pinscribe::pyramid

#endif
