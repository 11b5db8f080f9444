// What an input's first bytes say it is: a table as text, a gzip stream to inflate as it
// is read, or a binary file of some kind, refused by name rather than read as a table.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace cli {

constexpr size_t kSniffBytes = 8;

// True for gzip. Throws InputError naming a binary file (PDF, a spreadsheet or other ZIP,
// a legacy Office document, another compression, an image, a database); with
// `text_is_utf8`, also for NUL bytes, which no UTF-8 table holds.
bool sniff_gzip(std::string_view head, bool text_is_utf8);

// A gzip stream (members one after another) inflated as it is read.
class Gunzip {
 public:
  using Source = std::function<size_t(char*, size_t)>;  // the raw bytes; 0 at their end
  Gunzip();
  ~Gunzip();
  Gunzip(const Gunzip&) = delete;
  Gunzip& operator=(const Gunzip&) = delete;

  void reset();
  // Up to `capacity` bytes of text; 0 at the end. Throws InputError for a damaged or
  // cut stream.
  size_t read(const Source& source, char* out, size_t capacity);

 private:
  z_stream z_{};
  std::vector<char> in_;
  bool ended_ = false;  // the last member ended and no byte follows
};

}  // namespace cli
