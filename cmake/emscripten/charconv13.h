// What the C++20 the sources are written in has and the libc++ 13 of Debian's emscripten
// lacks: std::bit_cast, and to_chars and from_chars for double. Taken into every C++ file
// of the web build by cmake/emscripten.cmake (-include), so that the sources stay as they
// are. The forms are the standard's, written through printf's and strtod's exact
// conversions of the C locale (the only one emscripten has): the shortest text that
// reads back as the same double, fixed unless scientific is shorter; printf's own for a
// precision. The page's tests compare the page's files with the native command's byte
// for byte, which is what holds these to the standard library's.
#pragma once

#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace std {

template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}

namespace charconv13 {

inline to_chars_result copy_out(const char* text, int n, char* first, char* last) {
  if (n < 0 || n > last - first) return {last, errc::value_too_large};
  memcpy(first, text, static_cast<size_t>(n));
  return {first + n, errc()};
}

// The fewest significant digits (1 to 17) that read back as value, in "%.*e"'s form.
inline int shortest_scientific(double value, char* text, size_t size) {
  int low = 0, high = 16;  // digits after the point
  while (low < high) {
    const int mid = (low + high) / 2;
    snprintf(text, size, "%.*e", mid, value);
    if (strtod(text, nullptr) == value)
      high = mid;
    else
      low = mid + 1;
  }
  return snprintf(text, size, "%.*e", low, value);
}

}  // namespace charconv13

inline to_chars_result to_chars(char* first, char* last, double value) {
  char sci[40];
  if (value == 0 || value != value || value - value != 0) {  // zero, nan, infinity
    const int n = snprintf(sci, sizeof sci, "%g", value);
    return charconv13::copy_out(sci, n, first, last);
  }
  const int n = charconv13::shortest_scientific(value, sci, sizeof sci);
  // sci: [-]d[.ddd]e(+|-)xx
  const char* p = sci;
  bool negative = *p == '-';
  if (negative) ++p;
  char digits[20];
  int count = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[count++] = *p;
  const int exponent = atoi(p + 1);
  char fixed[400];
  int f = 0;
  if (negative) fixed[f++] = '-';
  if (exponent >= count - 1) {
    memcpy(fixed + f, digits, static_cast<size_t>(count));
    f += count;
    for (int i = 0; i < exponent - count + 1; ++i) fixed[f++] = '0';
  } else if (exponent >= 0) {
    memcpy(fixed + f, digits, static_cast<size_t>(exponent + 1));
    f += exponent + 1;
    fixed[f++] = '.';
    memcpy(fixed + f, digits + exponent + 1, static_cast<size_t>(count - exponent - 1));
    f += count - exponent - 1;
  } else {
    fixed[f++] = '0';
    fixed[f++] = '.';
    for (int i = 0; i < -exponent - 1; ++i) fixed[f++] = '0';
    memcpy(fixed + f, digits, static_cast<size_t>(count));
    f += count;
  }
  if (f <= n) return charconv13::copy_out(fixed, f, first, last);
  return charconv13::copy_out(sci, n, first, last);
}

inline to_chars_result to_chars(char* first, char* last, double value, chars_format format, int precision) {
  char text[400];
  const char* form = format == chars_format::scientific ? "%.*e"
                     : format == chars_format::fixed    ? "%.*f"
                                                        : "%.*g";
  const int n = snprintf(text, sizeof text, form, precision, value);
  return charconv13::copy_out(text, n, first, last);
}

// from_chars' general form: [-]digits[.digits][(e|E)[+-]digits], or inf, infinity, nan.
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
  const char* p = first;
  if (p < last && *p == '-') ++p;
  auto word = [&](const char* w) {
    size_t n = strlen(w);
    if (static_cast<size_t>(last - p) < n) return false;
    for (size_t i = 0; i < n; ++i)
      if ((p[i] | 0x20) != w[i]) return false;
    p += n;
    return true;
  };
  const char* start = p;
  if (word("infinity") || word("inf") || word("nan")) {
    // A nan's (chars) is taken whole or not at all.
    if (p[-1] == 'n' && p - start == 3 && p < last && *p == '(') {
      const char* q = p + 1;
      while (q < last && (isalnum(static_cast<unsigned char>(*q)) || *q == '_')) ++q;
      if (q < last && *q == ')') p = q + 1;
    }
  } else {
    int digits = 0;
    while (p < last && *p >= '0' && *p <= '9') ++p, ++digits;
    if (p < last && *p == '.') {
      ++p;
      while (p < last && *p >= '0' && *p <= '9') ++p, ++digits;
    }
    if (digits == 0) return {first, errc::invalid_argument};
    if (p < last && (*p == 'e' || *p == 'E')) {
      const char* q = p + 1;
      if (q < last && (*q == '+' || *q == '-')) ++q;
      if (q < last && *q >= '0' && *q <= '9') {
        while (q < last && *q >= '0' && *q <= '9') ++q;
        p = q;
      }
    }
  }
  const size_t n = static_cast<size_t>(p - first);
  char small[128];
  char* text = n < sizeof small ? small : static_cast<char*>(malloc(n + 1));
  memcpy(text, first, n);
  text[n] = '\0';
  const int saved = errno;
  errno = 0;
  const double read = strtod(text, nullptr);
  const bool range = errno == ERANGE && (read == 0 || read - read != 0);
  errno = saved;
  if (text != small) free(text);
  if (range) return {p, errc::result_out_of_range};
  value = read;
  return {p, errc()};
}

}  // namespace std
