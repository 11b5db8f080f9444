// The deflater: zlib's raw deflate, at any of its levels, each piece primed with the
// window before it. Where libdeflate is not built in (deflate_libdeflate.cpp).
#include <zlib.h>

#include <new>

#include "io/deflate.h"
#include "platform/errors.h"

namespace pinscribe::rt {

bool Primes() { return true; }

uint32_t Crc32(uint32_t crc, const char* data, size_t size) {
  return static_cast<uint32_t>(
      crc32_z(crc, reinterpret_cast<const Bytef*>(data), static_cast<z_size_t>(size)));
}

// For 65536 bytes this is 65536 + 16 + 4 + 0 + 64 = 65620.
size_t DeflatedBound(size_t size) {
  return size + (size >> 12) + (size >> 14) + (size >> 25) + 64;
}

namespace {

class ZlibDeflater final : public Deflater {
 public:
  explicit ZlibDeflater(int level) {
    // Raw deflate: the container carries its own header and CRC.
    if (deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::bad_alloc();
    }
  }
  ZlibDeflater(const ZlibDeflater&) = delete;
  ZlibDeflater& operator=(const ZlibDeflater&) = delete;
  ~ZlibDeflater() override { deflateEnd(&z_); }

 private:
  // Keeps zlib's memory and level but forgets the window, so a dictionary has to be set again
  // afterwards.
  bool Reset() override { return deflateReset(&z_) == Z_OK; }
  int32_t Run(const char* dictionary, size_t dictionary_size, const char* data, size_t left,
              bool last, DeflateOutput& out) override {
    if (dictionary_size > 0 &&
        deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(dictionary),
                             static_cast<uInt>(dictionary_size)) != Z_OK) {
      return E_INTERNAL;
    }
    z_.avail_in = 0;
    for (;;) {
      if (z_.avail_in == 0) {
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z_.avail_in = static_cast<uInt>(TakeInput(data, left));
      }
      const size_t room = out.Space();
      z_.next_out = reinterpret_cast<Bytef*>(out.end());
      z_.avail_out = static_cast<uInt>(room);
      // Input still waiting in left means more calls to come, so the flush is held back until the
      // last of it has been handed over. A sync flush then ends the piece on a byte boundary with
      // the stream left open.
      const int flush = left > 0 ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
      const int result = deflate(&z_, flush);
      out.produced += room - z_.avail_out;
      if (result == Z_STREAM_ERROR) return E_INTERNAL;
      // Finishing is over only at Z_STREAM_END. A sync flush is over when it leaves output space
      // unused: a full buffer may mean that zlib holds more, so the loop goes round with fresh
      // space. Z_BUF_ERROR just means no progress and is not a failure.
      if (flush == Z_FINISH ? result == Z_STREAM_END
                            : left == 0 && z_.avail_in == 0 && z_.avail_out != 0) {
        return 0;
      }
    }
  }

  // Zeroed, as deflateInit2 reads the allocator fields: null picks zlib's own.
  z_stream z_{};
};

}  // namespace

std::unique_ptr<Deflater> NewDeflater(int level) { return std::make_unique<ZlibDeflater>(level); }

}  // namespace pinscribe::rt
