// Longitude and latitude the wrong way round, caught from the first rows before anything
// is written: a latitude past a pole where every longitude would fit as a latitude.
#pragma once

#include "table/peek.h"

namespace cli {

// Throws InputError saying the columns look swapped and which options say so.
void refuse_swapped_columns(const Peek& peeked, bool decimal_comma);

}  // namespace cli
