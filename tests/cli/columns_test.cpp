// The columns the command takes from a header, case by case from the table it shares
// with the Python package's test (tests/cli/data/column_cases.txt), so that both take the
// same columns from the same names.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "table/columns.h"
#include "table/header_names.h"
#include "errors.h"
#include "text.h"

namespace {

struct ColumnCase {
  int line = 0;
  std::vector<std::string> cells;
  std::vector<std::string> parts;  // one a cell; or, where the header is refused:
  std::string refused;             // "refused: longitude", "ambiguous: name"
};

std::vector<std::string> split_cells(const std::string& line) {
  std::vector<std::string> cells;
  size_t start = 0;
  for (;;) {
    const size_t bar = line.find('|', start);
    cells.emplace_back(cli::trim(std::string_view(line).substr(start, bar - start)));
    if (bar == std::string::npos) return cells;
    start = bar + 1;
  }
}

std::vector<ColumnCase> read_cases() {
  std::ifstream file(PINSCRIBE_COLUMN_CASES);
  EXPECT_TRUE(file) << PINSCRIBE_COLUMN_CASES;
  std::vector<ColumnCase> cases;
  std::string line;
  bool header = true;
  for (int number = 1; std::getline(file, line); ++number) {
    if (cli::trim(line).empty() || line[0] == '#') continue;
    if (header) {
      cases.push_back({number, split_cells(line), {}, ""});
    } else if (line.rfind("refused:", 0) == 0 || line.rfind("ambiguous:", 0) == 0) {
      cases.back().refused = std::string(cli::trim(line));
    } else {
      cases.back().parts = split_cells(line);
    }
    header = !header;
  }
  EXPECT_TRUE(header) << "the last case has no line of parts";
  return cases;
}

// The part each cell is taken for, as the table writes it.
std::vector<std::string> parts_of(const cli::Columns& columns) {
  std::vector<std::string> parts(columns.header.size(), "-");
  for (int slot = 0; slot < cli::kSlotCount; ++slot)
    if (columns.has(static_cast<cli::Slot>(slot))) parts[columns.index[slot]] = cli::kColumnAliases[slot].what;
  return parts;
}

TEST(ColumnCases, EachHeaderGivesTheColumnsOfItsCase) {
  const std::vector<ColumnCase> cases = read_cases();
  ASSERT_FALSE(cases.empty());
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE("column_cases.txt:" + std::to_string(c.line));
    std::vector<std::string> parts;
    std::string refusal;
    try {
      parts = parts_of(cli::find_columns(c.cells, {}, false));
    } catch (const cli::InputError& e) {
      refusal = e.what();
    }
    if (c.refused.empty()) {
      ASSERT_EQ(c.parts.size(), c.cells.size()) << "a part for each cell";
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(parts, c.parts);
      continue;
    }
    const std::string part = c.refused.substr(c.refused.find(' ') + 1);
    const std::string why = c.refused[0] == 'r' ? "the header has no " + part + " column"
                                                : "two columns could be the " + part + ":";
    EXPECT_TRUE(refusal.find(why) != std::string::npos) << "not \"" << why << "\": " << refusal;
  }
}

// The names suggested for one a header lacks: a few edits apart (a third of its letters),
// or one inside the other where the shorter is half the longer; names folded first, unit
// words dropped from their end unless a name is nothing else.
TEST(HeaderNames, SuggestTheNearestNamesOnly) {
  const struct {
    const char* typo;
    std::vector<std::string> header;
    const char* suggested;
  } cases[] = {
      {"nmae", {"name", "lat", "lon"}, "\"name\""},
      {"Lattitude", {"name", "Latitude", "lon"}, "\"Latitude\""},
      {"lattitude", {"Latitude (deg)", "lon"}, "\"Latitude (deg)\""},
      {"popp", {"name", "pop"}, "\"pop\""},
      {"elevaton", {"elevation", "lat"}, "\"elevation\""},
      {"heigth", {"height", "weight", "width"}, "\"height\" or \"weight\""},
      {"population_count", {"Population"}, "\"Population\""},
      {"Popul", {"Population"}, "\"Population\""},
      {"POPULATION", {"population"}, "\"population\""},
      // Too far: more edits than a third of the letters, or too short a part.
      {"elvtn", {"elevation"}, ""},
      {"lnght", {"length"}, ""},  // two edits in five letters
      {"Pop", {"Population"}, ""},
      {"pop", {"pop_2020"}, ""},
      {"lat", {"lon", "name"}, ""},
      {"temperature", {"temp", "tempo"}, ""},
      {"kind", {"name", "lat", "lon"}, ""},
      // A header of a unit word alone is that word.
      {"deg", {"name", "deg"}, "\"deg\""},
      {"dgree", {"degree"}, "\"degree\""},
      {"wgs84", {"name", "lat", "lon", "WGS84"}, "\"WGS84\""},
      {"(deg)", {"deg"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::nearest_names(c.typo, c.header), c.suggested) << c.typo;
  }
}

}  // namespace
