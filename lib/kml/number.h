// Locale-free reading of decimal numbers: one set of rules for the library and the
// command. Header-only, so that the command, which sees only the library's exports, reads
// numbers with the very same code.
#ifndef PINSCRIBE_KML_NUMBER_H
#define PINSCRIBE_KML_NUMBER_H

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

namespace pinscribe::rt {

// Without the spaces and tabs around it.
inline std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The whole text, blanks around it allowed, as a number of type T: from_chars' form, plus
// a lone leading '+' ("+-1" is refused). Never the locale's decimal sign.
template <typename T>
std::optional<T> ReadWhole(std::string_view text) {
  text = TrimBlanks(text);
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  T value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Reads the digits at p into mantissa while `digits` (those read so far) stays within 19,
// which keeps it inside 64 bits; returns where they end.
inline const char* ReadDigits(const char* p, const char* end, uint64_t& mantissa, int& digits) {
  for (; p < end && *p >= '0' && *p <= '9' && digits < 19; ++p, ++digits)
    mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
  return p;
}

// The same, eight at a time where eight follow, read as one little-endian word of a digit
// a byte: for a fraction, which is long where the digits before the point are few.
inline const char* ReadDigitRun(const char* p, const char* end, uint64_t& mantissa, int& digits) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8 && digits <= 19 - 8) {
      uint64_t word = 0;
      std::memcpy(&word, p, 8);
      // A digit, 0x30 to 0x39, has 3 in its high half before and after 6 is added to it.
      if (((word & 0xF0F0F0F0F0F0F0F0) | (((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) !=
          0x3333333333333333)
        break;
      word = (word & 0x0F0F0F0F0F0F0F0F) * 2561 >> 8;       // pairs of digits, in 16 bits each
      word = (word & 0x00FF00FF00FF00FF) * 6553601 >> 16;   // fours, in 32 bits each
      mantissa = mantissa * 100000000 + static_cast<uint32_t>((word & 0x0000FFFF0000FFFF) * 42949672960001 >> 32);
      p += 8;
      digits += 8;
    }
  }
  return ReadDigits(p, end, mantissa, digits);
}

// The common form of a cell, [+-]digits[.digits], read without from_chars when one
// division gives it exactly: of at most 19 digits, a mantissa up to 2^53 and the power of
// ten of its decimals are both exact doubles, and their quotient, rounded once, is the
// nearest double to the text, as from_chars would find. False for anything else.
inline bool ReadPlainDecimal(std::string_view text, double* out) {
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                            1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                            1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  uint64_t mantissa = 0;
  int digits = 0;
  const char* const whole = p;
  p = ReadDigits(p, end, mantissa, digits);
  if (p == whole) return false;
  size_t decimals = 0;
  if (p < end && *p == '.') {
    const char* const fraction = ++p;
    p = ReadDigitRun(p, end, mantissa, digits);
    decimals = static_cast<size_t>(p - fraction);
    if (decimals == 0) return false;
  }
  if (p != end || mantissa > (uint64_t{1} << 53) || decimals >= std::size(kPowersOfTen)) return false;
  const double value = static_cast<double>(mantissa) / kPowersOfTen[decimals];
  *out = negative ? -value : value;
  return true;
}

// A finite decimal number ("13.405", "-9e-3", "+2").
inline std::optional<double> ReadNumber(std::string_view text) {
  text = TrimBlanks(text);
  if (double plain = 0; ReadPlainDecimal(text, &plain)) return plain;  // finite: an exact quotient
  const std::optional<double> value = ReadWhole<double>(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace pinscribe::rt

#endif
