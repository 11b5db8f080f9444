// The command line: every option, its help text, and the checks that need no input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "points/rows.h"
#include "table/columns.h"

namespace CLI {
class App;
}

namespace cli {

struct Options {
  std::string input = "-";
  std::string output;  // empty: standard output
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
  std::string icon;
  double icon_scale = 0;  // 0: the default
  std::optional<double> label_scale;
  std::string altitude_mode = "clampToGround";
  bool kmz = false;
  int kmz_level = 0;  // zlib's level of KMZ, 1 to 9; 0: 6
  int precision = 0;  // decimals of coordinates, 1 to 8; 0: 8
  bool classic = false;
  bool skip_invalid = false;
  bool quiet = false;
  // A regionated pyramid, or a flat cut of one (pyramid_document.cpp)
  bool pyramid = false;
  uint64_t max_points = 0;
  uint64_t tile_points = 0;
  std::string rank_by;
  bool verbose = false;
  std::string legend;  // --legend FILE
};

// --pyramid, --tile-points, --rank-by, --max-points (pyramid_options.cpp).
void add_pyramid_options(CLI::App& app, Options& options);
// Throws UsageError for a combination that cannot work.
void check_pyramid_options(const CLI::App& app, const Options& options);

// How the input is to be read; throws UsageError for a --delimiter that cannot be one.
Reading reading_for(const Options& options);

// Fills `options` from the command line; returns the exit status when the run ends here
// (--help, --version, or a usage error, reported).
std::optional<int> parse_options(int argc, char** argv, Options& options);

}  // namespace cli
