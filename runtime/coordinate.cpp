/*
 * Writes a double as decimal text with eight decimals, or in E notation from a magnitude of 10^18
 * up. It rounds and lays out a buffer of 18 digits instead of doing arithmetic on the value. The
 * result is the end of the text, with no NUL added, and the caller provides the room.
 */
#include <charconv>
#include <cmath>
#include <cstring>

#include "runtime/format.h"

namespace pinscribe::rt {
namespace {

char* Copy(const char* text, char* out) {
  const size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

}  // namespace

char* FormatCoordinate(double value, char* out) {
  if (std::isnan(value)) return Copy("NAN", out);
  if (std::isinf(value)) return Copy(value < 0 ? "-INF" : "INF", out);
  if (value == 0) return Copy("0.00000000", out);

  // 18 significant digits, correctly rounded: d.ddddddddddddddddde[+-]xx
  char sci[40];
  const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific, 17);
  char d[18];
  d[0] = sci[0];
  std::memcpy(d + 1, sci + 2, 17);
  int exponent = 0;
  // from_chars accepts a minus but no plus, so a plus is stepped over.
  std::from_chars(sci + 20 + (sci[20] == '+'), r.ptr, exponent);
  int e = exponent + 1;  // the magnitude is 0.d1d2...d18 * 10^e

  // The count of digits up to the eighth decimal: 179.5 has e = 3, so k = 11, three before the
  // point and eight after.
  const int k = e + 8;
  int kept;
  if (k < 0) {
    kept = 0;
  } else if (k <= 17) {
    kept = k;
    if (d[k] >= '5') {
      int i = k - 1;
      while (i >= 0 && d[i] == '9') d[i--] = '0';
      if (i >= 0) {
        ++d[i];
      } else {
        // The carry ran off the front: 9.999999999 becomes 10.00000000. With k = 0 there was no
        // digit to raise, and 0.000000006 becomes 0.00000001.
        d[0] = '1';
        kept = 1;
        ++e;
      }
    }
  } else {
    kept = 18;
  }
  while (kept > 0 && d[kept - 1] == '0') --kept;
  // Tested before the sign is written, so -0.000000001 gives zero without a minus.
  if (kept == 0) return Copy("0.00000000", out);

  if (value < 0) *out++ = '-';
  if (e > 18) {
    *out++ = d[0];
    if (kept > 1) {
      *out++ = '.';
      std::memcpy(out, d + 1, kept - 1);
      out += kept - 1;
    }
    *out++ = 'E';
    return FormatInt32(e - 1, out);
  }
  int next = 0;  // the next kept digit to write
  if (e <= 0) {
    *out++ = '0';
  } else {
    for (; next < e; ++next) *out++ = next < kept ? d[next] : '0';
  }
  *out++ = '.';
  int decimals = 0;
  for (; decimals < 8 && decimals < -e; ++decimals) *out++ = '0';
  for (; decimals < 8; ++decimals, ++next) *out++ = next < kept ? d[next] : '0';
  return out;
}

}  // namespace pinscribe::rt
