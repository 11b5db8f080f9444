// A table's form beyond its separator: names given for its columns, no header row,
// comment lines. Taken from the command line into the Reading of every pass.
#pragma once

#include <string>

#include "table/reading.h"

namespace cli {

// As the command line gives it: --columns, --no-header, --comment.
struct TableForm {
  std::string column_names;
  bool no_header = false;
  std::string comment;
};

// Throws UsageError for --no-header without --columns, a --columns list with an empty
// name, or a --comment that is not one character.
void add_table_form(const TableForm& form, Reading& reading);

}  // namespace cli
