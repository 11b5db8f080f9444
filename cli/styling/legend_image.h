// The legend drawn as a PNG image, for a KMZ to show on screen: each key's title, then a
// row per entry, a disc in its colour (or, for sizes, of its size) and its label, in
// DejaVu Sans. Drawn with cairo (legend_image_cairo.cpp); a build without cairo
// (legend_image_none.cpp, the Windows build's) draws none.
#pragma once

#include <string>

#include "styling/legend.h"

namespace cli {

// The image's name in the KMZ, which no packed file takes.
constexpr const char kLegendImage[] = "files/legend.png";

// The PNG's bytes; "" when this build draws no image. Throws IoError should cairo fail.
std::string legend_png(const Legend& legend);

// Why a legend image is missing, for a note; "" when this build draws them.
const char* legend_png_missing();

}  // namespace cli
