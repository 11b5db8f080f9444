/*
 * Checks the table options and copies them into the Reading, throwing at the first that cannot
 * hold. The separator must be in reading.delimiter beforehand, since the comment mark is compared
 * with it.
 */
#include "table/table_form.h"

#include "errors.h"
#include "text.h"

namespace cli {

void add_table_form(const TableForm& o, Reading& reading) {
  if (o.no_header && o.column_names.empty())
    throw UsageError("--no-header needs --columns to name the columns: --columns name,lat,lon");
  if (!o.column_names.empty()) {
    size_t start = 0;
    for (;;) {
      const size_t comma = o.column_names.find(',', start);
      // For the last name comma is npos, and substr cuts the huge length to what remains. "name,
      // lat" gives "name" and "lat"; "name,,lat" fails at column 2.
      reading.names.emplace_back(trim(std::string_view(o.column_names).substr(start, comma - start)));
      if (reading.names.back().empty())
        throw UsageError("--columns " + o.column_names + ": column " + std::to_string(reading.names.size()) +
                         " has no name");
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  reading.no_header = o.no_header;
  if (!o.comment.empty()) {
    const char mark = o.comment[0];
    if (o.comment.size() != 1 || mark == '"' || mark == '\r' || mark == '\n' || mark == reading.delimiter)
      throw UsageError("--comment takes one character other than a quote, a line end or the separator ('#')");
    reading.comment = mark;
  }
}

}  // namespace cli
