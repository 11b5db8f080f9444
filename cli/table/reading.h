// How a table is read: its separator, encoding, column names and form, the same in every
// pass over it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "table/columns.h"

namespace cli {

// What every pass over the input needs to read it.
struct Reading {
  char delimiter = ',';
  bool whitespace = false;        // cells separated by runs of spaces and tabs (delimiter: tab)
  bool may_be_whitespace = false;  // no separator given: the first lines may show whitespace
  std::string encoding;  // empty for UTF-8
  ColumnNames columns;
  bool classic = false;
  std::vector<std::string> names;  // --columns: the columns' names instead of the header's
  bool no_header = false;          // the first line is a row
  char comment = 0;                // lines beginning with it are passed over
  bool grid = false;  // eastings and northings: --crs or --utm-zone
  unsigned row_threads = 0;          // rows read ahead on this many threads (0: on the pass's only)
  size_t row_chunk = size_t{16} << 10;  // bytes of input a thread takes at a time, to a line end
};

}  // namespace cli
