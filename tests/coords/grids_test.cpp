// UTM, UPS and MGRS against GeoConvert (Debian geographiclib-tools), run as a separate
// process on the same random points, both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "pinscribe/coords.h"

namespace {

// GeoConvert's answer, one line per line of input.
std::vector<std::string> GeoConvert(const std::string& flags, const std::vector<std::string>& lines) {
  // One file per call and process: ctest runs these tests side by side.
  static int calls = 0;
  const std::string input = testing::TempDir() + "geoconvert-" + std::to_string(getpid()) + "-" +
                            std::to_string(++calls) + ".txt";
  {
    std::ofstream out(input);
    for (const std::string& line : lines) out << line << "\n";
  }
  const std::string command = std::string(PINSCRIBE_GEOCONVERT) + " " + flags + " < " + input;
  std::vector<std::string> answers;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return answers;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    answers.push_back(line);
  }
  pclose(pipe);
  std::remove(input.c_str());
  return answers;
}

// Random points over the globe, the polar caps (UPS) and the zone exceptions of Norway
// and Svalbard included.
std::vector<std::pair<double, double>> Points(unsigned seed, int count) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 180);
  std::vector<std::pair<double, double>> points = {{89.5, 10}, {-85, -60}, {56.5, 4.5},
                                                   {78, 15}, {0, 0}, {-33.9, 151.2}};
  for (int i = 0; i < count; ++i) points.emplace_back(lat(random), lon(random));
  return points;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(GridsAgainstGeoConvert, UtmAndUpsOfRandomPoints) {
  const auto points = Points(33, 2000);
  std::vector<std::string> lines;
  for (const auto& [lat, lon] : points) lines.push_back(std::to_string(lat) + " " + std::to_string(lon));
  const auto answers = GeoConvert("-u -p 3", lines);
  ASSERT_EQ(answers.size(), points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    double lat = 0, lon = 0;
    std::istringstream(lines[i]) >> lat >> lon;  // the very values GeoConvert read
    char ours[96];
    ASSERT_EQ(pinscribe_format_position(lon, lat, PINSCRIBE_SHOW_UTM, 3, ours, sizeof ours), 0);
    // GeoConvert writes zones below 10 with a leading zero.
    const std::string theirs = answers[i][0] == '0' ? answers[i].substr(1) : answers[i];
    EXPECT_EQ(Lower(ours), theirs) << lines[i];
  }
}

TEST(GridsAgainstGeoConvert, MgrsOfRandomPoints) {
  const auto points = Points(34, 2000);
  std::vector<std::string> lines;
  for (const auto& [lat, lon] : points) lines.push_back(std::to_string(lat) + " " + std::to_string(lon));
  for (int decimals : {0, 2}) {
    const auto answers = GeoConvert("-m -p " + std::to_string(decimals), lines);
    ASSERT_EQ(answers.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      double lat = 0, lon = 0;
      std::istringstream(lines[i]) >> lat >> lon;
      char ours[96];
      ASSERT_EQ(pinscribe_format_position(lon, lat, PINSCRIBE_SHOW_MGRS, decimals, ours, sizeof ours), 0);
      EXPECT_EQ(ours, answers[i]) << lines[i];
    }
  }
}

// What GeoConvert writes as MGRS, at every precision, we read to the centre of its
// square, as GeoConvert reads it back.
TEST(GridsAgainstGeoConvert, MgrsReadToTheCentreOfItsSquare) {
  const auto points = Points(35, 1500);
  std::vector<std::string> lines;
  for (const auto& [lat, lon] : points) lines.push_back(std::to_string(lat) + " " + std::to_string(lon));
  for (int precision : {-5, -3, -1, 0, 3}) {
    const auto references = GeoConvert("-m -p " + std::to_string(precision), lines);
    ASSERT_EQ(references.size(), points.size());
    const auto centres = GeoConvert("-g -p 9", references);
    ASSERT_EQ(centres.size(), references.size());
    for (size_t i = 0; i < references.size(); ++i) {
      double lat = 0, lon = 0;
      std::istringstream(centres[i]) >> lat >> lon;
      pinscribe_position p{};
      ASSERT_EQ(pinscribe_parse_position(references[i].c_str(), &p), 0) << references[i];
      EXPECT_NEAR(p.latitude, lat, 1e-9) << references[i];
      EXPECT_NEAR(p.longitude, lon, 1e-9) << references[i];
    }
  }
}

TEST(GridsAgainstGeoConvert, EastingsAndNorthingsToPositions) {
  std::mt19937_64 random(36);
  std::uniform_int_distribution<int> zone(1, 60);
  std::uniform_real_distribution<double> easting(200000, 800000), northing(0, 9300000);
  std::vector<std::string> lines;
  struct Grid {
    int zone, northern;
    double easting, northing;
  };
  std::vector<Grid> grids = {{0, 1, 2000000, 1888000}, {0, 0, 1518959.788, 2277728.696}};
  for (int i = 0; i < 1500; ++i)
    grids.push_back({zone(random), i % 2, easting(random), northing(random)});
  for (const Grid& g : grids) {
    char line[96];
    std::snprintf(line, sizeof line, "%s%s %.3f %.3f", g.zone == 0 ? "" : std::to_string(g.zone).c_str(),
                  g.northern ? "n" : "s", g.easting, g.northing);
    lines.push_back(line);
  }
  const auto answers = GeoConvert("-g -p 9", lines);
  ASSERT_EQ(answers.size(), grids.size());
  int refused = 0;
  for (size_t i = 0; i < grids.size(); ++i) {
    const Grid& g = grids[i];
    double lat = 0, lon = 0;
    std::istringstream(answers[i]) >> lat >> lon;
    pinscribe_position p{};
    // The values as written for GeoConvert, so that both start from the same numbers.
    double e = 0, n = 0;
    std::istringstream(lines[i].substr(lines[i].find(' '))) >> e >> n;
    const int code = pinscribe_grid_to_position(g.zone, g.northern, e, n, &p);
    // Where GeoConvert refuses a point beyond the grid's limits, so do we.
    if (answers[i].rfind("ERROR", 0) == 0) {
      EXPECT_EQ(code, PINSCRIBE_E_GRID_RANGE) << lines[i] << ": " << answers[i];
      ++refused;
      continue;
    }
    ASSERT_EQ(code, 0) << lines[i];
    EXPECT_NEAR(p.latitude, lat, 1e-9) << lines[i];
    EXPECT_NEAR(p.longitude, lon, 1e-9) << lines[i];
  }
  EXPECT_GT(refused, 0) << "no point beyond the limits: the refusals went untested";
}

}  // namespace
