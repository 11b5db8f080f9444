// A table's form beyond its separator: names given for its columns, no header row,
// comment lines. Taken from the command line into the Reading of every pass.
#pragma once

#include "options.h"

namespace cli {

// Throws UsageError for --no-header without --columns, a --columns list with an empty
// name, or a --comment that is not one character.
void add_table_form(const Options& options, Reading& reading);

}  // namespace cli
