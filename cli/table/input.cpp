/*
 * Delivers a table's bytes from a file, standard input or a temporary file, through three layers.
 * read looks at the first bytes of a pass to choose plain or gzip, read_head_then_raw hands those
 * bytes out again, and read_raw gives kept bytes before it turns to the descriptor. seekable_
 * settles how rewind works: by lseek, or by replaying kept_, which holds a pipe's start only if
 * keep was called before reading. spool, called after a rewind, puts a temporary file in the
 * pipe's place.
 */
#include "table/input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "errors.h"
#include "interrupt.h"

namespace cli {
namespace {

std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// write may take only part of the data, so the rest is offered again until none is left.
void write_all(int fd, const char* data, size_t size, const std::string& what) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError(os_error(what));
    data += n, size -= static_cast<size_t>(n);
  }
}

}  // namespace

Input::Input(const std::string& path) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
    name_ = "stdin";
  } else {
    fd_ = sys::open_for_reading(path);
    if (fd_ < 0) throw IoError(os_error(path));
    owns_fd_ = true;
    name_ = path;
  }
  sys::FileInfo st;
  if (!sys::file_info(fd_, st)) throw IoError(os_error(name_));
  if (st.directory) throw IoError(name_ + ": is a folder");
  identity_ = st;
  if (st.regular) {
    // Standard input redirected from a file may not be at its start.
    start_ = ::lseek(fd_, 0, SEEK_CUR);
    seekable_ = start_ >= 0;
    // Only what lies after the start counts: a file of 100 bytes opened at offset 30 has 70. An
    // offset past the end, say 120, is capped at 100, so the unsigned difference is 0 and does not
    // wrap.
    if (seekable_) size_ = st.size - std::min<uint64_t>(static_cast<uint64_t>(start_), st.size);
  }
}

// The command's own file holds the table as it wrote it: nothing to tell from its bytes.
Input::Input(int fd, const std::string& name)
    : fd_(fd), owns_fd_(true), name_(name), seekable_(true), sniff_(false) {
  if (::lseek(fd_, 0, SEEK_SET) < 0 || !sys::file_info(fd_, identity_)) throw IoError(os_error(name_));
  size_ = identity_.size;
}

int Input::temporary_file() {
  int fd = sys::unnamed_temporary_file();
  if (fd < 0) throw IoError(os_error("cannot make a temporary file in " + sys::temporary_folder()));
  return fd;
}

Input::~Input() {
  if (owns_fd_) ::close(fd_);
}

size_t Input::read(char* buffer, size_t capacity) {
  if (!sniffed_ && sniff_) {
    sniffed_ = true;
    head_.resize(kSniffBytes);
    size_t n = 0;
    // A pipe may return fewer bytes than asked, so this goes on until kSniffBytes have come or the
    // input ends.
    while (n < kSniffBytes)
      if (size_t got = read_raw(head_.data() + n, kSniffBytes - n)) n += got; else break;
    head_.resize(n);
    head_used_ = 0;
    inflating_ = sniff_gzip(head_, utf8_);
    if (inflating_) {
      if (!gunzip_) gunzip_ = std::make_unique<Gunzip>();
      gunzip_->reset();
    }
  }
  if (!inflating_) return read_head_then_raw(buffer, capacity);
  return gunzip_->read([this](char* b, size_t c) { return read_head_then_raw(b, c); }, buffer, capacity);
}

size_t Input::read_head_then_raw(char* buffer, size_t capacity) {
  if (head_used_ < head_.size()) {
    const size_t n = std::min(capacity, head_.size() - head_used_);
    std::memcpy(buffer, head_.data() + head_used_, n);
    head_used_ += n;
    return n;
  }
  return read_raw(buffer, capacity);
}

size_t Input::read_raw(char* buffer, size_t capacity) {
  // What was kept is given again first; kept once more, it stays for the next rewind.
  if (replayed_ < kept_.size()) {
    size_t n = std::min(capacity, kept_.size() - replayed_);
    std::memcpy(buffer, kept_.data() + replayed_, n);
    replayed_ += n;
    // Once replayed in full with no keeping asked for, the copy is freed, and replayed_ returns to
    // 0 to match the empty kept_.
    if (!keeping_ && replayed_ == kept_.size()) {
      std::string().swap(kept_);
      replayed_ = 0;
    }
    consumed_ += n;
    return n;
  }
  ssize_t n;
  do {
    n = ::read(fd_, buffer, capacity);
    if (n < 0 && errno == EINTR) check_interrupt();
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw IoError(os_error(name_));
  // Moving replayed_ to the new end stops the bytes just read from being given twice in this pass.
  if (keeping_) kept_.append(buffer, static_cast<size_t>(n)), replayed_ = kept_.size();
  // Counts bytes before any inflating, so that it can be compared with size_ for gzip too.
  consumed_ += static_cast<uint64_t>(n);
  return static_cast<size_t>(n);
}

void Input::keep() {
  keeping_ = !seekable_;
}

void Input::check_unchanged() const {
  if (!seekable_) return;
  sys::FileInfo st;
  if (!sys::file_info(fd_, st)) throw IoError(os_error(name_));
  if (!st.same_state(identity_)) throw InputError(0, "the input changed while it was read");
}

void Input::rewind() {
  check_unchanged();
  // Makes the next read sniff afresh, which also refills head_ and resets the gzip state.
  sniffed_ = false;
  consumed_ = 0;
  keeping_ = false;
  if (seekable_) {
    if (::lseek(fd_, start_, SEEK_SET) < 0) throw IoError(os_error(name_));
    return;
  }
  replayed_ = 0;
}

void Input::spool() {
  if (seekable_) return;
  int spool = temporary_file();
  const std::string what = "spooling " + name_ + " to a temporary file";
  try {
    char buffer[65536];
    uint64_t total = 0;
    // The kept bytes come first, then the rest of the pipe. Gzip is copied still compressed; the
    // next read sniffs it from the spool.
    while (size_t n = read_raw(buffer, sizeof buffer)) {
      write_all(spool, buffer, n, what);
      total += n;
    }
    if (::lseek(spool, 0, SEEK_SET) < 0) throw IoError(os_error(what));
    if (owns_fd_) ::close(fd_);
    fd_ = spool;
    owns_fd_ = true;
    seekable_ = true;
    start_ = 0;
    size_ = total;
    consumed_ = 0;
    if (!sys::file_info(fd_, identity_)) throw IoError(os_error(what));
  } catch (...) {
    ::close(spool);
    throw;
  }
}

}  // namespace cli
