// A pyramid made in pieces (route, subtrees, top) against the one pyramid of the same
// rows: the same files, byte for byte, in a folder and in a KMZ, whatever the split level
// and the rows a tile holds; and the pieces' misuse refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../common/files.h"
#include "pinscribe/pyramid.h"

namespace {

namespace fs = std::filesystem;
using testing_files::TempDir;

// A rank of NAN stands for a row without one. The folder points at a string literal, so copying a
// Row is cheap on that side and never leaves it dangling.
struct Row {
  std::string name;
  double lon, lat, rank;
  const char* folder;
};

// Some cities, dense and sparse, a tenth of the rows on one spot, some over the world,
// a fifth without a rank, and the world's corners.
std::vector<Row> Table(size_t n) {
  std::vector<Row> rows;
  uint64_t state = 777;
  // The top 53 bits over 2^53 give a double from 0 up to but not including 1. With the fixed seed
  // every run gets the same table, as long as the number and order of the draws stay the same.
  auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  const double cities[][2] = {{2.35, 48.85}, {-122.4, 37.8}, {151.2, -33.9}, {-180, 10}};
  for (size_t i = 0; i < n; ++i) {
    // Braces evaluate left to right, so the rank is drawn before the folder. Whole ranks from 0 to
    // 999 over 100000 rows make many ties, on which the split and the whole pyramid must agree.
    Row r{"p" + std::to_string(i), 0, 0, std::floor(next() * 1000), next() < 0.5 ? "a" : "b"};
    const double pick = next();
    if (i < 2) {
      r.lon = i == 0 ? 180 : -180;
      r.lat = i == 0 ? 90 : -90;
    } else if (pick < 0.1) {
      r.lon = 10.0001;
      r.lat = 53.55;
    } else if (pick < 0.3) {
      r.lon = next() * 360 - 180;
      r.lat = next() * 180 - 90;
    } else {
      const auto& c = cities[static_cast<size_t>(next() * std::size(cities))];
      // Around the city at -180 about half the offsets would fall past the edge; the clamp puts
      // those rows on -180 exactly. Multiplying the draws crowds the rows towards the centre.
      r.lon = std::clamp(c[0] + (next() - 0.5) * next(), -180.0, 180.0);
      r.lat = c[1] + (next() - 0.5) * next() * next();
    }
    if (next() < 0.2) r.rank = NAN;
    rows.push_back(r);
  }
  return rows;
}

// Every piece gets its style and folders here, so that they match between the whole pyramid, the
// subtrees and the top. Returns null, with the failure already recorded, when the open gives no
// handle.
pinscribe_pyramid* Open(const std::string& path, const pinscribe_pyramid_options& o) {
  pinscribe_pyramid* p = nullptr;
  EXPECT_EQ(pinscribe_pyramid_open(&p, path.c_str(), &o), 0) << path;
  if (p == nullptr) return nullptr;
  pinscribe_style style{};
  style.size = sizeof style;
  style.id = "dot";
  style.icon_color = 0xFF00FF00;
  EXPECT_EQ(pinscribe_pyramid_add_style(p, &style), 0);
  // Folders numbered as the whole table first names them, in every piece.
  EXPECT_EQ(pinscribe_pyramid_folder(p, "b"), 0);
  EXPECT_EQ(pinscribe_pyramid_folder(p, "a"), 0);
  return p;
}

// The name is borrowed from the row, which must outlive the placemark. The coordinates are copied,
// so a row changed afterwards needs a new Mark.
pinscribe_placemark Mark(const Row& r) {
  pinscribe_placemark m{};
  m.size = sizeof m;
  m.name = r.name.c_str();
  m.style = "dot";
  m.longitude = r.lon;
  m.latitude = r.lat;
  return m;
}

// Adds the rows in table order, the numbering that WriteSplit passes explicitly as each row's
// order. Only the code of close is returned; earlier failures are recorded on the spot.
int WriteWhole(const std::string& path, const std::vector<Row>& rows,
               const pinscribe_pyramid_options& o) {
  pinscribe_pyramid* p = Open(path, o);
  for (const Row& r : rows) {
    EXPECT_EQ(pinscribe_pyramid_folder(p, r.folder), 0);
    const pinscribe_placemark m = Mark(r);
    EXPECT_EQ(pinscribe_pyramid_add(p, &m, r.rank), 0);
  }
  return pinscribe_pyramid_close(p, nullptr, nullptr);
}

// Routes on the top, builds each subtree in its own folder (its rows in reverse order:
// a subtree sorts them), then the top takes its rows and the subtrees' folders.
int WriteSplit(const std::string& path, const std::string& stage, const std::vector<Row>& rows,
               pinscribe_pyramid_options o, unsigned level) {
  const size_t n = rows.size();
  std::vector<double> ranks(n), lons(n), lats(n);
  for (size_t i = 0; i < n; ++i) {
    ranks[i] = rows[i].rank;
    lons[i] = rows[i].lon;
    lats[i] = rows[i].lat;
  }
  std::vector<uint64_t> first(n), second(n);
  pinscribe_pyramid* top = Open(path, o);
  EXPECT_EQ(pinscribe_pyramid_route(top, level, n, ranks.data(), lons.data(), lats.data(),
                                    first.data(), second.data()), 0);
  std::map<uint64_t, std::vector<size_t>> subtrees;
  // Tile numbers are a leading 1 followed by two bits per depth, so the first tile at depth d is 1
  // << 2d: 16 for level 2, 256 for level 4. A max_depth below the level wins: level 4 with
  // max_depth 3 gives 64. A max_depth of 0 counts as 20 here.
  const uint64_t least_root = uint64_t{1} << (2 * std::min(level, o.max_depth ? o.max_depth : 20));
  for (size_t i = 0; i < n; ++i) {
    // For these rows first is the root of their subtree. This test and the one on second below are
    // independent: a row with first at or past least_root and second under it goes both to a
    // subtree and to the top.
    if (first[i] >= least_root) subtrees[first[i]].push_back(i);
  }
  pinscribe_pyramid_options folder = o;
  // The pieces are folders even when the result is a KMZ, since the top takes each one by its
  // folder's path.
  folder.flags = PINSCRIBE_PYRAMID_FOLDER;
  for (auto& [root, members] : subtrees) {
    const std::string out = stage + "/" + std::to_string(root);
    pinscribe_pyramid* sub = Open(out, folder);
    EXPECT_EQ(pinscribe_pyramid_subtree(sub, root), 0);
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      const Row& r = rows[*it];
      EXPECT_EQ(pinscribe_pyramid_folder(sub, r.folder), 0);
      const pinscribe_placemark m = Mark(r);
      // The order is the row's index in the arrays given to route, not its place in this loop.
      EXPECT_EQ(pinscribe_pyramid_add_routed(sub, &m, r.rank, *it, first[*it], second[*it]), 0);
    }
    EXPECT_EQ(pinscribe_pyramid_close(sub, nullptr, nullptr), 0);
    EXPECT_EQ(pinscribe_pyramid_add_tiles(top, out.c_str()), 0);
  }
  for (size_t i = 0; i < n; ++i) {
    if (second[i] >= least_root) continue;
    EXPECT_EQ(pinscribe_pyramid_folder(top, rows[i].folder), 0);
    const pinscribe_placemark m = Mark(rows[i]);
    EXPECT_EQ(pinscribe_pyramid_add_routed(top, &m, rows[i].rank, i, first[i], second[i]), 0);
  }
  return pinscribe_pyramid_close(top, nullptr, nullptr);
}

// Keys are paths relative to root, so trees under different names compare equal. Directories
// themselves are not entered.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) {
      tree[fs::relative(e.path(), root).string()] = testing_files::ReadFile(e.path().string());
    }
  }
  return tree;
}

struct SplitCase {
  size_t tile_points;
  unsigned level;
  unsigned max_depth;
  bool kmz;
};

class PyramidSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(PyramidSplit, PiecesMakeTheSameBytesAsOnePyramid) {
  const SplitCase c = GetParam();
  // Built once and shared by all the cases, which only read it.
  static const std::vector<Row> rows = Table(100000);
  TempDir dir;
  // The stage lies beside the output, not in it, so the subtrees' own folders do not show up in
  // Tree(split).
  fs::create_directory(dir / "stage");
  pinscribe_pyramid_options o{};
  o.size = sizeof o;
  o.tile_points = c.tile_points;
  o.max_depth = c.max_depth;
  o.threads = 2;
  o.name = "split";
  const std::string whole = dir / (c.kmz ? "whole.kmz" : "whole");
  const std::string split = dir / (c.kmz ? "split.kmz" : "split");
  ASSERT_EQ(WriteWhole(whole, rows, o), 0);
  ASSERT_EQ(WriteSplit(split, dir / "stage", rows, o, c.level), 0);
  if (c.kmz) {
    // Compared as a bool, so that a mismatch does not print two whole archives.
    EXPECT_TRUE(testing_files::ReadFile(whole) == testing_files::ReadFile(split));
    return;
  }
  const auto a = Tree(whole), b = Tree(split);
  EXPECT_GT(a.size(), 50u);
  // Equal counts, and each name of a found in b, together mean that neither side has an extra
  // file.
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [name, bytes] : a) {
    const auto it = b.find(name);
    ASSERT_NE(it, b.end()) << name;
    EXPECT_TRUE(bytes == it->second) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, PyramidSplit,
    testing::Values(SplitCase{100, 2, 0, false}, SplitCase{100, 4, 0, true},
                    SplitCase{100, 3, 0, false}, SplitCase{10, 3, 0, true},
                    SplitCase{1000, 4, 0, false}, SplitCase{7, 2, 0, false},
                    SplitCase{100, 4, 3, false}));

TEST(PyramidSplit, PiecesRefuseWhatTheyCannotTake) {
  TempDir dir;
  pinscribe_pyramid_options o{};
  o.size = sizeof o;
  pinscribe_pyramid* p = nullptr;
  ASSERT_EQ(pinscribe_pyramid_open(&p, (dir / "top").c_str(), &o), 0);
  double rank = 1, lon = 5, lat = 5, bad = 200;
  uint64_t first = 0, second = 0;
  // Levels 0 and 6 are both out of range. None of the refusals up to the good route call spoils
  // the handle, which must still accept that call.
  EXPECT_EQ(pinscribe_pyramid_route(p, 0, 1, &rank, &lon, &lat, &first, &second), -8);
  EXPECT_EQ(pinscribe_pyramid_route(p, 6, 1, &rank, &lon, &lat, &first, &second), -8);
  EXPECT_EQ(pinscribe_pyramid_route(p, 2, 1, &rank, &bad, &lat, &first, &second), PINSCRIBE_E_INVALID_NUMBER);
  EXPECT_EQ(pinscribe_pyramid_route(p, 2, 1, nullptr, &lon, &lat, &first, &second), -1);
  // Tiles are refused before route, whether or not the folder exists; after it, a missing folder
  // gets its own code, 3.
  EXPECT_EQ(pinscribe_pyramid_add_tiles(p, (dir / "stage").c_str()), -4);
  ASSERT_EQ(pinscribe_pyramid_route(p, 2, 1, &rank, &lon, &lat, &first, &second), 0);
  EXPECT_EQ(first, 1u);  // the root holds the one row
  EXPECT_EQ(second, 1u);
  EXPECT_EQ(pinscribe_pyramid_route(p, 2, 1, &rank, &lon, &lat, &first, &second), -4);
  EXPECT_EQ(pinscribe_pyramid_add_tiles(p, (dir / "no such").c_str()), 3);
  Row r{"x", lon, lat, rank, "a"};
  pinscribe_placemark m = Mark(r);
  EXPECT_EQ(pinscribe_pyramid_add(p, &m, rank), -4);
  // One row was routed, so 0 is the only order there is.
  EXPECT_EQ(pinscribe_pyramid_add_routed(p, &m, rank, 1, 1, 1), -8);  // no such order
  // At level 2 the subtrees' tiles start at 16, so the top must turn this row away.
  EXPECT_EQ(pinscribe_pyramid_add_routed(p, &m, rank, 0, 1, 16), -8);  // a subtree's row
  EXPECT_EQ(pinscribe_pyramid_add_routed(p, &m, rank, 0, 1, 1), 0);
  EXPECT_EQ(pinscribe_pyramid_close(p, nullptr, nullptr), 0);
  EXPECT_TRUE(fs::exists(dir / "top/doc.kml"));

  ASSERT_EQ(pinscribe_pyramid_open(&p, (dir / "sub").c_str(), &o), 0);
  EXPECT_EQ(pinscribe_pyramid_add_routed(p, &m, rank, 0, 16, 16), -4);  // not a piece yet
  EXPECT_EQ(pinscribe_pyramid_subtree(p, 0), -8);
  EXPECT_EQ(pinscribe_pyramid_subtree(p, uint64_t{1} << 12), -8);  // depth 6
  // After the leading 1, each pair holds the latitude bit, then the longitude bit: 11 10 gives
  // column 10, or 2, and row 11, or 3. Columns are 90 degrees wide from -180, rows 45 high from
  // -90.
  const uint64_t root = 0b11110;  // depth 2: 0 to 90 east, 45 to 90 north
  ASSERT_EQ(pinscribe_pyramid_subtree(p, root), 0);
  EXPECT_EQ(pinscribe_pyramid_subtree(p, root), -4);
  EXPECT_EQ(pinscribe_pyramid_add_routed(p, &m, rank, 0, 1, 1), -8);  // the top's row
  // The row is still at latitude 5, south of the box; moved to 50 below, it is accepted by the
  // same piece.
  EXPECT_EQ(pinscribe_pyramid_add_routed(p, &m, rank, 0, root, root), -8);  // not in its box
  r.lat = 50;
  m = Mark(r);
  EXPECT_EQ(pinscribe_pyramid_add_routed(p, &m, rank, 0, root, root), 0);
  EXPECT_EQ(pinscribe_pyramid_close(p, nullptr, nullptr), 0);
  // The name is depth, column, row, matching the root's bits above.
  EXPECT_TRUE(fs::exists(dir / "sub/tiles/2-2-3.kml"));
}

}  // namespace
