// The command's rows room read directly, where an end-to-end run cannot be made to hit
// the moment: a file cut between the passes over it; the spools' points as they come back.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "output/spool.h"
#include "points/rows.h"
#include "status.h"
#include "styling/category_table.h"
#include "styling/legend.h"
#include "styling/point_styles.h"
#include "styling/styles.h"
#include "table/input.h"
#include "table/peek.h"
#include "table/table_reader.h"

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

// Each row's line, and the line a malformed table ends on, do not depend on how the bytes
// come: whole, a byte at a time, or in blocks of the input's 64 KiB with a CR LF split
// between two of them. Lines end with LF, CR LF or a lone CR; blank lines count, a quoted
// cell over lines starts its row where it starts.
TEST(RowsRoom, LinesAreTheSameHoweverTheBytesCome) {
  const std::string header = "name,lat,lon,note\r\n";
  std::string filler = header;
  long filler_rows = 0;
  while (filler.size() < 65535 - 40) {
    filler += "F" + std::to_string(filler_rows++) + ",1,2,x\r\n";
  }
  filler += "Edge,1,2," + std::string(65535 - 9 - filler.size(), 'e') + "\r\n";  // CR at byte 65535
  EXPECT_EQ(filler[65535], '\r');
  const long edge = filler_rows + 2;
  const struct {
    const char* what;
    std::string table;
    std::vector<long> lines;  // of the rows that follow the first ones, which are lines 2, 3...
    long error_line;          // 0: none
  } cases[] = {
      {"CR LF across a block", filler + "A,1,2,a\r\nB,1,2,b\r\n", {edge + 1, edge + 2}, 0},
      {"LF", "name,lat,lon,note\nA,1,2,a\n\nB,1,2,b\n", {2, 4}, 0},
      {"lone CRs and blank CR LF lines", "name,lat,lon,note\rA,1,2,a\r\r\n\r\nB,1,2,b\rC,1,2,c", {2, 5, 6}, 0},
      {"a quoted cell over lines", "name,lat,lon,note\r\nA,1,2,\"one\r\ntwo\rthree\nfour\"\r\nB,1,2,b\r\n", {2, 6}, 0},
      {"a stray quote after a split CR LF", filler + "A,1,2,a\r\nB,1,2,b\"c\r\n", {edge + 1}, edge + 2},
      {"a quote left open", "name,lat,lon,note\r\nA,1,2,a\r\n\r\nB,1,2,\"open\r\nmore\r\n", {2}, 4},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<long>> results;
    for (size_t piece : {c.table.size(), size_t{1}, size_t{65536}, size_t{65535}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      std::vector<long> lines;
      long error = 0;
      cli::TableReader reader(',', "", [](const std::vector<std::string>&) {},
                              [&](const cli::Row& row) { lines.push_back(row.line); });
      try {
        for (size_t at = 0; at < c.table.size(); at += piece) {
          reader.feed(c.table.data() + at, std::min(piece, c.table.size() - at));
        }
        reader.finish();
      } catch (const cli::InputError& e) {
        error = e.line;
      }
      EXPECT_EQ(error, c.error_line);
      const bool filled = c.table.compare(0, filler.size(), filler) == 0;
      if (filled) {
        ASSERT_GE(lines.size(), static_cast<size_t>(filler_rows + 1));
        for (long i = 0; i <= filler_rows; ++i) ASSERT_EQ(lines[static_cast<size_t>(i)], i + 2);
        lines.erase(lines.begin(), lines.begin() + filler_rows + 1);
      }
      EXPECT_EQ(lines, c.lines);
    }
  }
}

// A point as the document sees it, in plain values.
struct Seen {
  std::string name, name_xml;
  std::optional<std::string> description, when, id, kept;
  double longitude, latitude, altitude;
  bool has_altitude;
  std::vector<std::pair<std::string, std::string>> data;
  bool display_names;
  std::vector<size_t> data_column;
  std::string tail;
  bool operator==(const Seen&) const = default;
};

std::optional<std::string> text(const char* p) { return p ? std::optional<std::string>(p) : std::nullopt; }

Seen seen(const cli::Point& p, int kept, std::string_view tail) {
  Seen s{p.name, p.name_xml, text(p.description), text(p.when), text(p.id), std::nullopt, p.longitude,
         p.latitude, p.has_altitude ? p.altitude : 0, p.has_altitude, {}, p.display_names != nullptr,
         p.display_names ? p.data_column : std::vector<size_t>{}, std::string(tail)};
  if (p.row->has(kept)) s.kept = p.row->cells[static_cast<size_t>(kept)];
  for (const auto& [name, value] : p.data) s.data.emplace_back(name, value);
  return s;
}

// Points of four folders interleaved, one folder without any: each folder's come back in
// their order, as they were added (coordinates that the cells would not give again too),
// whether their blocks stayed in memory, went to the file, or some of each; one point
// larger than a block; points added whole among the others.
TEST(RowsRoom, FolderSpoolsGiveBackEachFolderAsAdded) {
  cli::Styles styles({}, 0);
  const std::vector<std::string> header = {"name", "lon", "lat", "alt", "description", "when", "id", "rank", "depth"};
  cli::Columns columns = cli::find_columns(header, cli::ColumnNames{}, false, false);
  cli::RowOptions options;
  options.coordinates.units = {"depth=m:ft"};
  const cli::RowRules rules = cli::make_rules(columns, options, styles, false);
  ASSERT_FALSE(rules.coordinates.display_names.empty());
  const int kept = 7;
  for (size_t held : {size_t{0}, size_t{20000}, cli::kSpoolHeld}) {
    cli::FolderSpools spools(rules, false, kept, held);
    std::vector<std::vector<Seen>> want(5);
    cli::Row row;
    for (int i = 0; i < 3000; ++i) {
      row.line = i + 2;
      row.cells = {"P" + std::to_string(i) + (i % 5 ? "" : " & <co>"), std::to_string(i % 180),
                   "-" + std::to_string(i % 90), i % 3 ? "" : std::to_string(i),
                   i == 700 ? std::string(300000, 'd') : i % 4 ? "" : "about " + std::to_string(i),
                   i % 6 ? "" : "2024-05-31", i % 7 ? "" : "id" + std::to_string(i),
                   i % 2 ? std::to_string(i * 10) : "", i % 8 ? std::to_string(i) + ".5" : ""};
      row.count = i % 11 == 5 ? 7 : header.size();
      row.cells.resize(header.size());
      cli::Point point;
      ASSERT_FALSE(cli::read_point(row, rules, point)) << "row " << i;
      point.latitude -= 0.25;
      if (i % 9 == 0) point.data.emplace_back(cli::kCoordinatesField, "somewhere");
      const size_t folder = i % 4 == 2 ? 4 : i % 4;
      const std::string tail = i % 10 ? std::string(i % 4, '\0') + "tail" : "";
      if (i % 3 == 1) {
        // As a thread reading rows ahead writes it, whole.
        std::string whole(16, 'x');
        const size_t end = cli::FolderSpools::encode_whole(rules, kept, point, tail, whole, 3);
        ASSERT_TRUE(spools.add_whole(folder, std::string_view(whole).substr(3, end - 3)));
      } else {
        ASSERT_TRUE(spools.add(folder, point, tail));
      }
      want[folder].push_back(seen(point, kept, tail));
    }
    const Seen& first = want[0][0];
    ASSERT_TRUE(first.has_altitude && first.description && first.when && first.id && first.kept && first.display_names)
        << first.has_altitude << !!first.description << !!first.when << !!first.id << !!first.kept << first.display_names;
    cli::Status status(true, false, 100);
    for (size_t folder : {4u, 0u, 3u, 1u, 2u, 9u}) {
      std::vector<Seen> back;
      spools.write_pass(folder, status, 100, [&](const cli::Point& p, std::string_view tail) {
        back.push_back(seen(p, kept, tail));
      });
      EXPECT_TRUE(back == (folder < want.size() ? want[folder] : std::vector<Seen>{}))
          << "folder " << folder << ", held " << held << ": " << back.size() << " points back";
    }
  }
}

// Many folders of a point or two each (--track-by's paths, one folder a value) take
// memory for their points, not a block's room each: 100,000 of them stay in a few tens of
// MiB, where blocks of 4 KiB and more would take half a GiB. Each gives its point back.
TEST(RowsRoom, FolderSpoolsOfManyFoldersTakeWhatTheirPointsNeed) {
  cli::Styles styles({}, 0);
  cli::Columns columns = cli::find_columns({"name", "lon", "lat"}, cli::ColumnNames{}, false, false);
  const cli::RowRules rules = cli::make_rules(columns, cli::RowOptions{}, styles, false);
  cli::Row row;
  row.cells = {"P", "1", "2"};
  row.count = 3;
  cli::Point point;
  ASSERT_FALSE(cli::read_point(row, rules, point));
  constexpr size_t kFolders = 100000;
  const size_t before = mallinfo2().uordblks;
  cli::FolderSpools spools(rules, false, -1);
  for (size_t folder = 0; folder < kFolders; ++folder) ASSERT_TRUE(spools.add(folder, point, "t"));
  const size_t taken = mallinfo2().uordblks - before;
  EXPECT_LT(taken, size_t{64} << 20) << taken / kFolders << " bytes a folder";
  cli::Status status(true, false, 100);
  for (size_t folder : {size_t{0}, kFolders / 2, kFolders - 1}) {
    size_t back = 0;
    spools.write_pass(folder, status, 100, [&](const cli::Point& p, std::string_view tail) {
      back += p.longitude == 1 && p.latitude == 2 && tail == "t";
    });
    EXPECT_EQ(back, 1u) << folder;
  }
}

// Past what memory holds, with a TMPDIR that takes no file: a rereadable input's points
// are dropped, and add says so; a pipe's cannot be, and the run fails.
TEST(RowsRoom, FolderSpoolsWithoutTemporaryFiles) {
  cli::Styles styles({}, 0);
  cli::Columns columns = cli::find_columns({"name", "lon", "lat"}, cli::ColumnNames{}, false, false);
  const cli::RowRules rules = cli::make_rules(columns, cli::RowOptions{}, styles, false);
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string saved = tmpdir ? tmpdir : "";
  setenv("TMPDIR", "/no/such/folder", 1);
  cli::Row row;
  row.cells = {"P", "1", "2"};
  row.count = 3;
  cli::Point point;
  ASSERT_FALSE(cli::read_point(row, rules, point));
  for (bool droppable : {true, false}) {
    cli::FolderSpools spools(rules, droppable, -1, 10000);
    bool added = true;
    try {
      for (int i = 0; i < 100000 && added; ++i) added = spools.add(0, point, "");
      EXPECT_TRUE(droppable && !added) << "points past memory kept without a file";
    } catch (const cli::IoError& e) {
      EXPECT_FALSE(droppable) << e.what();
      EXPECT_NE(std::string(e.what()).find("/no/such/folder"), std::string::npos) << e.what();
    }
  }
  if (tmpdir) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
}

// The table finds each text at the index Categories gives it, for texts that differ only
// in a byte, a NUL, their length or nothing at all, through every growth up to the limit,
// where both refuse the next text in the same words.
TEST(RowsRoom, CategoryTableAgreesWithCategories) {
  std::vector<std::string> texts = {"", " ", "a", "A", "ab", "ba", std::string("a\0b", 3), std::string("a\0c", 3),
                                    std::string(300, 'x'), std::string(301, 'x'), "k1", "k10", "k01"};
  for (int i = 0; texts.size() < cli::kMaxCategories; ++i) texts.push_back("g" + std::to_string(i * 7919 % 100003));
  cli::CategoryTable table;
  cli::Categories reference;
  uint64_t state = 1;
  for (int round = 0; round < 20000; ++round) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const size_t upto = std::min(texts.size(), static_cast<size_t>(round / 16 + 1));
    const std::string& text = texts[(state >> 33) % upto];
    EXPECT_EQ(table.index(text), reference.index(text)) << "before adding " << round;
    EXPECT_EQ(table.add(text, "--x"), reference.add(text, "--x")) << round;
  }
  for (const std::string& text : texts) EXPECT_EQ(table.add(text, "--x"), reference.add(text, "--x"));
  ASSERT_EQ(table.values(), reference.values());
  ASSERT_EQ(table.values().size(), cli::kMaxCategories);
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(table.index(texts[i]), reference.index(texts[i]));
  EXPECT_EQ(table.index("never"), -1);
  std::string words[2];
  try {
    table.add("one too many", "--folder-column");
  } catch (const cli::UsageError& e) {
    words[0] = e.what();
  }
  try {
    reference.add("one too many", "--folder-column");
  } catch (const cli::UsageError& e) {
    words[1] = e.what();
  }
  EXPECT_FALSE(words[0].empty());
  EXPECT_EQ(words[0], words[1]);
  EXPECT_EQ(table.index("one too many"), -1);
}

// A style chosen in the first pass and kept as bytes names the style that choosing again
// from the point names: declared styles, colours, categories, a numeric column's ramp
// past the categories' limit, the default, each with or without a size.
TEST(RowsRoom, PointStylesNameKeptChoicesAsTheirPoints) {
  for (bool numbers : {false, true}) {
    cli::Styles styles({{1, 0xFF0000}, {7, 0x00FF00}}, 0);
    cli::ColourKey colours("c", false);
    cli::SizeKey sizes("s");
    cli::PointStyles chooser(styles, colours, sizes);
    std::vector<std::string> texts;
    for (int i = 0; i < 1200; ++i) texts.push_back(numbers ? std::to_string(i * 0.5) : "t" + std::to_string(i % 9));
    const size_t declared = texts.size(), fallback = texts.size() + 3;
    std::vector<cli::Point> points(texts.size() + 4);
    for (size_t i = 0; i < points.size(); ++i) {
      cli::Point& p = points[i];
      if (i < texts.size()) p.category = &texts[i];
      if (i % 3 == 0 && i != declared && i != fallback) p.scale_value = static_cast<double>(i % 50);
    }
    points[declared].style_id = styles.declared_id(7);
    points[declared + 1].rgb = 0x123456;
    points[declared + 2].rgb = 0xFFFFFF;
    std::vector<std::string> kept;
    for (const cli::Point& p : points) kept.emplace_back(chooser.add(p));
    styles.number_colours();
    styles.number_categories(colours.finish());
    sizes.finish(0.5);
    EXPECT_EQ(colours.ramp(), numbers);
    std::set<std::string> ids;
    for (size_t i = 0; i < points.size(); ++i) {
      const std::string id = chooser.id(points[i]);
      EXPECT_EQ(chooser.id(kept[i]), id) << "point " << i << (numbers ? " of numbers" : "");
      ids.insert(id.substr(0, id.find('-')));
    }
    EXPECT_EQ(chooser.id(kept[declared]), "smL7");
    EXPECT_EQ(chooser.id(kept[fallback]), "smL0");
    // What a thread reading rows ahead writes for a point that adds nothing.
    char plain[24];
    EXPECT_EQ(chooser.plain(points[declared], plain), kept[declared]);
    EXPECT_EQ(chooser.plain(points[fallback], plain), kept[fallback]);
    EXPECT_NE(chooser.id(kept[0]).find("-s"), std::string::npos) << "a size lost";
    // The declared style used, the default, two colours and the key's.
    EXPECT_EQ(ids.size(), 4 + (numbers ? cli::kRampClasses : 9u));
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


// Rows read ahead on threads come to the pass as the pass's own reader gives them: the
// same points in the same order, the same lines, problems and first error, wherever the
// chunks are cut (in a quoted cell that spans lines, inside a CR LF, past a line longer
// than a chunk), with as many threads as may be.
struct PassRecord {
  std::vector<std::string> events;  // one per point or skipped row
  std::string ended;                // the error the pass ended with, or "rows N points M skipped K"
};

PassRecord record_pass(const std::string& path, const cli::Reading& base, unsigned threads, size_t chunk,
                       bool skip, const std::string* folder, bool encode) {
  cli::Reading reading = base;
  reading.row_threads = threads;
  reading.row_chunk = chunk;
  cli::Input input(path);
  cli::Styles styles({}, 0);
  const cli::Peek peeked = cli::peek(input, reading);
  cli::RowOptions options;
  options.folder_column = "kind";
  const cli::RowRules rules = cli::make_rules(peeked.columns, options, styles, false);
  cli::Status status(true, false, input.size());
  PassRecord record;
  auto on_point = [&](const cli::Point& p) {
    std::string event = std::to_string(p.row->line) + " " + p.name + " " + std::to_string(p.longitude) + " " +
                        std::to_string(p.latitude) + " [" + (p.folder ? *p.folder : "-") + "]";
    for (const auto& [name, value] : p.data) event += std::string(" ") + name + "=" + value;
    if (encode && !p.set_aside.empty()) {
      // What a worker set aside is what the pass would have written itself.
      std::string direct;
      direct.resize(cli::FolderSpools::encode(rules, -1, p, direct, 0));
      event += p.set_aside == direct ? " (set aside)" : " (set aside WRONG)";
    }
    record.events.push_back(event);
  };
  std::function<void(const cli::InputError&)> on_skip;
  if (skip) on_skip = [&](const cli::InputError& e) { record.events.push_back("skip " + std::to_string(e.line) + ": " + e.what()); };
  const cli::PointEncoder encoder = [&rules](const cli::Point& p, std::string& block, size_t used) {
    return cli::FolderSpools::encode(rules, -1, p, block, used);
  };
  try {
    const cli::PassCounts counts = cli::read_pass(input, reading, rules, status, on_point, on_skip, folder,
                                                  encode ? &encoder : nullptr);
    record.ended = "rows " + std::to_string(counts.rows) + " points " + std::to_string(counts.points) + " skipped " +
                   std::to_string(counts.skipped);
  } catch (const cli::InputError& e) {
    record.ended = "error " + std::to_string(e.line) + ": " + e.what();
  }
  return record;
}

TEST(RowsRoom, RowsReadAheadAreTheRowsReadInTurn) {
  std::string folder = (std::filesystem::temp_directory_path() / "pinscribe-ahead-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  std::string many;  // plain rows, for chunks to be cut between
  for (int i = 0; i < 300; ++i)
    many += "P" + std::to_string(i) + "," + std::to_string(i % 180) + ".25,-" + std::to_string(i % 90) + ".5,k" +
            std::to_string(i % 3) + ",v" + std::to_string(i) + "\n";
  const std::string header = "name,lon,lat,kind,note\n";
  const struct {
    const char* what;
    std::string table;
  } tables[] = {
      {"plain", header + many},
      {"quoted header and cells", "\"name\",\"lon\",\"lat\",\"kind\",\"note\"\n" + many + "\"Q, one\",1,2,k1,\"a \"\"b\"\"\"\n" + many},
      {"a quoted cell over lines", header + many + "M,1,2,k0,\"line one\nline two\n\nline four\"\n" + many},
      {"CR LF and blank lines", header + "A,1,2,k0,x\r\n\r\n   \r\nB,3,4,k1,y\r\n" + many + "C,5,6,k2,z\r\n"},
      {"lone CRs", header + "A,1,2,k0,x\rB,3,4,k1,y\r" + many},
      {"a mark and no last line end", "\xEF\xBB\xBF" + header + many + "Z,7,8,k1,end"},
      {"a line longer than the chunks", header + many + "L,1,2,k0," + std::string(3000, 'x') + "\n" + many},
      {"bad rows", header + many + "Bad,x,2,k0,n\n" + many + "Long,1,2,k0,n,extra\n" + many + "U,\xFF,2,k1,n\n"},
      {"a stray quote", header + many + "S,1,2,k0,a\"b\n" + many},
      {"a quote left open", header + many + "O,1,2,k0,\"open\n" + many},
  };
  cli::Reading comments;
  comments.comment = '#';
  const std::string kind = "k1";
  for (const auto& t : tables) {
    const std::string path = folder + "/t.csv";
    std::ofstream(path, std::ios::binary) << t.table;
    for (bool skip : {false, true})
      for (const std::string* only : {static_cast<const std::string*>(nullptr), &kind}) {
        const PassRecord serial = record_pass(path, cli::Reading{}, 0, 1, skip, only, false);
        for (unsigned threads : {1u, 3u})
          for (size_t chunk : {size_t{7}, size_t{64}, size_t{1000}, size_t{16384}}) {
            SCOPED_TRACE(std::string(t.what) + (skip ? ", skipping" : "") + (only ? ", one folder" : "") +
                         ", threads " + std::to_string(threads) + ", chunk " + std::to_string(chunk));
            const PassRecord ahead = record_pass(path, cli::Reading{}, threads, chunk, skip, only, true);
            EXPECT_EQ(ahead.ended, serial.ended);
            ASSERT_EQ(ahead.events.size(), serial.events.size());
            for (size_t i = 0; i < serial.events.size(); ++i) {
              std::string event = ahead.events[i];
              const size_t mark = event.find(" (set aside");
              if (mark != std::string::npos) {
                EXPECT_EQ(event.substr(mark), " (set aside)") << event;
                event.resize(mark);
              }
              ASSERT_EQ(event, serial.events[i]);
            }
          }
      }
  }
  // Comment lines wherever a chunk starts.
  std::string commented = header;
  for (int i = 0; i < 200; ++i) commented += (i % 3 ? "#c" + std::to_string(i) + "\n" : "") + std::string("R,1,2,k0,n\n");
  const std::string path = folder + "/c.csv";
  std::ofstream(path, std::ios::binary) << commented;
  const PassRecord serial = record_pass(path, comments, 0, 1, false, nullptr, false);
  for (size_t chunk : {size_t{5}, size_t{50}}) {
    const PassRecord ahead = record_pass(path, comments, 2, chunk, false, nullptr, true);
    EXPECT_EQ(ahead.ended, serial.ended);
    EXPECT_EQ(ahead.events.size(), serial.events.size());
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
