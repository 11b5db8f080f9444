// The colours of categories and of numbers: Okabe and Ito's eight for a few categories,
// a longer list of distinct colours past eight, and a sequential ramp for numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cli {

struct PaletteColour {
  uint32_t rgb;      // 0xRRGGBB
  const char* name;  // for the legend
};

// The palette for `count` categories: Okabe-Ito up to eight, the longer list past that.
// Past the longer list's end the colours repeat: the caller warns.
const std::vector<PaletteColour>& category_palette(size_t count);

// `classes` colours (1 to 5) of a sequential ramp from dark purple to yellow, evenly
// apart in lightness, that colour-blind readers and greyscale prints still order.
std::vector<PaletteColour> ramp_colours(size_t classes);

constexpr size_t kRampClasses = 5;

}  // namespace cli
