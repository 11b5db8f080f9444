// A fixed 64-bit mix (splitmix64's finaliser): the same bits on every platform and run.
#ifndef PINSCRIBE_IO_HASH_H
#define PINSCRIBE_IO_HASH_H

#include <cstdint>

namespace pinscribe::rt {

inline uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace pinscribe::rt

#endif
