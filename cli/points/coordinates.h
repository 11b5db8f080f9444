// Where a row's point comes from: latitude and longitude in any form, one position
// column, or an easting and a northing in a UTM/UPS zone or another CRS; the altitude
// in its unit; the coordinates shown back in a chosen form; data columns in units.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct pinscribe_unit;

namespace cli {

class Crs;
struct Columns;
struct Point;
struct Problem;
struct Row;
struct RowRules;

// As the command line gives them.
struct CoordinateOptions {
  std::string crs;                 // --crs
  std::string utm_zone;            // --utm-zone: 33N, 56S, or N / S for UPS
  std::string altitude_unit;       // --altitude-unit
  std::vector<std::string> units;  // --unit COLUMN=UNIT[:TARGET]
  std::string show;                // --show-coordinates
  std::string angle_unit;          // --angle-unit: deg, rad, grad

  bool grid() const { return !crs.empty() || !utm_zone.empty(); }
};

// A data column in a unit: its value converted to `to` unless that is empty.
struct UnitColumn {
  int column = -1;
  size_t data = 0;  // its place among the data columns
  std::string from, to;
  const pinscribe_unit* from_unit = nullptr;  // the library's, looked up once
  const pinscribe_unit* to_unit = nullptr;    // null without a target
  std::string display;                        // "depth (ft)"
};

// What the options mean once checked.
struct CoordinateRules {
  int zone = -1;  // UTM 1..60, UPS 0; -1: no zone
  bool northern = true;
  std::shared_ptr<const Crs> crs;
  std::string altitude_unit;  // empty: metres
  double altitude_factor = 1;
  double angle_factor = 1;        // degrees in one of --angle-unit's
  bool angle_unit_given = false;
  int show = -1;             // a pinscribe_show, or -1 for none
  bool show_as_data = false;  // --show-coordinates: a data field as well as {coordinates}
  std::vector<UnitColumn> units;
  std::vector<std::string> display_names;  // per data column, "" for none; empty without --unit
};

// Name of the data field that --show-coordinates adds, and of the balloon's reference.
inline constexpr const char* kCoordinatesField = "coordinates";

// Checks the options that need no header; throws UsageError.
CoordinateRules make_coordinate_rules(const CoordinateOptions& options);

// Finds each --unit column among the data columns; throws UsageError.
void find_unit_columns(const CoordinateOptions& options, const Columns& columns, const std::vector<int>& data_columns,
                       CoordinateRules& rules);

// The row's longitude, latitude and altitude, and their text when shown; false with
// `problem` set when a cell cannot be read.
bool read_coordinates(const Row& row, const RowRules& rules, Point& point, Problem& problem);

// Where the first rows' coordinates all lie within ±π and ±π/2, and no --angle-unit was
// given: the note that they look like radians; else "".
std::string radians_hint(const std::vector<Row>& rows, const RowRules& rules);

// The --unit columns of the point's data converted; false with `problem` set for a value
// that is not a number.
bool convert_units(const RowRules& rules, Point& point, Problem& problem);

}  // namespace cli
