// An exact, deliberately plain model of the coordinate number form, for checking the
// library's formatter: the double's full decimal expansion in big-integer arithmetic,
// rounded to 18 significant digits on the digit text, then rounded at the eighth decimal
// on the fixed-form text. It shares nothing with kml/coordinate.cpp; speed matters
// only so far as a test can run a million values through it in a few seconds.
#ifndef PINSCRIBE_TESTS_DECIMAL_REFERENCE_H
#define PINSCRIBE_TESTS_DECIMAL_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

// Non-negative big integer, base 10^9, least significant limb first, no leading zero limb.
using Limbs = std::vector<uint32_t>;
inline constexpr uint32_t kBase = 1000000000;

inline Limbs FromU64(uint64_t v) {
  Limbs r;
  for (; v != 0; v /= kBase) r.push_back(static_cast<uint32_t>(v % kBase));
  return r;
}

inline Limbs Multiply(const Limbs& a, const Limbs& b) {
  Limbs r(a.size() + b.size(), 0);
  for (size_t i = 0; i < a.size(); ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      const uint64_t t = r[i + j] + static_cast<uint64_t>(a[i]) * b[j] + carry;
      r[i + j] = static_cast<uint32_t>(t % kBase);
      carry = t / kBase;
    }
    r[i + b.size()] = static_cast<uint32_t>(carry);
  }
  while (!r.empty() && r.back() == 0) r.pop_back();
  return r;
}

inline std::string ToDecimal(const Limbs& v) {
  if (v.empty()) return "0";
  std::string s = std::to_string(v.back());
  for (size_t i = v.size() - 1; i-- > 0;) {
    const std::string limb = std::to_string(v[i]);
    s.append(9 - limb.size(), '0');
    s += limb;
  }
  return s;
}

inline std::vector<Limbs> Powers(uint32_t base, int count) {
  std::vector<Limbs> t{FromU64(1)};
  for (int i = 1; i <= count; ++i) t.push_back(Multiply(t.back(), FromU64(base)));
  return t;
}

// 2^n up to the largest binary exponent of a double; 5^n down to the smallest, negated.
inline const Limbs& PowerOfTwo(int n) {
  static const std::vector<Limbs> table = Powers(2, 971);
  return table[n];
}
inline const Limbs& PowerOfFive(int n) {
  static const std::vector<Limbs> table = Powers(5, 1074);
  return table[n];
}

// A decimal number 0.digits * 10^exponent with digits[0] != '0'.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// All the decimal digits of a finite, non-zero |x|.
inline Decimal Expand(double x) {
  int binary_exponent = 0;
  const double fraction = std::frexp(std::fabs(x), &binary_exponent);  // [0.5, 1)
  // |x| = mantissa * 2^q with an integer mantissa below 2^53, also for subnormals.
  int q = binary_exponent - 53;
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  if (q < -1074) {
    mantissa >>= -1074 - q;  // only zero bits go: x is a multiple of 2^-1074
    q = -1074;
  }
  Decimal d;
  if (q >= 0) {
    d.digits = ToDecimal(Multiply(FromU64(mantissa), PowerOfTwo(q)));
    d.exponent = static_cast<int>(d.digits.size());
  } else {
    // mantissa * 2^q = mantissa * 5^-q / 10^-q
    d.digits = ToDecimal(Multiply(FromU64(mantissa), PowerOfFive(-q)));
    d.exponent = static_cast<int>(d.digits.size()) + q;
  }
  return d;
}

// Adds one unit in the last place of a digit text; false if it overflowed into a new
// leading digit (then the text is "1" followed by zeros, one digit longer).
inline bool IncrementDigits(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return true;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  return false;
}

// Exactly n significant digits, to nearest, ties to even.
inline Decimal RoundToDigits(Decimal d, size_t n) {
  if (d.digits.size() <= n) {
    d.digits.append(n - d.digits.size(), '0');
    return d;
  }
  const char first_dropped = d.digits[n];
  const bool more = d.digits.find_first_not_of('0', n + 1) != std::string::npos;
  d.digits.resize(n);
  const bool odd = (d.digits[n - 1] - '0') % 2 == 1;
  if (first_dropped > '5' || (first_dropped == '5' && (more || odd))) {
    if (!IncrementDigits(d.digits)) {
      d.digits.pop_back();
      ++d.exponent;
    }
  }
  return d;
}

// The 18 significant digits of a finite, non-zero |x| and their exponent.
inline Decimal Eighteen(double x) { return RoundToDigits(Expand(x), 18); }

// The whole coordinate number form, cut at the given decimal (half up, as at the eighth);
// short: without trailing zeros, and without the full stop if none is left.
inline std::string CoordinateText(double x, int places = 8, bool short_form = false) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  const std::string zero = short_form ? "0" : "0.00000000";
  if (x == 0) return zero;
  const std::string sign = x < 0 ? "-" : "";
  const Decimal r = Eighteen(x);

  if (r.exponent > 18) {
    const std::string rest = r.digits.substr(1, r.digits.find_last_not_of('0'));
    std::string text = sign + r.digits[0];
    if (!rest.empty()) text += "." + rest;
    return text + "E" + std::to_string(r.exponent - 1);
  }

  // The 18-digit value in fixed form, then half up at the cut.
  const size_t cut = static_cast<size_t>(places);
  std::string whole = r.exponent > 0 ? r.digits.substr(0, r.exponent) : "0";
  std::string decimals = r.exponent >= 0 ? r.digits.substr(r.exponent)
                                         : std::string(-r.exponent, '0') + r.digits;
  decimals.resize(std::max<size_t>(decimals.size(), cut + 1), '0');
  const bool up = decimals[cut] >= '5';
  std::string digits = whole + decimals.substr(0, cut);
  if (up) IncrementDigits(digits);
  if (digits.find_first_not_of('0') == std::string::npos) return zero;
  digits.append(8 - cut, '0');
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 9));
  std::string text = sign + digits.substr(0, digits.size() - 8) + "." + digits.substr(digits.size() - 8);
  if (short_form) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace reference

#endif
