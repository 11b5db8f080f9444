// ISO 6709 on the tz database's zone1970.tab: every zone's position as the library reads
// it, against a plain fixed-width decoding of the same field, against the continent its
// name gives, and for a few cities against where they are known to be.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "pinscribe/coords.h"

namespace {

constexpr const char* kTable = "/usr/share/zoneinfo/zone1970.tab";

// "+DDMM[SS]" or "+DDDMM[SS]": fields cut at fixed widths.
double FixedWidth(const std::string& field, int degree_digits) {
  const double sign = field[0] == '-' ? -1 : 1;
  const int d = std::stoi(field.substr(1, degree_digits));
  const int m = std::stoi(field.substr(1 + degree_digits, 2));
  const size_t rest = 1 + degree_digits + 2;
  const int s = field.size() > rest ? std::stoi(field.substr(rest, 2)) : 0;
  return sign * (d + m / 60.0 + s / 3600.0);
}

struct Box {
  double south, north, west, east;
};

// Generous boxes: they catch a sign or an axis swapped, not a city misplaced.
const std::map<std::string, Box> kContinents = {
    {"Europe", {34, 72, -10, 61}},    {"Asia", {-11, 78, 25, 180}},
    {"Africa", {-35, 38, -26, 60}},   {"America", {-56, 83, -180, -10}},
    {"Australia", {-44, -9, 110, 160}}, {"Antarctica", {-91, -54, -180, 180}},
};

// Where these are, from outside the file.
const std::map<std::string, std::pair<double, double>> kCities = {
    {"Europe/Berlin", {52.52, 13.40}},      {"America/New_York", {40.71, -74.01}},
    {"Australia/Sydney", {-33.87, 151.21}}, {"Asia/Tokyo", {35.69, 139.69}},
    {"Pacific/Honolulu", {21.31, -157.86}}, {"America/Argentina/Buenos_Aires", {-34.60, -58.38}},
    {"Africa/Cairo", {30.04, 31.24}},       {"Europe/Moscow", {55.76, 37.62}},
};

TEST(Iso6709, EveryZoneOfZone1970TabIsWhereItsFieldSays) {
  std::ifstream in(kTable);
  if (!in) GTEST_SKIP() << kTable << " not found (Debian tzdata)";
  std::string line;
  int zones = 0, cities = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string countries, where, zone;
    std::getline(fields, countries, '\t');
    std::getline(fields, where, '\t');
    std::getline(fields, zone, '\t');
    ++zones;
    pinscribe_position p{};
    ASSERT_EQ(pinscribe_parse_position(where.c_str(), &p), 0) << zone << " " << where;
    const size_t split = where.find_first_of("+-", 1);
    EXPECT_NEAR(p.latitude, FixedWidth(where.substr(0, split), 2), 1e-12) << zone;
    EXPECT_NEAR(p.longitude, FixedWidth(where.substr(split), 3), 1e-12) << zone;
    EXPECT_EQ(p.has_altitude, 0) << zone;
    const auto box = kContinents.find(zone.substr(0, zone.find('/')));
    if (box != kContinents.end()) {
      EXPECT_TRUE(p.latitude >= box->second.south && p.latitude <= box->second.north &&
                  p.longitude >= box->second.west && p.longitude <= box->second.east)
          << zone << " at " << p.latitude << ", " << p.longitude;
    }
    const auto city = kCities.find(zone);
    if (city != kCities.end()) {
      ++cities;
      EXPECT_NEAR(p.latitude, city->second.first, 0.2) << zone;
      EXPECT_NEAR(p.longitude, city->second.second, 0.2) << zone;
    }
  }
  EXPECT_GT(zones, 300) << "a short table: " << kTable;
  EXPECT_EQ(cities, static_cast<int>(kCities.size()));
}

}  // namespace
