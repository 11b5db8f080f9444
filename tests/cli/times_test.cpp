// The time forms a row's cells are read in, and the whitespace-separated lines, case by
// case: exactly what each cell becomes, or that it is refused.
#include <gtest/gtest.h>

#include <string>

#include "points/times.h"
#include "table/whitespace.h"

namespace {

struct TimeCase {
  const char* cell;
  const char* date;  // the date column's cell, or null
  const char* iso;   // null: refused
};

const TimeCase kTimeCases[] = {
    // ISO 8601 as it stands, with a space for the T, and zones in their spellings.
    {"2024-05-31T14:30:00Z", nullptr, "2024-05-31T14:30:00Z"},
    {"2024-05-31 14:30:00", nullptr, "2024-05-31T14:30:00"},
    {"2024-05-31 14:30", nullptr, "2024-05-31T14:30:00"},
    {"2024-05-31t14:30:00.250Z", nullptr, "2024-05-31T14:30:00.250Z"},
    {"2024-05-31 14:30:00 UTC", nullptr, "2024-05-31T14:30:00Z"},
    {"2024-05-31 14:30:00+0200", nullptr, "2024-05-31T14:30:00+02:00"},
    {"2024-05-31 14:30:00-05", nullptr, "2024-05-31T14:30:00-05:00"},
    {"2024-05-31T14:30:00,5+05:30", nullptr, "2024-05-31T14:30:00.5+05:30"},
    // Slashes, as GPS and spreadsheet exports write dates.
    {"2024/05/31 14:30:00", nullptr, "2024-05-31T14:30:00"},
    {"2024/05/31", nullptr, "2024-05-31"},
    // Unix seconds, whole or not; four digits are a year, not seconds.
    {"1717165800", nullptr, "2024-05-31T14:30:00Z"},
    {"0000086400", nullptr, "1970-01-02T00:00:00Z"},
    {"951782400", nullptr, "2000-02-29T00:00:00Z"},
    {"1717165800.25", nullptr, "2024-05-31T14:30:00.25Z"},
    {"2024", nullptr, nullptr},
    // A time of day takes its date from the date column.
    {"07:20:55", "2024/05/31", "2024-05-31T07:20:55"},
    {"7:20:55", "2024-05-31", "2024-05-31T07:20:55"},
    {"07:20:55Z", "2024-05-31", "2024-05-31T07:20:55Z"},
    {"07:20", "2024-05-31", "2024-05-31T07:20:00"},
    {"2024-06-01T01:00:00Z", "2024-05-31", "2024-06-01T01:00:00Z"},  // a whole time stands
    // Refused: a time of day alone, day first, dates that are none, zones past 14:00.
    {"07:20:55", nullptr, nullptr},
    {"07:20:55", "31.05.2024", nullptr},
    {"31/05/2024", nullptr, nullptr},
    {"2024-02-30", nullptr, nullptr},
    {"2024-05-31 25:00:00", nullptr, nullptr},
    {"2024-05-31 14:30:00+15:00", nullptr, nullptr},
    {"2024/05-31", nullptr, nullptr},
    {"2024-05-31 14:30:00 CEST", nullptr, nullptr},
    {"1717165800.", nullptr, nullptr},
    {"-1717165800", nullptr, nullptr},
    {"", nullptr, nullptr},
};

TEST(TimeForms, EachCellIsReadAsItsCaseSays) {
  for (const TimeCase& c : kTimeCases) {
    SCOPED_TRACE(std::string(c.cell) + (c.date ? std::string(" on ") + c.date : ""));
    const std::string date = c.date ? c.date : "";
    std::string iso;
    const bool read = cli::read_time(c.cell, c.date ? &date : nullptr, iso);
    EXPECT_EQ(read, c.iso != nullptr) << iso;
    if (read && c.iso) EXPECT_EQ(iso, c.iso);
  }
}

// Times in the order of their instants, whatever their zones and fractions: each before
// the next (a path's points are put in this order).
TEST(TimeForms, TimesOrderByTheirInstant) {
  const char* const in_order[] = {
      "1969-12-31T23:59:59Z",
      "2024-02-29T10:00:00+11:00",      // the 28th, 23:00Z
      "2024-02-29",                     // its midnight
      "2024-02-29T00:00:00.5",
      "2024-05-31T16:00:00+02:00",      // 14:00Z
      "2024-05-31T14:00:00.25Z",
      "2024-05-31T14:00:00.3Z",
      "2024-05-31T14:00:00.30001Z",
      "2024-05-31T09:30:00-05:00",      // 14:30Z
      "2024-05-31T14:30:00.5Z",
  };
  for (size_t i = 0; i + 1 < std::size(in_order); ++i) {
    SCOPED_TRACE(std::string(in_order[i]) + " before " + in_order[i + 1]);
    EXPECT_TRUE(cli::time_key(in_order[i]) < cli::time_key(in_order[i + 1]));
    EXPECT_FALSE(cli::time_key(in_order[i + 1]) < cli::time_key(in_order[i]));
  }
  // The same instant written two ways is neither before the other.
  EXPECT_FALSE(cli::time_key("2024-05-31T14:00:00.50Z") < cli::time_key("2024-05-31T16:00:00.5+02:00"));
  EXPECT_FALSE(cli::time_key("2024-05-31T16:00:00.5+02:00") < cli::time_key("2024-05-31T14:00:00.50Z"));
}

struct SpacedCase {
  const char* line;
  const char* tabbed;
};

const SpacedCase kSpacedCases[] = {
    {"  52.52   13.405  \"Berlin Mitte\"  \n", "52.52\t13.405\t\"Berlin Mitte\"\n"},
    {"a\t \tb\r\n", "a\tb\r\n"},
    {"\"a \"\"b\"\" c\" d\n", "\"a \"\"b\"\" c\"\td\n"},
    {"5'10\" x\n", "5'10\"\tx\n"},  // a quote inside a cell is text
    {"\"two\nlines\" x\n", "\"two\nlines\"\tx\n"},
    {"1 2 # a comment, with commas\n", "1\t2\n"},
    {"   \n", "\n"},
};

TEST(WhitespaceCells, RunsOfBlanksBecomeOneTab) {
  for (const SpacedCase& c : kSpacedCases) {
    SCOPED_TRACE(c.line);
    cli::WhitespaceCells cells('#');
    std::string out;
    // Fed in two pieces, as lines come in blocks.
    const std::string line = c.line;
    cells.convert(line.data(), line.size() / 2, out);
    cells.convert(line.data() + line.size() / 2, line.size() - line.size() / 2, out);
    EXPECT_EQ(out, c.tabbed);
  }
}

TEST(WhitespaceCells, OnlyATableOfNothingElseIsTakenForOne) {
  EXPECT_TRUE(cli::looks_whitespace_separated("lat lon name\n1 2 \"a b\"\n3 4 c\n", 0));
  EXPECT_TRUE(cli::looks_whitespace_separated("# head\n1 2 x # note\n\n3\t4 y\n", '#'));
  EXPECT_FALSE(cli::looks_whitespace_separated("lat lon name\n", 0));            // one line
  EXPECT_FALSE(cli::looks_whitespace_separated("lat lon name\n1 2\n", 0));       // unequal
  EXPECT_FALSE(cli::looks_whitespace_separated("lat,lon name\n1,2 x\n", 0));     // a comma
  EXPECT_FALSE(cli::looks_whitespace_separated("lat\tlon name\n1\t2 x\n", 0));   // a tab in the header
  EXPECT_FALSE(cli::looks_whitespace_separated("name\nOslo\nBergen\n", 0));      // one cell
  EXPECT_FALSE(cli::looks_whitespace_separated("sep=;\na b\n", 0));
}

}  // namespace
