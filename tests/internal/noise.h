// Bytes that do not compress, the same for the same seed: deflate output as large as its
// input, for the ZIP and deflate tests.
#ifndef PINSCRIBE_TESTS_INTERNAL_NOISE_H
#define PINSCRIBE_TESTS_INTERNAL_NOISE_H

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string Noise(size_t size, uint64_t seed = 0x243F6A8885A308D3ull) {
  std::string out(size, '\0');
  uint64_t x = seed;
  for (char& c : out) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  return out;
}

#endif
