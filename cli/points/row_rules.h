// One row to one point: the rules the command line and the header make, and the check
// that applies them to a row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "point.h"
#include "points/coordinates.h"
#include "table/columns.h"
#include "table/table_reader.h"

namespace cli {

class Styles;

// What the command line says about turning rows into points.
struct RowOptions {
  std::optional<std::string> balloon;  // a template of {column} references
  std::string data = "all";            // all, none, or COL,COL
  std::string folder_column;
  std::string colour_by;
  std::string scale_by;
  std::string track_by;
  std::string icon_by;        // --icon-by: a shape per category
  std::string icon_column;    // --icon-column: each row's icon, a URL or a local file
  std::string photo_column;   // --photo-column: each row's photo in its balloon
  std::string heading_column; // --heading-column: the icon turned by so many degrees
  std::string begin_column;   // --begin-column, --end-column: a time span
  std::string end_column;
  std::string files_folder;   // where a relative local file is looked for ("": here)
  bool packs_files = false;   // the document carries local files (a KMZ)
  std::string no_files_why;   // else why not, and what to do: "which only a KMZ carries: ..."
  bool decimal_comma = false;
  bool keep_empty = false;             // empty cells kept as ExtendedData too
  CoordinateOptions coordinates;
};

// The rules once the header is known.
struct RowRules {
  Columns columns;
  bool classic = false;
  bool decimal_comma = false;
  bool keep_empty = false;
  bool columns_named = false;  // the header's names are --columns'
  struct Piece {
    std::string text;  // literal text, or
    int column = -1;   // the cell of this column, or kShownCoordinates
    bool html = false; // the cell is HTML ({column|html}), else text, escaped into the balloon
  };
  static constexpr int kShownCoordinates = -2;
  std::vector<Piece> balloon;
  bool has_balloon = false;
  std::vector<int> data_columns;        // in header order
  std::vector<std::string> data_names;  // theirs: the header's, or "column N" for a blank one
  int folder_column = -1;
  int colour_by_column = -1;
  int scale_by_column = -1;
  int track_column = -1;  // --track-by's
  int icon_by_column = -1;
  int icon_column = -1;
  int photo_column = -1;
  int heading_column = -1;
  int begin_column = -1;
  int end_column = -1;
  std::string files_folder;
  bool packs_files = false;
  std::string no_files_why;
  const Styles* styles = nullptr;
  CoordinateRules coordinates;
};

// An id column found by its name whose first rows hold a cell that is not an XML name
// (a database's numbers: 6523) is data: it leaves `columns`, and the note that says so is
// returned; "" when the ids stand. One named with --id-column stands, unless no cell of
// those rows is an XML name, which is a UsageError: every row would be refused.
std::string ids_or_data(Columns& columns, const std::vector<Row>& rows, bool named);

// Throws UsageError for a --balloon or --data that names no column of the header.
RowRules make_rules(const Columns& columns, const RowOptions& options, const Styles& styles, bool classic);

// Checks one row and takes its point from it. `coordinates_read`: the point holds this
// row's longitude, latitude, altitude and shown text already, read before; they are kept.
std::optional<Problem> read_point(const Row& row, const RowRules& rules, Point& point, bool coordinates_read = false);

// What a pass over the rows counted.
struct PassCounts {
  uint64_t rows = 0;  // valid and invalid
  uint64_t points = 0;
  uint64_t skipped = 0;
};

}  // namespace cli
