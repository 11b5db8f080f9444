// Rows to points: the rules that turn one row of the table into one point, and the one
// pass over the input that applies them to every row.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "columns.h"
#include "coordinates.h"
#include "errors.h"
#include "table_reader.h"

namespace cli {

class Input;
class Status;
class Styles;

// What every pass over the input needs to read it.
struct Reading {
  char delimiter = ',';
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

// What the command line says about turning rows into points.
struct RowOptions {
  std::optional<std::string> balloon;  // a template of {column} references
  std::string data = "all";            // all, none, or COL,COL
  std::string folder_column;
  std::string colour_by;
  std::string scale_by;
  bool decimal_comma = false;
  bool keep_empty = false;             // empty cells kept as ExtendedData too
  CoordinateOptions coordinates;
};

// The distinct texts of a category column, in order of first appearance.
class Categories {
 public:
  // Throws UsageError past the limit: a category column has few values.
  int add(const std::string& value, const char* option);
  int index(const std::string& value) const;  // -1 for one never added
  const std::vector<std::string>& values() const { return values_; }

 private:
  std::unordered_map<std::string, int> index_;
  std::vector<std::string> values_;
};

constexpr size_t kMaxCategories = 1000;

// The rules once the header is known.
struct RowRules {
  Columns columns;
  bool classic = false;
  bool decimal_comma = false;
  bool keep_empty = false;
  struct Piece {
    std::string text;  // literal text, or
    int column = -1;   // the cell of this column, or kShownCoordinates
  };
  static constexpr int kShownCoordinates = -2;
  std::vector<Piece> balloon;
  bool has_balloon = false;
  std::vector<int> data_columns;        // in header order
  std::vector<std::string> data_names;  // theirs: the header's, or "column N" for a blank one
  int folder_column = -1;
  int colour_by_column = -1;
  int scale_by_column = -1;
  const Styles* styles = nullptr;
  CoordinateRules coordinates;
};

// Throws UsageError for a --balloon or --data that names no column of the header.
RowRules make_rules(const Columns& columns, const RowOptions& options, const Styles& styles, bool classic);

struct Point {
  const char* name = "";
  std::string name_xml;  // --classic: the name escaped, as the eight operations take it
  double longitude = 0;
  double latitude = 0;
  bool has_altitude = false;
  double altitude = 0;
  const char* description = nullptr;
  std::string balloon;
  const char* when = nullptr;
  const char* id = nullptr;               // the id column's cell, an XML name
  const std::string* style_id = nullptr;  // the style column's declared style, or
  std::optional<uint32_t> rgb;            // the colour column's colour
  const std::string* folder = nullptr;    // the folder column's cell
  const std::string* category = nullptr;  // the --colour-by column's cell
  std::optional<double> scale_value;      // the --scale-by column's number
  std::vector<std::pair<const char*, const char*>> data;  // name, value
  const Row* row = nullptr;  // what it was read from
  std::string shown;                   // the coordinates as --show-coordinates writes them
  std::vector<std::string> converted;  // the --unit columns' values in their target units
  const std::vector<std::string>* display_names = nullptr;  // per data column, "" for none
  std::vector<size_t> data_column;  // with display names: each datum's place among the data columns
  std::string_view set_aside;  // the point in the spool's form, made by the thread that read it; or empty
};

// Writes a point in the form a pass keeps it in at `used` in `block`, which grows to
// hold it; returns the new end. Called on the threads that read rows ahead.
using PointEncoder = std::function<size_t(const Point& point, std::string& block, size_t used)>;

// A problem of the row as a whole, not of one of its cells.
constexpr int kWholeRow = -2;

struct Problem {
  int column;  // -1: --balloon's text; kWholeRow
  std::string message;
};

// Checks one row and takes its point from it. `coordinates_read`: the point holds this
// row's longitude, latitude, altitude and shown text already, read before; they are kept.
std::optional<Problem> read_point(const Row& row, const RowRules& rules, Point& point, bool coordinates_read = false);

// The header and, if there is one, the first row; the input is then started again.
struct Peek {
  Columns columns;
  std::optional<Row> first;
  std::vector<Row> rows;  // the first rows of a file (a pipe's first only), for early checks
  char delimiter = ',';   // as read: a "sep=" line's, or the one given
};
constexpr size_t kPeekRows = 50;
Peek peek(Input& input, const Reading& reading);

// The first row's longitude and latitude both read "52,52": a spreadsheet's decimal commas.
bool looks_decimal_comma(const Peek& peeked);

struct PassCounts {
  uint64_t rows = 0;  // valid and invalid
  uint64_t points = 0;
  uint64_t skipped = 0;
};

// One pass over the whole input: each valid row's point to `on_point`; each invalid
// one to `on_skip`, or thrown when that is null. With `folder`, the rows of other
// folders are counted only, unread. A header unlike the rules' is an input changed
// under the command. With `encode`, points read ahead come with their set_aside.
PassCounts read_pass(Input& input, const Reading& reading, const RowRules& rules, Status& status,
                     const std::function<void(const Point&)>& on_point,
                     const std::function<void(const InputError&)>& on_skip,
                     const std::string* folder = nullptr, const PointEncoder* encode = nullptr);

// The rows of a UTF-8 table, header left out, by counting records only: for a pass that
// would only supply the count. Null for input in another encoding.
std::optional<uint64_t> count_rows(Input& input, const Reading& reading);

InputError input_changed();

}  // namespace cli
