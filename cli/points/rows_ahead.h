// Rows read ahead on threads of their own: the table cut into chunks at line ends, each
// chunk split into rows and its rows checked and turned into points by a worker, while
// the pass's own thread takes the chunks' outcomes in the input's order and does all the
// rest (counting, notes, styles, folders, the document). A chunk's reader starts where a
// record starts; one that ends inside a quoted cell spanning the cut tells so, and the
// pass reads the rest itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "point.h"
#include "points/row_rules.h"
#include "table/reading.h"
#include "table/table_reader.h"

namespace cli {

// A chunk with no line end to cut it at in this many times Reading::row_chunk: the pass
// reads it and the rest itself.
constexpr size_t kChunkMost = 16;

// The workers for a run: none (0) reads every row on the pass's thread.
unsigned row_threads_by_default();

class Input;
class Status;

// What read_pass does with a row's outcome, in the input's order.
using TakeFn = std::function<void(const Row& row, const std::optional<Problem>& problem, const Point& point)>;

// The rest of a pass over `input` once `start`, the pass's reader, has read the header and
// stopped at a record's start (at its line()), `rest` the bytes it was not given: the
// rows, read ahead on Reading::row_threads threads, to `take` with counts.rows kept; from
// a chunk the threads cannot read on (a quoted cell over the cut, a line too long), every
// row to `on_row` of a reader on this thread. With `batches`, the threads format the
// points too: a point a batch holds goes to batches->on_point, its batch's placemarks
// appended before the next point `take` gets and at the chunk's end. With `whole`, the
// valid points read ahead go to whole->take instead, in runs. Throws as read_pass does.
void read_rest_ahead(Input& input, const Reading& reading, const RowRules& rules, Status& status,
                     const TableReader& start, std::string rest, const std::string* folder,
                     const PointEncoder* encode, const PointBatches* batches, PassCounts& counts,
                     const TakeFn& take, const TableReader::RowFn& on_row, const WholePoints* whole = nullptr);

class RowsAhead {
 public:
  // One row's outcome, its point's texts in its own row.
  struct Parsed {
    Row row;  // line numbered from the chunk's start
    Point point;
    std::optional<Problem> problem;
    bool passed_over = false;  // of another folder than the pass's: counted only
    bool batched = false;      // its placemark is the chunk's batch's next
    bool whole = false;        // its point is the chunk's whole_ends' next
    size_t encoded_at = 0, encoded_size = 0;  // its set_aside in the chunk's encoded
  };
  struct Chunk {
    std::string bytes;  // the first `size` of them the chunk's
    size_t size = 0;
    bool last = false;  // the input ends with it
    std::deque<Parsed> rows;  // the first `count` hold this chunk's; kept for the next
    size_t count = 0;
    std::string encoded;  // the points' set_aside, one after another; or their whole
    std::vector<size_t> whole_ends;  // in encoded, of each point written whole
    std::vector<double> whole_places;  // their longitudes and latitudes
    std::unique_ptr<PlacemarkBatch> batch;  // the placemarks of the rows batched, or null
    std::exception_ptr failure;  // what reading the chunk threw, after its `count` rows
    long lines = 0;              // the lines it holds
    bool read_here = false;  // the pass reads it and the rest: it ends inside a record, or no
                             // line end could cut it
    bool done = false;
  };

  // `header`: the reader's, as it read it; `folder` and `encode` as read_pass has them;
  // Reading::row_threads workers.
  RowsAhead(const RowRules& rules, const Reading& reading, char delimiter, std::vector<std::string> header,
            const std::string* folder, const PointEncoder* encode, const PointBatches* batches = nullptr,
            const WholePoints* whole = nullptr);
  ~RowsAhead();
  RowsAhead(const RowsAhead&) = delete;
  RowsAhead& operator=(const RowsAhead&) = delete;

  // Whether a chunk can be given without waiting for the oldest to be taken.
  bool has_room() const { return in_flight_ < slots_.size(); }
  // The chunk to fill next; given to the workers by submit().
  Chunk& next_free() { return *slots_[(oldest_ + in_flight_) % slots_.size()]; }
  void submit();
  bool empty() const { return in_flight_ == 0; }
  // The oldest chunk given, once read; release() frees it for reuse.
  Chunk& oldest();
  void release();

 private:
  void work();
  void read(Chunk& chunk);

  const RowRules& rules_;
  const Reading& reading_;
  char delimiter_;
  std::vector<std::string> header_;
  const std::string* folder_;
  const PointEncoder* encode_;
  const PointBatches* batches_;
  const WholePoints* whole_;
  std::vector<std::unique_ptr<Chunk>> slots_;  // a ring, from oldest_
  size_t oldest_ = 0;
  size_t in_flight_ = 0;
  std::mutex mutex_;
  std::condition_variable work_ready_, chunk_done_;
  std::deque<Chunk*> queue_;  // given, not yet taken by a worker
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace cli
