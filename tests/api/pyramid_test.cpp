// The pyramid through its public header: what a reader of Regions makes of it (the
// simulator beside the tests), the schema, determinism, the flat cut, and the rules it
// shares with the writer: misuse refused, earlier output replaced only at close,
// temporary files gone on every path.
#include "pinscribe/pyramid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../common/files.h"
#include "../readers/kml_check.h"

namespace {

namespace fs = std::filesystem;
using testing_files::TempDir;

struct Row {
  std::string name;
  double lon, lat, rank;
  std::string rank_text;
  std::string folder;
};

// A clustered table: most rows in a few cities, some over the whole world, a tenth on
// one address, and the world's corners and edges.
std::vector<Row> Clustered(size_t n, bool ranked) {
  std::vector<Row> rows;
  uint64_t state = 12345;
  auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  const double cities[][2] = {{13.4, 52.5}, {-74.0, 40.7}, {139.7, 35.7}, {-43.2, -22.9},
                              {179.99, -16.5}};
  const double edges[][2] = {{180, 90}, {-180, -90}, {180, 0}, {-180, 0}, {0, 90}, {0, -90}};
  for (size_t i = 0; i < n; ++i) {
    double lon, lat;
    const double pick = next();
    if (i < std::size(edges)) {
      lon = edges[i][0];
      lat = edges[i][1];
    } else if (pick < 0.1) {
      lon = 2.2945;  // one address
      lat = 48.8584;
    } else if (pick < 0.4) {
      lon = next() * 360 - 180;
      lat = next() * 180 - 90;
    } else {
      const auto& c = cities[static_cast<size_t>(next() * std::size(cities))];
      lon = std::clamp(c[0] + (next() - 0.5) * 0.2 * next(), -180.0, 180.0);
      lat = c[1] + (next() - 0.5) * 0.2 * next();
    }
    Row r;
    r.name = "r" + std::to_string(i);
    r.lon = lon;
    r.lat = lat;
    r.rank = ranked ? std::floor(next() * 1e6) : NAN;
    r.rank_text = ranked ? std::to_string(static_cast<long>(r.rank)) : "";
    r.folder = pick < 0.5 ? "even" : "odd";
    rows.push_back(r);
  }
  return rows;
}

struct Options {
  pinscribe_pyramid_options o{};
  Options() { o.size = sizeof o; }
};

int Write(const std::string& path, const std::vector<Row>& rows, pinscribe_pyramid_options o,
          bool folders = false) {
  pinscribe_pyramid* p = nullptr;
  int code = pinscribe_pyramid_open(&p, path.c_str(), &o);
  if (code != 0) return code;
  pinscribe_style style{};
  style.size = sizeof style;
  style.id = "dot";
  style.icon_color = 0xFF0000FF;
  EXPECT_EQ(pinscribe_pyramid_add_style(p, &style), 0);
  for (const Row& r : rows) {
    if (folders) EXPECT_EQ(pinscribe_pyramid_folder(p, r.folder.c_str()), 0);
    pinscribe_data data[] = {{"rank", r.rank_text.c_str()}};
    pinscribe_placemark m{};
    m.size = sizeof m;
    m.name = r.name.c_str();
    m.style = "dot";
    m.longitude = r.lon;
    m.latitude = r.lat;
    m.data = r.rank_text.empty() ? nullptr : data;
    m.data_count = r.rank_text.empty() ? 0 : 1;
    if ((code = pinscribe_pyramid_add(p, &m, r.rank)) != 0) {
      pinscribe_pyramid_discard(p);
      return code;
    }
  }
  return pinscribe_pyramid_close(p, nullptr, nullptr);
}

std::string Simulator() {
  return kml_check::Python() + " " +
         kml_check::Quote(std::string(PINSCRIBE_READERS_DIR) + "/../pyramid/simulate_reader.py");
}

std::vector<std::string> Files(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Every file of a folder pyramid, by its path inside the folder.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const std::string& f : Files(root)) {
    tree[fs::relative(f, root).string()] = testing_files::ReadFile(f);
  }
  return tree;
}

struct ReaderCase {
  const char* label;
  size_t rows;
  size_t tile_points;
  bool ranked;
  bool folders;
};

class PyramidReader : public testing::TestWithParam<ReaderCase> {};

// The reader's view of a clustered table: bounded at world scale, complete at street
// level, every row once and inside its tile, Regions nested, ranks top-down.
TEST_P(PyramidReader, WorldViewIsBoundedAndEveryRowIsDrawnZoomedIn) {
  const ReaderCase& c = GetParam();
  TempDir dir;
  const std::string out = dir / "pyr";
  Options o;
  o.o.tile_points = c.tile_points;
  ASSERT_EQ(Write(out, Clustered(c.rows, c.ranked), o.o, c.folders), 0);
  // World view: the root and the two levels under it at most, whatever the row count.
  const size_t world_limit = 21 * c.tile_points;
  const auto result = kml_check::Run(
      Simulator() + " " + kml_check::Quote(out) + " --rows " + std::to_string(c.rows) +
      " --tile-points " + std::to_string(c.tile_points) + " --world-limit " +
      std::to_string(world_limit) + (c.ranked ? " --ranked" : ""));
  EXPECT_EQ(result.status, 0) << result.text;
  kml_check::ExpectValid(Files(out));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, PyramidReader,
    testing::Values(ReaderCase{"ranked", 20000, 100, true, false},
                    ReaderCase{"unranked", 20000, 100, false, false},
                    ReaderCase{"small_tiles_in_folders", 5000, 10, true, true},
                    ReaderCase{"one_tile", 50, 100, true, false}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.label); });

// The same rows give the same bytes; with distinct ranks, in any order.
TEST(Pyramid, SameRowsGiveTheSameBytesInAnyOrder) {
  TempDir dir;
  std::vector<Row> rows = Clustered(3000, true);
  for (size_t i = 0; i < rows.size(); ++i) rows[i].rank = static_cast<double>(i * 7919 % 3001);
  Options o;
  o.o.tile_points = 20;
  ASSERT_EQ(Write(dir / "a", rows, o.o), 0);
  ASSERT_EQ(Write(dir / "b", rows, o.o), 0);
  std::reverse(rows.begin(), rows.end());
  ASSERT_EQ(Write(dir / "c", rows, o.o), 0);
  const auto a = Tree(dir / "a");
  EXPECT_GT(a.size(), 20u);
  EXPECT_TRUE(a == Tree(dir / "b"));
  EXPECT_TRUE(a == Tree(dir / "c"));
}

// The cell of a position at depth, from the west and from the south, as a name part.
std::string CellAt(double lon, double lat, int depth) {
  const double cells = std::ldexp(1.0, depth);
  const auto cell = [cells](double offset) {
    return std::to_string(static_cast<long long>(std::min(std::floor(offset * cells), cells - 1)));
  };
  return std::to_string(depth) + "-" + cell((lon + 180) / 360) + "-" + cell((lat + 90) / 180);
}

struct SpotCase {
  const char* label;
  size_t tile_points;
  unsigned max_depth;
  size_t background;  // rows spread over the world, ranked below the spots
  double second;      // a second spot this far east of the first, in degrees; 0: none
  size_t per_spot;
};

class PyramidSpots : public testing::TestWithParam<SpotCase> {};

// Rows on one spot that outrank the rest fill the tiles on their way down, and once a
// tile's box holds that spot alone it takes all that is left, however many: one leaf at
// the depth where the spot is alone, not a chain down to the deepest level. Two spots a
// metre apart split where their cells part, unless that is past the deepest level.
TEST_P(PyramidSpots, RowsOnOneSpotEndInOneLeafWhereTheSpotIsAlone) {
  const SpotCase& c = GetParam();
  std::vector<Row> rows;
  for (const Row& r : Clustered(c.background + 6, false)) {
    if (rows.size() == c.background) break;
    if (r.lon != 2.2945) rows.push_back({"r" + std::to_string(rows.size()), r.lon, r.lat, 1, "1", ""});
  }
  const std::vector<double> spots = c.second == 0 ? std::vector<double>{2.2945}
                                                  : std::vector<double>{2.2945, 2.2945 + c.second};
  const double lat = 48.8584;
  for (size_t i = 0; i < c.per_spot; ++i) {
    for (double lon : spots) rows.push_back({"r" + std::to_string(rows.size()), lon, lat, 2, "2", ""});
  }
  TempDir dir;
  Options o;
  o.o.tile_points = c.tile_points;
  o.o.max_depth = c.max_depth;
  ASSERT_EQ(Write(dir / "pyr", rows, o.o), 0);
  const auto tree = Tree(dir / "pyr");

  for (double lon : spots) {
    // Where the spot is alone: the first depth at which its cell holds no other row.
    int alone = 0;
    while (alone < static_cast<int>(c.max_depth) &&
           std::any_of(rows.begin(), rows.end(), [&](const Row& r) {
             return (r.lon != lon || r.lat != lat) && CellAt(r.lon, r.lat, alone) == CellAt(lon, lat, alone);
           })) {
      ++alone;
    }
    const std::string leaf = alone == 0 ? "doc.kml" : "tiles/" + CellAt(lon, lat, alone) + ".kml";
    char text[96];
    std::snprintf(text, sizeof text, "<coordinates>%.8g,%.8g</coordinates>", lon, lat);
    size_t above = 0;
    for (const auto& [name, kml] : tree) {
      size_t here = 0;
      for (size_t at = kml.find(text); at != std::string::npos; at = kml.find(text, at + 1)) ++here;
      if (name == leaf) {
        EXPECT_GT(here, c.tile_points) << c.label << ": the leaf " << leaf << " takes all that is left";
        EXPECT_EQ(kml.find("<NetworkLink>"), std::string::npos) << leaf << " is a leaf";
      } else if (here != 0) {
        const size_t depth = name == "doc.kml" ? 0 : std::stoul(name.substr(6));
        EXPECT_LT(depth, static_cast<size_t>(alone)) << name << " is below the leaf " << leaf;
        size_t held = 0;
        for (size_t at = kml.find("<Placemark>"); at != std::string::npos; at = kml.find("<Placemark>", at + 1)) ++held;
        EXPECT_EQ(held, c.tile_points) << name << ": a tile above the leaf is full";
        above += here;
      }
    }
    ASSERT_TRUE(tree.count(leaf)) << c.label << ": no tile " << leaf;
    EXPECT_LT(above, c.per_spot) << c.label;
  }
  const auto result = kml_check::Run(
      Simulator() + " " + kml_check::Quote(dir / "pyr") + " --rows " + std::to_string(rows.size()) +
      " --tile-points " + std::to_string(c.tile_points) + " --max-depth " + std::to_string(c.max_depth) +
      " --world-limit " + std::to_string(21 * c.tile_points));
  EXPECT_EQ(result.status, 0) << result.text;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, PyramidSpots,
    testing::Values(
        // a tenth of the table on one address
        SpotCase{"a_tenth_on_one_address", 10, 20, 1800, 0, 200},
        // one spot past the size of a tile made on the workers, after tiles that are
        SpotCase{"one_address_of_many_rows", 10, 20, 300, 0, 5000},
        // 1e-5 degree: about 0.7 m here; the cells part at level 25 or 26
        SpotCase{"two_spots_a_metre_apart", 4, 30, 0, 1e-5, 150},
        SpotCase{"two_spots_a_metre_apart_past_the_deepest_level", 4, 20, 0, 1e-5, 150}),
    [](const testing::TestParamInfo<SpotCase>& info) { return std::string(info.param.label); });

// The flat cut: exactly N rows, the pyramid's own first N read breadth-first, one folder
// each category; all rows when there are fewer.
TEST(Pyramid, FlatCutIsTheTopOfThePyramidBreadthFirst) {
  TempDir dir;
  const std::vector<Row> rows = Clustered(4000, true);
  Options o;
  o.o.tile_points = 50;
  ASSERT_EQ(Write(dir / "pyr", rows, o.o, true), 0);
  const auto bfs = kml_check::Run(Simulator() + " " + kml_check::Quote(dir / "pyr") +
                                  " --rows 4000 --tile-points 50 --ranked --bfs-out " +
                                  kml_check::Quote(dir / "bfs.txt"));
  ASSERT_EQ(bfs.status, 0) << bfs.text;
  std::vector<std::string> order;
  std::ifstream in(dir / "bfs.txt");
  for (std::string line; std::getline(in, line);) order.push_back(line);

  for (size_t n : {size_t{1}, size_t{777}, size_t{10000}}) {
    o.o.max_points = n;
    const std::string flat = dir / ("flat" + std::to_string(n) + ".kml");
    ASSERT_EQ(Write(flat, rows, o.o, true), 0);
    kml_check::ExpectValid(flat);
    const std::string text = testing_files::ReadFile(flat);
    std::vector<std::string> names;
    for (size_t at = text.find("<name>r"); at != std::string::npos;
         at = text.find("<name>r", at + 1)) {
      names.push_back(text.substr(at + 6, text.find('<', at + 6) - at - 6));
    }
    const size_t want = std::min(n, rows.size());
    ASSERT_EQ(names.size(), want);
    std::vector<std::string> top(order.begin(), order.begin() + static_cast<long>(want));
    std::sort(top.begin(), top.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, top) << n;
    size_t folders = 0;
    for (size_t at = text.find("<Folder>"); at != std::string::npos; at = text.find("<Folder>", at + 1)) {
      ++folders;
    }
    EXPECT_EQ(folders, n == 1 ? 1u : 2u);
  }
}

// A row comes back out of the sorted runs with all it carries: its id and its data's
// display names too.
TEST(Pyramid, RowsKeepTheirIdsAndDisplayNames) {
  TempDir dir;
  pinscribe_pyramid_options o{};
  o.size = sizeof o;
  o.max_points = 10;
  const std::string path = dir / "flat.kml";
  pinscribe_pyramid* p = nullptr;
  ASSERT_EQ(pinscribe_pyramid_open(&p, path.c_str(), &o), 0);
  const pinscribe_data data[] = {{"depth", "3"}, {"kind", "well"}};
  const char* const shown[] = {"depth (m)", nullptr};
  pinscribe_placemark m{};
  m.size = sizeof m;
  m.name = "a";
  m.longitude = 1;
  m.latitude = 2;
  m.id = "site-1";
  m.data = data;
  m.data_count = 2;
  m.data_display_names = shown;
  ASSERT_EQ(pinscribe_pyramid_add(p, &m, 2), 0);
  m.name = "b";
  m.id = nullptr;
  m.data_display_names = nullptr;
  ASSERT_EQ(pinscribe_pyramid_add(p, &m, 1), 0);
  ASSERT_EQ(pinscribe_pyramid_close(p, nullptr, nullptr), 0);
  const std::string text = testing_files::ReadFile(path);
  EXPECT_NE(text.find("<Placemark id=\"site-1\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<Data name=\"depth\"><displayName>depth (m)</displayName><value>3</value></Data>"),
            std::string::npos) << text;
  EXPECT_EQ(text.find("<displayName>"), text.rfind("<displayName>")) << "one displayName only: " << text;
}

struct MisuseCase {
  const char* label;
  std::string path;  // inside the test's folder unless it starts with '/'
  uint32_t flags;
  unsigned max_depth;
  double lon, lat;
  int open_code, add_code;
};

class PyramidMisuse : public testing::TestWithParam<MisuseCase> {};

TEST_P(PyramidMisuse, IsRefusedWithItsCodeAndLeavesNothing) {
  const MisuseCase& c = GetParam();
  TempDir dir;
  fs::create_directory(dir / "other");
  testing_files::WriteFile(dir / "other/notes.txt", "mine");
  Options o;
  o.o.flags = c.flags;
  o.o.max_depth = c.max_depth;
  pinscribe_pyramid* p = nullptr;
  const std::string path = c.path[0] == '/' ? c.path : dir / c.path;
  EXPECT_EQ(pinscribe_pyramid_open(&p, path.c_str(), &o.o), c.open_code);
  if (c.open_code != 0) {
    EXPECT_EQ(p, nullptr);
  } else {
    pinscribe_placemark m{};
    m.longitude = c.lon;
    m.latitude = c.lat;
    EXPECT_EQ(pinscribe_pyramid_add(p, &m, 1), c.add_code);
    if (c.add_code != 0) {
      EXPECT_NE(std::string(pinscribe_pyramid_errmsg(p)), "");
    }
    EXPECT_EQ(pinscribe_pyramid_discard(p), 0);
  }
  EXPECT_EQ(testing_files::ReadFile(dir / "other/notes.txt"), "mine");
  EXPECT_EQ(Files(dir.path()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PyramidMisuse,
    testing::Values(
        MisuseCase{"kml_path", "a.kml", 0, 0, 0, 0, PINSCRIBE_E_PYRAMID_NOT_KML, 0},
        MisuseCase{"kml_path_any_case", "a.KML", 0, 0, 0, 0, PINSCRIBE_E_PYRAMID_NOT_KML, 0},
        MisuseCase{"folder_of_other_files", "other", 0, 0, 0, 0, PINSCRIBE_E_FOLDER_NOT_PYRAMID, 0},
        MisuseCase{"missing_folder", "none/pyr", 0, 0, 0, 0, PINSCRIBE_E_INVALID_FILENAME, 0},
        MisuseCase{"unknown_flag", "pyr", 0x80, 0, 0, 0, PINSCRIBE_E_INVALID_ARGUMENT, 0},
        MisuseCase{"kmz_and_folder", "pyr", PINSCRIBE_KMZ | PINSCRIBE_PYRAMID_FOLDER, 0, 0, 0,
                   PINSCRIBE_E_INVALID_ARGUMENT, 0},
        MisuseCase{"too_deep", "pyr", 0, 31, 0, 0, PINSCRIBE_E_INVALID_ARGUMENT, 0},
        MisuseCase{"longitude_past_180", "pyr", 0, 0, 180.5, 0, 0, PINSCRIBE_E_INVALID_NUMBER},
        MisuseCase{"latitude_past_90", "pyr", 0, 0, 0, -90.001, 0, PINSCRIBE_E_INVALID_NUMBER},
        MisuseCase{"nan_position", "pyr", 0, 0, NAN, 0, 0, PINSCRIBE_E_INVALID_NUMBER}),
    [](const testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.label); });

TEST(Pyramid, CallsOutOfOrderAndNullsAreRefused) {
  TempDir dir;
  pinscribe_pyramid* p = nullptr;
  EXPECT_EQ(pinscribe_pyramid_open(nullptr, (dir / "pyr").c_str(), nullptr), PINSCRIBE_E_NULL_ARGUMENT);
  EXPECT_EQ(pinscribe_pyramid_open(&p, nullptr, nullptr), PINSCRIBE_E_NULL_ARGUMENT);
  ASSERT_EQ(pinscribe_pyramid_open(&p, (dir / "pyr").c_str(), nullptr), 0);
  EXPECT_EQ(pinscribe_pyramid_add(p, nullptr, 0), PINSCRIBE_E_NULL_ARGUMENT);
  pinscribe_placemark m{};
  m.name = "bad \xff";
  EXPECT_EQ(pinscribe_pyramid_add(p, &m, 0), PINSCRIBE_E_INVALID_UTF8);
  m.name = "good";
  EXPECT_EQ(pinscribe_pyramid_add(p, &m, 0), 0);
  pinscribe_style s{};
  s.id = "late";
  EXPECT_EQ(pinscribe_pyramid_add_style(p, &s), PINSCRIBE_E_OUT_OF_ORDER);
  EXPECT_EQ(pinscribe_pyramid_add_style_map(p, "a", "b", "c"), PINSCRIBE_E_OUT_OF_ORDER);
  EXPECT_EQ(pinscribe_pyramid_folder(p, "bad \x01"), PINSCRIBE_E_FORBIDDEN_CHARACTER);
  EXPECT_EQ(pinscribe_pyramid_close(p, nullptr, nullptr), 0);
  EXPECT_EQ(pinscribe_pyramid_close(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(pinscribe_pyramid_discard(nullptr), 0);
  EXPECT_EQ(Files(dir / "pyr").size(), 1u);  // doc.kml: the refused row is nowhere
}

// An earlier pyramid stays whole until a close succeeds; discard and a stop from the
// progress callback leave it, and no temporary file, run or folder, anywhere.
TEST(Pyramid, EarlierOutputIsReplacedOnlyAtASuccessfulClose) {
  TempDir dir;
  TempDir runs;
  const std::string out = dir / "pyr";
  Options o;
  o.o.tile_points = 10;
  o.o.temporary_folder = runs.path().c_str();
  ASSERT_EQ(Write(out, Clustered(500, true), o.o), 0);
  const auto first = Tree(out);

  const std::vector<Row> rows = Clustered(800, false);
  for (int way = 0; way < 2; ++way) {
    pinscribe_pyramid* p = nullptr;
    ASSERT_EQ(pinscribe_pyramid_open(&p, out.c_str(), &o.o), 0);
    for (const Row& r : rows) {
      pinscribe_placemark m{};
      m.name = r.name.c_str();
      m.longitude = r.lon;
      m.latitude = r.lat;
      ASSERT_EQ(pinscribe_pyramid_add(p, &m, r.rank), 0);
    }
    if (way == 0) {
      EXPECT_EQ(pinscribe_pyramid_discard(p), 0);
    } else {
      int calls = 0;
      auto stop = [](void* context, uint64_t done, uint64_t total) -> int {
        EXPECT_LE(done, total);
        return ++*static_cast<int*>(context) == 1 ? 1 : 0;
      };
      EXPECT_EQ(pinscribe_pyramid_close(p, stop, &calls), PINSCRIBE_E_CANCELLED);
      EXPECT_EQ(calls, 1);
    }
    EXPECT_TRUE(Tree(out) == first);
    EXPECT_EQ(Files(runs.path()).size(), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
  ASSERT_EQ(Write(out, rows, o.o), 0);
  EXPECT_FALSE(Tree(out) == first);
  EXPECT_EQ(Files(runs.path()).size(), 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A folder is replaced only when it holds what a pyramid writes: doc.kml and tiles/ of
// .kml files. Where anything else lies beside them (the input table, photos, a user's
// own files in tiles/), open and close both refuse it and every file stays.
TEST(Pyramid, FolderWithOtherFilesIsNeverReplaced) {
  struct Case {
    const char* label;
    std::vector<std::string> files;  // relative paths; a trailing '/' is a folder
    int code;
  };
  const Case cases[] = {
      {"the input beside doc.kml", {"doc.kml", "tiles/", "points.csv"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"photos beside doc.kml", {"doc.kml", "photos/1.jpg"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"another file in tiles", {"doc.kml", "tiles/a.kml", "tiles/notes.txt"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"a folder in tiles", {"doc.kml", "tiles/a.kml", "tiles/old/"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"tiles without doc.kml", {"tiles/a.kml"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"doc.kml a folder", {"doc.kml/"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"an earlier pyramid", {"doc.kml", "tiles/a.kml", "tiles/b.kml"}, 0},
      {"doc.kml alone", {"doc.kml"}, 0},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path out = dir / "pyr";
    fs::create_directory(out);
    for (const std::string& f : c.files) {
      if (f.back() == '/') {
        fs::create_directories(out / f);
      } else {
        fs::create_directories((out / f).parent_path());
        testing_files::WriteFile(out / f, "mine: " + f);
      }
    }
    const auto before = Tree(out);
    pinscribe_pyramid* p = nullptr;
    EXPECT_EQ(pinscribe_pyramid_open(&p, out.c_str(), nullptr), c.code);
    if (c.code != 0) {
      EXPECT_EQ(p, nullptr);
      EXPECT_TRUE(Tree(out) == before);
      continue;
    }
    pinscribe_placemark m{};
    m.name = "a";
    ASSERT_EQ(pinscribe_pyramid_add(p, &m, 1), 0);
    ASSERT_EQ(pinscribe_pyramid_close(p, nullptr, nullptr), 0);
    EXPECT_TRUE(fs::is_regular_file(out / "doc.kml"));
    EXPECT_EQ(Tree(out).count("tiles/a.kml"), 0u);  // the earlier pyramid is gone
  }
  // A file put there while the pyramid was made: close refuses to replace the folder.
  TempDir dir;
  const fs::path out = dir / "pyr";
  pinscribe_pyramid* p = nullptr;
  ASSERT_EQ(pinscribe_pyramid_open(&p, out.c_str(), nullptr), 0);
  pinscribe_placemark m{};
  m.name = "a";
  ASSERT_EQ(pinscribe_pyramid_add(p, &m, 1), 0);
  fs::create_directory(out);
  testing_files::WriteFile(out / "doc.kml", "mine");
  testing_files::WriteFile(out / "points.csv", "name,lat,lon");
  EXPECT_EQ(pinscribe_pyramid_close(p, nullptr, nullptr), PINSCRIBE_E_FOLDER_NOT_PYRAMID);
  EXPECT_EQ(testing_files::ReadFile(out / "points.csv"), "name,lat,lon");
  EXPECT_EQ(testing_files::ReadFile(out / "doc.kml"), "mine");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace

namespace {

// The KMZ holds the folder's tree entry for entry, doc.kml first, and reads back with
// Python's zipfile, unzip and GDAL's /vsizip/.
TEST(PyramidKmz, HoldsTheFoldersTreeAndReadsBackEverywhere) {
  TempDir dir;
  const std::vector<Row> rows = Clustered(20000, true);
  Options o;
  ASSERT_EQ(Write(dir / "pyr", rows, o.o), 0);
  ASSERT_EQ(Write(dir / "pyr.kmz", rows, o.o), 0);
  o.o.flags = PINSCRIBE_KMZ;
  o.o.threads = 1;
  ASSERT_EQ(Write(dir / "one-thread.bin", rows, o.o), 0);
  EXPECT_EQ(testing_files::ReadFile(dir / "pyr.kmz"), testing_files::ReadFile(dir / "one-thread.bin"));

  const std::string same = kml_check::Python() + " -c '"
      "import os, sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1]); root = sys.argv[2]\n"
      "assert z.testzip() is None\n"
      "names = z.namelist(); assert names[0] == \"doc.kml\", names[:3]\n"
      "files = sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs)\n"
      "assert sorted(names) == files, (len(names), len(files))\n"
      "for n in names: assert z.read(n) == open(os.path.join(root, n), \"rb\").read(), n\n"
      "' " + kml_check::Quote(dir / "pyr.kmz") + " " + kml_check::Quote(dir / "pyr");
  const auto zipped = kml_check::Run(same);
  EXPECT_EQ(zipped.status, 0) << zipped.text;
  const auto unzip = kml_check::Run("unzip -tq " + kml_check::Quote(dir / "pyr.kmz"));
  EXPECT_EQ(unzip.status, 0) << unzip.text;
  const auto sim = kml_check::Run(Simulator() + " " + kml_check::Quote(dir / "pyr.kmz") +
                                  " --rows 20000 --ranked --world-limit 2100");
  EXPECT_EQ(sim.status, 0) << sim.text;
  const auto gdal = kml_check::Run("ogrinfo -ro -al -so /vsizip/" + kml_check::Quote(dir / "pyr.kmz") +
                                   "/tiles/1-0-0.kml");
  EXPECT_EQ(gdal.status, 0) << gdal.text;
  EXPECT_NE(gdal.text.find("Feature Count: 100"), std::string::npos) << gdal.text;
}

}  // namespace

namespace {

// The progress of a close, in order: (done, total) of each call.
std::vector<std::pair<uint64_t, uint64_t>> CloseProgress(const std::string& path, size_t rows,
                                                          pinscribe_pyramid_options o) {
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  pinscribe_pyramid* p = nullptr;
  EXPECT_EQ(pinscribe_pyramid_open(&p, path.c_str(), &o), 0);
  for (const Row& r : Clustered(rows, true)) {
    pinscribe_placemark m{};
    m.size = sizeof m;
    m.longitude = r.lon;
    m.latitude = r.lat;
    EXPECT_EQ(pinscribe_pyramid_add(p, &m, r.rank), 0);
  }
  auto record = [](void* context, uint64_t done, uint64_t total) -> int {
    static_cast<std::vector<std::pair<uint64_t, uint64_t>>*>(context)->emplace_back(done, total);
    return 0;
  };
  EXPECT_EQ(pinscribe_pyramid_close(p, record, &calls), 0);
  return calls;
}

}  // namespace

// The progress moves with the work: each row counts once in the sort, once in the
// tiling and once in the writing, and every third is reported while it goes on.
TEST(Pyramid, ProgressMovesThroughTheSortTheTilingAndTheWriting) {
  TempDir dir;
  constexpr size_t kRows = 70000;  // past the progress's step of 65,536
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "flat cut" : "pyramid");
    Options o;
    o.o.max_points = cut ? 1000 : 0;
    const auto calls = CloseProgress(dir / (cut ? "cut.kml" : "p.kmz"), kRows, o.o);
    ASSERT_FALSE(calls.empty());
    bool thirds[3] = {};
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].second, 3 * kRows);
      EXPECT_LE(calls[i].first, calls[i].second);
      if (i > 0) EXPECT_GT(calls[i].first, calls[i - 1].first);
      if (calls[i].first < calls[i].second) thirds[calls[i].first / kRows] = true;
    }
    EXPECT_EQ(calls.back().first, 3 * kRows);
    EXPECT_TRUE(thirds[0]) << "no report while sorting";
    EXPECT_TRUE(thirds[1]) << "no report while tiling";
    if (!cut) EXPECT_TRUE(thirds[2]) << "no report while writing";
  }
}
