// The KML of the pyramid's files. Each tile is a document whose one Folder carries the
// tile's own Region and its placemarks (in folders by category where the host named
// any); beside that Folder, not inside it, a NetworkLink per child, each with the
// child's Region: a reader applies each Region to its own element alone, whatever it
// does with a container's Region for children that carry their own.
#ifndef PINSCRIBE_PYRAMID_TILE_KML_H
#define PINSCRIBE_PYRAMID_TILE_KML_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/thread_pool.h"
#include "kml/block.h"
#include "kml/format.h"
#include "kml/xml_text.h"
#include "pyramid/quadtree.h"
#include "pyramid/rows.h"
#include "pyramid/tile_names.h"
#include "pyramid/tile_output.h"

namespace pinscribe::pyramid {

struct DocumentParts {
  std::string head;                  // name, description: the root's and a flat cut's
  std::string styles;                // every tile's copy
  std::vector<std::string> folders;  // names; a row's folder n > 0 is folders[n - 1]
  rt::XmlContext description_context = rt::XmlContext::kContent;
  rt::CoordinateFormat coordinate = rt::ShortCoordinateFormat(8);  // as the writer's default
  double min_lod_pixels = 128;
  size_t tile_points = 100;
  unsigned max_depth = 20;
  // The files beside the tiles, under the root: a file's path, or its bytes. A tile below
  // the root refers to them relatively, as many folders up as its file lies.
  struct File {
    std::string name;
    std::string path;
    std::string bytes;
    bool from_file = false;
  };
  std::vector<File> files;
};

// Writes parts' files to out, each an entry of its own, after the tiles.
int32_t WriteFiles(TileOutput* out, DocumentParts* parts);

// Writes the tiles, one after the other in key order, their rows in the order given.
// Tiles are made into KML on threads workers and handed to out in key order, so the
// bytes do not depend on threads; a tile too big to hold whole (rows on one spot) is
// made on the caller as its rows come.
class TileWriter {
 public:
  // threads: 1 makes every tile on the caller.
  TileWriter(TileOutput* out, const DocumentParts* parts, const TileCounts* counts,
             unsigned threads);
  TileWriter(const TileWriter&) = delete;
  TileWriter& operator=(const TileWriter&) = delete;
  ~TileWriter();
  // A row of the tile as SaveRow made it, read during the call only.
  int32_t Row(uint64_t tile, const char* row, size_t size);
  // Ends the last tile and hands every tile over; with no rows at all, an empty root.
  int32_t Finish();

 private:
  struct Job;

  uint64_t RegionOf(uint64_t tile) const;
  void Head(rt::Block& b, uint64_t tile) const;
  int32_t Placemark(rt::Block& b, uint64_t tile, const RowView& row, uint32_t* folder) const;
  int32_t Tail(rt::Block& b, uint64_t tile, uint32_t* folder) const;
  void Make(Job& job) const;
  int32_t EndTile();
  int32_t Stream();
  int32_t Pass(bool all);
  // Hands over the made tiles in order: all of them, or while more than a few wait.
  int32_t HandOver(bool all);

  TileOutput* out_;
  const DocumentParts* parts_;
  const TileCounts* counts_;
  std::unique_ptr<Job> tile_;  // the tile whose rows come now
  bool streaming_ = false;     // tile_ is made on the caller, straight to out_
  uint32_t folder_ = 0;        // the streamed tile's open folder
  rt::Block block_;
  RowView row_;
  std::deque<std::unique_ptr<Job>> queue_;  // tiles in key order, made or being made
  size_t most_waiting_;
  std::mutex mutex_;  // guards Job::done
  std::condition_variable made_;
  std::unique_ptr<rt::ThreadPool> pool_;  // last: its workers end before the rest goes
};

// Writes one ordinary document of rows, in folders by category, as the flat cut.
class FlatWriter {
 public:
  FlatWriter(TileOutput* out, const DocumentParts* parts) : out_(out), parts_(parts) {}
  int32_t Begin();
  int32_t Row(const RowView& row);
  int32_t Finish();

 private:
  TileOutput* out_;
  const DocumentParts* parts_;
  rt::Block block_;
  uint32_t folder_ = 0;
};

}  // namespace pinscribe::pyramid

#endif
