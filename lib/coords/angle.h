// One latitude or longitude as people write it, read and shown.
#ifndef PINSCRIBE_COORDS_ANGLE_H
#define PINSCRIBE_COORDS_ANGLE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace pinscribe::coords {

enum class Axis { kAny = 0, kLatitude = 1, kLongitude = 2 };

struct Angle {
  double degrees = 0;
  Axis letter = Axis::kAny;  // the axis its hemisphere letter names; kAny without one
};

// The whole text as one angle. With an axis, a letter of the other one is refused and
// the range checked; with kAny the caller checks the range once it knows the axis.
int32_t ReadAngle(std::string_view text, Axis axis, Angle* angle);

// 0, or E_ANGLE_RANGE when degrees lies beyond the axis's range.
int32_t CheckRange(double degrees, Axis axis);

enum class Show { kDecimal = 0, kDms = 1, kDdm = 2 };

// Appends the angle: signed decimal degrees, or DMS/DDM with a hemisphere letter; the
// last field rounded to decimals (0..9), carried into the fields before it.
void AppendAngle(double degrees, Axis axis, Show show, int decimals, std::string* out);

// The mode's decimals when the caller asks for the default.
int DefaultDecimals(Show show);

}  // namespace pinscribe::coords

#endif
