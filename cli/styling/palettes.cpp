#include "styling/palettes.h"

namespace cli {
namespace {

// Okabe and Ito's palette of eight colours that people with any common colour-vision
// deficiency still tell apart; black last, as the darkest icon.
const std::vector<PaletteColour> kOkabeIto = {
    {0xE69F00, "orange"},         {0x56B4E9, "sky blue"}, {0x009E73, "bluish green"},
    {0xF0E442, "yellow"},         {0x0072B2, "blue"},     {0xD55E00, "vermillion"},
    {0xCC79A7, "reddish purple"}, {0x000000, "black"},
};

// Kelly's colours of greatest contrast, without white and the near-black ones: twenty
// that stay apart from one another on a map, though not all for every reader.
const std::vector<PaletteColour> kLong = {
    {0xF3C300, "vivid yellow"},      {0x875692, "strong purple"},     {0xF38400, "vivid orange"},
    {0xA1CAF1, "very light blue"},   {0xBE0032, "vivid red"},         {0xC2B280, "greyish yellow"},
    {0x848482, "medium grey"},       {0x008856, "vivid green"},       {0xE68FAC, "strong purplish pink"},
    {0x0067A5, "strong blue"},       {0xF99379, "strong yellowish pink"}, {0x604E97, "strong violet"},
    {0xF6A600, "vivid orange yellow"}, {0xB3446C, "strong purplish red"}, {0xDCD300, "vivid greenish yellow"},
    {0x882D17, "strong reddish brown"}, {0x8DB600, "vivid yellowish green"}, {0x654522, "deep yellowish brown"},
    {0xE25822, "vivid reddish orange"}, {0x2B3D26, "dark olive green"},
};

// Five stops of a perceptually even ramp, dark purple through teal to yellow.
const PaletteColour kRamp[kRampClasses] = {
    {0x440154, "dark purple"}, {0x3B528B, "blue"}, {0x21918C, "teal"}, {0x5EC962, "green"}, {0xFDE725, "yellow"},
};

}  // namespace

const std::vector<PaletteColour>& category_palette(size_t count) {
  return count <= kOkabeIto.size() ? kOkabeIto : kLong;
}

std::vector<PaletteColour> ramp_colours(size_t classes) {
  // Fewer classes take stops spread over the whole ramp, its ends included.
  std::vector<PaletteColour> colours;
  for (size_t i = 0; i < classes; ++i)
    colours.push_back(kRamp[classes == 1 ? kRampClasses - 1 : i * (kRampClasses - 1) / (classes - 1)]);
  return colours;
}

}  // namespace cli
