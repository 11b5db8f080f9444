// The angle reader and writer against GeographicLib's DMS, on random angles in every
// form: what one writes, the other reads back within the precision written.
#include <gtest/gtest.h>

#include <GeographicLib/DMS.hpp>

#include <cmath>
#include <random>
#include <string>

#include "pinscribe/coords.h"

namespace {

using GeographicLib::DMS;

// Half of one unit of the last field written: decimals of degrees, minutes or seconds.
double HalfUnit(int per_degree, int decimals) {
  return 0.5 * std::pow(10.0, -decimals) / per_degree + 1e-11;
}

TEST(DmsAgainstGeographicLib, WhatWeWriteTheyRead) {
  std::mt19937_64 random(6709);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> places(0, 7);
  const int shows[] = {PINSCRIBE_SHOW_DECIMAL, PINSCRIBE_SHOW_DMS, PINSCRIBE_SHOW_DDM};
  for (int i = 0; i < 6000; ++i) {
    const int axis = i % 2 == 0 ? PINSCRIBE_AXIS_LATITUDE : PINSCRIBE_AXIS_LONGITUDE;
    const double angle = unit(random) * (axis == PINSCRIBE_AXIS_LATITUDE ? 90 : 180);
    const int show = shows[i % 3];
    const int decimals = places(random);
    char text[64];
    ASSERT_EQ(pinscribe_format_angle(angle, axis, show, decimals, text, sizeof text), 0);
    DMS::flag ind = DMS::NONE;
    const double theirs = DMS::Decode(text, ind);
    const int per_degree = show == PINSCRIBE_SHOW_DMS ? 3600 : show == PINSCRIBE_SHOW_DDM ? 60 : 1;
    EXPECT_NEAR(theirs, angle, HalfUnit(per_degree, decimals)) << text;
    if (show != PINSCRIBE_SHOW_DECIMAL)
      EXPECT_EQ(ind, axis == PINSCRIBE_AXIS_LATITUDE ? DMS::LATITUDE : DMS::LONGITUDE) << text;
  }
}

TEST(DmsAgainstGeographicLib, WhatTheyWriteWeRead) {
  std::mt19937_64 random(1884);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> places(0, 7);
  const DMS::component trailing[] = {DMS::DEGREE, DMS::MINUTE, DMS::SECOND};
  const int per_degree[] = {1, 60, 3600};
  for (int i = 0; i < 6000; ++i) {
    const int axis = i % 2 == 0 ? PINSCRIBE_AXIS_LATITUDE : PINSCRIBE_AXIS_LONGITUDE;
    const double angle = unit(random) * (axis == PINSCRIBE_AXIS_LATITUDE ? 90 : 180);
    const int last = i % 3;
    const unsigned decimals = static_cast<unsigned>(places(random));
    // Signed or with its hemisphere letter; marks d ' " or colons.
    const DMS::flag ind = (i / 3) % 2 == 0 ? DMS::NONE
                          : axis == PINSCRIBE_AXIS_LATITUDE ? DMS::LATITUDE
                                                           : DMS::LONGITUDE;
    const char separator = (i / 6) % 2 == 0 ? '\0' : ':';
    const std::string text = DMS::Encode(angle, trailing[last], decimals, ind, separator);
    double ours = NAN;
    ASSERT_EQ(pinscribe_parse_angle(text.c_str(), axis, &ours), 0) << text;
    EXPECT_NEAR(ours, angle, HalfUnit(per_degree[last], static_cast<int>(decimals))) << text;
  }
}

}  // namespace
