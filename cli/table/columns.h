// Which header column holds which part of a point: the one table of column aliases,
// which the reader, --help and the README's check all take from; their names are those
// of columns.inc.
#pragma once

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace cli {

// The cells of a row with a meaning of their own; every other column is data.
enum Slot { kName, kLongitude, kLatitude, kStyle, kColour, kDescription, kAltitude, kTime, kId, kPosition, kDate, kSlotCount };

struct ColumnAlias {
  const char* what;    // for messages and --help
  const char* option;  // names another column for it
  std::vector<const char*> names;  // found by these, folded (header_names.h)
  bool required;
  bool classic;        // read by --classic too
  const char* help;
  std::vector<const char*> else_names;  // looked for only when none of `names` is there
};

extern const std::array<ColumnAlias, kSlotCount> kColumnAliases;

// The alias table as --help shows it.
std::string column_help();

// A column name given on the command line, per slot; empty means "find it by its usual
// names", kNoColumn that an optional part has no column: the one its names would find is
// data. "none" for the time turns the date off too.
inline constexpr const char* kNoColumn = "none";
using ColumnNames = std::array<std::string, kSlotCount>;

struct Columns {
  std::array<int, kSlotCount> index{};        // column number from 0, or -1 when absent
  std::array<std::string, kSlotCount> title;  // the header's own text, for messages
  std::vector<std::string> header;            // every column's name, trimmed
  std::unordered_map<std::string, int> by_name;  // a name in lower case: its column

  bool has(Slot slot) const { return index[slot] >= 0; }
  // The column of that name in any case, or -1.
  int find(const std::string& name) const;
  // The header's names, quoted, for messages.
  std::string list() const;
};

// Finds the columns in a header row; throws InputError when longitude or latitude is not
// there, when two columns share a name or two are candidates for one part, and
// UsageError for a column named on the command line that is not there.
// `classic` looks for the slots of the first version only. A position column, named or
// found by itself where longitude and latitude are not both there, stands for both.
// `grid`: longitude and latitude are an easting and a northing (--crs, --utm-zone).
Columns find_columns(const std::vector<std::string>& header, const ColumnNames& named, bool classic,
                     bool grid = false);

}  // namespace cli
