/*
 * Converts between latitude/longitude and UTM, UPS or MGRS by calls into GeographicLib. UTM/UPS is
 * the hub: an MGRS reference goes through a zone, easting and northing in both directions. The
 * functions share no state, and GeographicErr is caught inside each, so callers see only return
 * codes.
 */
#include "coords/grid.h"

#include <GeographicLib/MGRS.hpp>
#include <GeographicLib/UTMUPS.hpp>

#include <cmath>

#include "platform/errors.h"

namespace pinscribe::coords {

// GeographicLib reports every refusal by throwing GeographicErr: each one becomes the
// code that names what was out of place.

int32_t GridToGeographic(const GridPoint& p, double* latitude, double* longitude) {
  // GeographicLib answers its invalid zone or a NaN coordinate with NaN results instead of an
  // exception, so the catch below would not see them.
  if (p.zone < 0 || p.zone > 60 || !std::isfinite(p.easting) || !std::isfinite(p.northing))
    return E_GRID_RANGE;
  try {
    GeographicLib::UTMUPS::Reverse(p.zone, p.northern, p.easting, p.northing, *latitude,
                                   *longitude);
  } catch (const GeographicLib::GeographicErr&) {
    return E_GRID_RANGE;
  }
  return 0;
}

int32_t GeographicToGrid(double latitude, double longitude, GridPoint* p) {
  try {
    GeographicLib::UTMUPS::Forward(latitude, longitude, p->zone, p->northern, p->easting,
                                   p->northing);
  } catch (const GeographicLib::GeographicErr&) {
    return E_ANGLE_RANGE;
  }
  return 0;
}

int32_t MgrsToGeographic(std::string_view reference, double* latitude, double* longitude) {
  try {
    int zone = 0, precision = 0;
    bool northern = false;
    double x = 0, y = 0;
    GeographicLib::MGRS::Reverse(std::string(reference), zone, northern, x, y, precision,
                                 /*centerp=*/true);
    if (std::isnan(x)) return E_MGRS_INVALID;  // "INVALID", GeographicLib's no-position
    GeographicLib::UTMUPS::Reverse(zone, northern, x, y, *latitude, *longitude);
  } catch (const GeographicLib::GeographicErr&) {
    return E_MGRS_INVALID;
  }
  return 0;
}

int32_t GeographicToMgrs(double latitude, double longitude, int decimals, std::string* out) {
  try {
    int zone = 0;
    bool northern = false;
    double x = 0, y = 0;
    GeographicLib::UTMUPS::Forward(latitude, longitude, zone, northern, x, y);
    // Precision counts digits per coordinate, and 5 means 1 m: decimals 2 gives 7 digits, or 1 cm.
    // The latitude is passed along for the band letter.
    GeographicLib::MGRS::Forward(zone, northern, x, y, latitude, 5 + decimals, *out);
  } catch (const GeographicLib::GeographicErr&) {
    return E_ANGLE_RANGE;
  }
  return 0;
}

}  // namespace pinscribe::coords
