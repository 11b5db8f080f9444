#include "points/rows_ahead.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "errors.h"
#include "interrupt.h"
#include "status.h"
#include "system.h"
#include "table/input.h"

namespace cli {
namespace {

// Past this many workers the pass's own thread is the slower side, even where it takes
// a chunk of points at a time (WholePoints).
constexpr unsigned kMostThreads = 8;

}  // namespace

unsigned row_threads_by_default() {
  const unsigned cores = sys::usable_cores();
  return cores > 1 ? std::min(cores - 1, kMostThreads) : 0;
}

RowsAhead::RowsAhead(const RowRules& rules, const Reading& reading, char delimiter, std::vector<std::string> header,
                     const std::string* folder, const PointEncoder* encode, const PointBatches* batches,
                     const WholePoints* whole)
    : rules_(rules),
      reading_(reading),
      delimiter_(delimiter),
      header_(std::move(header)),
      folder_(folder),
      encode_(encode),
      batches_(batches),
      whole_(whole) {
  // Each worker has one chunk to read and one read waiting to be taken, and the pass one
  // being filled: memory stays a few chunks' worth.
  slots_.resize(2 * reading.row_threads + 1);
  for (auto& slot : slots_) slot = std::make_unique<Chunk>();
  for (unsigned i = 0; i < reading.row_threads; ++i) workers_.emplace_back([this] { work(); });
}

RowsAhead::~RowsAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void RowsAhead::submit() {
  Chunk& chunk = next_free();
  chunk.count = 0;
  chunk.failure = nullptr;
  chunk.lines = 0;
  chunk.done = false;
  if (batches_ && batches_->open && !chunk.batch) chunk.batch = batches_->open();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(&chunk);
    ++in_flight_;
  }
  work_ready_.notify_one();
}

RowsAhead::Chunk& RowsAhead::oldest() {
  Chunk& chunk = *slots_[oldest_];
  std::unique_lock<std::mutex> lock(mutex_);
  chunk_done_.wait(lock, [&] { return chunk.done; });
  return chunk;
}

void RowsAhead::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  oldest_ = (oldest_ + 1) % slots_.size();
  --in_flight_;
}

void RowsAhead::work() {
  for (;;) {
    Chunk* chunk = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      chunk = queue_.front();
      queue_.pop_front();
    }
    read(*chunk);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      chunk->done = true;
    }
    chunk_done_.notify_all();
  }
}

// As read_pass reads a row, but for what needs the pass's order: the row is kept with
// its outcome, for the pass to take.
void RowsAhead::read(Chunk& chunk) {
  if (chunk.read_here) return;
  static const std::string kEmpty;
  const int folder_column = rules_.folder_column;
  size_t encoded = 0;
  // Past a point its batch refuses, the pass's thread writes the chunk's points itself,
  // and meets the refusal where the row is.
  bool batching = chunk.batch != nullptr;
  if (batching) chunk.batch->clear();
  chunk.whole_ends.clear();
  chunk.whole_places.clear();
  TableReader* reader = nullptr;
  auto on_row = [&](const Row& row) {
    if (chunk.count == chunk.rows.size()) chunk.rows.emplace_back();
    Parsed& parsed = chunk.rows[chunk.count++];
    // The cells change hands: the reader fills the ones the row held before.
    parsed.row.line = row.line;
    parsed.row.count = row.count;
    parsed.row.past = row.past;
    parsed.row.plain_text = row.plain_text;
    reader->trade_cells(parsed.row.cells);
    parsed.problem.reset();
    parsed.passed_over = folder_ && *folder_ != (parsed.row.has(folder_column) ? parsed.row.cells[folder_column] : kEmpty);
    parsed.encoded_at = encoded;
    if (!parsed.passed_over) parsed.problem = read_point(parsed.row, rules_, parsed.point);
    parsed.whole = whole_ && !parsed.passed_over && !parsed.problem;
    if (parsed.whole) {
      encoded = whole_->encode(parsed.point, chunk.encoded, encoded);
      chunk.whole_ends.push_back(encoded);
      chunk.whole_places.insert(chunk.whole_places.end(), {parsed.point.longitude, parsed.point.latitude});
    } else if (encode_ && !parsed.passed_over && !parsed.problem) {
      encoded = (*encode_)(parsed.point, chunk.encoded, encoded);
    }
    parsed.encoded_size = encoded - parsed.encoded_at;
    parsed.batched = false;
    if (batching && !parsed.whole && !parsed.passed_over && !parsed.problem) {
      try {
        parsed.batched = chunk.batch->add(parsed.point, {});
      } catch (...) {
        batching = false;
      }
    }
  };
  try {
    TableReader table(delimiter_, std::string(), nullptr, on_row);
    reader = &table;
    table.skip_comments(reading_.comment);
    table.continue_rows(header_, 1);
    table.feed(chunk.bytes.data(), chunk.size);
    if (chunk.last)
      table.finish();
    else
      chunk.read_here = !table.at_record_start();
    chunk.lines = table.line() - 1;
  } catch (...) {
    chunk.failure = std::current_exception();
  }
}

// The pass's reader hands over at a record's start; its rows come back in order. Chunks
// are cut at the last line end in Reading::row_chunk bytes or more.
void read_rest_ahead(Input& input, const Reading& reading, const RowRules& rules, Status& status,
                     const TableReader& start, std::string rest, const std::string* folder,
                     const PointEncoder* encode, const PointBatches* batches, PassCounts& counts,
                     const TakeFn& take, const TableReader::RowFn& on_row, const WholePoints* whole) {
  constexpr size_t kRead = 65536;
  RowsAhead rows(rules, reading, start.delimiter(), start.header(), folder, encode, batches, whole);
  long line = start.line();               // of the next chunk's first byte
  std::unique_ptr<TableReader> here;       // from a chunk the workers could not read on
  bool finished = false;
  auto take_oldest = [&] {
    RowsAhead::Chunk& chunk = rows.oldest();
    if (!here && chunk.read_here && !chunk.failure) {
      here = std::make_unique<TableReader>(start.delimiter(), std::string(), nullptr, on_row);
      here->skip_comments(reading.comment);
      here->continue_rows(start.header(), line);
    }
    if (here) {
      here->feed(chunk.bytes.data(), chunk.size);
      if (chunk.last) here->finish(), finished = true;
    } else {
      // The batch's placemarks so far, and those of them appended.
      size_t batched = 0, appended = 0;
      size_t wholes = 0;  // the points written whole so far
      auto append = [&] {
        if (batched > appended) chunk.batch->append(appended, batched - appended);
        appended = batched;
      };
      // Every row a valid point: the chunk's at one go.
      const bool all_whole = whole && chunk.whole_ends.size() == chunk.count;
      if (all_whole && chunk.count > 0) {
        counts.rows += chunk.count;
        counts.points += chunk.count;
        whole->take(chunk.encoded.data(), chunk.whole_ends.data(), chunk.whole_places.data(), chunk.count);
      }
      for (size_t i = 0; i < (all_whole ? 0 : chunk.count); ++i) {
        RowsAhead::Parsed& parsed = chunk.rows[i];
        ++counts.rows;
        if (parsed.passed_over) continue;
        if (parsed.whole) {
          ++counts.points;
          const size_t end = parsed.encoded_size;
          whole->take(chunk.encoded.data() + parsed.encoded_at, &end, &chunk.whole_places[2 * wholes++], 1);
          continue;
        }
        parsed.row.line += line - 1;
        parsed.point.set_aside = std::string_view(chunk.encoded).substr(parsed.encoded_at, parsed.encoded_size);
        if (parsed.batched) {
          ++batched, ++counts.points;
          batches->on_point(parsed.point);
          continue;
        }
        append();
        take(parsed.row, parsed.problem, parsed.point);
      }
      append();
      if (chunk.failure) {
        try {
          std::rethrow_exception(chunk.failure);
        } catch (const InputError& e) {
          throw InputError(e.line > 0 ? e.line + line - 1 : 0, e.what());
        }
      }
      line += chunk.lines;
    }
    rows.release();
    check_interrupt();
    status.update(counts.rows, input.consumed());
  };

  bool at_end = false;
  while (!at_end && !here) {
    if (!rows.has_room()) {
      take_oldest();
      continue;
    }
    RowsAhead::Chunk& chunk = rows.next_free();
    // The chunk's buffer only grows, so that it is not cleared before every read.
    const size_t want = std::min(kRead, reading.row_chunk);
    auto room = [&chunk](size_t size) {
      if (chunk.bytes.size() < size) chunk.bytes.resize(std::max(2 * chunk.bytes.size(), size));
    };
    room(rest.size() + want);
    std::copy(rest.begin(), rest.end(), chunk.bytes.begin());
    chunk.size = rest.size();
    rest.clear();
    size_t end = std::string::npos;
    for (;;) {
      if (chunk.size >= reading.row_chunk) {
        end = std::string_view(chunk.bytes.data(), chunk.size).rfind('\n');
        if (end != std::string::npos || chunk.size >= kChunkMost * reading.row_chunk) break;
      }
      room(chunk.size + want);
      const size_t got = input.read(chunk.bytes.data() + chunk.size, want);
      chunk.size += got;
      if (got == 0) {
        at_end = true;
        break;
      }
    }
    chunk.last = at_end;
    chunk.read_here = false;
    if (!at_end && end != std::string::npos) {
      rest.assign(chunk.bytes.data() + end + 1, chunk.size - end - 1);
      chunk.size = end + 1;
    } else if (!at_end) {
      chunk.read_here = true;  // a line too long for a chunk
    }
    rows.submit();
  }
  while (!rows.empty()) take_oldest();
  if (here && !finished) {
    here->feed(rest.data(), rest.size());
    std::vector<char> block(kRead);
    while (size_t n = input.read(block.data(), block.size())) {
      here->feed(block.data(), n);
      check_interrupt();
      status.update(counts.rows, input.consumed());
    }
    here->finish();
  }
}

}  // namespace cli
