// The box the points lie in, for the document's first view: the narrower of the box over
// longitudes as they are and the one over them taken 0 to 360, which crosses the
// antimeridian (points at 170 and -170 lie 20 degrees apart, not 340).
#pragma once

#include <algorithm>

namespace cli {

class Bounds {
 public:
  void add(double longitude, double latitude) {
    const double turned = longitude < 0 ? longitude + 360 : longitude;
    if (empty_) {
      west_ = east_ = longitude, west_turned_ = east_turned_ = turned, south_ = north_ = latitude, empty_ = false;
      return;
    }
    west_ = std::min(west_, longitude), east_ = std::max(east_, longitude);
    west_turned_ = std::min(west_turned_, turned), east_turned_ = std::max(east_turned_, turned);
    south_ = std::min(south_, latitude), north_ = std::max(north_, latitude);
  }
  bool empty() const { return empty_; }
  // West above east: the box crosses the antimeridian.
  bool crosses() const { return east_turned_ - west_turned_ < east_ - west_; }
  double west() const { return crosses() ? unturned(west_turned_) : west_; }
  double east() const { return crosses() ? unturned(east_turned_) : east_; }
  double south() const { return south_; }
  double north() const { return north_; }

 private:
  static double unturned(double longitude) { return longitude > 180 ? longitude - 360 : longitude; }
  bool empty_ = true;
  double west_ = 0, east_ = 0, west_turned_ = 0, east_turned_ = 0, south_ = 0, north_ = 0;
};

}  // namespace cli
