/*
 * Matches a table's header row to the slots a point is read from. find_columns trims the titles,
 * refuses duplicates, decides whether one position column replaces the coordinate pair, then fills
 * the slots in order, from a name given on the command line or else from the alias tables.
 * Whatever cannot be settled ends in an InputError that says what was looked for and which option
 * would help. The alias table also feeds the help text, so the two agree.
 */
#include "columns.h"

#include "errors.h"
#include "text.h"

namespace cli {

// Indexed by Slot, so the rows must keep the order of that enum. Within a row the names stand in
// order of preference, and the two flags are required and classic.
const std::array<ColumnAlias, kSlotCount> kColumnAliases = {{
    {"name", "--name-column", {"name", "title", "label"}, false, true,
     "optional: without it placemarks have no name"},
    {"longitude", "--lon-column", {"lon", "lng", "long", "longitude", "x"}, true, true,
     "degrees: 13.405, 13.405E, 13°24'18\"E"},
    {"latitude", "--lat-column", {"lat", "latitude", "y"}, true, true, "degrees: 52.52, N 52.52, 52°31.2'N"},
    {"style", "--style-column", {"style"}, false, true, "optional: a style number given with --style"},
    {"colour", "--colour-column", {"colour", "color"}, false, true,
     "optional: #RRGGBB or a CSS name; each colour gets a style"},
    {"description", "--description-column", {"description", "desc"}, false, false,
     "optional: the balloon text"},
    {"altitude", "--altitude-column", {"altitude", "alt", "elevation", "ele"}, false, false,
     "optional: metres, see --altitude-mode"},
    {"time", "--time-column", {"time", "date", "timestamp", "when"}, false, false,
     "optional: ISO 8601 date or date-time"},
    {"position", "--position-column", {"coordinates", "position", "location", "latlon", "coords"}, false, false,
     "optional: both in one: 52.52 13.405, ISO 6709, MGRS, WKT"},
}};

// Under --crs or --utm-zone the two coordinate columns are these.
const ColumnAlias kGridAliases[2] = {
    {"easting", "--lon-column", {"easting", "x", "east"}, true, true, ""},
    {"northing", "--lat-column", {"northing", "y", "north"}, true, true, ""},
};

std::string column_help() {
  std::string text;
  for (const ColumnAlias& alias : kColumnAliases) {
    std::string names;
    for (const char* name : alias.names) names += (names.empty() ? "" : ", ") + std::string(name);
    std::string line = "  " + std::string(alias.what);
    // Pads the first column so that the names start at the same place on each line.
    line.resize(15, ' ');
    line += names;
    // A long list of names has its help on a line of its own.
    if (line.size() > 47) line += "\n";
    // The help starts 48 characters in. The names for "name" reach 33 and are padded to 48; those
    // for "position" reach 62, so a newline is added and 48 spaces follow it, 111 characters in
    // all.
    line.resize(line.back() == '\n' ? line.size() + 48 : 48, ' ');
    text += line + alias.help + (alias.classic ? "" : " (not with --classic)") + "\n";
  }
  return text;
}

int Columns::find(const std::string& name) const {
  // Gives the first match. find_columns refuses repeated titles before it searches, so there is no
  // second one to miss.
  for (size_t i = 0; i < header.size(); ++i)
    if (equals_ignoring_case(header[i], trim(name))) return static_cast<int>(i);
  return -1;
}

std::string Columns::list() const {
  std::string list;
  for (const auto& title : header) list += (list.empty() ? "" : ", ") + quoted_excerpt(title);
  return list;
}

namespace {

// A header of one cell that holds another separator is a table read with the wrong one.
void suggest_delimiter(const Columns& columns) {
  // Called only once a required column is known to be missing, so a proper table of one column is
  // not suspected for its title alone. It returns quietly when it has nothing to suggest.
  if (columns.header.size() != 1) return;
  const std::string& cell = columns.header[0];
  if (cell.find(';') != std::string::npos)
    throw InputError(0, "the header is one cell holding ';': is the table separated by semicolons? "
                        "Read it with --delimiter ';'");
  if (cell.find('\t') != std::string::npos)
    throw InputError(0, "the header is one cell holding tabs: is the table tab-separated? "
                        "Read it with --tsv");
}

// Named, or found where there are not both a longitude and a latitude column: a table
// with those may well hold a "location" of another kind.
bool use_position(const Columns& columns, const ColumnNames& named) {
  if (!named[kPosition].empty()) {
    for (Slot slot : {kLongitude, kLatitude})
      if (!named[slot].empty())
        throw InputError(0, std::string("--position-column and ") + kColumnAliases[slot].option +
                                " cannot both be given: a position column holds both coordinates");
    return true;
  }
  // Naming either coordinate settles for the pair, even if the header has a "location" too.
  if (!named[kLongitude].empty() || !named[kLatitude].empty()) return false;
  int both = 0;
  for (Slot slot : {kLongitude, kLatitude})
    for (const char* name : kColumnAliases[slot].names)
      if (columns.find(name) >= 0) {
        // Counted once per slot, however many of its aliases the header holds. "lon, lat,
        // location" gives 2 and keeps the pair; "lat, location" gives 1 and goes on to the
        // position names.
        ++both;
        break;
      }
  if (both == 2) return false;
  for (const char* name : kColumnAliases[kPosition].names)
    if (columns.find(name) >= 0) return true;
  return false;
}

// What else would have given the coordinates.
std::string other_ways(const Columns& columns, bool classic, bool grid) {
  if (classic || grid) return "";
  for (const ColumnAlias& alias : kGridAliases)
    for (const char* name : alias.names)
      if (columns.find(name) >= 0 && std::string_view(name).size() > 1)
        return ", or read eastings and northings with --utm-zone or --crs";
  return ", or give both in one with --position-column";
}

void refuse_duplicates(const Columns& columns) {
  // Case is ignored, so "Name" and "name" clash. Blank titles may repeat. The message counts
  // columns from 1.
  for (size_t i = 0; i < columns.header.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (!columns.header[i].empty() && equals_ignoring_case(columns.header[i], columns.header[j]))
        throw InputError(0, "the header names two columns " + quoted_excerpt(columns.header[j]) +
                                " and " + quoted_excerpt(columns.header[i]) +
                                " (columns " + std::to_string(j + 1) + " and " + std::to_string(i + 1) +
                                "); give each column a name of its own");
}

}  // namespace

Columns find_columns(const std::vector<std::string>& header, const ColumnNames& named, bool classic,
                     bool grid) {
  Columns columns;
  for (const std::string& title : header) columns.header.emplace_back(trim(title));
  refuse_duplicates(columns);
  // Settled before the loop, since it decides which slots are skipped and whether the coordinates
  // are still required.
  const bool by_position = !classic && !grid && use_position(columns, named);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ColumnAlias& alias = grid && (slot == kLongitude || slot == kLatitude) ? kGridAliases[slot - kLongitude]
                                                                                   : kColumnAliases[slot];
    int found = -1;
    // These slots stay at -1 without a search: those classic mode does not know, the coordinates
    // when a position column holds them, and the position when it is not used.
    if ((classic && !alias.classic) || (by_position && (slot == kLongitude || slot == kLatitude)) ||
        (slot == kPosition && !by_position)) {
    } else if (!named[slot].empty()) {
      found = columns.find(named[slot]);
      // A column asked for by name must exist, even for an optional slot.
      if (found < 0)
        throw InputError(0, "the header has no column \"" + named[slot] + "\" (given with " +
                                alias.option + "); its columns are " + columns.list());
    } else {
      // The alias order decides, not the header's: with "title, name" the name slot takes "name",
      // the second column.
      for (const char* name : alias.names)
        if ((found = columns.find(name)) >= 0) break;
    }
    if (found < 0 && alias.required && !by_position) {
      // Goes first because it throws a more useful error: with the wrong delimiter every column
      // would seem to be missing.
      suggest_delimiter(columns);
      std::string names;
      for (const char* name : alias.names) names += (names.empty() ? "" : ", ") + std::string(name);
      throw InputError(0, std::string("the header has no ") + alias.what + " column (looked for " +
                              names + "; name it with " + alias.option + ")" + other_ways(columns, classic, grid) +
                              "; its columns are " + columns.list());
    }
    // Reads only slots already filled in. With the header "lat, lon" and --name-column lat, name
    // takes column 0, latitude finds 0 again, and the table is refused.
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
