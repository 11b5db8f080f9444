// Locale-free reading of decimal numbers: one set of rules for the library and the
// command. Header-only, so that the command, which sees only the library's exports, reads
// numbers with the very same code.
#ifndef PINSCRIBE_RUNTIME_NUMBER_H
#define PINSCRIBE_RUNTIME_NUMBER_H

#include <charconv>
#include <cmath>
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

// A finite decimal number ("13.405", "-9e-3", "+2").
inline std::optional<double> ReadNumber(std::string_view text) {
  const std::optional<double> value = ReadWhole<double>(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace pinscribe::rt

#endif
