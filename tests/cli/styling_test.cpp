// The styling room read directly: a numeric column's classes, the class each value falls
// in and the label the legend gives that class, for both methods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "styling/legend.h"
#include "styling/number_classes.h"

namespace {

using cli::ClassMethod;

std::vector<double> Skewed() {  // most rows on one value, a few far above: a population
  std::vector<double> values(296, 1000);
  for (double v : {5000.0, 20000.0, 80000.0, 148402.0}) values.push_back(v);
  return values;
}

std::vector<double> Span(double from, double to, double step) {
  std::vector<double> values;
  for (double v = from; v <= to; v += step) values.push_back(v);
  return values;
}

// Each value of a column: the class its point is drawn in, and that class's label.
TEST(StylingRoom, EachValueFallsInTheClassWhoseLabelTheLegendGives) {
  const struct Case {
    const char* what;
    std::vector<double> values;
    ClassMethod method;
    double value;
    int style;  // the class, -1 for none
    const char* label;
    size_t classes;
  } cases[] = {
      {"equal: two values, two classes", {0, 100}, ClassMethod::kEqual, 0, 0, "0 to 50", 2},
      {"equal: a value on a bound is the upper class's", Span(0, 100, 10), ClassMethod::kEqual, 20, 1, "20 to 40", 5},
      {"equal: just under a bound", Span(0, 100, 10), ClassMethod::kEqual, 19.999, 0, "0 to 20", 5},
      {"equal: the top is the last class's", Span(0, 100, 10), ClassMethod::kEqual, 100, 4, "80 to 100", 5},
      {"equal: thirds in six significant digits", {0, 1, 2}, ClassMethod::kEqual, 1, 1, "0.666667 to 1.33333", 3},
      {"equal: six digits, not five", {123456.7, 1234567}, ClassMethod::kEqual, 123456.7, 0, "123457 to 679012", 2},
      {"equal: a skewed column crowds the first class", Skewed(), ClassMethod::kEqual, 5000, 0, "1000 to 30480.4", 5},
      {"quantile: the value most rows hold is a class of its own", Skewed(), ClassMethod::kQuantile, 1000, 0,
       "1000 to 5000", 5},
      {"quantile: the rest spread", Skewed(), ClassMethod::kQuantile, 20000, 2, "20000 to 80000", 5},
      {"quantile: the highest alone", Skewed(), ClassMethod::kQuantile, 148402, 4, "148402", 5},
      {"quantile: fifths of 1..100", Span(1, 100, 1), ClassMethod::kQuantile, 20, 0, "1 to 21", 5},
      {"quantile: a value on a bound is the upper class's", Span(1, 100, 1), ClassMethod::kQuantile, 21, 1,
       "21 to 41", 5},
      {"quantile: the top of 1..100", Span(1, 100, 1), ClassMethod::kQuantile, 100, 4, "81 to 100", 5},
      {"quantile: two values, two classes", {1, 2, 2}, ClassMethod::kQuantile, 1, 0, "1 to 2", 2},
      {"quantile: one value", {7, 7}, ClassMethod::kQuantile, 7, 0, "7", 1},
      {"a value the first pass did not see", {1, 5}, ClassMethod::kQuantile, 6, -1, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cli::ColourKey key("v", false, c.method);
    for (double v : c.values) key.add(cli::exact_number(v));
    key.finish();
    ASSERT_TRUE(key.ramp());
    const cli::Legend legend(&key, nullptr);
    ASSERT_EQ(legend.keys.size(), 1u);
    EXPECT_EQ(legend.keys[0].entries.size(), c.classes);
    EXPECT_STREQ(legend.keys[0].method, cli::method_name(c.method));
    const int style = key.style_index(key.find(cli::exact_number(c.value)));
    EXPECT_EQ(style, c.style);
    if (style >= 0) EXPECT_EQ(legend.keys[0].entries[static_cast<size_t>(style)].label, c.label);
  }
}

// Past what is kept, quantiles come from an even sample: the same for the same column,
// and near the true ones.
TEST(StylingRoom, QuantilesOfALongColumnComeFromAFairSample) {
  const size_t n = cli::NumberRange::kKept * 3;
  auto bounds = [&] {
    cli::NumberRange range;
    for (size_t i = 0; i < n; ++i) range.add(static_cast<double>((i * 7919) % n));  // 0..n-1, shuffled
    const cli::NumberClasses classes(range, 5, ClassMethod::kQuantile);
    std::vector<double> out;
    for (size_t k = 0; k < classes.size(); ++k) out.push_back(classes.from(k));
    return out;
  };
  const std::vector<double> first = bounds();
  EXPECT_EQ(first, bounds());
  ASSERT_EQ(first.size(), 5u);
  for (size_t k = 1; k < 5; ++k) EXPECT_NEAR(first[k], static_cast<double>(n * k / 5), n * 0.01) << k;
}

}  // namespace
