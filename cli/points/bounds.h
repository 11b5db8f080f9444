// The box the points lie in, for the document's first view: its longitudes the narrowest
// arc that holds them all, which crosses the antimeridian where the points lie on both
// sides of it (points at 170 and -170 lie 20 degrees apart, not 340). The arc leaves out
// the widest gap between the points' longitudes, found from the lowest and highest
// longitude in each degree of the circle: exact but for gaps inside one degree. Where it
// is not a degree narrower than the plain box from the lowest longitude to the highest
// (points all round the world), the plain box it is.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace cli {

class Bounds {
 public:
  void add(double longitude, double latitude) {
    const double turned = longitude < 0 ? longitude + 360 : longitude;  // 0 to 360
    Degree& d = degrees_[static_cast<size_t>(turned) % degrees_.size()];
    if (!d.used) d.low = d.high = turned, d.used = true;
    d.low = turned < d.low ? turned : d.low, d.high = turned > d.high ? turned : d.high;
    if (empty_) south_ = north_ = latitude, empty_ = false;
    south_ = latitude < south_ ? latitude : south_, north_ = latitude > north_ ? latitude : north_;
  }
  bool empty() const { return empty_; }
  // West above east: the box crosses the antimeridian.
  double west() const { return arc().west; }
  double east() const { return arc().east; }
  double south() const { return south_; }
  double north() const { return north_; }

 private:
  struct Degree {
    bool used = false;
    double low = 0, high = 0;
  };
  struct Arc {
    double west, east;
  };
  static double unturned(double longitude) { return longitude > 180 ? longitude - 360 : longitude; }
  // From the end of the widest gap east to its start.
  Arc arc() const {
    double widest = -1, west = 0, east = 0, lowest = 360, highest = -360;
    const Degree* last = nullptr;
    for (const Degree& d : degrees_)
      if (d.used) last = &d;
    if (last == nullptr) return {0, 0};
    for (const Degree& d : degrees_)
      if (d.used) {
        const double low = unturned(d.low), high = unturned(d.high);
        lowest = low < lowest ? low : lowest, highest = high > highest ? high : highest;
      }
    for (const Degree& d : degrees_) {
      if (!d.used) continue;
      const double gap = d.low - last->high + (&d <= last ? 360 : 0);
      if (gap > widest) widest = gap, west = d.low, east = last->high;
      last = &d;
    }
    // A gap of a whole turn: every point at one longitude.
    if (widest >= 360) east = west;
    if (highest - lowest <= 360 - widest + 1) return {lowest, highest};
    return {unturned(west), unturned(east)};
  }
  std::array<Degree, 360> degrees_{};
  bool empty_ = true;
  double south_ = 0, north_ = 0;
};

}  // namespace cli
