// The command's rows room read directly, where an end-to-end run cannot be made to hit
// the moment: a file cut between the passes over it; the spools' rows as they come back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "input.h"
#include "rows.h"
#include "spool.h"
#include "status.h"
#include "styles.h"
#include "table_reader.h"

namespace {

TEST(RowsRoom, InputCutBetweenPassesIsTheChangeNotABadRow) {
  std::string folder = (std::filesystem::temp_directory_path() / "pinscribe-rows-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/cut.csv";
  const std::string table = "name,lon,lat\nA,1,2\nB,3,4\n";
  std::ofstream(path, std::ios::binary) << table;

  cli::Input input(path);
  cli::Reading reading;
  cli::Styles styles({}, 0);
  const cli::Peek peeked = cli::peek(input, reading);
  const cli::RowRules rules = cli::make_rules(peeked.columns, cli::RowOptions{}, styles, false);
  cli::Status status(true, false, input.size());
  // The first pass saw the whole table; a logger rotating it then cuts the last row short.
  ASSERT_EQ(cli::read_pass(input, reading, rules, status, [](const cli::Point&) {}, nullptr).rows, 2u);
  input.rewind();
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(table.size() - 3)), 0);
  try {
    cli::read_pass(input, reading, rules, status, [](const cli::Point&) {}, nullptr);
    ADD_FAILURE() << "a cut input was read without an error";
  } catch (const cli::InputError& e) {
    EXPECT_STREQ(e.what(), "the input changed while it was read");
  }
  std::filesystem::remove_all(folder);
}

// The counter that stands in for a first pass counts the records the reader reads: a line
// of spaces and tabs is blank, but a line of tabs in a tab-separated table is a row.
TEST(RowsRoom, RecordCounterCountsWhatTheReaderReads) {
  const struct {
    char delimiter;
    const char* table;
  } cases[] = {
      {',', "a,b\n1,2\n \t \n3,4\n"},
      {'\t', "a\tb\n1\t2\n\t\n \n3\t4"},
      {';', "a;b\n\n;\n\"x\ny\";2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    uint64_t read = 0;
    cli::TableReader reader(c.delimiter, "", [](const std::vector<std::string>&) {},
                            [&](const cli::Row&) { ++read; });
    reader.feed(c.table, std::strlen(c.table));
    reader.finish();
    cli::RecordCounter counter(c.delimiter);
    counter.feed(c.table, std::strlen(c.table));
    EXPECT_EQ(counter.finish(), read + 1);
  }
}

// Cells no CSV could hold unquoted, one longer than a read block, rows shorter than the
// header, and a buffer smaller than any row: each row comes back as it went in, with the
// bytes kept beside it.
TEST(RowsRoom, SpoolGivesBackEachRowAsItWasAdded) {
  const std::vector<std::vector<std::string>> rows = {
      {"plain", "1", "2"},
      {"", "a,b", "\"quoted\"\r\nline"},
      {std::string("nul\0inside", 11), std::string(70000, 'x'), ""},
      {"short"},
      {},
  };
  for (size_t buffer : {size_t{1}, size_t{65536}}) {
    cli::RowSpool spool(buffer);
    cli::Row row;
    for (size_t i = 0; i < rows.size(); ++i) {
      row.line = static_cast<long>(10 * i + 2);
      row.cells = rows[i];
      row.count = rows[i].size();
      row.past = i == 0 ? 5 : 0;
      row.cells.resize(3);
      spool.add(row, std::string(i, '\0') + "tail");
    }
    EXPECT_EQ(spool.rows(), rows.size());
    size_t i = 0;
    spool.read(3, [&](const cli::Row& back, std::string_view tail) {
      ASSERT_LT(i, rows.size());
      EXPECT_EQ(back.line, static_cast<long>(10 * i + 2));
      EXPECT_EQ(back.past, i == 0 ? 5u : 0u);
      ASSERT_EQ(back.cells.size(), 3u);
      EXPECT_EQ(std::vector<std::string>(back.cells.begin(), back.cells.begin() + back.count), rows[i])
          << "row " << i << ", buffer " << buffer;
      EXPECT_EQ(tail, std::string(i, '\0') + "tail");
      ++i;
    });
    EXPECT_EQ(i, rows.size());
  }
}

// Rows of three folders interleaved: each folder's points come back in their order, as
// the rules read them but for the coordinates, which are the first reading's, and a
// folder without rows gives none.
TEST(RowsRoom, FolderSpoolsWriteEachFolderInOrder) {
  cli::Styles styles({}, 0);
  cli::Columns columns = cli::find_columns({"name", "lon", "lat"}, cli::ColumnNames{}, false, false);
  const cli::RowRules rules = cli::make_rules(columns, cli::RowOptions{}, styles, false);
  cli::FolderSpools spools(3, false);
  cli::Row row;
  row.cells.resize(3);
  row.count = 3;
  for (int i = 0; i < 9; ++i) {
    row.line = i + 2;
    row.cells = {"P" + std::to_string(i), std::to_string(i), "-" + std::to_string(i)};
    cli::Point point;
    ASSERT_FALSE(cli::read_point(row, rules, point));
    point.latitude -= 0.5;  // not what the cells would give again
    ASSERT_TRUE(spools.add(static_cast<size_t>(i % 3), point));
  }
  cli::Status status(true, false, 100);
  for (size_t folder : {2u, 0u, 1u, 3u}) {
    std::vector<std::string> names;
    spools.write_pass(folder, rules, status, 100, [&](const cli::Point& p) {
      names.emplace_back(p.name);
      EXPECT_EQ(p.longitude, -p.latitude - 0.5);
    });
    std::vector<std::string> want;
    for (size_t i = folder; i < 9 && folder < 3; i += 3) want.push_back("P" + std::to_string(i));
    EXPECT_EQ(names, want) << "folder " << folder;
  }
}

// Both coordinates in one position column: a row longer than the header is refused
// without looking for a longitude's and a latitude's cells it does not have.
TEST(RowsRoom, LongRowWithPositionColumnIsAWholeRowProblem) {
  cli::Styles styles({}, 0);
  cli::Columns columns = cli::find_columns({"position", "a", "b"}, cli::ColumnNames{}, false, false);
  ASSERT_LT(columns.index[cli::kLongitude], 0);
  const cli::RowRules rules = cli::make_rules(columns, cli::RowOptions{}, styles, false);
  cli::Row row;
  row.cells = {"1 2", "3", "4"};
  row.count = 3;
  row.past = 4;
  cli::Point point;
  auto problem = cli::read_point(row, rules, point);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->column, cli::kWholeRow);
  EXPECT_EQ(problem->message, "the row has 4 cells, the header 3 columns");
}

// The reader tells which rows hold nothing but printable ASCII and tabs, whose texts the
// rows room then takes unchecked; every other row's texts are still checked, and a bad
// one is refused in the same words.
TEST(RowsRoom, OnlyRowsOfPlainTextGoUnchecked) {
  const struct {
    std::string line;
    bool plain_text;
    const char* problem;  // the start of its message; empty: none
  } cases[] = {
      {"A,1,2\n", true, ""},
      {"A&B <x>,1,2\r\n", true, ""},
      {"A\tB,1,2\n", true, ""},
      {"Z\xC3\xBCrich,1,2\n", false, ""},
      {"\"A,B\",1,2\n", false, ""},
      {"\xC3\xA9,\"1\",2\n", false, ""},
      {"A\x01,1,2\n", false, "control character U+0001 is not allowed in XML"},
      {std::string("N\0x,1,2\n", 8), false, "control character U+0000 is not allowed in XML"},
      {"B\xFF,1,2\n", false, "invalid UTF-8 (byte 0xFF at offset 1)"},
      {"E,1,2,data\x02\n", false, "control character U+0002 is not allowed in XML"},
      {"C,1,2\n", true, ""},  // the flag does not stay with the row before
      {"D,1,2", false, ""},    // the last line, without its end, is the parser's
  };
  std::string table = "name,lon,lat,note\n";
  for (const auto& c : cases) table += c.line;
  std::vector<cli::Row> rows;
  std::vector<std::string> header;
  cli::TableReader reader(',', "", [&](const std::vector<std::string>& cells) { header = cells; },
                          [&](const cli::Row& row) { rows.push_back(row); });
  reader.feed(table.data(), table.size());
  reader.finish();
  ASSERT_EQ(rows.size(), std::size(cases));
  cli::Styles styles({}, 0);
  const cli::RowRules rules = cli::make_rules(cli::find_columns(header, cli::ColumnNames{}, false, false),
                                              cli::RowOptions{}, styles, false);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(cases[i].line);
    EXPECT_EQ(rows[i].plain_text, cases[i].plain_text);
    cli::Point point;
    const auto problem = cli::read_point(rows[i], rules, point);
    if (*cases[i].problem == '\0') {
      EXPECT_FALSE(problem) << problem->message;
    } else {
      ASSERT_TRUE(problem);
      EXPECT_EQ(problem->message.rfind(cases[i].problem, 0), 0u) << problem->message;
    }
  }
  // A tab-separated table: its separators are no odd bytes.
  cli::TableReader tabs('\t', "", [](const std::vector<std::string>&) {}, [&](const cli::Row& row) {
    EXPECT_TRUE(row.plain_text);
  });
  const std::string tsv = "name\tlon\tlat\nA\t1\t2\n";
  tabs.feed(tsv.data(), tsv.size());
  tabs.finish();
}

}  // namespace
