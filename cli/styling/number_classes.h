// Numbers on the map: a column's values in a few classes, for the colour ramp of
// --colour-by and the icon sizes of --scale-by: quantiles by default, about as many
// values in each, so that a skewed column (populations, incomes, counts) shows; or of
// equal width (--classes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// How the bounds between classes are chosen: the order of --classes' words.
enum class ClassMethod { kQuantile = 0, kEqual = 1 };
// The legend's word for it: "quantiles", "equal intervals".
const char* method_name(ClassMethod method);

// The range of a column's numbers, gathered in the first pass, and the numbers
// themselves for quantiles: every one up to kKept, past that an even sample of kKept
// (the same for the same column).
class NumberRange {
 public:
  static constexpr size_t kKept = size_t{1} << 20;
  void add(double value);
  bool empty() const { return !seen_; }
  double low() const { return low_; }
  double high() const { return high_; }
  // The numbers kept, sorted once all are added.
  const std::vector<double>& sorted() const;

 private:
  bool seen_ = false;
  double low_ = 0, high_ = 0;
  uint64_t count_ = 0;
  uint64_t random_ = 0x9E3779B97F4A7C15u;  // the sample's, fixed
  mutable std::vector<double> values_;
  mutable bool sorted_ = false;
};

class NumberClasses {
 public:
  NumberClasses() = default;
  // At most `count` classes over the range; one when the range is a single value.
  // Quantiles: each class begins at a number of the column, about a count-th of them
  // apart; a bound that would repeat the one before moves up to the next distinct
  // number, so that a value held by most rows is a class of its own, and the rest spread;
  // the highest may be a class of its own too (from() == to()).
  NumberClasses(const NumberRange& range, size_t count, ClassMethod method = ClassMethod::kEqual);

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
