/*
 * Turns the options about coordinates into rules, and a row's cells into a longitude and latitude
 * in degrees and an altitude in metres. make_coordinate_rules and find_unit_columns prepare the
 * rules and throw UsageError on a bad option; read_coordinates and convert_units work on one row
 * and report a bad cell by filling a Problem and returning false. read_coordinates picks one of
 * three readers: a single position cell, a grid's easting and northing, or two angles. The units
 * that find_unit_columns appends to the rules are what convert_units later goes through.
 */
#include "points/coordinates.h"

#include <pinscribe/coords.h>

#include <charconv>
#include <cmath>
#include <optional>

#include "errors.h"
#include "points/crs.h"
#include "points/rows.h"
#include "text.h"

namespace cli {
namespace {

constexpr const char* kLatitudeForms = "such as 52.52, 52.52N, N 52.52, 52°31'12\"N or 52 31.2N";
constexpr const char* kLongitudeForms = "such as 13.405, 13.405E, W 0.1278, 13°24'18\"E or -0°7'40\"";
constexpr const char* kPositionForms =
    "such as \"52.52 13.405\" (latitude first), \"52°31'N 13°24'E\", +5231+01324/ (ISO 6709), "
    "33UUU9103521094 (MGRS) or POINT (13.405 52.52)";

constexpr double kPi = 3.14159265358979323846;

std::string reason(int code) { return pinscribe_strerror(code); }

// 33N, 56 S, N and S alone for UPS.
void parse_zone(const std::string& text, CoordinateRules& rules) {
  std::string_view zone = trim(text);
  const std::string usage = "--utm-zone " + text + ": expected a zone 1 to 60 and its hemisphere (33N, 56S), "
                            "or N or S alone for the polar (UPS) grids";
  if (zone.empty()) throw UsageError(usage);
  // Clearing bit 0x20 makes an ASCII letter upper case, so 33n is taken like 33N.
  const char hemisphere = static_cast<char>(zone.back() & ~0x20);
  if (hemisphere != 'N' && hemisphere != 'S') throw UsageError(usage + "; the hemisphere letter is missing");
  rules.northern = hemisphere == 'N';
  zone = trim(zone.substr(0, zone.size() - 1));
  if (zone.empty()) {
    // Zone 0 stands for the polar grids. It still counts as a grid, since the readers test for
    // zone >= 0.
    rules.zone = 0;
    return;
  }
  // The search for anything but digits also refuses a sign or an inner space, whatever parse_int32
  // accepts: +33N is an error.
  auto number = parse_int32(zone);
  if (!number || *number < 1 || *number > 60 || zone.find_first_not_of("0123456789") != std::string_view::npos)
    throw UsageError(usage);
  rules.zone = *number;
}

// The library's parsers take C strings, which end at the first NUL. A cell holding one would be
// read only in part, so it is refused before the call.
bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// The cell of `slot`, or a problem for a missing or empty one.
const std::string* coordinate_cell(const Row& row, int column, Problem& problem) {
  if (!row.has(column)) {
    problem = Problem{column, "missing: the row ends before this column"};
    return nullptr;
  }
  if (trim(row.cells[column]).empty()) {
    problem = Problem{column, "empty"};
    return nullptr;
  }
  // The cell is returned untrimmed, but it is known to hold more than blanks; read_angle relies on
  // that when it takes the last character of the trimmed text.
  return &row.cells[column];
}

// A latitude or longitude: decimal degrees as before, else any other form of an angle.
bool read_angle(const Row& row, int column, Slot slot, bool decimal_comma, double factor, double& degrees,
                Problem& problem) {
  const std::string* text = coordinate_cell(row, column, problem);
  if (!text) return false;
  const bool longitude = slot == kLongitude;
  // A decimal number ends in a digit or a full stop; a cell ending in a letter or a mark
  // (52°31'12"N) goes straight to the angle reader.
  const std::string_view trimmed = trim(*text);
  const char last = trimmed.back();
  std::optional<double> value;
  if ((last >= '0' && last <= '9') || last == '.') value = parse_number(trimmed, decimal_comma);
  if (value) {
    // The limits apply after the unit's factor and are themselves allowed: a latitude of 100 grads
    // times 0.9 is 90 degrees and passes, 101 gives 90.9 and is refused.
    const double limit = longitude ? 180 : 90;
    *value *= factor;
    if (*value < -limit || *value > limit) {
      problem = Problem{column, quoted_excerpt(*text) + " is outside " + (longitude ? "-180..180" : "-90..90") +
                                    (factor != 1 ? " in degrees" : "")};
      // Beyond any angle: the metres of a grid.
      if (std::fabs(*value) > 360)
        problem.message += std::string(": it looks like a projected grid's ") + (longitude ? "easting" : "northing") +
                           "; read eastings and northings with --crs EPSG:... or --utm-zone ZONE";
      return false;
    }
    degrees = *value;
    return true;
  }
  // A decimal comma is one in every form; a full stop then is none.
  std::string copy;
  // Points at the cell or at the copy with its commas replaced. The test before the library call
  // compares it with &copy to learn which one it is.
  const std::string* angle = text;
  if (decimal_comma && text->find('.') == std::string::npos) {
    copy = *text;
    for (char& c : copy)
      if (c == ',') c = '.';
    angle = &copy;
  }
  // This code stands where the library is not asked at all: for a cell with a NUL, or one with a
  // full stop when decimal commas are in force. The factor is for plain decimal numbers only; an
  // angle from the library is stored as it comes.
  int code = PINSCRIBE_E_INVALID_NUMBER;
  if (!has_nul(*text) && (!decimal_comma || angle == &copy)) {
    code = pinscribe_parse_angle(angle->c_str(), longitude ? PINSCRIBE_AXIS_LONGITUDE : PINSCRIBE_AXIS_LATITUDE,
                                 &degrees);
    if (code == 0) return true;
  }
  // Worked out only after the reading has failed. A cell such as 52,52 would be a number with
  // decimal commas, so its message names the option.
  const char* hint = decimal_comma                   ? " with a decimal comma"
                     : parse_number(*text, true) ? " (for decimal commas, give --decimal-comma)"
                                                     : nullptr;
  // Without a digit a cell is no attempt at an angle, and the short word is the clearest.
  if (hint || has_nul(*text) || text->find_first_of("0123456789") == std::string::npos) {
    problem = Problem{column, quoted_excerpt(*text) + " is not a number" + (hint ? hint : "")};
  } else {
    problem = Problem{column, quoted_excerpt(*text) + " is not a number or a " + (longitude ? "longitude" : "latitude") +
                                  " in another form: " + reason(code) + " (" +
                                  (longitude ? kLongitudeForms : kLatitudeForms) + ")"};
  }
  return false;
}

// The longitude slot holds the easting and the latitude slot the northing, so xy comes out in x, y
// order. The point is changed only when both cells are numbers and the pair has converted.
bool read_grid(const Row& row, const RowRules& rules, Point& point, Problem& problem) {
  const auto& index = rules.columns.index;
  double xy[2];
  const std::string* cells[2];
  for (int k = 0; k < 2; ++k) {
    const int column = index[k == 0 ? kLongitude : kLatitude];
    if (!(cells[k] = coordinate_cell(row, column, problem))) return false;
    auto value = parse_number(*cells[k], rules.decimal_comma);
    if (!value) {
      problem = Problem{column, quoted_excerpt(*cells[k]) + " is not a number (" + (k == 0 ? "an easting" : "a northing") +
                                    (rules.coordinates.crs ? " in the units of --crs)" : " in metres)")};
      return false;
    }
    xy[k] = *value;
  }
  const CoordinateRules& c = rules.coordinates;
  const std::string where = quoted_excerpt(*cells[0]) + ", " + quoted_excerpt(*cells[1]);
  // make_coordinate_rules refuses a CRS together with a zone, so at most one of the two branches
  // can apply to the user's options.
  if (c.crs) {
    auto lonlat = c.crs->to_wgs84(xy[0], xy[1]);
    if (!lonlat) {
      // Only the pair as a whole can be judged, so the message quotes both cells and is put on the
      // easting's column.
      problem = Problem{index[kLongitude], "easting and northing " + where + " are not a place in " + c.crs->definition() +
                                                 " (outside what it can carry)"};
      return false;
    }
    point.longitude = lonlat->first;
    point.latitude = lonlat->second;
    return true;
  }
  pinscribe_position position{};
  if (int code = pinscribe_grid_to_position(c.zone, c.northern, xy[0], xy[1], &position)) {
    problem = Problem{index[kLongitude], "easting and northing " + where + " are not a place in " +
                                             (c.zone == 0 ? std::string("UPS ") + (c.northern ? "north" : "south")
                                                          : "zone " + std::to_string(c.zone) + (c.northern ? "N" : "S")) +
                                             ": " + reason(code)};
    return false;
  }
  point.longitude = position.longitude;
  point.latitude = position.latitude;
  return true;
}

bool read_position(const Row& row, const RowRules& rules, Point& point, Problem& problem) {
  const int column = rules.columns.index[kPosition];
  const std::string* text = coordinate_cell(row, column, problem);
  if (!text) return false;
  pinscribe_position position{};
  const int code = has_nul(*text) ? PINSCRIBE_E_INVALID_NUMBER : pinscribe_parse_position(text->c_str(), &position);
  if (code != 0) {
    problem = Problem{column, quoted_excerpt(*text) + " is not a position: " + reason(code) + " (" + kPositionForms + ")"};
    return false;
  }
  point.longitude = position.longitude;
  point.latitude = position.latitude;
  // An altitude inside the position cell is provisional: read_coordinates looks at the altitude
  // column afterwards, and a filled cell there replaces it. The altitude unit's factor is not
  // applied to this one.
  if (position.has_altitude) {
    point.has_altitude = true;
    point.altitude = position.altitude;
  }
  return true;
}

// Shortest text that reads back as the value, as the table would write it.
std::string number_text(double value) {
  // Twelve significant digits at most, so rounding noise is dropped: 0.30000000000000004 is
  // written 0.3. The sign, digits, point and exponent fit well within the 32 bytes.
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 12).ptr;
  return std::string(buffer, end);
}

}  // namespace

CoordinateRules make_coordinate_rules(const CoordinateOptions& o) {
  CoordinateRules rules;
  if (!o.crs.empty() && !o.utm_zone.empty()) throw UsageError("--crs and --utm-zone cannot both be given");
  if (!o.utm_zone.empty()) parse_zone(o.utm_zone, rules);
  if (!o.crs.empty()) rules.crs = std::make_shared<const Crs>(o.crs);
  if (!o.altitude_unit.empty()) {
    const pinscribe_unit* unit = nullptr;
    // The unit is looked up before it is converted so that an unknown unit and a known one of the
    // wrong kind get different messages; the second needs unit->category.
    if (int code = pinscribe_unit_find(o.altitude_unit.c_str(), &unit))
      throw UsageError("--altitude-unit " + o.altitude_unit + ": " + reason(code) + " (ft, us-ft, m, km, mi, nmi, ...)");
    // Converting 1 to metres gives the factor for every later altitude, 0.3048 for ft, and fails
    // for a unit that is no length.
    if (int code = pinscribe_unit_convert(1, o.altitude_unit.c_str(), "m", &rules.altitude_factor))
      throw UsageError("--altitude-unit " + o.altitude_unit + ": a unit of " + unit->category +
                       ", not of distance (" + reason(code) + ")");
    rules.altitude_unit = unit->symbol;
  }
  // The place in this list is passed on to pinscribe_format_position as its mode, so the order
  // must stay in step with the library's numbering.
  static const char* const kShow[] = {"decimal", "dms", "ddm", "utm", "mgrs"};
  for (int mode = 0; mode < 5; ++mode)
    if (o.show == kShow[mode]) rules.show = mode;
  if (!o.show.empty() && rules.show < 0)
    throw UsageError("--show-coordinates " + o.show + ": expected dms, ddm, decimal, utm or mgrs");
  rules.show_as_data = rules.show >= 0;
  if (!o.angle_unit.empty()) {
    if (o.grid()) throw UsageError("--angle-unit is for longitudes and latitudes: it cannot go with --crs or --utm-zone");
    rules.angle_unit_given = true;
    // The factor leads to degrees: π rad times 180/π is 180, and 100 grad times 0.9 is 90. Any
    // other text leaves the numbers as they are.
    rules.angle_factor = o.angle_unit == "rad" ? 180 / kPi : o.angle_unit == "grad" ? 0.9 : 1;
  }
  return rules;
}

// Returns the hint's text, or an empty string when there is nothing to say. Any explicit choice of
// unit, grid or position column settles the matter beforehand, and a single row that cannot be
// read or does not fit radians ends the search.
std::string radians_hint(const std::vector<Row>& rows, const RowRules& rules) {
  // More than a few rows: two or three near 0,0 are a place, not a unit.
  constexpr size_t kFew = 5;
  const CoordinateRules& c = rules.coordinates;
  if (c.angle_unit_given || c.zone >= 0 || c.crs || rules.columns.has(kPosition) || rows.size() <= kFew) return "";
  const auto& index = rules.columns.index;
  bool moved = false;
  for (const Row& row : rows) {
    double lon = 0, lat = 0;
    Problem problem;
    // Read with a factor of 1, so the test below sees the numbers as they stand in the table.
    if (!read_angle(row, index[kLongitude], kLongitude, rules.decimal_comma, 1, lon, problem) ||
        !read_angle(row, index[kLatitude], kLatitude, rules.decimal_comma, 1, lat, problem))
      return "";
    // One longitude such as 13.405, beyond π, is enough to rule radians out.
    if (std::fabs(lon) > kPi || std::fabs(lat) > kPi / 2) return "";
    // Rows that are all 0,0 fit every unit, so at least one value must differ from zero.
    moved = moved || lon != 0 || lat != 0;
  }
  if (!moved) return "";
  return "the coordinates of the first " + std::to_string(rows.size()) +
         " rows all lie within ±π and ±π/2: these look like radians; --angle-unit rad reads them so";
}

// Checks each --unit option in full before it is stored, so that convert_units can use the column,
// the units and the data index without testing them again. The data columns must be settled before
// this is called.
void find_unit_columns(const CoordinateOptions& o, const Columns& columns, const std::vector<int>& data_columns,
                       CoordinateRules& rules) {
  for (const std::string& given : o.units) {
    const std::string usage = "--unit " + given + ": ";
    // The first equals sign divides the option, so a column name that contains one cannot be given
    // here.
    const size_t equals = given.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == given.size())
      throw UsageError(usage + "expected COLUMN=UNIT or COLUMN=UNIT:TARGET (depth=ft, depth=ft:m)");
    UnitColumn unit;
    const std::string name(trim(std::string_view(given).substr(0, equals)));
    std::string units = given.substr(equals + 1);
    const size_t colon = units.find(':');
    // Without a colon the substr takes the whole text: depth=ft gives from "ft" and an empty
    // target, which labels the column but converts nothing.
    unit.from = trim(units.substr(0, colon));
    if (colon != std::string::npos) unit.to = trim(units.substr(colon + 1));
    // A colon with nothing on one side of it is a unit left out, not "no conversion".
    if (unit.from.empty() || (colon != std::string::npos && unit.to.empty()))
      throw UsageError(usage + "no unit " + (unit.from.empty() ? "before" : "after") +
                       " the colon: expected COLUMN=UNIT or COLUMN=UNIT:TARGET (depth=ft, depth=ft:m)");
    for (const std::string* u : {&unit.from, &unit.to}) {
      const pinscribe_unit*& found = u == &unit.from ? unit.from_unit : unit.to_unit;
      // A target may be left out. to_unit then stays null, which the display name and
      // convert_units both take as keeping the numbers.
      if (u->empty() && u == &unit.to) continue;
      if (int code = pinscribe_unit_find(u->c_str(), &found)) throw UsageError(usage + reason(code) + ": " + *u);
    }
    double check = 0;
    // A trial conversion of 1 finds units of different kinds here, once, instead of at every row.
    if (!unit.to.empty())
      if (int code = pinscribe_unit_convert(1, unit.from.c_str(), unit.to.c_str(), &check))
        throw UsageError(usage + unit.from + " cannot be converted to " + unit.to + ": " + reason(code));
    unit.column = columns.find(name);
    if (unit.column < 0)
      throw UsageError(usage + "the header has no column " + quoted_excerpt(name) + "; its columns are " + columns.list());
    bool kept = false;
    // unit.data is the column's place among the data columns, not in the row. convert_units uses
    // it as an index into point.data, which must therefore hold the data columns in this same
    // order.
    for (size_t i = 0; i < data_columns.size(); ++i)
      if (data_columns[i] == unit.column) unit.data = i, kept = true;
    if (!kept) throw UsageError(usage + "column " + quoted_excerpt(name) + " is not kept as data (see --data)");
    for (const UnitColumn& earlier : rules.units)
      if (earlier.column == unit.column) throw UsageError(usage + "column " + quoted_excerpt(name) + " has a unit already");
    // The symbol is the unit the values end up in: depth=ft:m shows as "depth (m)", and depth=ft
    // as "depth (ft)" if those are the library's symbols.
    unit.display = columns.header[unit.column] + " (" + (unit.to_unit ? unit.to_unit : unit.from_unit)->symbol + ")";
    // Made at the first unit, with one entry per data column; columns without a unit keep an empty
    // name.
    if (rules.display_names.empty()) rules.display_names.resize(data_columns.size());
    rules.display_names[unit.data] = unit.display;
    rules.units.push_back(std::move(unit));
  }
}

// Fills the place, then the altitude, then the shown text, and stops at the first problem. On
// false the point may be partly filled and is not to be used.
bool read_coordinates(const Row& row, const RowRules& rules, Point& point, Problem& problem) {
  const auto& index = rules.columns.index;
  const CoordinateRules& c = rules.coordinates;
  // Cleared first because the grid and angle readers never set it: a Point used for several rows
  // would otherwise keep an earlier row's altitude flag.
  point.has_altitude = false;
  if (rules.columns.has(kPosition)) {
    if (!read_position(row, rules, point, problem)) return false;
  } else if (c.zone >= 0 || c.crs) {
    if (!read_grid(row, rules, point, problem)) return false;
  } else {
    if (!read_angle(row, index[kLongitude], kLongitude, rules.decimal_comma, c.angle_factor, point.longitude, problem))
      return false;
    if (!read_angle(row, index[kLatitude], kLatitude, rules.decimal_comma, c.angle_factor, point.latitude, problem))
      return false;
  }

  // Unlike a coordinate, a missing or blank altitude is no problem; the point simply gets none
  // from this column.
  if (row.has(index[kAltitude]) && !trim(row.cells[index[kAltitude]]).empty()) {
    const std::string& text = row.cells[index[kAltitude]];
    auto value = parse_number(text, rules.decimal_comma);
    if (!value) {
      problem = Problem{index[kAltitude], quoted_excerpt(text) + " is not a number (" +
                                              (c.altitude_unit.empty() ? "metres" : c.altitude_unit) + ")"};
      return false;
    }
    point.has_altitude = true;
    // With ft as the unit, 1000 becomes 304.8.
    point.altitude = *value * c.altitude_factor;
    // Tested after the multiplication, since a number that is finite in its own unit can overflow
    // in metres.
    if (!std::isfinite(point.altitude)) {
      problem = Problem{index[kAltitude], quoted_excerpt(text) + " " + c.altitude_unit + " is too large in metres"};
      return false;
    }
  }

  if (c.show >= 0) {
    char buffer[128];
    if (int code = pinscribe_format_position(point.longitude, point.latitude, c.show, -1, buffer, sizeof buffer)) {
      // The index of a column that was not given is negative, so the problem goes to the position
      // column if there is one and to the longitude's otherwise.
      problem = Problem{index[kPosition] >= 0 ? index[kPosition] : index[kLongitude],
                        "the place cannot be shown as --show-coordinates asks: " + reason(code)};
      return false;
    }
    point.shown = buffer;
  }
  return true;
}

// Checks the cells of the --unit columns and makes their entries in point.data point to the
// converted text. point.data must be filled first, with no null values, because the old text is
// read through the same pointers.
bool convert_units(const RowRules& rules, Point& point, Problem& problem) {
  const auto& units = rules.coordinates.units;
  // Sized once, before the loop: point.data gets pointers into these strings, and growing the
  // vector later would leave them dangling. For the same reason a copy of the point still points
  // into the original's strings.
  point.converted.resize(units.size());
  for (size_t k = 0; k < units.size(); ++k) {
    const UnitColumn& unit = units[k];
    // A reference to the pointer itself, so the assignment at the end of the loop changes the
    // point's datum.
    const char*& value = point.data[unit.data].second;
    // A blank cell is left as it is, neither converted nor reported.
    if (trim(value).empty()) continue;
    auto number = parse_number(value, rules.decimal_comma);
    if (!number) {
      problem = Problem{unit.column, quoted_excerpt(value) + " is not a number (" + unit.from + ", given with --unit)"};
      return false;
    }
    // Reached only by a valid number, so a column with a unit but no target is still checked and
    // keeps its original text.
    if (!unit.to_unit) continue;
    double converted = 0;
    int code = pinscribe_unit_convert_units(*number, unit.from_unit, unit.to_unit, &converted);
    // A result that overflows is treated as a failure even though the library reported none.
    if (code == 0 && !std::isfinite(converted)) code = PINSCRIBE_E_INVALID_NUMBER;
    if (code != 0) {
      problem = Problem{unit.column, quoted_excerpt(value) + " " + unit.from + " cannot be given in " + unit.to + ": " +
                                         reason(code)};
      return false;
    }
    point.converted[k] = number_text(converted);
    value = point.converted[k].c_str();
  }
  return true;
}

}  // namespace cli
