/*
 * Sets the rows of the first pass aside in temporary files, one per folder, and makes their points
 * again from there. FolderSpools::add packs a point's coordinates into a tail and hands it with
 * the row to the folder's RowSpool, which gathers both in a buffer and writes that out as it
 * fills. write_pass reads the file back through SpoolReader, restores the coordinates and has
 * read_point do the rest. Adding must be over before a spool is read, since reading rewinds the
 * file, goes through it once and closes it.
 */
#include "spool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "errors.h"
#include "input.h"
#include "interrupt.h"
#include "status.h"
#include "system.h"

namespace cli {
namespace {

// What all the folders' buffers hold at most between writes: memory stays flat however
// many folders there are.
constexpr size_t kBuffersTotal = 256 * 1024;
constexpr size_t kBufferMost = 65536;
constexpr size_t kBufferLeast = 512;
constexpr size_t kDescriptorsSpare = 64;
constexpr size_t kReadBlock = 65536;
// Three doubles of 8 bytes and one byte for the flag; the shown text follows them and takes
// whatever is left of the tail.
constexpr size_t kCoordinateBytes = 25;  // longitude, latitude, altitude, has_altitude

// Reads errno, so it must be called straight after the call that failed.
std::string spool_error(const char* what) {
  return std::string("a temporary file of rows: ") + what + ": " + std::strerror(errno);
}

// For bytes that end too soon or make no sense; no system call has failed then, so errno is not
// quoted.
[[noreturn]] void ended() {
  throw IoError("a temporary file of rows: reading: it does not hold what was written to it");
}

// A point's coordinates as read_coordinates left them, byte for byte.
std::string_view coordinates(const Point& point, std::string& out) {
  // Cuts off the last row's shown text but keeps the string's memory for this one. The view
  // returned points into out and holds until the next call with it.
  out.resize(kCoordinateBytes);
  std::memcpy(out.data(), &point.longitude, 8);
  std::memcpy(out.data() + 8, &point.latitude, 8);
  std::memcpy(out.data() + 16, &point.altitude, 8);
  out[24] = point.has_altitude ? 1 : 0;
  out += point.shown;
  return out;
}

// The mirror of coordinates(): the offsets in both must change together.
void take_coordinates(std::string_view bytes, Point& point) {
  if (bytes.size() < kCoordinateBytes) ended();
  std::memcpy(&point.longitude, bytes.data(), 8);
  std::memcpy(&point.latitude, bytes.data() + 8, 8);
  std::memcpy(&point.altitude, bytes.data() + 16, 8);
  point.has_altitude = bytes[24] != 0;
  point.shown.assign(bytes.data() + kCoordinateBytes, bytes.size() - kCoordinateBytes);
}

// Seven bits to a byte, the lowest first, with the high bit set on each byte but the last: 300 is
// written as AC 02. Ten bytes are enough for 64 bits.
void put_number(std::string& out, uint64_t n) {
  if (n < 0x80) {  // most: a cell's length, a row's counts
    out.push_back(static_cast<char>(n));
    return;
  }
  char bytes[10];
  size_t size = 0;
  do {
    bytes[size++] = static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
    n >>= 7;
  } while (n > 0);
  out.append(bytes, size);
}

// The spool's bytes from its start, a block at a time.
class SpoolReader {
 public:
  explicit SpoolReader(int fd) : fd_(fd), block_(kReadBlock) {}

  uint64_t number() {
    // A number below 128 whose byte is already in the block needs no loop; the loop below also
    // takes numbers that run over the end of a block.
    if (at_ < end_ && !(block_[at_] & 0x80)) return static_cast<unsigned char>(block_[at_++]);
    uint64_t n = 0;
    for (unsigned shift = 0;; shift += 7) {
      if (at_ == end_ && !refill()) ended();
      const auto byte = static_cast<unsigned char>(block_[at_++]);
      // The tenth byte is shifted by 63; an eleventh could not come from put_number, and shifting
      // by 64 or more is undefined.
      if (shift > 63) ended();
      n |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return n;
    }
  }

  void text(size_t size, std::string& out) {
    if (size <= end_ - at_) {
      out.assign(block_.data() + at_, size);
      at_ += size;
      return;
    }
    out.clear();
    // A text that crosses the end of the block is put together from pieces, one refill at a time.
    while (size > 0) {
      if (at_ == end_ && !refill()) ended();
      const size_t n = std::min(size, end_ - at_);
      out.append(block_.data() + at_, n);
      at_ += n, size -= n;
    }
  }

 private:
  bool refill() {
    check_interrupt();
    ssize_t n;
    do {
      n = ::read(fd_, block_.data(), block_.size());
      if (n < 0 && errno == EINTR) check_interrupt();
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw IoError(spool_error("reading"));
    at_ = 0, end_ = static_cast<size_t>(n);
    return n > 0;
  }

  int fd_;
  std::vector<char> block_;
  size_t at_ = 0, end_ = 0;
};

}  // namespace

RowSpool::RowSpool(size_t buffer_size) : fd_(Input::temporary_file()), buffer_size_(buffer_size) {}

RowSpool::~RowSpool() {
  if (fd_ >= 0) ::close(fd_);
}

void RowSpool::add(const Row& row, std::string_view tail) {
  put_number(buffer_, static_cast<uint64_t>(row.line));
  put_number(buffer_, row.count);
  put_number(buffer_, row.past);
  for (size_t i = 0; i < row.count; ++i) {
    put_number(buffer_, row.cells[i].size());
    buffer_ += row.cells[i];
  }
  put_number(buffer_, tail.size());
  buffer_ += tail;
  ++rows_;
  // Checked after the whole row is in, so a row longer than the buffer goes out in one piece with
  // it.
  if (buffer_.size() >= buffer_size_) flush();
}

void RowSpool::flush() {
  const char* data = buffer_.data();
  size_t size = buffer_.size();
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError(spool_error("writing"));
    // write may take only part of what it is given; the loop goes on from where it stopped.
    data += n, size -= static_cast<size_t>(n);
  }
  buffer_.clear();
  if (buffer_.capacity() > buffer_size_ * 2) buffer_.shrink_to_fit();  // a row longer than the rest
}

void RowSpool::read(size_t columns, const std::function<void(const Row&, std::string_view tail)>& on_row) {
  // The last rows are still in the buffer and must reach the file before it is rewound; only then
  // can the buffer's memory be given up.
  flush();
  std::string().swap(buffer_);
  if (::lseek(fd_, 0, SEEK_SET) < 0) throw IoError(spool_error("rewinding"));
  SpoolReader in(fd_);
  Row row;
  row.cells.resize(columns);
  std::string tail;
  for (uint64_t k = 0; k < rows_; ++k) {
    row.line = static_cast<long>(in.number());
    row.count = in.number();
    row.past = in.number();
    // cells holds just columns entries, so a larger count would write past its end.
    if (row.count > columns) ended();
    for (size_t i = 0; i < row.count; ++i) in.text(in.number(), row.cells[i]);
    in.text(in.number(), tail);
    on_row(row, tail);
  }
  ::close(std::exchange(fd_, -1));
}

bool FolderSpools::always_room() { return sys::can_open_at_once(kMaxCategories + kDescriptorsSpare); }

bool FolderSpools::add(size_t folder, const Point& point) {
  try {
    while (folder >= spools_.size()) {
      // Asked before each new file, with some descriptors kept spare for the rest of the program.
      if (!sys::can_open_at_once(spools_.size() + 1 + kDescriptorsSpare)) {
        spools_.clear();
        return false;
      }
      spools_.push_back(std::make_unique<RowSpool>(kBufferMost));
      // Up to four folders get 65536 bytes each, eight get 32768, and from 512 folders on each
      // gets the least, 512.
      const size_t share = std::clamp(kBuffersTotal / spools_.size(), kBufferLeast, kBufferMost);
      for (auto& spool : spools_) spool->set_buffer_size(share);
    }
    spools_[folder]->add(*point.row, coordinates(point, tail_));
  } catch (const IoError&) {
    if (!droppable_) throw;
    spools_.clear();
    return false;
  }
  ++rows_;
  return true;
}

void FolderSpools::write_pass(size_t folder, const RowRules& rules, Status& status, uint64_t input_size,
                              const std::function<void(const Point&)>& on_point) {
  if (folder >= spools_.size()) return;
  // Taken out of the list, so the spool is freed on return; a folder can therefore be written only
  // once.
  std::unique_ptr<RowSpool> spool = std::move(spools_[folder]);
  Point point;
  spool->read(columns_, [&](const Row& row, std::string_view tail) {
    take_coordinates(tail, point);
    // The first pass found the row valid: read again, it can only be so.
    if (read_point(row, rules, point, true)) throw input_changed();
    on_point(point);
    // Rows written are scaled to the input's size, which the status divides by again: 2048 of 4096
    // rows show as 50%.
    if (++written_ % 1024 == 0)
      status.update(written_, static_cast<uint64_t>(static_cast<double>(input_size) * written_ / rows_));
  });
}

}  // namespace cli
