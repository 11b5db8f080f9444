// What every deflater shares: its output buffer, the 32-bit steps.
#include "io/deflate.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/errors.h"

namespace pinscribe::rt {

constexpr size_t kMaxStep = size_t{1} << 30;

void DeflateOutput::Grow(size_t size) {
  // Allocated before data is touched, so a throw leaves the old buffer and its bytes in place.
  auto bigger = std::unique_ptr<char[]>(new char[size]);
  if (produced > 0) std::memcpy(bigger.get(), data.get(), produced);
  data = std::move(bigger);
  room = size;
}

size_t DeflateOutput::Space() {
  // An empty output grows to 4096 bytes, then to 4096 + 2048 + 4096 = 10240.
  if (produced == room) Grow(room + room / 2 + 4096);
  return std::min<size_t>(room - produced, kMaxStep);
}

size_t TakeInput(const char*& data, size_t& size) {
  const size_t n = std::min<size_t>(size, kMaxStep);
  data += n;
  size -= n;
  return n;
}

int32_t Deflater::Deflate(const char* dictionary, size_t dictionary_size, const char* data,
                          size_t size, bool last, DeflateOutput& out) {
  int32_t code;
  try {
    code = Run(dictionary, dictionary_size, data, size, last, out);
  } catch (const std::bad_alloc&) {
    code = E_NO_MEMORY;
  }
  // Resets after a caught bad_alloc too, so the next piece starts on a new stream; a failed reset
  // outranks Run's own code.
  return Reset() ? code : E_INTERNAL;
}

}  // namespace pinscribe::rt
