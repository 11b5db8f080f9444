#include "kml/coordinate.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "kml/format.h"
#include "kml/wide_product.h"

namespace pinscribe::rt {
namespace {

char* Copy(const char* text, char* out) {
  const size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

template <size_t N>
constexpr std::array<uint64_t, N> Powers(uint64_t base) {
  std::array<uint64_t, N> powers{1};
  for (size_t i = 1; i < N; ++i) powers[i] = powers[i - 1] * base;
  return powers;
}
constexpr auto kPow10 = Powers<19>(10);  // up to 10^18
constexpr auto kPow5 = Powers<27>(5);    // up to 5^26

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* WritePair(uint32_t v, char* out) {
  std::memcpy(out, kDigitPairs + 2 * v, 2);
  return out + 2;
}

// Decimal, no leading zeros.
char* WriteInteger(uint32_t v, char* out) {
  int n = 1;
  while (n < 10 && v >= kPow10[n]) ++n;
  char* const end = out + n;
  char* p = end;
  for (; v >= 100; v /= 100) {
    p -= 2;
    WritePair(v % 100, p);
  }
  if (v >= 10) {
    WritePair(v, p - 2);
  } else {
    p[-1] = static_cast<char>('0' + v);
  }
  return end;
}

// The texts of 0 to 1024, the integer parts the direct route below meets: four bytes
// each, the digits first, then zero bytes. Coordinates keep to the first 181, 724 bytes.
constexpr int kWholeMax = 1024;
constexpr auto kWholeTexts = [] {
  std::array<std::array<char, 4>, kWholeMax + 1> texts{};
  for (int v = 0; v <= kWholeMax; ++v) {
    const int n = 1 + (v >= 10) + (v >= 100) + (v >= 1000);
    for (int i = n - 1, rest = v; i >= 0; --i, rest /= 10) texts[v][i] = static_cast<char>('0' + rest % 10);
  }
  return texts;
}();

// The eight digits of v < 10^8, leading zeros kept, as values 0 to 9 a byte each, the
// first in the lowest. The digits are split in lanes of one word, four and four, then two
// and two, then one and one, each split a multiplication by a reciprocal that is exact
// below the lane's bound: no table to miss in the cache.
uint64_t EightDigitValues(uint32_t v) {
  // Lanes of 32 bits: v / 10^4 in the first, v % 10^4 in the second.
  uint64_t x = v / 10000 | uint64_t{v % 10000} << 32;
  // Of 16: each lane / 100 (x * 10486 >> 20 for x < 10^4), and the remainder.
  const uint64_t hundreds = (x * 10486 >> 20) & 0x0000007F0000007F;
  x = hundreds | (x - hundreds * 100) << 16;
  // Of 8: each lane / 10 (x * 103 >> 10 for x < 100), and the remainder.
  const uint64_t tens = (x * 103 >> 10) & 0x000F000F000F000F;
  return tens | (x - tens * 10) << 8;
}

// Stores the digit values as text, the first byte the lowest.
char* StoreEight(uint64_t values, char* out) {
  const uint64_t x = values | 0x3030303030303030;
  // Byte by byte, the same on either byte order; compilers make one 8-byte store of it.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(x >> (8 * i));
  return out + 8;
}

char* WriteEight(uint32_t v, char* out) { return StoreEight(EightDigitValues(v), out); }

// The eight decimals of v after a full stop just written, without their trailing zeros
// and without the full stop if none is left when kShort: counted in the register the
// digits are made in, the same on either byte order, so that nothing waits on memory.
template <bool kShort>
[[gnu::always_inline]] inline char* WriteDecimals(uint32_t v, char* out) {
  const uint64_t values = EightDigitValues(v);
  char* const end = StoreEight(values, out);
  if constexpr (!kShort) return end;
  const int zeros = std::countl_zero(values) / 8;  // 8 for none but zeros
  return end - zeros - (zeros == 8 ? 1 : 0);
}

// q / 10^K, rounded half up. A divisor the compiler knows becomes a multiplication; a
// division by a variable costs several times as much, twice a coordinate.
template <int K>
uint64_t DivideHalfUp(uint64_t q) {
  constexpr uint64_t unit = kPow10[K];
  return q / unit + (q % unit * 2 >= unit ? 1 : 0);  // unit <= 10^18: no overflow
}

template <int... K>
uint64_t CutAt(uint64_t q, int k, std::integer_sequence<int, K...>) {
  uint64_t v = 0;
  // The first K equal to k does the division; the rest are skipped. A k past 18 cuts
  // every digit of q (below 10^18) and leaves 0.
  static_cast<void>(((k == K && (v = DivideHalfUp<K>(q), true)) || ...));
  return v;
}

uint64_t CutHalfUp(uint64_t q, int k) {
  return CutAt(q, k, std::make_integer_sequence<int, 19>{});
}

// The eight decimals ending at end without their trailing zeros, and without the full
// stop before them if none is left. The digits are read as one word and the zeros
// counted in it, so no branch depends on them.
char* CutZeros(char* end) {
  uint64_t word;
  std::memcpy(&word, end - 8, 8);
  const uint64_t digits = word ^ 0x3030303030303030;  // '0' bytes become zero bytes
  const int last = std::endian::native == std::endian::little ? std::countl_zero(digits)
                                                               : std::countr_zero(digits);
  const int zeros = last / 8;
  return end - zeros - (zeros == 8 ? 1 : 0);
}

template <bool kShort>
char* Done(char* end) {
  if constexpr (kShort) return CutZeros(end);
  return end;
}

// [-]w.dddddddd from v in units of 10^-D: the decimals padded with zeros to eight.
template <int D>
char* WriteUnits(bool negative, uint64_t v, char* out) {
  if (v == 0) return Copy("0.00000000", out);
  if (negative) *out++ = '-';
  out = WriteInteger(static_cast<uint32_t>(v / kPow10[D]), out);  // at most 2^30
  *out++ = '.';
  return WriteEight(static_cast<uint32_t>(v % kPow10[D] * kPow10[8 - D]), out);
}

// Where the exact routes below apply: 2^ZeroBelow(D) <= |value| < 2^(kFastMax + 1).
// Under 2^(-21 - D) (3.7e-9 for eight decimals) everything rounds to zero at the D-th
// decimal, far from any half-way point, even after the first rounding. Up to 2^30, a
// little over 10^9, the decimal exponent is at most 10 and the integer part fits 32 bits;
// coordinates come nowhere near either limit.
constexpr int ZeroBelow(int decimals) { return -21 - decimals; }
constexpr int kFastMax = 29;

// |value| = m * 2^(e2 - 52) with m of 53 bits and ZeroBelow(8) <= e2 <= kFastMax.
//
// With p = 18 - E0, where E0 is the smallest decimal exponent a value of this binade can
// have, |value| * 10^p = m * 5^p / 2^s with s = 52 - e2 - p between 14 and 55. That is
// q + rest / 2^s with q of 18 or 19 digits: exact, so both roundings below are exact too.
template <int D>
char* FormatFast(bool negative, int e2, uint64_t m, char* out) {
  int e = ((e2 * 78913) >> 18) + 1;  // E0 = floor(e2 * log10(2)) + 1; exact for |e2| < 1650
  const int p = 18 - e;
  const int s = 52 - e2 - p;
  const auto [high, low] = Multiply(m, kPow5[p]);
  // s < 64: the dropped part lies in the low word.
  uint64_t q = high << (64 - s) | low >> s;
  const uint64_t rest = low & ((uint64_t{1} << s) - 1);
  const uint64_t half = uint64_t{1} << (s - 1);

  // Round q to 18 digits, ties to even; cmp is the dropped part against one half.
  int cmp = rest > half ? 1 : rest == half ? 0 : -1;
  if (q >= kPow10[18]) {
    // The value's exponent was E0 + 1: the 19th digit joins the dropped part.
    const uint64_t last = q % 10;
    q /= 10;
    ++e;
    cmp = last > 5 ? 1 : last < 5 ? -1 : rest != 0 ? 1 : 0;
  }
  // A carry to 10^18 needs no renormalising: below, only the scale q * 10^(e - 18) counts.
  if (cmp > 0 || (cmp == 0 && (q & 1) != 0)) ++q;

  // The 18-digit value in units of the D-th decimal, half up. At e = 10 (from 10^9) and
  // eight decimals the unit is 1: nothing is cut and the 18-digit rounding is the only one.
  return WriteUnits<D>(negative, CutHalfUp(q, 18 - D - e), out);
}

// The direct route, for |value| < 2^(kDirectMax + 1) = 1024, which holds every latitude
// and longitude: |value| * 10^D = m * 5^D * 2^(e2 + 21 + D) / 2^73 exactly, the product
// below 2^110; its bits from 73 up are the units of the D-th decimal, the rest the
// fraction of one. Rounding that once is what rounding to 18 digits and then at the D-th
// decimal gives, except near a half: the first rounding moves a value under 1024 by at
// most 5e-15, 5e-7 of a unit of the eighth decimal, under 2^-20 (kHair) of one. There
// the exact route decides (nullptr). No other branch depends on the value's digits.
constexpr int kDirectMax = 9;
constexpr uint64_t kHalf = uint64_t{1} << 63;
constexpr uint64_t kHair = uint64_t{1} << 44;

template <int D, bool kShort>
[[gnu::always_inline]] inline char* FormatDirect(bool negative, int e2, uint64_t m, char* out) {
  const auto [high, low] = Multiply(m, kPow5[D] << (e2 + 21 + D));
  const uint64_t fraction = high << 55 | low >> 9;  // its top 64 bits
  if (fraction - (kHalf - kHair) < 2 * kHair) return nullptr;
  const uint64_t v = (high >> 9) + (fraction >> 63);
  const auto whole = static_cast<uint32_t>(v / kPow10[D]);  // at most kWholeMax
  const auto decimals = static_cast<uint32_t>(v % kPow10[D] * kPow10[8 - D]);

  *out = '-';
  out += negative && v != 0 ? 1 : 0;
  // The digits in one 4-byte move from the table; what lands past the 1 to 4 that count
  // is overwritten by the full stop and the decimals.
  const int n = 1 + (whole >= 10) + (whole >= 100) + (whole >= 1000);
  std::memcpy(out, kWholeTexts[whole].data(), 4);
  out += n;
  *out++ = '.';
  return WriteDecimals<kShort>(decimals, out);
}

// Any double: 18 digits from the standard library, then the cut at the D-th decimal on
// the digit text, written with eight decimals, the ones past D zeros.
template <int D, bool kShort>
char* FormatGeneral(double value, char* out) {
  if (std::isnan(value)) return Copy("NAN", out);
  if (std::isinf(value)) return Copy(value < 0 ? "-INF" : "INF", out);
  if (value == 0) return Done<kShort>(Copy("0.00000000", out));

  // 18 significant digits, correctly rounded: d.ddddddddddddddddde[+-]xx
  char sci[40];
  const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific, 17);
  char d[18];
  d[0] = sci[0];
  std::memcpy(d + 1, sci + 2, 17);
  int exponent = 0;
  std::from_chars(sci + 20 + (sci[20] == '+'), r.ptr, exponent);
  int e = exponent + 1;  // the magnitude is 0.d1d2...d18 * 10^e

  const int k = e + D;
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
        d[0] = '1';
        kept = 1;
        ++e;
      }
    }
  } else {
    kept = 18;
  }
  while (kept > 0 && d[kept - 1] == '0') --kept;
  if (kept == 0) return Done<kShort>(Copy("0.00000000", out));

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
  return Done<kShort>(out);
}

// Every value the direct route does not take: zeros, subnormals, the values near a half
// and those from 1024 up. Kept out of line, so that the direct route needs no stack frame.
template <int D, bool kShort>
[[gnu::noinline]] char* FormatOther(double value, char* out) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const int e2 = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  if (e2 < ZeroBelow(D)) return Done<kShort>(Copy("0.00000000", out));  // zeros, subnormals
  if (e2 > kFastMax) return FormatGeneral<D, kShort>(value, out);
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  return Done<kShort>(FormatFast<D>((bits >> 63) != 0, e2, m, out));
}

template <int D, bool kShort>
char* Format(double value, char* out) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const int e2 = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  if (e2 >= ZeroBelow(D) && e2 <= kDirectMax) {
    const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    if (char* end = FormatDirect<D, kShort>((bits >> 63) != 0, e2, m, out)) return end;
  }
  return FormatOther<D, kShort>(value, out);
}

template <int... D>
constexpr std::array<CoordinateFormat, sizeof...(D)> ShortFormats(std::integer_sequence<int, D...>) {
  return {Format<D, true>...};
}
constexpr auto kShortFormats = ShortFormats(std::make_integer_sequence<int, 9>{});

}  // namespace

char* FormatCoordinate(double value, char* out) { return Format<8, false>(value, out); }

char* FormatCoordinates(double longitude, double latitude, char* out) {
  out = Format<8, false>(longitude, out);
  *out++ = ',';
  return Format<8, false>(latitude, out);
}

char* FormatCoordinateGeneral(double value, char* out) {
  return FormatGeneral<8, false>(value, out);
}

CoordinateFormat ShortCoordinateFormat(int decimals) {
  return kShortFormats[decimals < 0 || decimals > 8 ? 8 : decimals];
}

}  // namespace pinscribe::rt
