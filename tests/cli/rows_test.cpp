// The command's rows room read directly, where an end-to-end run cannot be made to hit
// the moment: a file cut between the passes over it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "input.h"
#include "rows.h"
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

}  // namespace
