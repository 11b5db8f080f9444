// What the map's colours and icon sizes mean: --colour-by's categories or numeric ramp,
// --scale-by's sizes, gathered in the first pass, and the legend that explains them, in
// the document's description, a CSV file (--legend) and notes on standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "point.h"
#include "styling/category_table.h"
#include "styling/number_classes.h"
#include "styling/palettes.h"
#include "styling/shapes.h"

namespace cli {

// --colour-by: one colour per distinct text, or, for a column of numbers only, a ramp of
// a few classes.
class ColourKey {
 public:
  // `decimal_comma`: the table's notation, the only one its numbers are read in; `method`:
  // how a ramp's classes are bounded.
  ColourKey(std::string column, bool decimal_comma, ClassMethod method = ClassMethod::kQuantile)
      : column_(std::move(column)), decimal_comma_(decimal_comma), method_(method) {}
  // What the key makes of a value: its category (-1 past kMaxCategories), and its
  // number while the column reads as numbers.
  struct Seen {
    int category = -1;
    std::optional<double> number;
  };
  // First pass. Throws UsageError for more than kMaxCategories distinct texts that are
  // not all numbers.
  Seen add(const std::string& value);
  // After the first pass: the colours of the key's styles, in order.
  std::vector<uint32_t> finish();
  // A value of a later pass as add saw it, once finished.
  Seen find(const std::string& value) const;
  // Which of those colours a value takes, or -1 for one the first pass did not see.
  int style_index(const Seen& seen) const;

  bool ramp() const { return numeric_ && !range_.empty(); }
  size_t categories() const { return categories_.values().size(); }
  // Past the palette's end colours repeat: the warning to give once, or "".
  std::string repeat_warning() const;

  const std::string& column() const { return column_; }

 private:
  friend struct Legend;
  std::string column_;
  bool decimal_comma_ = false;
  ClassMethod method_;
  CategoryTable categories_;
  bool overflow_ = false;  // more distinct values than a category column has
  bool numeric_ = true;
  NumberRange range_;
  NumberClasses classes_;
  std::vector<PaletteColour> colours_;
};

// --scale-by: icon sizes by value, the icon's area in proportion to it, in a few classes
// between half and twice the icon's size.
class SizeKey {
 public:
  explicit SizeKey(std::string column, ClassMethod method = ClassMethod::kQuantile)
      : column_(std::move(column)), method_(method) {}
  void add(double value) { range_.add(value); }
  // After the first pass: the icon scale of each class; `base` is the icon's own scale.
  const std::vector<double>& finish(double base);
  // The class of a value, or -1 for none (an empty cell).
  int index(std::optional<double> value) const;
  const std::vector<double>& scales() const { return scales_; }

 private:
  friend struct Legend;
  std::string column_;
  ClassMethod method_;
  NumberRange range_;
  NumberClasses classes_;
  std::vector<double> scales_;
};

// The id suffixes of a style's variants: "" for the style itself, then "-s<k>" per size
// class of --scale-by.
const std::vector<std::string>& size_suffixes(const SizeKey& sizes);

struct Legend {
  struct Entry {
    std::string label;                // the category, or the range "10 to 20"
    std::optional<std::string> value; // a category's text
    std::optional<double> from, to;   // a class's range
    std::optional<PaletteColour> colour;
    double scale = 0;                 // an icon scale; 0: the same for all
    const Shape* shape = nullptr;     // --icon-by's shape
  };
  struct Key {
    std::string title;  // "colour: continent"
    std::vector<Entry> entries;
    const char* method = nullptr;  // a ramp's classes: method_name's; null for categories
  };
  std::vector<Key> keys;

  Legend(const ColourKey* colours, const SizeKey* sizes, const ShapeKey* shapes = nullptr);
  bool empty() const { return keys.empty(); }
  // An HTML table, for the document's description.
  std::string html() const;
  // One line per entry, for standard error.
  std::vector<std::string> lines() const;
  // key,value,from,to,colour,colour_name,icon_scale,classes (and shape, with --icon-by);
  // throws IoError.
  void write_csv(const std::string& path) const;
};

}  // namespace cli
