#include "styling/number_classes.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace cli {

void NumberRange::add(double value) {
  low_ = seen_ ? std::min(low_, value) : value;
  high_ = seen_ ? std::max(high_, value) : value;
  seen_ = true;
}

NumberClasses::NumberClasses(const NumberRange& range, size_t count) {
  bounds_.clear();
  const double low = range.low(), high = range.high();
  if (!(high > low)) count = 1;
  bounds_.push_back(low);
  for (size_t k = 1; k < count; ++k) bounds_.push_back(low + (high - low) * static_cast<double>(k) / count);
  bounds_.push_back(high);
}

size_t NumberClasses::of(double value) const {
  // Compared with the very bounds the legend shows, so that it covers every value.
  const auto above = std::upper_bound(bounds_.begin() + 1, bounds_.end() - 1, value);
  return static_cast<size_t>(above - (bounds_.begin() + 1));
}

std::string exact_number(double value) {
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string short_number(double value) {
  // Six significant digits, written out in full below 1e15: 5055200, not 5.0552e+06.
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  std::snprintf(text, sizeof text, "%.15g", std::strtod(text, nullptr));
  return text;
}

}  // namespace cli
