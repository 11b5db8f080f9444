// A whole raw deflate stream made into a piece that more blocks may follow: for a
// deflater that only ever ends its output with a final block. The stream's blocks are
// walked, to the bit, to find where its final block begins and where it ends; that
// block's flag is cleared, and an empty stored block after it (what zlib's sync flush
// writes) brings the piece to a byte boundary.
#ifndef PINSCRIBE_IO_DEFLATE_OPEN_END_H
#define PINSCRIBE_IO_DEFLATE_OPEN_END_H

#include <cstddef>
#include <memory>

namespace pinscribe::rt {

// The bytes OpenEnd may add to a stream.
constexpr size_t kOpenEndExtra = 5;

// Keeps the walk's code tables (some 130 KiB) from stream to stream; one thread at a time.
class OpenEnder {
 public:
  OpenEnder();  // throws std::bad_alloc
  ~OpenEnder();
  OpenEnder(const OpenEnder&) = delete;
  OpenEnder& operator=(const OpenEnder&) = delete;

  // data[0, size) holds one whole raw deflate stream and has room for kOpenEndExtra
  // more bytes. Returns the piece's new size; 0, with data's bytes undefined, when they
  // are not one whole stream ending at its last byte.
  size_t OpenEnd(unsigned char* data, size_t size);

  struct Tables;

 private:
  std::unique_ptr<Tables> tables_;
};

}  // namespace pinscribe::rt

#endif
