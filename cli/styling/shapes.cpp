/*
 * Holds the fixed set of shapes, which ShapeKey and shape_png index by position, and words the
 * warning for a column with more values than shapes.
 */
#include "styling/shapes.h"

namespace cli {

const std::vector<Shape>& shapes() {
  // The order decides which shape a category gets, so moving an entry changes the output.
  static const std::vector<Shape> kShapes = {
      {"circle", "&#9679;", "http://maps.google.com/mapfiles/kml/shapes/placemark_circle.png"},
      {"square", "&#9632;", "http://maps.google.com/mapfiles/kml/shapes/placemark_square.png"},
      {"triangle", "&#9650;", "http://maps.google.com/mapfiles/kml/shapes/triangle.png"},
      {"diamond", "&#9670;", "http://maps.google.com/mapfiles/kml/shapes/open-diamond.png"},
      {"star", "&#9733;", "http://maps.google.com/mapfiles/kml/shapes/star.png"},
      {"ring", "&#9711;", "http://maps.google.com/mapfiles/kml/shapes/donut.png"},
      {"hexagon", "&#11042;", "http://maps.google.com/mapfiles/kml/shapes/polygon.png"},
      {"target", "&#9678;", "http://maps.google.com/mapfiles/kml/shapes/target.png"},
  };
  return kShapes;
}

std::string ShapeKey::repeat_warning() const {
  // Eight values get a shape each; the ninth takes 8 % 8 = 0, the circle again.
  if (values().size() <= shapes().size()) return "";
  return "--icon-by: " + std::to_string(values().size()) + " values for " + std::to_string(shapes().size()) +
         " distinct shapes: some values share a shape (see the legend)";
}

}  // namespace cli
