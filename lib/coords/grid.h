// UTM, UPS and MGRS: GeographicLib's, when the library is built with it (grid.cpp), or
// E_GRIDS_NOT_BUILT_IN from every function (grid_none.cpp).
#ifndef PINSCRIBE_COORDS_GRID_H
#define PINSCRIBE_COORDS_GRID_H

#include <cstdint>
#include <string>
#include <string_view>

namespace pinscribe::coords {

struct GridPoint {
  int zone = 0;  // 1..60 UTM, 0 UPS
  bool northern = true;
  double easting = 0, northing = 0;
};

// A UTM or UPS point to latitude and longitude; E_GRID_RANGE beyond the grid's limits.
int32_t GridToGeographic(const GridPoint& point, double* latitude, double* longitude);

// The zone of the standard UTM/UPS rules and the point in it.
int32_t GeographicToGrid(double latitude, double longitude, GridPoint* point);

// An MGRS reference, without blanks, to the centre of the square it names.
int32_t MgrsToGeographic(std::string_view reference, double* latitude, double* longitude);

// The MGRS reference of the point, digits for 1 m divided by 10^decimals (0..6).
int32_t GeographicToMgrs(double latitude, double longitude, int decimals, std::string* out);

}  // namespace pinscribe::coords

#endif
