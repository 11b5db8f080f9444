// A whole position in one text: a pair of angles, ISO 6709, MGRS or WKT POINT; and a
// position shown in any display mode.
#ifndef PINSCRIBE_COORDS_POSITION_H
#define PINSCRIBE_COORDS_POSITION_H

#include <cstdint>
#include <string>
#include <string_view>

namespace pinscribe::coords {

struct Position {
  double longitude = 0, latitude = 0;
  bool has_altitude = false;
  double altitude = 0;
};

int32_t ReadPosition(std::string_view text, Position* position);

enum class ShowPosition { kDecimal = 0, kDms = 1, kDdm = 2, kUtm = 3, kMgrs = 4 };

// Appends the position in the mode; decimals already resolved (0..9).
int32_t AppendPosition(double longitude, double latitude, ShowPosition show, int decimals,
                       std::string* out);

int DefaultDecimals(ShowPosition show);

}  // namespace pinscribe::coords

#endif
