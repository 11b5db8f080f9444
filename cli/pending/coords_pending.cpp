// Stand-in definitions until the coordinates library is merged: every call fails.
#include "pinscribe/coords.h"

extern "C" {
// The parameters have no names because none is read: output pointers and buffers are left as they
// were, so a caller must test the returned code before it uses a result.
int pinscribe_parse_angle(const char*, int, double*) noexcept { return PINSCRIBE_E_INTERNAL; }
int pinscribe_parse_position(const char*, pinscribe_position*) noexcept { return PINSCRIBE_E_INTERNAL; }
int pinscribe_grid_to_position(int, int, double, double, pinscribe_position*) noexcept { return PINSCRIBE_E_INTERNAL; }
int pinscribe_format_position(double, double, int, int, char*, size_t) noexcept { return PINSCRIBE_E_INTERNAL; }
int pinscribe_format_angle(double, int, int, int, char*, size_t) noexcept { return PINSCRIBE_E_INTERNAL; }
int pinscribe_unit_find(const char*, const pinscribe_unit**) noexcept { return PINSCRIBE_E_INTERNAL; }
int pinscribe_unit_convert(double, const char*, const char*, double*) noexcept { return PINSCRIBE_E_INTERNAL; }
}
