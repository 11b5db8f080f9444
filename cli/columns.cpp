#include "columns.h"

#include "errors.h"
#include "text.h"

namespace cli {

const std::array<ColumnAlias, kSlotCount> kColumnAliases = {{
    {"name", "--name-column", {"name", "title", "label"}, false, true,
     "optional: without it placemarks have no name"},
    {"longitude", "--lon-column", {"lon", "lng", "long", "longitude", "x"}, true, true,
     "decimal degrees, -180 to 180"},
    {"latitude", "--lat-column", {"lat", "latitude", "y"}, true, true, "decimal degrees, -90 to 90"},
    {"style", "--style-column", {"style"}, false, true, "optional: a style number given with --style"},
    {"colour", "--colour-column", {"colour", "color"}, false, true,
     "optional: #RRGGBB or a CSS name; each colour gets a style"},
    {"description", "--description-column", {"description", "desc"}, false, false,
     "optional: the balloon text"},
    {"altitude", "--altitude-column", {"altitude", "alt", "elevation", "ele"}, false, false,
     "optional: metres, see --altitude-mode"},
    {"time", "--time-column", {"time", "date", "timestamp", "when"}, false, false,
     "optional: ISO 8601 date or date-time"},
}};

std::string column_help() {
  std::string text;
  for (const ColumnAlias& alias : kColumnAliases) {
    std::string names;
    for (const char* name : alias.names) names += (names.empty() ? "" : ", ") + std::string(name);
    std::string line = "  " + std::string(alias.what);
    line.resize(15, ' ');
    line += names;
    line.resize(48, ' ');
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

}  // namespace

Columns find_columns(const std::vector<std::string>& header, const ColumnNames& named, bool classic) {
  Columns columns;
  for (const std::string& title : header) columns.header.emplace_back(trim(title));
  index_names(columns);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ColumnAlias& alias = kColumnAliases[slot];
    int found = -1;
    if (classic && !alias.classic) {
    } else if (!named[slot].empty()) {
      found = columns.find(named[slot]);
      if (found < 0)
        throw InputError(0, "the header has no column \"" + named[slot] + "\" (given with " +
                                alias.option + "); its columns are " + columns.list());
    } else {
      for (const char* name : alias.names)
        if ((found = columns.find(name)) >= 0) break;
    }
    if (found < 0 && alias.required) {
      suggest_delimiter(columns);
      std::string names;
      for (const char* name : alias.names) names += (names.empty() ? "" : ", ") + std::string(name);
      throw InputError(0, std::string("the header has no ") + alias.what + " column (looked for " +
                              names + "; name it with " + alias.option + "); its columns are " +
                              columns.list());
    }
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
