// --icon-by: a shape of its own for each category, from a set that tells its members apart
// by outline alone, so that a reader who cannot tell the colours apart still can. In a
// KMZ each shape is a PNG drawn here and packed beside the document; in KML, where no
// file can go with the document, the reader's own icon of that shape, by its URL.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "styling/category_table.h"

namespace cli {

struct Shape {
  const char* name;         // "circle", as the legend says it
  const char* glyph;        // the character that stands for it in the HTML legend
  const char* palette_url;  // the reader's own icon of that shape
};

const std::vector<Shape>& shapes();

// The shape's icon, white with a dark outline (a style's colour tints the white), as PNG
// bytes; empty where the command is built without a drawing library.
std::string shape_png(size_t shape);

// The categories of the --icon-by column, in order of first appearance; each takes the
// next shape, round again past the last.
class ShapeKey {
 public:
  explicit ShapeKey(std::string column) : column_(std::move(column)) {}
  bool used() const { return !column_.empty(); }
  const std::string& column() const { return column_; }
  // First pass; throws UsageError past kMaxCategories.
  void add(const std::string& value) { categories_.add(value, "--icon-by"); }
  // The shape of a value, or -1 for one the first pass did not see.
  int shape(const std::string& value) const {
    const int index = categories_.index(value);
    return index < 0 ? -1 : static_cast<int>(static_cast<size_t>(index) % shapes().size());
  }
  const std::vector<std::string>& values() const { return categories_.values(); }
  // Past the set's end shapes repeat: the warning to give once, or "".
  std::string repeat_warning() const;

 private:
  std::string column_;
  CategoryTable categories_;
};

}  // namespace cli
