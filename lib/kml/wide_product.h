// The full 128-bit product of two 64-bit numbers, which the exact coordinate route needs.
// Compilers for 64-bit targets have a 128-bit integer that does it in one instruction;
// 32-bit ones (i686 MinGW among them) do not, and get it from four 32-bit products.
#ifndef PINSCRIBE_KML_WIDE_PRODUCT_H
#define PINSCRIBE_KML_WIDE_PRODUCT_H

#include <cstdint>

namespace pinscribe::rt {

struct Product128 {
  uint64_t high;
  uint64_t low;
};

// Schoolbook on 32-bit halves; no partial sum can overflow its 64 bits.
constexpr Product128 MultiplyPortable(uint64_t a, uint64_t b) {
  const uint64_t a0 = a & 0xFFFFFFFF, a1 = a >> 32;
  const uint64_t b0 = b & 0xFFFFFFFF, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
          (middle << 32) | (p00 & 0xFFFFFFFF)};
}

#if defined(__SIZEOF_INT128__)
constexpr Product128 Multiply(uint64_t a, uint64_t b) {
  __extension__ using uint128 = unsigned __int128;
  const uint128 n = static_cast<uint128>(a) * b;
  return {static_cast<uint64_t>(n >> 64), static_cast<uint64_t>(n)};
}
#else
constexpr Product128 Multiply(uint64_t a, uint64_t b) { return MultiplyPortable(a, b); }
#endif

}  // namespace pinscribe::rt

#endif
