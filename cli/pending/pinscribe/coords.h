/* Stand-in for the coordinates library's header until it is merged: the agreed
   declarations, no more. Removed when include/pinscribe/coords.h arrives. */
#ifndef PINSCRIBE_COORDS_PENDING_H
#define PINSCRIBE_COORDS_PENDING_H
#include "pinscribe/writer.h"
#ifndef PINSCRIBE_CALL
#define PINSCRIBE_CALL
#endif
#ifdef __cplusplus
extern "C" {
#endif
/* Passed as a plain int to pinscribe_parse_angle and pinscribe_format_angle. The values start at
   1, so a zeroed variable names neither axis. */
enum pinscribe_axis { PINSCRIBE_AXIS_LATITUDE = 1, PINSCRIBE_AXIS_LONGITUDE = 2 };
/* Longitude comes before latitude, as in the parameters of pinscribe_format_position; a positional
   initializer in the other order would compile and swap the two. */
typedef struct pinscribe_position {
  double longitude;
  double latitude;
  int has_altitude;
  double altitude;
} pinscribe_position;
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_parse_angle(const char* text, int axis, double* degrees) PINSCRIBE_NOEXCEPT;
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_parse_position(const char* text, pinscribe_position* position) PINSCRIBE_NOEXCEPT;
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_grid_to_position(int zone, int northern, double easting, double northing,
                                                             pinscribe_position* position) PINSCRIBE_NOEXCEPT;
/* One set of values serves both format functions, which take it as the int `show`; the axis of
   pinscribe_format_angle is a separate int just before it, so the compiler does not catch the two
   exchanged. */
enum pinscribe_show {
  PINSCRIBE_SHOW_DECIMAL = 0, PINSCRIBE_SHOW_DMS = 1, PINSCRIBE_SHOW_DDM = 2,
  PINSCRIBE_SHOW_UTM = 3, PINSCRIBE_SHOW_MGRS = 4
};
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_format_position(double longitude, double latitude, int show, int decimals,
                                                            char* buffer, size_t size) PINSCRIBE_NOEXCEPT;
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_format_angle(double degrees, int axis, int show, int decimals,
                                                         char* buffer, size_t size) PINSCRIBE_NOEXCEPT;
typedef struct pinscribe_unit {
  const char* name;
  const char* symbol;
  const char* category;
} pinscribe_unit;
/* The result is a pointer to a const record, not a copy filled in by the call, so the caller
   passes the address of its own pointer. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_unit_find(const char* name, const pinscribe_unit** unit) PINSCRIBE_NOEXCEPT;
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_unit_convert(double value, const char* from, const char* to,
                                                         double* result) PINSCRIBE_NOEXCEPT;
#ifdef __cplusplus
}
#endif
#endif
