// A KMZ container written as it streams: one deflated entry whose sizes and CRC follow
// it in a data descriptor, then the central directory. Memory stays the same whatever
// the entry's size.
#ifndef PINSCRIBE_RUNTIME_ZIP_H
#define PINSCRIBE_RUNTIME_ZIP_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "runtime/channel.h"

namespace pinscribe::rt {

class ZipEntry {
 public:
  // The container's bytes go to out.
  explicit ZipEntry(Channel* out) : out_(out) {}
  ZipEntry(const ZipEntry&) = delete;
  ZipEntry& operator=(const ZipEntry&) = delete;
  ~ZipEntry();

  // Writes the entry's local header; name is ASCII.
  int32_t Begin(const char* name);
  // Deflates data into the entry.
  int32_t Write(const char* data, size_t size);
  // Ends the entry, then writes the data descriptor, central directory and end record.
  int32_t Finish();

 private:
  int32_t Deflate(int flush);

  Channel* out_;
  z_stream stream_{};
  bool started_ = false;
  const char* name_ = "";
  uint32_t crc_ = 0;
  uint64_t size_ = 0;        // bytes taken in
  uint64_t compressed_ = 0;  // bytes of deflate output
  uint64_t offset_ = 0;      // bytes of the container so far
  char chunk_[16384];
};

}  // namespace pinscribe::rt

#endif
