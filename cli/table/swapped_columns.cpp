#include "table/swapped_columns.h"

#include <cmath>

#include "errors.h"
#include "table/header_names.h"
#include "text.h"

namespace cli {
namespace {

constexpr double kPastPole = 91;
constexpr size_t kSeveral = 5;  // rows past a pole that show a swap whatever their share

}  // namespace

void refuse_swapped_columns(const Peek& peeked, bool decimal_comma) {
  const Columns& columns = peeked.columns;
  const int lon = columns.index[kLongitude], lat = columns.index[kLatitude];
  const Row* past_pole = nullptr;
  double past_value = 0;
  size_t read = 0, past = 0;
  for (const Row& row : peeked.rows) {
    if (!row.has(lon) || !row.has(lat)) continue;
    auto x = parse_number(row.cells[lon], decimal_comma), y = parse_number(row.cells[lat], decimal_comma);
    if (!x || !y) continue;
    // A row that would be out of range swapped too is no sign of a swap.
    if (std::fabs(*x) > 90 || std::fabs(*y) > 180) return;
    ++read;
    // Well past a pole: a latitude of 90.5 is a slip of one row, not a swap.
    if (std::fabs(*y) <= kPastPole) continue;
    if (!past_pole) past_pole = &row, past_value = *y;
    ++past;
  }
  // Real evidence only: several rows past a pole, or a fair share of the first rows, and
  // never a single one, which is that row's own fault (--skip-invalid skips it, else it
  // is refused by itself). Every row fits swapped, as checked above.
  if (past < 2 || (past < kSeveral && past * 4 < read)) return;
  char value[32];
  std::snprintf(value, sizeof value, "%.10g", past_value);
  throw InputError(past_pole->line,
                   "the longitude and latitude columns look swapped: latitude " + std::string(value) +
                       " (column " + quoted_excerpt(columns.title[kLatitude]) +
                       ") is past a pole, and every longitude of the first rows would fit as a latitude; "
                       "if so, say so with --lon-column " + shell_word(columns.title[kLatitude]) +
                       " --lat-column " + shell_word(columns.title[kLongitude]));
}

}  // namespace cli
