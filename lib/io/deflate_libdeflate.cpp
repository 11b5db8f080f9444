// The deflater: libdeflate, a whole piece at a time, about twice zlib's pace at its
// levels. A piece is deflated on its own, not primed with the window before it (the
// library has no dictionary); one with more to come is opened at its end
// (deflate_open_end.h), so that the pieces laid end to end make one stream. The KMZ's
// CRC-32 is libdeflate's too: every byte goes through it as well as the deflater.
#include <libdeflate.h>

#include <new>

#include "io/deflate.h"
#include "io/deflate_open_end.h"
#include "platform/errors.h"

namespace pinscribe::rt {

bool Primes() { return false; }

// The same CRC as zlib's, three times its pace where the processor multiplies carry-less.
uint32_t Crc32(uint32_t crc, const char* data, size_t size) {
  return libdeflate_crc32(crc, data, size);
}

size_t DeflatedBound(size_t size) {
  return libdeflate_deflate_compress_bound(nullptr, size) + kOpenEndExtra;
}

namespace {

// zlib's levels keep their meaning: 1 the fastest, 9 the smallest, and zlib's default
// (-1) is libdeflate's, 6.
constexpr int kDefaultLevel = 6;

class LibdeflateDeflater final : public Deflater {
 public:
  explicit LibdeflateDeflater(int level)
      : compressor_(libdeflate_alloc_compressor(level < 0 ? kDefaultLevel : level)) {
    if (compressor_ == nullptr) throw std::bad_alloc();
  }
  LibdeflateDeflater(const LibdeflateDeflater&) = delete;
  LibdeflateDeflater& operator=(const LibdeflateDeflater&) = delete;
  ~LibdeflateDeflater() override { libdeflate_free_compressor(compressor_); }

 private:
  bool Reset() override { return true; }
  int32_t Run(const char*, size_t, const char* data, size_t size, bool last,
              DeflateOutput& out) override {
    const size_t need = DeflatedBound(size);
    if (out.room - out.produced < need) out.Grow(out.produced + need);
    auto* at = reinterpret_cast<unsigned char*>(out.end());
    size_t n = libdeflate_deflate_compress(compressor_, data, size, at,
                                           out.room - out.produced - kOpenEndExtra);
    if (n == 0) return E_INTERNAL;
    if (!last) {
      if (!ender_) ender_ = std::make_unique<OpenEnder>();
      n = ender_->OpenEnd(at, n);
      if (n == 0) return E_INTERNAL;
    }
    out.produced += n;
    return 0;
  }

  libdeflate_compressor* compressor_;
  std::unique_ptr<OpenEnder> ender_;
};

}  // namespace

std::unique_ptr<Deflater> NewDeflater(int level) {
  return std::make_unique<LibdeflateDeflater>(level);
}

}  // namespace pinscribe::rt
