#include "output/spool.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "errors.h"
#include "interrupt.h"
#include "status.h"
#include "system.h"
#include "table/input.h"

namespace cli {
namespace {

// What the folders' open blocks hold at most in all: memory stays flat however many
// folders there are, and a block is large enough to be written and read at one go. A
// block's placemarks, made on a thread while others are, take some ten times its bytes:
// past 64 KiB a block adds to the peak and nothing to the pace.
constexpr size_t kOpenTotal = size_t{1} << 20;
constexpr size_t kBlockMost = 64 * 1024;
constexpr size_t kBlockLeast = 4096;
constexpr size_t kBlockStart = 256;
constexpr size_t kDescriptorsSpare = 64;

// What a point has beyond its coordinates and name, one bit each.
constexpr unsigned kHasAltitude = 1, kHasNameXml = 2, kHasDescription = 4, kHasWhen = 8, kHasId = 16,
                   kHasKept = 32, kHasDisplayNames = 64, kHasMarks = 128;
// Of a point's marks, after kHasMarks: which of them follow.
constexpr unsigned kMarkBegin = 1, kMarkEnd = 2, kMarkIcon = 4, kMarkPhoto = 8, kMarkHeading = 16, kMarkShape = 32;

std::string spool_error(const char* what) {
  return std::string("a temporary file of points: ") + what + ": " + std::strerror(errno);
}

[[noreturn]] void ended() {
  throw IoError("a temporary file of points: reading: it does not hold what was written to it");
}

// Writes a point's fields at the end of a folder's open block, which grows to hold them:
// the block's size is its room, `used` what it holds, brought up to date by done().
class BlockWriter {
 public:
  BlockWriter(std::string& block, size_t used) : block_(block), at_(block.data() + used) {}

  void number(uint64_t n) {
    room(10);
    put(n);
  }
  void real(double d) {
    room(8);
    std::memcpy(at_, &d, 8);
    at_ += 8;
  }
  // A text as its length, its bytes and a NUL, so that it is read back in place.
  void text(const char* text, size_t size) {
    room(size + 11);
    put(size);
    std::memcpy(at_, text, size);
    at_[size] = '\0';
    at_ += size + 1;
  }
  void text(std::string_view t) { text(t.data(), t.size()); }
  void text(const char* t) { text(t, std::strlen(t)); }
  size_t done() const { return static_cast<size_t>(at_ - block_.data()); }

 private:
  void room(size_t n) {
    if (static_cast<size_t>(block_.data() + block_.size() - at_) >= n) return;
    const size_t used = done();
    block_.resize(std::max(block_.size() * 2, used + n));
    at_ = block_.data() + used;
  }
  void put(uint64_t n) {
    while (n >= 0x80) {
      *at_++ = static_cast<char>((n & 0x7F) | 0x80);
      n >>= 7;
    }
    *at_++ = static_cast<char>(n);
  }
  std::string& block_;
  char* at_;
};

// A block's points, one after another, read where they lie.
class BlockReader {
 public:
  BlockReader(const char* at, const char* end) : at_(at), end_(end) {}
  bool done() const { return at_ == end_; }
  const char* at() const { return at_; }

  uint64_t number() {
    if (at_ != end_ && !(*at_ & 0x80)) return static_cast<unsigned char>(*at_++);  // most
    uint64_t n = 0;
    for (unsigned shift = 0;; shift += 7) {
      if (at_ == end_ || shift > 63) ended();
      const auto byte = static_cast<unsigned char>(*at_++);
      n |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return n;
    }
  }
  double real() {
    if (end_ - at_ < 8) ended();
    double d;
    std::memcpy(&d, at_, 8);
    at_ += 8;
    return d;
  }
  std::string_view text() {
    const uint64_t size = number();
    if (size >= static_cast<uint64_t>(end_ - at_) || at_[size] != '\0') ended();
    std::string_view text(at_, size);
    at_ += size + 1;
    return text;
  }

 private:
  const char* at_;
  const char* end_;
};

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError(spool_error("writing"));
    data += n, size -= static_cast<size_t>(n);
  }
}

void read_at(int fd, uint64_t offset, char* data, size_t size) {
  check_interrupt();
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) throw IoError(spool_error("seeking"));
  while (size > 0) {
    ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) {
      check_interrupt();
      continue;
    }
    if (n < 0) throw IoError(spool_error("reading"));
    if (n == 0) ended();
    data += n, size -= static_cast<size_t>(n);
  }
}

}  // namespace

FolderSpools::FolderSpools(const RowRules& rules, bool droppable, int kept_column, size_t held)
    : rules_(rules), droppable_(droppable), kept_column_(kept_column), held_(0), held_most_(held) {}

FolderSpools::~FolderSpools() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderSpools::always_room() { return sys::can_open_at_once(1 + kDescriptorsSpare); }

void FolderSpools::drop() {
  folders_.clear();
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// A full block stays in memory while there is room, else goes to the end of the file.
void FolderSpools::seal(Folder& folder) {
  Block block;
  block.size = folder.used;
  if (held_ + block.size <= held_most_) {
    held_ += block.size;
    folder.open.resize(folder.used);
    block.bytes = std::move(folder.open);
    folder.open = std::string();
  } else {
    if (fd_ < 0) {
      if (!sys::can_open_at_once(1 + kDescriptorsSpare))
        throw IoError("a temporary file of points: the process may have no more files open");
      fd_ = Input::temporary_file();
    }
    write_all(fd_, folder.open.data(), folder.used);
    block.offset = file_size_;
    file_size_ += block.size;
  }
  folder.blocks.push_back(std::move(block));
  folder.used = 0;
}

size_t FolderSpools::encode(const RowRules& rules, int kept_column, const Point& point, std::string& block,
                            size_t used) {
  BlockWriter out(block, used);
  const bool kept = point.row && point.row->has(kept_column);
  const unsigned flags = (point.has_altitude ? kHasAltitude : 0) | (point.name_xml.empty() ? 0 : kHasNameXml) |
                         (point.description ? kHasDescription : 0) | (point.when ? kHasWhen : 0) |
                         (point.id ? kHasId : 0) | (kept ? kHasKept : 0) | (point.display_names ? kHasDisplayNames : 0);
  const unsigned marks = (point.time_begin ? kMarkBegin : 0) | (point.time_end ? kMarkEnd : 0) |
                         (point.icon ? kMarkIcon : 0) | (point.photo ? kMarkPhoto : 0) |
                         (point.heading ? kMarkHeading : 0) | (point.shape_category ? kMarkShape : 0);
  out.number(flags | (marks ? kHasMarks : 0));
  out.real(point.longitude);
  out.real(point.latitude);
  if (flags & kHasAltitude) out.real(point.altitude);
  out.text(point.name);
  if (flags & kHasNameXml) out.text(point.name_xml);
  if (flags & kHasDescription) out.text(point.description);
  if (flags & kHasWhen) out.text(point.when);
  if (flags & kHasId) out.text(point.id);
  if (flags & kHasKept) out.text(point.row->cells[static_cast<size_t>(kept_column)]);
  if (marks) {
    out.number(marks);
    if (marks & kMarkBegin) out.text(point.time_begin);
    if (marks & kMarkEnd) out.text(point.time_end);
    if (marks & kMarkIcon) out.text(point.icon);
    if (marks & kMarkPhoto) out.text(point.photo);
    if (marks & kMarkHeading) out.real(*point.heading);
    if (marks & kMarkShape) out.text(*point.shape_category);
  }
  out.number(point.data.size());
  // Each datum by its column's place among the data columns, whose names the rules
  // hold (the data keep the columns' order); a name of none of them (the coordinates')
  // as it is.
  const auto& names = rules.data_names;
  size_t column = 0;
  for (const auto& [name, value] : point.data) {
    while (column < names.size() && names[column].c_str() != name) ++column;
    if (column < names.size()) {
      out.number(column + 1);
    } else {
      out.number(0);
      out.text(name);
      column = 0;
    }
    out.text(value);
  }
  return out.done();
}

size_t FolderSpools::encode_whole(const RowRules& rules, int kept_column, const Point& point, std::string_view tail,
                                  std::string& block, size_t used) {
  BlockWriter out(block, encode(rules, kept_column, point, block, used));
  out.text(tail);
  return out.done();
}

namespace {

// `bytes` at `used` in `block`, which grows to hold them; the new end.
size_t put_bytes(std::string& block, size_t used, std::string_view bytes) {
  if (block.size() - used < bytes.size()) block.resize(std::max(block.size() * 2, used + bytes.size()));
  std::memcpy(block.data() + used, bytes.data(), bytes.size());
  return used + bytes.size();
}

}  // namespace

template <typename Write>
bool FolderSpools::add_with(size_t folder, const Write& write) {
  try {
    if (folder >= folders_.size()) {
      folders_.resize(folder + 1);
      block_size_ = std::clamp(kOpenTotal / folders_.size(), kBlockLeast, kBlockMost);
    }
    Folder& f = folders_[folder];
    // An open block starts small and doubles as it fills: a folder of a few points (a
    // path of --track-by's, of which there may be millions) takes about what they need.
    if (f.open.empty()) f.open.resize(std::min(kBlockStart, block_size_ + block_size_ / 4));
    f.used = write(f.open, f.used);
    if (f.used >= block_size_) seal(f);
  } catch (const IoError&) {
    if (!droppable_) throw;
    drop();
    return false;
  }
  ++points_;
  return true;
}

bool FolderSpools::add(size_t folder, const Point& point, std::string_view tail) {
  return add_with(folder, [&](std::string& block, size_t used) {
    used = point.set_aside.empty() ? encode(rules_, kept_column_, point, block, used)
                                   : put_bytes(block, used, point.set_aside);
    BlockWriter out(block, used);
    out.text(tail);
    return out.done();
  });
}

bool FolderSpools::add_whole(size_t folder, std::string_view whole) {
  return add_with(folder, [&](std::string& block, size_t used) { return put_bytes(block, used, whole); });
}

namespace {

// The points of a block one after another, as FolderSpools::add kept them.
class PointReader {
 public:
  PointReader(const RowRules& rules, int kept_column) : rules_(rules), kept_column_(kept_column) {
    if (kept_column_ >= 0) row_.cells.resize(static_cast<size_t>(kept_column_) + 1);
  }

  // The next point of `in`, good until the next call; its tail.
  std::string_view next(BlockReader& in) {
    Point& point = point_;
    Row& row = row_;
    const uint64_t flags = in.number();
    point.longitude = in.real();
    point.latitude = in.real();
    point.has_altitude = flags & kHasAltitude;
    point.altitude = point.has_altitude ? in.real() : 0;
    point.name = in.text().data();
    point.name_xml.assign(flags & kHasNameXml ? in.text() : std::string_view());
    point.description = flags & kHasDescription ? in.text().data() : nullptr;
    point.when = flags & kHasWhen ? in.text().data() : nullptr;
    point.id = flags & kHasId ? in.text().data() : nullptr;
    row.count = 0;
    if (flags & kHasKept) {
      row.cells[static_cast<size_t>(kept_column_)].assign(in.text());
      row.count = static_cast<size_t>(kept_column_) + 1;
    }
    const uint64_t marks = flags & kHasMarks ? in.number() : 0;
    point.time_begin = marks & kMarkBegin ? in.text().data() : nullptr;
    point.time_end = marks & kMarkEnd ? in.text().data() : nullptr;
    point.icon = marks & kMarkIcon ? in.text().data() : nullptr;
    point.photo = marks & kMarkPhoto ? in.text().data() : nullptr;
    point.heading.reset();
    if (marks & kMarkHeading) point.heading = in.real();
    point.shape_category = nullptr;
    if (marks & kMarkShape) point.shape_category = &shape_.assign(in.text());
    point.row = &row;
    point.display_names = flags & kHasDisplayNames ? &rules_.coordinates.display_names : nullptr;
    const uint64_t data = in.number();
    point.data.clear();
    point.data_column.clear();
    for (uint64_t k = 0; k < data; ++k) {
      const uint64_t column = in.number();
      const char* name = nullptr;
      if (column == 0) {
        name = in.text().data();
      } else {
        if (column > rules_.data_names.size()) ended();
        name = rules_.data_names[column - 1].c_str();
        if (point.display_names) point.data_column.push_back(column - 1);
      }
      point.data.emplace_back(name, in.text().data());
    }
    return in.text();
  }
  const Point& point() const { return point_; }

 private:
  const RowRules& rules_;
  int kept_column_;
  Point point_;
  Row row_;
  std::string shape_;  // the point's --icon-by cell
};

// A block's points made into placemarks on a thread of their own: the batch holds the
// first `points`; from `stop` on (the block's end, or a point the batch left to the
// pass's thread) they are the pass's to write.
struct Made {
  std::unique_ptr<PlacemarkBatch> batch;
  std::string spilled;  // the block's bytes, read back from the file
  const char* bytes = nullptr;
  size_t size = 0;
  size_t index = 0;  // of the block
  size_t points = 0;
  size_t stop = 0;
  bool done = false;
  std::exception_ptr failure;  // what making them threw
};

void make_placemarks(Made& made, const RowRules& rules, int kept_column) {
  PointReader reader(rules, kept_column);
  BlockReader in(made.bytes, made.bytes + made.size);
  while (!in.done()) {
    const char* at = in.at();
    bool taken = false;
    try {
      const std::string_view tail = reader.next(in);
      taken = made.batch->add(reader.point(), tail);
    } catch (...) {
      // Met again where the pass's thread reads the point.
    }
    if (!taken) {
      made.stop = static_cast<size_t>(at - made.bytes);
      return;
    }
    ++made.points;
  }
  made.stop = made.size;
}

// The threads that make blocks into placemarks, the same few for every block of a pass:
// a block given is made by the first one free; stopped and joined when it goes, each
// after the block it is making.
class Makers {
 public:
  Makers(const RowRules& rules, int kept_column) : rules_(rules), kept_column_(kept_column) {}
  ~Makers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  Makers(const Makers&) = delete;
  Makers& operator=(const Makers&) = delete;

  // `made` to a thread, of `most` at most.
  void give(Made& made, unsigned most) {
    if (threads_.size() < most) threads_.emplace_back([this] { work(); });
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(&made);
    }
    work_ready_.notify_one();
  }
  // Once `made` is made; throws what making it threw.
  void wait(Made& made) {
    std::unique_lock<std::mutex> lock(mutex_);
    made_.wait(lock, [&] { return made.done; });
    if (made.failure) std::rethrow_exception(made.failure);
  }

 private:
  void work() {
    for (;;) {
      Made* made = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        made = queue_.front();
        queue_.pop_front();
      }
      try {
        make_placemarks(*made, rules_, kept_column_);
      } catch (...) {
        made->failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        made->done = true;
      }
      made_.notify_all();
    }
  }

  const RowRules& rules_;
  int kept_column_;
  std::mutex mutex_;
  std::condition_variable work_ready_, made_;
  std::deque<Made*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

void FolderSpools::write_pass(size_t folder, Status& status, uint64_t input_size,
                              const std::function<void(const Point&, std::string_view tail)>& on_point,
                              const OpenBatch* open_batch, unsigned threads) {
  if (folder >= folders_.size()) return;
  Folder f = std::move(folders_[folder]);
  if (f.used > 0) {
    f.open.resize(f.used);
    f.blocks.push_back({std::move(f.open), 0, f.used});
  }
  PointReader reader(rules_, kept_column_);
  auto update = [&] {
    status.update(written_, static_cast<uint64_t>(static_cast<double>(input_size) * written_ / points_));
  };
  // The points of bytes from `from` on, written here.
  auto write_here = [&](const char* bytes, size_t size, size_t from) {
    BlockReader in(bytes + from, bytes + size);
    while (!in.done()) {
      const std::string_view tail = reader.next(in);
      on_point(reader.point(), tail);
      if (++written_ % 1024 == 0) update();
    }
  };
  auto done_with = [&](Block& block) {
    held_ -= std::min(held_, block.bytes.size());
    std::string().swap(block.bytes);
  };
  // A block ahead per thread and one more, each made into placemarks on a thread,
  // appended in order here: a block's placemarks are some ten times its bytes.
  std::vector<std::unique_ptr<PlacemarkBatch>> spare;
  std::deque<std::unique_ptr<Made>> ahead;
  Makers makers(rules_, kept_column_);  // goes before the blocks it makes
  size_t next = 0;  // the first block not given to a thread
  bool batching = open_batch && threads > 0;
  for (;;) {
    while (batching && ahead.size() < static_cast<size_t>(threads) + 1 && next < f.blocks.size()) {
      auto made = std::make_unique<Made>();
      if (spare.empty()) {
        made->batch = (*open_batch)();
      } else {
        made->batch = std::move(spare.back());
        spare.pop_back();
      }
      if (!made->batch) {
        batching = false;
        break;
      }
      made->index = next;
      Block& block = f.blocks[next++];
      if (block.bytes.empty()) {
        made->spilled.resize(block.size);
        read_at(fd_, block.offset, made->spilled.data(), block.size);
        made->bytes = made->spilled.data(), made->size = block.size;
      } else {
        made->bytes = block.bytes.data(), made->size = block.bytes.size();
      }
      makers.give(*made, threads);
      ahead.push_back(std::move(made));
    }
    if (ahead.empty()) break;
    std::unique_ptr<Made> made = std::move(ahead.front());
    ahead.pop_front();
    makers.wait(*made);
    made->batch->append(0, made->points);
    written_ += made->points;
    write_here(made->bytes, made->size, made->stop);
    update();
    done_with(f.blocks[made->index]);
    made->batch->clear();
    spare.push_back(std::move(made->batch));
    check_interrupt();
  }
  // Without batches, or where none could be had, the rest here.
  for (size_t k = next; k < f.blocks.size(); ++k) {
    Block& block = f.blocks[k];
    if (block.bytes.empty()) {
      std::string spilled(block.size, '\0');
      read_at(fd_, block.offset, spilled.data(), block.size);
      write_here(spilled.data(), block.size, 0);
    } else {
      write_here(block.bytes.data(), block.bytes.size(), 0);
    }
    done_with(block);
  }
}

}  // namespace cli
