// The points of the first pass over the input, set aside as that pass reads and checks
// them, so that writing the document reads them back instead of the input: no second
// parse of the table, and folders written one after another from one pass. Each point is
// kept as the document takes it (its coordinates as numbers, its texts as they are
// written, each datum by its place among the data columns) with the caller's bytes
// beside it, so reading one back converts nothing. A folder's points go in blocks, held
// in memory up to a bound, past it written to one unnamed temporary file (it goes with
// the process, however that ends).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "points/row_rules.h"

namespace cli {

class Status;

// What the blocks of all the folders hold in memory at most before they go to the file.
constexpr size_t kSpoolHeld = size_t{8} << 20;

// The first pass's points by folder (one folder without --folder-column).
class FolderSpools {
 public:
  // `rules`: those the points are read by, kept. `droppable`: the input can be read
  // again, so points that TMPDIR cannot take are dropped rather than fail the run.
  // `kept_column`: the one cell of the row the document reads besides the point
  // (--rank-by's), or -1. `held`: kSpoolHeld but in tests.
  FolderSpools(const RowRules& rules, bool droppable, int kept_column, size_t held = kSpoolHeld);
  ~FolderSpools();
  FolderSpools(const FolderSpools&) = delete;
  FolderSpools& operator=(const FolderSpools&) = delete;

  // Whether the process can have the file open: then no point is dropped, and the input
  // is never read twice.
  static bool always_room();

  // False when the process cannot have the file open, or, droppable, when TMPDIR takes
  // no more: every point set aside is then dropped, and the folders must be written by
  // reading the input again, once per folder. Else throws IoError. `tail`: the caller's.
  bool add(size_t folder, const Point& point, std::string_view tail);

  // The point as add keeps it, but for its tail, written at `used` in `block`, which
  // grows to hold it; the new end. What a thread that reads rows ahead does for add,
  // which then takes the bytes as the point's set_aside.
  static size_t encode(const RowRules& rules, int kept_column, const Point& point, std::string& block, size_t used);
  // The same with the tail: all that add keeps of the point, which add_whole then takes.
  static size_t encode_whole(const RowRules& rules, int kept_column, const Point& point, std::string_view tail,
                             std::string& block, size_t used);
  // As add, for a point encode_whole wrote as `whole`.
  bool add_whole(size_t folder, std::string_view whole);

  // The folder's points in the order they were added, each with its tail, to on_point;
  // `status` shows them as a pass over the input, whose size is input_size. A point's
  // data names are the rules', its row holds the kept cell only. Throws IoError, also for
  // a file that does not read back as written, and whatever on_point throws.
  // With `open_batch` (on this thread; null: none) and `threads`, blocks are made into
  // placemarks on that many threads at once, a block's batch appended in order and
  // on_point given only the points a batch leaves.
  using OpenBatch = std::function<std::unique_ptr<PlacemarkBatch>()>;
  void write_pass(size_t folder, Status& status, uint64_t input_size,
                  const std::function<void(const Point&, std::string_view tail)>& on_point,
                  const OpenBatch* open_batch = nullptr, unsigned threads = 0);

 private:
  struct Block {
    std::string bytes;    // held, or empty once in the file
    uint64_t offset = 0;  // in the file
    size_t size = 0;
  };
  struct Folder {
    std::vector<Block> blocks;  // full ones, in order
    std::string open;           // the one being filled, its size its room
    size_t used = 0;            // of it
  };
  // A point into the folder's open block, written by `write` at its end: add's and
  // add_whole's.
  template <typename Write>
  bool add_with(size_t folder, const Write& write);
  void seal(Folder& folder);
  void drop();

  const RowRules& rules_;
  bool droppable_;
  int kept_column_;
  size_t held_;            // bytes of full blocks in memory
  size_t held_most_;
  size_t block_size_ = 0;  // a block is full past it: less the more folders there are
  int fd_ = -1;
  uint64_t file_size_ = 0;
  std::vector<Folder> folders_;
  uint64_t points_ = 0;   // in all the folders
  uint64_t written_ = 0;  // read back so far, in all the folders
};

}  // namespace cli
