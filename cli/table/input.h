// The input table: a file, or standard input. A second pass over the input starts it
// again: a regular file is read anew; a pipe can be started again only over what was
// kept of it (the header look-ahead), or once it has been spooled to a temporary file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "system.h"
#include "table/input_content.h"

namespace cli {

class Input {
 public:
  // "-" is standard input. Throws IoError.
  explicit Input(const std::string& path);
  // A file of the command's own, already open, read from its start; the Input closes it.
  Input(int fd, const std::string& name);
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  const std::string& name() const { return name_; }  // for messages
  bool rewindable() const { return seekable_; }
  std::optional<uint64_t> size() const { return size_; }
  uint64_t consumed() const { return consumed_; }

  // Up to `capacity` bytes; 0 at the end; gzip inflated. Throws IoError, and
  // InputError for a binary file or a damaged gzip stream.
  size_t read(char* buffer, size_t capacity);
  // Text in UTF-8 holds no NUL byte: one in the first bytes is binary data (default on).
  void expect_utf8(bool utf8) { utf8_ = utf8; }

  // From here until the next rewind, a pipe keeps what is read, so that rewind can give
  // it again.
  void keep();
  void rewind();

  // Throws InputError when a file read more than once is not as it was when opened: a
  // file that grows or is rewritten between passes would give another table.
  void check_unchanged() const;
  // The file's identity, for telling whether an output path names it.
  bool is_file(const sys::FileInfo& file) const { return identity_.same_file(file); }

  // An unnamed temporary file in TMPDIR (else /tmp), open for reading and writing; it
  // goes away with its descriptor. Throws IoError.
  static int temporary_file();

  // Copies the whole of a pipe (after a rewind) into an unnamed temporary file and reads
  // from that from now on, so that the input can be read twice.
  void spool();

 private:
  int fd_ = -1;
  bool owns_fd_ = false;
  std::string name_;
  bool seekable_ = false;
  off_t start_ = 0;
  std::optional<uint64_t> size_;
  uint64_t consumed_ = 0;
  bool keeping_ = false;
  std::string kept_;
  size_t replayed_ = 0;
  sys::FileInfo identity_;
  // Each pass looks at the first bytes anew: they tell gzip from text.
  bool sniffed_ = false;
  bool sniff_ = true;  // not for the command's own files
  bool utf8_ = true;
  std::string head_;
  size_t head_used_ = 0;
  std::unique_ptr<Gunzip> gunzip_;
  bool inflating_ = false;

  size_t read_raw(char* buffer, size_t capacity);
  size_t read_head_then_raw(char* buffer, size_t capacity);
};

}  // namespace cli
