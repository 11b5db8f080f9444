#include "points/rows_ahead.h"

#include <algorithm>
#include <memory>

#include "errors.h"
#include "interrupt.h"
#include "status.h"
#include "system.h"
#include "table/input.h"

namespace cli {
namespace {

// Past a few workers the pass's own thread is the slower side.
constexpr unsigned kMostThreads = 4;

}  // namespace

unsigned row_threads_by_default() {
  const unsigned cores = sys::usable_cores();
  return cores > 1 ? std::min(cores - 1, kMostThreads) : 0;
}

RowsAhead::RowsAhead(const RowRules& rules, const Reading& reading, char delimiter, std::vector<std::string> header,
                     const std::string* folder, const PointEncoder* encode, const PointBatches* batches)
    : rules_(rules),
      reading_(reading),
      delimiter_(delimiter),
      header_(std::move(header)),
      folder_(folder),
      encode_(encode),
      batches_(batches) {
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
  auto on_row = [&](const Row& row) {
    if (chunk.count == chunk.rows.size()) chunk.rows.emplace_back();
    Parsed& parsed = chunk.rows[chunk.count++];
    parsed.row = row;
    parsed.problem.reset();
    parsed.passed_over = folder_ && *folder_ != (row.has(folder_column) ? row.cells[folder_column] : kEmpty);
    parsed.encoded_at = encoded;
    if (!parsed.passed_over) parsed.problem = read_point(parsed.row, rules_, parsed.point);
    if (encode_ && !parsed.passed_over && !parsed.problem) encoded = (*encode_)(parsed.point, chunk.encoded, encoded);
    parsed.encoded_size = encoded - parsed.encoded_at;
    parsed.batched = false;
    if (batching && !parsed.passed_over && !parsed.problem) {
      try {
        parsed.batched = chunk.batch->add(parsed.point, {});
      } catch (...) {
        batching = false;
      }
    }
  };
  try {
    TableReader reader(delimiter_, std::string(), nullptr, on_row);
    reader.skip_comments(reading_.comment);
    reader.continue_rows(header_, 1);
    reader.feed(chunk.bytes.data(), chunk.bytes.size());
    if (chunk.last)
      reader.finish();
    else
      chunk.read_here = !reader.at_record_start();
    chunk.lines = reader.line() - 1;
  } catch (...) {
    chunk.failure = std::current_exception();
  }
}

// The pass's reader hands over at a record's start; its rows come back in order. Chunks
// are cut at the last line end in Reading::row_chunk bytes or more.
void read_rest_ahead(Input& input, const Reading& reading, const RowRules& rules, Status& status,
                     const TableReader& start, std::string rest, const std::string* folder,
                     const PointEncoder* encode, const PointBatches* batches, PassCounts& counts,
                     const TakeFn& take, const TableReader::RowFn& on_row) {
  constexpr size_t kRead = 65536;
  RowsAhead rows(rules, reading, start.delimiter(), start.header(), folder, encode, batches);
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
      here->feed(chunk.bytes.data(), chunk.bytes.size());
      if (chunk.last) here->finish(), finished = true;
    } else {
      // The batch's placemarks so far, and those of them appended.
      size_t batched = 0, appended = 0;
      auto append = [&] {
        if (batched > appended) chunk.batch->append(appended, batched - appended);
        appended = batched;
      };
      for (size_t i = 0; i < chunk.count; ++i) {
        RowsAhead::Parsed& parsed = chunk.rows[i];
        ++counts.rows;
        if (parsed.passed_over) continue;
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
    chunk.bytes.swap(rest);
    rest.clear();
    size_t end = std::string::npos;
    for (;;) {
      if (chunk.bytes.size() >= reading.row_chunk) {
        end = chunk.bytes.rfind('\n');
        if (end != std::string::npos || chunk.bytes.size() >= kChunkMost * reading.row_chunk) break;
      }
      const size_t had = chunk.bytes.size();
      const size_t want = std::min(kRead, reading.row_chunk);
      chunk.bytes.resize(had + want);
      const size_t got = input.read(chunk.bytes.data() + had, want);
      chunk.bytes.resize(had + got);
      if (got == 0) {
        at_end = true;
        break;
      }
    }
    chunk.last = at_end;
    chunk.read_here = false;
    if (!at_end && end != std::string::npos) {
      rest.assign(chunk.bytes, end + 1, std::string::npos);
      chunk.bytes.resize(end + 1);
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
