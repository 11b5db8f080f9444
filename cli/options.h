// The command line: the options of options.inc read into Options, and the checks that
// need no input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/document.h"
#include "points/rows.h"
#include "table/columns.h"

namespace CLI {
class App;
}

namespace cli {

struct Options {
  std::string input = "-";
  // -o, --kmz, --kmz-level, --precision, --classic, the styles' icon and scales,
  // --altitude-mode, --pyramid, --tile-points, --max-points: as the document takes them
  DocumentSetup document;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::string folder = "Points";
  bool tsv = false;
  std::string delimiter;
  std::string encoding = "UTF-8";
  bool no_header = false;
  std::string column_names;  // --columns a,b,c
  std::string comment;
  ColumnNames columns;
  std::vector<std::string> styles;
  int32_t default_style = 0;
  RowOptions rows;
  bool skip_invalid = false;
  bool quiet = false;
  std::string rank_by;  // --rank-by, of the pyramid or its flat cut
  bool verbose = false;
  std::string legend;  // --legend FILE
  int classes = 0;     // --classes: a ClassMethod, quantiles by default
  std::string layer;      // --layer, of a geodata file
  std::string sheet;      // --sheet, of a spreadsheet
  std::string points_of;  // --points-of lines,polygons
  bool track_only = false;
  uint64_t refresh = 0;    // --refresh SECONDS; 0: none
};

// Throws UsageError for a combination of --pyramid, --tile-points, --rank-by and
// --max-points that cannot work (pyramid_options.cpp).
void check_pyramid_options(const CLI::App& app, const Options& options);

// A KMZ by its name, as the library tells one: .kmz in any case.
bool named_kmz(const std::string& path);

// How the input is to be read; throws UsageError for a --delimiter that cannot be one.
Reading reading_for(const Options& options);

// Fills `options` from the command line; returns the exit status when the run ends here
// (--help, --version, or a usage error, reported).
std::optional<int> parse_options(int argc, char** argv, Options& options);

}  // namespace cli
