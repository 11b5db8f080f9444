// The header and the first rows of a table, read before any pass: for the columns, and
// for the checks made before anything is written.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "table/columns.h"
#include "table/reading.h"
#include "table/table_reader.h"

namespace cli {

class Input;

// The header and, if there is one, the first row; the input is then started again.
struct Peek {
  Columns columns;
  std::optional<Row> first;
  std::vector<Row> rows;  // the first rows of a file (a pipe's first only), for early checks
  char delimiter = ',';   // as read: a "sep=" line's, or the one given
};
constexpr size_t kPeekRows = 50;
Peek peek(Input& input, const Reading& reading);

// Where no separator was given and the table's first lines are separated by runs of
// spaces and nothing else (whitespace.h), reads it so from now on; a note says so.
// The input is then started again.
bool detect_whitespace(Input& input, Reading& reading);

// The first row's longitude and latitude both read "52,52": a spreadsheet's decimal commas.
bool looks_decimal_comma(const Peek& peeked);

// The table's form beyond its separator and encoding, the same in every pass.
void shape(TableReader& reader, const Reading& reading);

}  // namespace cli
