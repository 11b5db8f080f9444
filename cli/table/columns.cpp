#include "table/columns.h"

#include <algorithm>
#include <cmath>

#include "errors.h"
#include "table/header_names.h"
#include "text.h"

namespace cli {

namespace {

// The names of columns.inc, by slot.
struct Vocabulary {
  std::array<std::vector<const char*>, kSlotCount> names, else_names;
  std::vector<const char*> grid[2];  // the easting's, the northing's
};

#define PINSCRIBE_NAMES(...) std::vector<const char*>{__VA_ARGS__}

Vocabulary read_vocabulary() {
  Vocabulary v;
#define PINSCRIBE_COLUMN(slot, first, second) \
  v.names[slot] = PINSCRIBE_NAMES first;        \
  v.else_names[slot] = PINSCRIBE_NAMES second;
#define PINSCRIBE_GRID_COLUMN(slot, list) v.grid[slot - kLongitude] = PINSCRIBE_NAMES list;
#include "table/columns.inc"
  return v;
}

// Every slot has its line, in the order of Slot: the order the parts are looked for in,
// which the Python package takes from the lines.
constexpr Slot kListed[] = {
#define PINSCRIBE_COLUMN(slot, first, second) slot,
#include "table/columns.inc"
};
constexpr bool in_slot_order() {
  int slot = 0;
  for (Slot listed : kListed)
    if (listed != slot++) return false;
  return slot == kSlotCount;
}
static_assert(in_slot_order(), "columns.inc lists each Slot once, in order");

const Vocabulary kVocabulary = read_vocabulary();

ColumnAlias alias(Slot slot, const char* what, const char* option, bool required, bool classic, const char* help) {
  return {what, option, kVocabulary.names[slot], required, classic, help, kVocabulary.else_names[slot]};
}

}  // namespace

const std::array<ColumnAlias, kSlotCount> kColumnAliases = {{
    alias(kName, "name", "--name-column", false, true, "optional: without it placemarks have no name"),
    alias(kLongitude, "longitude", "--lon-column", true, true, "degrees: 13.405, 13.405E, 13°24'18\"E"),
    alias(kLatitude, "latitude", "--lat-column", true, true, "degrees: 52.52, N 52.52, 52°31.2'N"),
    alias(kStyle, "style", "--style-column", false, true, "optional: a style number given with --style"),
    alias(kColour, "colour", "--colour-column", false, true,
          "optional: #RRGGBB or a CSS name; each colour gets a style"),
    alias(kDescription, "description", "--description-column", false, false, "optional: the balloon text"),
    alias(kAltitude, "altitude", "--altitude-column", false, false, "optional: metres, see --altitude-mode"),
    alias(kTime, "time", "--time-column", false, false,
          "optional: ISO 8601 date or date-time, 2024/05/31 14:30:00, Unix seconds"),
    alias(kId, "id", "--id-column", false, false, "optional: the placemark's id, an XML name, unique"),
    alias(kPosition, "position", "--position-column", false, false,
          "optional: both in one: 52.52 13.405, ISO 6709, MGRS, WKT"),
    alias(kDate, "date", "--date-column", false, false, "optional: the date of a time column's time of day"),
}};

// Under --crs or --utm-zone the two coordinate columns are these.
const ColumnAlias kGridAliases[2] = {
    {"easting", "--lon-column", kVocabulary.grid[0], true, true, "", {}},
    {"northing", "--lat-column", kVocabulary.grid[1], true, true, "", {}},
};

namespace {

std::string joined(const std::vector<const char*>& names) {
  std::string text;
  for (const char* name : names) text += (text.empty() ? "" : ", ") + std::string(name);
  return text;
}

}  // namespace

std::string column_help() {
  std::string text;
  for (const ColumnAlias& alias : kColumnAliases) {
    std::string names = joined(alias.names);
    if (!alias.else_names.empty()) names += ", " + joined(alias.else_names);
    std::string line = "  " + std::string(alias.what);
    line.resize(15, ' ');
    line += names;
    // A long list has its help on the next line.
    if (line.size() > 46) line += "\n";
    line.resize(line.back() == '\n' ? line.size() + 48 : 48, ' ');
    text += line + alias.help + (alias.classic ? "" : " (not with --classic)") + "\n";
  }
  return text;
}

int Columns::find(const std::string& name) const {
  auto found = by_name.find(lower_ascii(trim(name)));
  return found == by_name.end() ? -1 : found->second;
}

std::string Columns::list() const {
  std::string list;
  for (const auto& title : header) list += (list.empty() ? "" : ", ") + quoted_excerpt(title);
  return list;
}

namespace {

// A header of one cell that holds another separator is a table read with the wrong one.
void suggest_delimiter(const Columns& columns) {
  if (columns.header.size() != 1) return;
  const std::string& cell = columns.header[0];
  if (cell.find(';') != std::string::npos)
    throw InputError(0, "the header is one cell holding ';': is the table separated by semicolons? "
                        "Read it with --delimiter ';'");
  if (cell.find('\t') != std::string::npos)
    throw InputError(0, "the header is one cell holding tabs: is the table tab-separated? "
                        "Read it with --tsv");
}

// A cell that reads as a position of both coordinates: +4230+00131 (ISO 6709), POINT (...).
bool looks_like_position(std::string_view cell) {
  if (cell.substr(0, 5) == "POINT") return true;
  if (cell.size() < 10 || (cell[0] != '+' && cell[0] != '-')) return false;
  const size_t second = cell.find_first_of("+-", 1);
  return second != std::string_view::npos && second >= 5 && cell.find_first_not_of("+-.0123456789/") == std::string_view::npos;
}

// Why a header without coordinates may be no header: a comment, or a row of data. The
// hint names the options that read it so; "" when it looks like a header.
std::string header_hints(const Columns& columns) {
  const std::vector<std::string>& header = columns.header;
  if (!header.empty() && !header[0].empty() && (header[0][0] == '#' || header[0][0] == '%'))
    return std::string("; the first line looks like a comment: pass over such lines with --comment '") + header[0][0] +
           "'";
  // Spaces between names, in a table not taken for one of spaces by itself (rows of
  // unequal cells, a quote left open).
  if (header.size() == 1 && trim(header[0]).find(' ') != std::string_view::npos)
    return "; if spaces part the cells, read it with --delimiter whitespace";
  // Data: named for what the values look like.
  std::vector<std::string> names(header.size());
  bool data = false, named = false;
  std::vector<size_t> numbers;
  for (size_t i = 0; i < header.size(); ++i) {
    const std::string_view cell = trim(header[i]);
    if (looks_like_position(cell)) {
      names[i] = "position", data = true;
    } else if (parse_number(cell)) {
      numbers.push_back(i), data = true;
    } else if (!named && cell.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") != cell.npos &&
               cell.size() > 2) {
      names[i] = "name", named = true;
    }
  }
  if (!data) return "";
  // The first two numbers side by side that fit as coordinates: the one past 90 is the
  // longitude, else the latitude comes first.
  for (size_t k = 0; k + 1 < numbers.size(); ++k) {
    if (numbers[k + 1] != numbers[k] + 1) continue;
    const double a = std::fabs(*parse_number(header[numbers[k]])), b = std::fabs(*parse_number(header[numbers[k + 1]]));
    if (a > 180 || b > 180 || (a > 90 && b > 90)) continue;
    const bool swapped = a > 90;
    names[numbers[k + (swapped ? 1 : 0)]] = "lat", names[numbers[k + (swapped ? 0 : 1)]] = "lon";
    break;
  }
  std::string list;
  for (size_t i = 0; i < names.size(); ++i)
    list += (i ? "," : "") + (names[i].empty() ? "c" + std::to_string(i + 1) : names[i]);
  return "; the first line looks like data, not a header: read it as a row with --no-header --columns " + list +
         " (naming the columns as their values look)";
}

// Indexes the names in one pass, so that a header of many columns costs no more per column.
void index_names(Columns& columns) {
  for (size_t i = 0; i < columns.header.size(); ++i) {
    if (columns.header[i].empty()) continue;
    auto [it, added] = columns.by_name.emplace(lower_ascii(columns.header[i]), static_cast<int>(i));
    const size_t j = static_cast<size_t>(it->second);
    if (!added)
      throw InputError(0, "the header names two columns " + quoted_excerpt(columns.header[j]) +
                              " and " + quoted_excerpt(columns.header[i]) +
                              " (columns " + std::to_string(j + 1) + " and " + std::to_string(i + 1) +
                              "); give each column a name of its own");
  }
}

// The one column whose folded name is among `names`, or -1; two are an error.
int find_by_names(const Columns& columns, const std::vector<std::string>& folded,
                  const std::vector<const char*>& names, const ColumnAlias& alias) {
  std::vector<std::string> wanted;
  for (const char* name : names) wanted.push_back(fold_header_name(name));
  int found = -1;
  for (size_t i = 0; i < folded.size(); ++i) {
    if (std::find(wanted.begin(), wanted.end(), folded[i]) == wanted.end()) continue;
    if (found >= 0)
      throw InputError(0, std::string("two columns could be the ") + alias.what + ": " +
                              quoted_excerpt(columns.header[found]) + " and " + quoted_excerpt(columns.header[i]) +
                              "; say which with " + alias.option);
    found = static_cast<int>(i);
  }
  return found;
}

// Whether a folded header name is among names.
bool any_named(const std::vector<std::string>& folded, const std::vector<const char*>& names) {
  for (const char* name : names)
    if (std::find(folded.begin(), folded.end(), fold_header_name(name)) != folded.end()) return true;
  return false;
}

// Named, or found where there are not both a longitude and a latitude column: a table
// with those may well hold a "location" of another kind.
bool use_position(const std::vector<std::string>& folded, const ColumnNames& named) {
  if (!named[kPosition].empty()) {
    for (Slot slot : {kLongitude, kLatitude})
      if (!named[slot].empty())
        throw InputError(0, std::string("--position-column and ") + kColumnAliases[slot].option +
                                " cannot both be given: a position column holds both coordinates");
    return true;
  }
  if (!named[kLongitude].empty() || !named[kLatitude].empty()) return false;
  if (any_named(folded, kColumnAliases[kLongitude].names) && any_named(folded, kColumnAliases[kLatitude].names))
    return false;
  return any_named(folded, kColumnAliases[kPosition].names);
}

// What else would have given the coordinates.
std::string other_ways(const std::vector<std::string>& folded, bool classic, bool grid) {
  if (classic || grid) return "";
  for (const ColumnAlias& alias : kGridAliases)
    for (const char* name : alias.names)
      if (std::string_view(name).size() > 1 && any_named(folded, {name}))
        return ", or read eastings and northings with --utm-zone or --crs";
  return ", or give both in one with --position-column";
}

}  // namespace

Columns find_columns(const std::vector<std::string>& header, const ColumnNames& named, bool classic,
                     bool grid) {
  Columns columns;
  for (const std::string& title : header) columns.header.emplace_back(trim(title));
  index_names(columns);
  std::vector<std::string> folded;
  for (const std::string& title : columns.header) folded.push_back(fold_header_name(title));
  const bool by_position = !classic && !grid && use_position(folded, named);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ColumnAlias& alias = grid && (slot == kLongitude || slot == kLatitude) ? kGridAliases[slot - kLongitude]
                                                                                   : kColumnAliases[slot];
    int found = -1;
    if ((classic && !alias.classic) || (by_position && (slot == kLongitude || slot == kLatitude)) ||
        (slot == kPosition && !by_position)) {
    } else if ((named[slot] == kNoColumn ||
                (slot == kDate && named[kTime] == kNoColumn && named[kDate].empty())) && !alias.required) {
    } else if (!named[slot].empty()) {
      found = columns.find(named[slot]);
      if (found < 0) throw UsageError(missing_column(named[slot], alias.option, columns.header));
    } else {
      found = find_by_names(columns, folded, alias.names, alias);
      if (found < 0 && !alias.else_names.empty()) found = find_by_names(columns, folded, alias.else_names, alias);
    }
    if (found < 0 && alias.required && !by_position) {
      suggest_delimiter(columns);
      throw InputError(0, std::string("the header has no ") + alias.what + " column (looked for " +
                              joined(alias.names) + ", in any case, spacing or unit suffix; name it with " +
                              alias.option + ")" + other_ways(folded, classic, grid) +
                              "; its columns are " + columns.list() + header_hints(columns));
    }
    // A date column alone is the time's, found by its else names.
    if (slot == kDate && found >= 0 && found == columns.index[kTime]) found = -1;
    for (int earlier = 0; earlier < slot; ++earlier)
      if (found >= 0 && columns.index[earlier] == found)
        throw InputError(0, "column \"" + columns.header[found] + "\" cannot be both the " +
                                kColumnAliases[earlier].what + " and the " + alias.what);
    columns.index[slot] = found;
    if (found >= 0) columns.title[slot] = columns.header[found];
  }
  return columns;
}

}  // namespace cli
