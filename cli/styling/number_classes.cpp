#include "styling/number_classes.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace cli {

const char* method_name(ClassMethod method) {
  return method == ClassMethod::kQuantile ? "quantiles" : "equal intervals";
}

void NumberRange::add(double value) {
  low_ = seen_ ? std::min(low_, value) : value;
  high_ = seen_ ? std::max(high_, value) : value;
  seen_ = true;
  sorted_ = false;
  // Past kKept, the n-th number replaces a kept one with odds kKept/n: an even sample.
  if (++count_ <= kKept) {
    values_.push_back(value);
    return;
  }
  random_ += 0x9E3779B97F4A7C15u;
  uint64_t z = random_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  if (const uint64_t k = z % count_; k < kKept) values_[static_cast<size_t>(k)] = value;
}

const std::vector<double>& NumberRange::sorted() const {
  if (!sorted_) std::sort(values_.begin(), values_.end()), sorted_ = true;
  return values_;
}

NumberClasses::NumberClasses(const NumberRange& range, size_t count, ClassMethod method) {
  bounds_.clear();
  const double low = range.low(), high = range.high();
  if (!(high > low)) count = 1;
  bounds_.push_back(low);
  if (method == ClassMethod::kEqual) {
    for (size_t k = 1; k < count; ++k) bounds_.push_back(low + (high - low) * static_cast<double>(k) / count);
  } else if (count > 1) {
    const std::vector<double>& values = range.sorted();
    for (size_t k = 1; k < count; ++k) {
      auto at = values.begin() + static_cast<std::ptrdiff_t>(values.size() * k / count);
      if (*at <= bounds_.back()) at = std::upper_bound(at, values.end(), bounds_.back());
      if (at == values.end()) break;
      bounds_.push_back(*at);
      if (*at == high) break;  // the last class: the highest number alone
    }
  }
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
