/*
 * Answers every legend with empty bytes, and explains the absence in a non-empty note.
 */
#include "styling/legend_image.h"

namespace cli {

std::string legend_png(const Legend&) { return ""; }

const char* legend_png_missing() {
  return "this build draws no legend image (it has no cairo): the legend is in the document's description only";
}

}  // namespace cli
