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
#include <set>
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
  bool spread;  // the world view spread over the map
};

class PyramidReader : public testing::TestWithParam<ReaderCase> {};

// The reader's view of a clustered table: bounded at world scale and spread over the map
// there, complete at street level, every row once and inside its tile, Regions nested,
// each tile the best of each cell of its grid.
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
      std::to_string(world_limit) + " --folder-limit 2388" + (c.ranked ? " --ranked" : "") +
      (c.spread ? " --spread" : ""));
  EXPECT_EQ(result.status, 0) << result.text;
  kml_check::ExpectValid(Files(out));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, PyramidReader,
    testing::Values(ReaderCase{"ranked", 20000, 100, true, false, true},
                    ReaderCase{"unranked", 20000, 100, false, false, true},
                    ReaderCase{"small_tiles_in_folders", 5000, 10, true, true, false},
                    ReaderCase{"one_tile", 50, 100, true, false, false}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.label); });

// The files a reader reaches from doc.kml, following each link's href from the file that
// holds it, by their paths inside the folder. An href that leaves the folder is none.
std::vector<std::string> Reached(const std::map<std::string, std::string>& tree) {
  std::vector<std::string> reached;
  std::vector<std::string> next = {"doc.kml"};
  while (!next.empty()) {
    const std::string name = next.back();
    next.pop_back();
    reached.push_back(name);
    const auto it = tree.find(name);
    if (it == tree.end()) continue;
    const std::string& kml = it->second;
    for (size_t at = kml.find("<Link>"); at != std::string::npos; at = kml.find("<Link>", at + 1)) {
      const size_t begin = kml.find("<href>", at) + 6;
      const fs::path href = kml.substr(begin, kml.find('<', begin) - begin);
      const std::string target = (fs::path(name).parent_path() / href).lexically_normal().generic_string();
      EXPECT_FALSE(href.is_absolute() || target.rfind("..", 0) == 0) << name << " links " << href;
      next.push_back(target);
    }
  }
  std::sort(reached.begin(), reached.end());
  return reached;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct ReachCase {
  const char* label;
  std::vector<Row> rows;
  size_t tile_points;
  unsigned max_depth;
  size_t least_files;   // the tree holds at least this many files
  const char* a_file;   // and this one
};

// The most files, and the most folders, that any one folder of the tree holds.
std::pair<size_t, size_t> FullestFolder(const fs::path& root) {
  std::map<fs::path, std::pair<size_t, size_t>> held{{root, {0, 0}}};
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    auto& parent = held[e.path().parent_path()];
    ++(e.is_directory() ? parent.second : parent.first);
  }
  std::pair<size_t, size_t> most{0, 0};
  for (const auto& [folder, counts] : held) {
    most.first = std::max(most.first, counts.first);
    most.second = std::max(most.second, counts.second);
  }
  return most;
}

// Two spots in neighbouring cells of the deepest level, alone in their cell one level
// up: they part only in the tiles of depth 30.
std::vector<Row> DeepestNeighbours() {
  const double cell = 360.0 / (1u << 30);
  const double west = -180 + cell * 2 * 300000000 + cell / 2;  // column 600000000 and the next
  std::vector<Row> rows;
  for (int i = 0; i < 100; ++i) {  // more than 4 rows a level down to the deepest
    for (double lon : {west, west + cell}) {
      rows.push_back({"r" + std::to_string(rows.size()), lon, 10.0, NAN, "", i % 2 ? "odd" : "even"});
    }
  }
  return rows;
}

// Rows in the cells of a fine grid over the world: one tile for every few rows.
std::vector<Row> Spread(size_t n) {
  std::vector<Row> rows;
  for (size_t i = 0; i < n; ++i) {
    const double lon = -179.5 + static_cast<double>(i * 7919 % 3590) / 10;
    const double lat = -89.5 + static_cast<double>(i * 104729 % 1790) / 10;
    rows.push_back({"r" + std::to_string(i), lon, lat, static_cast<double>(i % 97),
                    std::to_string(i % 97), i % 3 ? "odd" : "even"});
  }
  return rows;
}

// Whatever the table, every file of the pyramid is reached from doc.kml through hrefs
// relative to the file that holds them, and nothing else is there: the tile index past
// its first size, tiles at the deepest level, no row at all. The tiles are in folders of
// their ancestor five levels up, so no folder holds more than 4 + 16 + ... + 1024 tiles
// and 1024 folders however many tiles there are. Every row is in one tile, and each
// category's folder once in a tile.
TEST(Pyramid, EveryTileIsReachedFromTheRoot) {
  const ReachCase cases[] = {
      // every tile of levels 1 to 5 and thousands below: tiles/ as full as a folder gets
      {"thousands of tiles", Spread(40000), 4, 20, 8000, "tiles/5-0-0/7-1-2.kml"},
      {"tiles of depth 30", DeepestNeighbours(), 4, 30, 32,
       "tiles/5-17-17/10-572-568/15-18310-18204/20-585937-582542/25-18750000-18641351/"
       "30-600000001-596523235.kml"},
      {"no rows", {}, 100, 20, 1, "doc.kml"},
  };
  for (const ReachCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    Options o;
    o.o.tile_points = c.tile_points;
    o.o.max_depth = c.max_depth;
    ASSERT_EQ(Write(dir / "pyr", c.rows, o.o, true), 0);
    const auto tree = Tree(dir / "pyr");
    EXPECT_GE(tree.size(), c.least_files);
    std::vector<std::string> files;
    for (const auto& [name, kml] : tree) files.push_back(name);
    EXPECT_EQ(Reached(tree), files);
    EXPECT_EQ(tree.count(c.a_file), 1u) << "no " << c.a_file;
    const auto [most_files, most_folders] = FullestFolder(dir / "pyr");
    EXPECT_LE(most_files, 1364u);
    EXPECT_LE(most_folders, 1024u);
    size_t placemarks = 0;
    for (const auto& [name, kml] : tree) {
      placemarks += Occurrences(kml, "<Placemark>");
      for (const char* folder : {"<name>odd</name>", "<name>even</name>"}) {
        EXPECT_LE(Occurrences(kml, folder), 1u) << name << " holds " << folder << " twice";
      }
    }
    EXPECT_EQ(placemarks, c.rows.size());

    // The KMZ holds the same entries, doc.kml first, whatever the row count.
    ASSERT_EQ(Write(dir / "pyr.kmz", c.rows, o.o, true), 0);
    const auto names = kml_check::Run(kml_check::Python() +
                                      " -c 'import sys, zipfile; print(*zipfile.ZipFile(sys.argv[1]).namelist())' " +
                                      kml_check::Quote(dir / "pyr.kmz"));
    ASSERT_EQ(names.status, 0) << names.text;
    EXPECT_EQ(names.text.rfind("doc.kml", 0), 0u) << names.text.substr(0, 200);
    EXPECT_EQ(Occurrences(names.text, ".kml"), files.size());
  }
}

// A folder named with or without its closing slash, new or empty: the sorted runs go
// into the folder that holds it while the rows are placed, never into it, and the
// pyramid stands where it was named.
TEST(Pyramid, RunsGoBesideTheFolderWithOrWithoutASlash) {
  const std::string notes(150, 'n');  // rows enough to spill to disk
  const fs::path here = fs::current_path();
  // "pyr" alone: in the current folder, which then holds the runs.
  for (const char* target : {"pyr/", "pyr", "/pyr/", "/pyr"}) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::string(target) + (existing ? ", existing" : ", new"));
      TempDir dir;
      if (existing) fs::create_directory(dir / "pyr");
      fs::current_path(dir.path());
      const std::string path = target[0] == '/' ? dir.path().string() + target : target;
      pinscribe_pyramid* p = nullptr;
      ASSERT_EQ(pinscribe_pyramid_open(&p, path.c_str(), nullptr), 0);
      for (int64_t i = 0; i < 100000; ++i) {
        const pinscribe_data data[] = {{"notes", notes.c_str()}};
        pinscribe_placemark m{};
        m.longitude = (i * 7919 % 3590) / 10.0 - 179.5;
        m.latitude = (i * 104729 % 1790) / 10.0 - 89.5;
        m.data = data;
        m.data_count = 1;
        ASSERT_EQ(pinscribe_pyramid_add(p, &m, static_cast<double>(i % 1000)), 0);
      }
      struct Seen {
        fs::path dir;
        size_t beside = 0, inside = 0;
      } seen{dir.path()};
      auto look = [](void* context, uint64_t, uint64_t) -> int {
        auto* s = static_cast<Seen*>(context);
        if (s->beside + s->inside != 0) return 0;
        for (const auto& e : fs::recursive_directory_iterator(s->dir)) {
          if (e.path().filename().string().rfind("pinscribe-run", 0) != 0) continue;
          ++(e.path().parent_path() == s->dir ? s->beside : s->inside);
        }
        return 0;
      };
      ASSERT_EQ(pinscribe_pyramid_close(p, look, &seen), 0);
      EXPECT_GT(seen.beside, 0u);
      EXPECT_EQ(seen.inside, 0u);
      EXPECT_TRUE(fs::is_regular_file(dir / "pyr/doc.kml"));
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
      fs::current_path(here);
    }
  }
}

// The Regions of a pyramid: the root shows at any size, every tile down to the default
// deepest level at minLodPixels, each level at twice its parent's resolution; tiles too
// small to span it before 25 cm a pixel (the street: deeper ones, or near the pole) from
// there; a tile of exactly tile_points rows on one spot keeps its own box, one more row
// and it shows in the spot's street cell.
TEST(Pyramid, RegionsHaveTheirBoxesAndLods) {
  const std::vector<Row> one_spot(6, Row{"a", 2.2945, 48.8584, NAN, "", ""});
  std::vector<Row> chain, polar;  // two spots that part below the deepest level
  for (int i = 0; i < 40; ++i) {
    chain.push_back({"c", 0.0001 * (1 + i % 2), 0.0001, NAN, "", ""});
    polar.push_back({"p", 10 + 0.0001 * (i % 2), 89.99, NAN, "", ""});
  }
  TempDir dir;
  Options o;
  o.o.tile_points = 5;
  ASSERT_EQ(Write(dir / "k", std::vector<Row>(one_spot.begin(), one_spot.end() - 1), o.o), 0);
  ASSERT_EQ(Write(dir / "k+1", one_spot, o.o), 0);
  o.o.tile_points = 1;
  ASSERT_EQ(Write(dir / "chain", chain, o.o), 0);
  ASSERT_EQ(Write(dir / "polar", polar, o.o), 0);

  const struct {
    const char* file;
    int region;  // 0: the tile's own; 1: its first link's
    double north, south, east, west, min_lod_pixels;
  } cases[] = {
      {"k/doc.kml", 0, 90, -90, 180, -180, 0},
      {"k+1/doc.kml", 0, 48.85894775390625, 48.85826110839844, 2.294769287109375, 2.29339599609375, 128},
      {"chain/doc.kml", 0, 90, -90, 180, -180, 0},
      {"chain/doc.kml", 1, 90, 0, 180, 0, 128},
      {"chain/tiles/5-16-16/10-512-512/14-8192-8192.kml", 1, 0.0054931640625, 0, 0.010986328125, 0, 128},
      {"chain/tiles/5-16-16/10-512-512/15-16384-16384.kml", 1, 0.00274658203125, 0, 0.0054931640625, 0, 128},
      {"chain/tiles/5-16-16/10-512-512/15-16384-16384/16-32768-32768.kml", 0, 0.00274658203125, 0, 0.0054931640625, 0, 128},
      {"chain/tiles/5-16-16/10-512-512/15-16384-16384/16-32768-32768.kml", 1, 0.001373291015625, 0, 0.00274658203125, 0, 128},
      {"chain/tiles/5-16-16/10-512-512/15-16384-16384/19-262144-262144.kml", 1, 0.000171661376953125, 0, 0.00034332275390625, 0, 107},
      {"chain/tiles/5-16-16/10-512-512/15-16384-16384/20-524288-524288.kml", 0, 0.000171661376953125, 0, 0.00034332275390625, 0, 107},
      {"polar/tiles/5-16-31/10-540-1023/15-17294-32766/20-553415-1048517.kml", 0, 89.99004364013672, 89.98987197875977, 10.00030517578125,
       9.999961853027344, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " region " + std::to_string(c.region));
    const std::string kml = testing_files::ReadFile(dir / c.file);
    size_t at = kml.find("<Region>");
    for (int i = 0; i < c.region && at != std::string::npos; ++i) at = kml.find("<Region>", at + 1);
    ASSERT_NE(at, std::string::npos);
    const std::string region = kml.substr(at, kml.find("</Region>", at) - at);
    auto value = [&](const std::string& tag) {
      const size_t begin = region.find("<" + tag + ">") + tag.size() + 2;
      return std::stod(region.substr(begin, region.find('<', begin) - begin));
    };
    EXPECT_EQ(value("north"), c.north);
    EXPECT_EQ(value("south"), c.south);
    EXPECT_EQ(value("east"), c.east);
    EXPECT_EQ(value("west"), c.west);
    EXPECT_EQ(value("minLodPixels"), c.min_lod_pixels);
    EXPECT_EQ(value("maxLodPixels"), -1);
  }
}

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
    const std::string leaf = alone == 0 ? "doc.kml" : CellAt(lon, lat, alone) + ".kml";
    char text[96];
    std::snprintf(text, sizeof text, "<coordinates>%.8g,%.8g</coordinates>", lon, lat);
    size_t above = 0;
    bool found = false;
    for (const auto& [path, kml] : tree) {
      const std::string name = fs::path(path).filename().string();  // its folders: see above
      found = found || name == leaf;
      size_t here = 0;
      for (size_t at = kml.find(text); at != std::string::npos; at = kml.find(text, at + 1)) ++here;
      if (name == leaf) {
        EXPECT_GT(here, c.tile_points) << c.label << ": the leaf " << leaf << " takes all that is left";
        EXPECT_EQ(kml.find("<NetworkLink>"), std::string::npos) << leaf << " is a leaf";
      } else if (here != 0) {
        const size_t depth = name == "doc.kml" ? 0 : std::stoul(name);
        EXPECT_LT(depth, static_cast<size_t>(alone)) << name << " is below the leaf " << leaf;
        size_t held = 0;
        for (size_t at = kml.find("<Placemark>"); at != std::string::npos; at = kml.find("<Placemark>", at + 1)) ++held;
        EXPECT_GE(held, c.tile_points) << name << ": a tile above the leaf is full";
        EXPECT_LE(held, c.tile_points + c.tile_points / 4) << name << ": a quarter more at most";
        above += here;
      }
    }
    ASSERT_TRUE(found) << c.label << ": no tile " << leaf;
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

// The flat cut: exactly N rows, a tenth of them the best by rank wherever they are, the
// rest the pyramid's own levels from the top, each level by rank; one folder each
// category; all rows when there are fewer.
TEST(Pyramid, FlatCutIsTheBestTenthThenThePyramidLevelByLevel) {
  TempDir dir;
  const std::vector<Row> rows = Clustered(4000, true);
  Options o;
  o.o.tile_points = 50;
  ASSERT_EQ(Write(dir / "pyr", rows, o.o, true), 0);
  const auto levels = kml_check::Run(Simulator() + " " + kml_check::Quote(dir / "pyr") +
                                     " --rows 4000 --tile-points 50 --ranked --bfs-out " +
                                     kml_check::Quote(dir / "levels.txt"));
  ASSERT_EQ(levels.status, 0) << levels.text;
  std::vector<std::string> order;
  std::ifstream in(dir / "levels.txt");
  for (std::string line; std::getline(in, line);) order.push_back(line.substr(line.find(' ') + 1));
  std::vector<const Row*> by_rank;
  for (const Row& r : rows) by_rank.push_back(&r);
  std::stable_sort(by_rank.begin(), by_rank.end(),
                   [](const Row* a, const Row* b) { return a->rank > b->rank; });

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
    std::set<std::string> cut;
    for (size_t i = 0; i < (n + 9) / 10 && i < by_rank.size(); ++i) cut.insert(by_rank[i]->name);
    for (size_t i = 0; cut.size() < want; ++i) cut.insert(order.at(i));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>(cut.begin(), cut.end())) << n;
    size_t folders = 0;
    for (size_t at = text.find("<Folder>"); at != std::string::npos; at = text.find("<Folder>", at + 1)) {
      ++folders;
    }
    EXPECT_EQ(folders, n == 1 ? 1u : 2u);
  }
}

// The flat cut holds the highest ranks, highest first: a negative rank below 0 by its
// size, 0 and -0 one rank in the order added, rows without a rank last.
TEST(Pyramid, RanksOrderTheCutNegativeAndZeroAlike) {
  const struct {
    const char* name;
    double rank;
  } rows[] = {{"plus one", 1}, {"minus one", -1}, {"zero", 0}, {"minus zero", -0.0},
              {"minus a half", -0.5}, {"none", NAN}, {"two", 2}, {"zero again", 0},
              {"minus zero again", -0.0}, {"minus a million", -1e6}};
  const char* const expected[] = {"two", "plus one", "zero", "minus zero", "zero again",
                                  "minus zero again", "minus a half", "minus one",
                                  "minus a million", "none"};
  for (size_t cut : {std::size(rows), size_t{2}}) {
    SCOPED_TRACE(cut);
    TempDir dir;
    Options o;
    o.o.max_points = cut;
    const std::string path = dir / "cut.kml";
    pinscribe_pyramid* p = nullptr;
    ASSERT_EQ(pinscribe_pyramid_open(&p, path.c_str(), &o.o), 0);
    for (const auto& r : rows) {
      pinscribe_placemark m{};
      m.name = r.name;
      ASSERT_EQ(pinscribe_pyramid_add(p, &m, r.rank), 0);
    }
    ASSERT_EQ(pinscribe_pyramid_close(p, nullptr, nullptr), 0);
    const std::string text = testing_files::ReadFile(path);
    std::vector<std::string> names;
    for (size_t at = text.find("<Placemark>"); at != std::string::npos; at = text.find("<Placemark>", at + 1)) {
      const size_t begin = text.find("<name>", at) + 6;
      names.push_back(text.substr(begin, text.find('<', begin) - begin));
    }
    EXPECT_EQ(names, std::vector<std::string>(expected, expected + cut));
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

// A path that names no folder is refused for what it is: an empty one is standard
// output, which only the flat cut can go to; one not UTF-8 is said so, not "no such folder".
TEST(Pyramid, PathsThatCannotHoldAPyramidAreRefusedForWhatTheyAre) {
  TempDir dir;
  const std::string bad = dir / "bad\xff";
  const struct {
    const char* label;
    std::string path;
    size_t max_points;
    int code;
  } cases[] = {
      {"empty", "", 0, PINSCRIBE_E_PYRAMID_NO_PATH},
      {"empty, a flat cut", "", 5, 0},
      {"not UTF-8", bad, 0, PINSCRIBE_E_PATH_NOT_UTF8},
      {"not UTF-8, a flat cut", bad + ".kml", 5, PINSCRIBE_E_PATH_NOT_UTF8},
      {"no such folder", dir / "none/pyr", 0, PINSCRIBE_E_INVALID_FILENAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Options o;
    o.o.max_points = c.max_points;
    pinscribe_pyramid* p = nullptr;
    EXPECT_EQ(pinscribe_pyramid_open(&p, c.path.c_str(), &o.o), c.code);
    EXPECT_EQ(p == nullptr, c.code != 0);
    EXPECT_EQ(pinscribe_pyramid_discard(p), 0);
  }
  EXPECT_EQ(Files(dir.path()).size(), 0u);
}

// A symbolic link as the output, to a folder of tiles or a KMZ, earlier or not there yet,
// is written through: what it points to is replaced, and the link stays a link.
TEST(Pyramid, ALinkIsWrittenThroughAndKept) {
  TempDir dir;
  fs::create_directories(dir / "real");
  Options o;
  o.o.tile_points = 10;
  const std::vector<Row> rows = Clustered(100, true);
  for (const std::string name : {"pyr", "fresh", "pyr.kmz"}) {
    SCOPED_TRACE(name);
    const fs::path link = dir / ("link-" + name), pointed = dir.path() / "real" / name;
    if (name != "fresh") ASSERT_EQ(Write(pointed.string(), rows, o.o), 0);
    fs::create_symlink(fs::path("real") / name, link);
    ASSERT_EQ(Write(link.string(), Clustered(50, true), o.o), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("real") / name);
    if (name == "pyr.kmz") {
      EXPECT_TRUE(fs::is_regular_file(pointed));
    } else {
      EXPECT_TRUE(fs::exists(pointed / "doc.kml"));
    }
  }
  // Nothing beside them: no temporary folder or file, no earlier tree kept.
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir / "real")) entries += e.path().filename().string().find(".~") == std::string::npos;
  EXPECT_EQ(entries, static_cast<size_t>(std::distance(fs::directory_iterator(dir / "real"), {})));
  EXPECT_EQ(entries, 3u);
}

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
// .kml files, in the folders of tiles a pyramid names. Where anything else lies beside
// them (the input table, photos, a user's own files or folders in tiles/, a link), open
// and close both refuse it and every file stays.
TEST(Pyramid, FolderWithOtherFilesIsNeverReplaced) {
  struct Case {
    const char* label;
    std::vector<std::string> files;  // relative paths; a trailing '/' is a folder, '@' a
                                     // link to a folder outside
    int code;
  };
  const Case cases[] = {
      {"the input beside doc.kml", {"doc.kml", "tiles/", "points.csv"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"photos beside doc.kml", {"doc.kml", "photos/1.jpg"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"another file in tiles", {"doc.kml", "tiles/a.kml", "tiles/notes.txt"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"a folder in tiles", {"doc.kml", "tiles/a.kml", "tiles/old/"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"another file in a folder of tiles", {"doc.kml", "tiles/5-1-2/6-2-4.kml", "tiles/5-1-2/notes.txt"},
       PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"a folder of tiles at the wrong level", {"doc.kml", "tiles/6-2-4/7-4-8.kml"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"a folder of tiles not under its own", {"doc.kml", "tiles/5-1-2/10-99-64/"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"a folder of tiles past the deepest level", {"doc.kml", "tiles/5-0-0/10-0-0/15-0-0/20-0-0/25-0-0/30-0-0/"},
       PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"a tile's name spelt otherwise", {"doc.kml", "tiles/5-01-2/"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"a link as a folder of tiles", {"doc.kml", "tiles/5-1-2@"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"a link as a tile", {"doc.kml", "tiles/1-0-0.kml@"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"tiles without doc.kml", {"tiles/a.kml"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"doc.kml a folder", {"doc.kml/"}, PINSCRIBE_E_FOLDER_NOT_PYRAMID},
      {"an earlier pyramid", {"doc.kml", "tiles/a.kml", "tiles/b.kml"}, 0},
      {"an earlier pyramid in folders of tiles",
       {"doc.kml", "tiles/a.kml", "tiles/5-1-2/6-2-4.kml", "tiles/5-1-2/10-32-64/11-64-128.kml",
        "tiles/5-0-0/10-0-0/15-0-0/20-0-0/25-0-0/30-0-0.kml", "tiles/5-31-31/"},
       0},
      {"doc.kml alone", {"doc.kml"}, 0},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path out = dir / "pyr";
    fs::create_directory(out);
    const fs::path outside = dir / "outside";
    fs::create_directory(outside);
    testing_files::WriteFile(outside / "mine.kml", "mine");
    for (const std::string& f : c.files) {
      if (f.back() == '@') {
        fs::create_directories((out / f).parent_path());
        fs::create_directory_symlink(outside, out / f.substr(0, f.size() - 1));
      } else if (f.back() == '/') {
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
    EXPECT_EQ(Tree(out).size(), 1u);  // the earlier pyramid is gone, folders and all
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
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
                                  " --rows 20000 --ranked --world-limit 2100 --folder-limit 2388");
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
