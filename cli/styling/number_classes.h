// Numbers on the map: a column's values in a few classes of equal width, for the colour
// ramp of --colour-by and the icon sizes of --scale-by.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// The range of a column's numbers, gathered in the first pass.
class NumberRange {
 public:
  void add(double value);
  bool empty() const { return !seen_; }
  double low() const { return low_; }
  double high() const { return high_; }

 private:
  bool seen_ = false;
  double low_ = 0, high_ = 0;
};

class NumberClasses {
 public:
  NumberClasses() = default;
  // At most `count` classes over the range; one when the range is a single value.
  NumberClasses(const NumberRange& range, size_t count);

  size_t size() const { return bounds_.size() - 1; }
  // The class of a value in the range: the last whose lower bound it reaches.
  size_t of(double value) const;
  double from(size_t k) const { return bounds_[k]; }
  double to(size_t k) const { return bounds_[k + 1]; }  // the last class includes it

 private:
  std::vector<double> bounds_{0, 0};
};

// The shortest text that reads back as the same double: "12.5", "1e+21".
std::string exact_number(double value);
// A number for people: up to six significant digits.
std::string short_number(double value);

}  // namespace cli
