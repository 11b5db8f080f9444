// Raw deflate, a piece at a time, for the ZIP container: each piece deflated apart, the
// pieces laid end to end making one stream, at zlib's levels. One backend is built in:
// libdeflate (deflate_libdeflate.cpp), which deflates each piece on its own, or zlib
// (deflate_zlib.cpp), which primes each with the bytes before it.
#ifndef PINSCRIBE_IO_DEFLATE_H
#define PINSCRIBE_IO_DEFLATE_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pinscribe::rt {

// Where a deflater puts its bytes; it grows the buffer when the piece needs more.
struct DeflateOutput {
  std::unique_ptr<char[]> data;
  size_t room = 0;
  size_t produced = 0;
  void Grow(size_t size);  // keeps what is produced
  // The room for a library's next step, grown first when there is none; at most 1 GiB,
  // as zlib counts in 32 bits.
  size_t Space();
  char* end() { return data.get() + produced; }
};

// The next at most 1 GiB of the size bytes at data, for a library that counts in 32 bits;
// data and size move past it.
size_t TakeInput(const char*& data, size_t& size);

// The most raw deflate can make of size bytes, a sync flush's marker included.
size_t DeflatedBound(size_t size);

// One stream at a time; a worker keeps one and reuses it for piece after piece.
class Deflater {
 public:
  virtual ~Deflater() = default;
  // Deflates data, which may refer back into the dictionary bytes (up to 32 KiB) before
  // it (where Primes()), and appends to out. last ends the stream with a final block; otherwise the piece
  // ends on a byte boundary (a sync flush), so that the next piece follows it.
  // Returns 0, E_NO_MEMORY or E_INTERNAL; the deflater is ready for the next piece either way.
  int32_t Deflate(const char* dictionary, size_t dictionary_size, const char* data, size_t size,
                  bool last, DeflateOutput& out);

 private:
  // One piece, by the library; may throw std::bad_alloc.
  virtual int32_t Run(const char* dictionary, size_t dictionary_size, const char* data,
                      size_t size, bool last, DeflateOutput& out) = 0;
  // Back to a new stream; false when the library cannot.
  virtual bool Reset() = 0;
};

// Raw deflate at zlib's level 0 (stored blocks) to 9, or -1 for zlib's default (6).
// Throws std::bad_alloc.
std::unique_ptr<Deflater> NewDeflater(int level);

// Whether the built-in deflater refers back into a piece's dictionary.
bool Primes();

// The CRC-32 of ZIP and gzip, continued from crc (0 to start): the backend's own.
uint32_t Crc32(uint32_t crc, const char* data, size_t size);

}  // namespace pinscribe::rt

#endif
