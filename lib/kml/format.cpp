/*
 * Writes integers, 32-bit hexadecimal words and doubles as text straight into the caller's room,
 * which must hold the sizes the header names, as the integer writers check no end.
 */
#include "kml/format.h"

#include <charconv>

namespace pinscribe::rt {

char* FormatInt32(int32_t value, char* out) {
  // Work in unsigned so that the most negative value needs no special case.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  if (value < 0) *out++ = '-';
  // Ten digits hold the largest magnitude, 2147483648.
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* FormatHex8(uint32_t value, char* out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) *out++ = kDigits[(value >> shift) & 0xF];
  return out;
}

char* FormatShortest(double value, char* out) {
  return std::to_chars(out, out + kCoordinateMax, value).ptr;
}

}  // namespace pinscribe::rt
