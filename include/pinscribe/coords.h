/* coords.h -- coordinates as people write them, and measurement units.

   Common to every function:
   - Returns 0 (PINSCRIBE_OK) or a status code of errors.inc; pinscribe_strerror names
     what was wrong. No function throws, aborts or exits.
   - Texts are NUL-terminated UTF-8, read during the call only.
   - Numbers never depend on the process locale: a full stop is the decimal sign.
   - On failure the outputs are left as they were (a buffer too small excepted, below).
   - Angles are degrees; positions are WGS 84; altitudes and grid values are metres.
   - Grids (UTM, UPS, MGRS) need the library built with GeographicLib; without it they
     return PINSCRIBE_E_GRIDS_NOT_BUILT_IN.

   The angle forms, each with an optional sign or hemisphere letter (not both); this
   header is ASCII, so d stands here for any degree mark:
     decimal         52.52   -0.1278   48.8566d   1.5e1
     letter          52.52N   N 52.52   N52.52   W 0.1278   (before or after, any case)
     DMS             52d31'12"N   52d31'12.5"   52 31 12 N   52:31:12N   52d31m12sN
                     -0d7'40"
     DDM             52d31.2'N   52 31.2N
   The marks:
     degrees         U+00B0 (degree sign), U+00BA, U+02DA, d, D
     minutes         ' U+2032 (prime), U+2019, U+00B4 (acute accent), m, M
     seconds         " '' U+2033 (double prime), U+201D, and s or S after a part marked m
                     (there S is seconds, not south); two of any other minute mark are
                     refused, not taken for seconds
   Only the last part may have a fraction; minutes and seconds are below 60.
   A latitude is within [-90, 90], a longitude within [-180, 180].
*/
#ifndef PINSCRIBE_COORDS_H
#define PINSCRIBE_COORDS_H

#include "pinscribe/writer.h"

#ifdef __cplusplus
extern "C" {
#endif

enum pinscribe_axis { PINSCRIBE_AXIS_LATITUDE = 1, PINSCRIBE_AXIS_LONGITUDE = 2 };

typedef struct pinscribe_position {
  double longitude; double latitude;   /* degrees, WGS 84 */
  int has_altitude; double altitude;   /* metres */
} pinscribe_position;

/* Reads one latitude or longitude (axis) in any of the angle forms above into *degrees.
   A letter of the other axis, a sign with a letter, minutes or seconds of 60 or more,
   a value out of the axis's range and text after the angle are refused. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_parse_angle(const char* text, int axis,
                                                        double* degrees) PINSCRIBE_NOEXCEPT;

/* Reads one text holding a whole position into *position:
     a pair          52.52, 13.405   52d31'12"N 13d24'18"E   13d24'E 52d31'N
                     two angles of the forms above, split by a comma, a semicolon or space;
                     latitude first unless letters say otherwise
     ISO 6709        +5231+01324/   +523112+0132418/   +52.52+013.405/
                     +27.5916+086.5640+8850CRS_WGS_84/   (the '/' may be left out)
     MGRS            33UUU9103521094   33U UU 91035 21094: the centre of the square named
     WKT             POINT (13.405 52.52)   POINT Z (13.405 52.52 34): longitude first
   has_altitude is 1 only for ISO 6709 and WKT with an altitude.
   A pair that splits more than one way ("52 31 13 24") is PINSCRIBE_E_AMBIGUOUS. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_parse_position(
    const char* text, pinscribe_position* position) PINSCRIBE_NOEXCEPT;

/* UTM (zone 1..60) or UPS (zone 0) easting and northing to a position; northern non-zero:
   the northern hemisphere. Values beyond the grid's limits are PINSCRIBE_E_GRID_RANGE. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_grid_to_position(
    int zone, int northern, double easting, double northing,
    pinscribe_position* position) PINSCRIBE_NOEXCEPT;

enum pinscribe_show {
  PINSCRIBE_SHOW_DECIMAL = 0, PINSCRIBE_SHOW_DMS = 1, PINSCRIBE_SHOW_DDM = 2,
  PINSCRIBE_SHOW_UTM = 3, PINSCRIBE_SHOW_MGRS = 4
};

/* Writes the position as text, NUL-terminated, in buffer of size bytes; decimals: of the
   last field (seconds, minutes, degrees or metres), 0..9 (UTM, MGRS: 0..6); -1 for the
   mode's default.
     DECIMAL  52.520000, 13.405000              latitude first; default 6 decimals
     DMS      52d31'12.0"N 13d24'18.0"E         default 1; d: U+00B0 in the text
     DDM      52d31.200'N 13d24.300'E           default 3
     UTM      33N 391779 5820072                zone and hemisphere (UPS: N or S alone),
                                                easting, northing; default 0
     MGRS     33UUU9177920072                   decimals: below the metre; default 0
   Every text reads back with pinscribe_parse_position, UTM excepted.
   A buffer too small is PINSCRIBE_E_BUFFER_SMALL, with "" in it when size is not 0. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_format_position(
    double longitude, double latitude, int show, int decimals, char* buffer,
    size_t size) PINSCRIBE_NOEXCEPT;

/* One angle as pinscribe_format_position writes it: DECIMAL (signed), DMS or DDM only. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_format_angle(double degrees, int axis, int show,
                                                         int decimals, char* buffer,
                                                         size_t size) PINSCRIBE_NOEXCEPT;

/* Units: looked up by name, symbol or alias in any case. */
typedef struct pinscribe_unit {
  const char* name;      /* "foot" */
  const char* symbol;    /* "ft" */
  const char* category;  /* "distance" */
} pinscribe_unit;

/* The unit of that name, symbol or alias: the exact spelling first, then any case; a
   spelling that two units share in other cases ("KN": knot or kilonewton) is
   PINSCRIBE_E_AMBIGUOUS. *unit points into the library's static table. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_unit_find(const char* name,
                                                      const pinscribe_unit** unit) PINSCRIBE_NOEXCEPT;

/* value in unit from, converted to unit to (same category); to NULL: the base unit.
   Temperatures convert affinely; fuel consumption between distance per volume and
   volume per distance inversely. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_unit_convert(double value, const char* from,
                                                         const char* to,
                                                         double* result) PINSCRIBE_NOEXCEPT;

/* As pinscribe_unit_convert, with units that pinscribe_unit_find or pinscribe_unit_at gave
   (to NULL: the base unit): no lookup, for converting many values. Any other pointer is
   PINSCRIBE_E_INVALID_ARGUMENT. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_unit_convert_units(double value,
                                                               const pinscribe_unit* from,
                                                               const pinscribe_unit* to,
                                                               double* result) PINSCRIBE_NOEXCEPT;

/* The catalogue in order, index from 0: by category, each category's base unit first.
   Past the last unit, *unit is NULL and the result PINSCRIBE_E_INVALID_ARGUMENT. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_unit_at(size_t index,
                                                    const pinscribe_unit** unit) PINSCRIBE_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PINSCRIBE_COORDS_H */
