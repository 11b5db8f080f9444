// A build without cairo (the Windows one): no shape is drawn, and a KMZ refers to the
// reader's own icons of the shapes instead.
#include "styling/shapes.h"

namespace cli {

std::string shape_png(size_t) { return std::string(); }

}  // namespace cli
