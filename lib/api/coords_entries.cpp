// The pinscribe_* functions of coords.h over the coords room: arguments checked, results
// copied out only on success, no exception past the edge.
#include "pinscribe/coords.h"

#include <cmath>
#include <cstring>
#include <string>

#include "api/edge.h"
#include "coords/angle.h"
#include "coords/grid.h"
#include "coords/position.h"
#include "coords/units.h"
#include "platform/errors.h"

using namespace pinscribe;
using api::Guard;
using coords::Axis;

namespace {

// Puts a C interface over the coords functions for parsing, formatting, grid conversion and units.
// An entry checks its pointers and enum values first, since the later casts to Axis, Show and
// ShowPosition check nothing themselves. Parsing and formatting then work on local objects, which
// reach the caller's memory through Export, CopyOut or a plain assignment. Zero means success, and
// a nonzero code from coords is passed on unchanged. No handle and no state link one call to the
// next, so the return value is the only report of a failure.
bool KnownAxis(int axis) {
  return axis == PINSCRIBE_AXIS_LATITUDE || axis == PINSCRIBE_AXIS_LONGITUDE;
}

// An absent altitude is written as 0, so a caller must read has_altitude to tell it from a real
// altitude of 0.
void Export(const coords::Position& p, pinscribe_position* out) {
  out->longitude = p.longitude;
  out->latitude = p.latitude;
  out->has_altitude = p.has_altitude ? 1 : 0;
  out->altitude = p.has_altitude ? p.altitude : 0;
}

// decimals resolved against the mode's default and its limit.
bool Decimals(int decimals, int fallback, int limit, int* out) {
  *out = decimals == -1 ? fallback : decimals;
  // Only -1 asks for the default; -2 is refused like any other negative. With a limit of 6, 6
  // passes and 7 fails. *out is written even on failure, so callers use it only after true.
  return *out >= 0 && *out <= limit;
}

// size counts the closing zero: a text of 4 characters needs a size of 5. If it does not fit,
// nothing is cut short: the buffer becomes an empty string, or stays untouched when size is 0.
int CopyOut(const std::string& text, char* buffer, size_t size) {
  if (text.size() >= size) {
    if (size != 0) buffer[0] = '\0';
    return E_BUFFER_SMALL;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

}  // namespace

extern "C" {

int PINSCRIBE_CALL pinscribe_parse_angle(const char* text, int axis, double* degrees) noexcept {
  if (text == nullptr || degrees == nullptr) return E_NULL_ARGUMENT;
  if (!KnownAxis(axis)) return E_INVALID_ARGUMENT;
  return Guard([&]() -> int {
    coords::Angle angle;
    // The value is read into a local, so *degrees keeps its old content when ReadAngle fails.
    if (const int32_t code = coords::ReadAngle(text, static_cast<Axis>(axis), &angle)) return code;
    *degrees = angle.degrees;
    return 0;
  });
}

int PINSCRIBE_CALL pinscribe_parse_position(const char* text, pinscribe_position* position) noexcept {
  if (text == nullptr || position == nullptr) return E_NULL_ARGUMENT;
  return Guard([&]() -> int {
    coords::Position p;
    if (const int32_t code = coords::ReadPosition(text, &p)) return code;
    Export(p, position);
    return 0;
  });
}

int PINSCRIBE_CALL pinscribe_grid_to_position(int zone, int northern, double easting, double northing,
                               pinscribe_position* position) noexcept {
  if (position == nullptr) return E_NULL_ARGUMENT;
  return Guard([&]() -> int {
    coords::GridPoint g;
    // Any nonzero northern means the northern hemisphere. The zone and the distances are not
    // checked here; GridToGeographic's code decides.
    g.zone = zone, g.northern = northern != 0, g.easting = easting, g.northing = northing;
    coords::Position p;
    if (const int32_t code = coords::GridToGeographic(g, &p.latitude, &p.longitude)) return code;
    Export(p, position);
    return 0;
  });
}

int PINSCRIBE_CALL pinscribe_format_position(double longitude, double latitude, int show, int decimals,
                              char* buffer, size_t size) noexcept {
  // A null buffer is accepted only with size 0. Such a call still runs the whole formatting and
  // then ends in E_BUFFER_SMALL from CopyOut.
  if (buffer == nullptr && size != 0) return E_NULL_ARGUMENT;
  if (show < PINSCRIBE_SHOW_DECIMAL || show > PINSCRIBE_SHOW_MGRS) return E_INVALID_ARGUMENT;
  const auto mode = static_cast<coords::ShowPosition>(show);
  int places = 0;
  // This relies on the order of the PINSCRIBE_SHOW_ values: those from UTM up to MGRS take at most
  // 6 decimals, those before it 9. A new mode must be placed on the right side.
  const int limit = show >= PINSCRIBE_SHOW_UTM ? 6 : 9;
  if (!Decimals(decimals, coords::DefaultDecimals(mode), limit, &places)) return E_INVALID_ARGUMENT;
  return Guard([&]() -> int {
    std::string text;
    if (const int32_t code = coords::AppendPosition(longitude, latitude, mode, places, &text))
      return code;
    return CopyOut(text, buffer, size);
  });
}

int PINSCRIBE_CALL pinscribe_format_angle(double degrees, int axis, int show, int decimals, char* buffer,
                           size_t size) noexcept {
  if (buffer == nullptr && size != 0) return E_NULL_ARGUMENT;
  // The upper bound is DDM, not MGRS as for positions, because a single angle has no grid form.
  if (!KnownAxis(axis) || show < PINSCRIBE_SHOW_DECIMAL || show > PINSCRIBE_SHOW_DDM)
    return E_INVALID_ARGUMENT;
  const auto mode = static_cast<coords::Show>(show);
  int places = 0;
  if (!Decimals(decimals, coords::DefaultDecimals(mode), 9, &places)) return E_INVALID_ARGUMENT;
  // Both checks come before the formatting because AppendAngle's result is not looked at here: a
  // bad number has to be stopped beforehand.
  if (!std::isfinite(degrees)) return E_INVALID_NUMBER;
  if (const int32_t code = coords::CheckRange(degrees, static_cast<Axis>(axis))) return code;
  return Guard([&]() -> int {
    std::string text;
    coords::AppendAngle(degrees, static_cast<Axis>(axis), mode, places, &text);
    return CopyOut(text, buffer, size);
  });
}

// The caller gets a pointer to the face inside the library's own Unit, not a copy, so it must not
// free it.
int PINSCRIBE_CALL pinscribe_unit_find(const char* name, const pinscribe_unit** unit) noexcept {
  if (name == nullptr || unit == nullptr) return E_NULL_ARGUMENT;
  return Guard([&]() -> int {
    const coords::Unit* found = nullptr;
    if (const int32_t code = coords::FindUnit(name, &found)) return code;
    *unit = &found->face;
    return 0;
  });
}

int PINSCRIBE_CALL pinscribe_unit_convert(double value, const char* from, const char* to,
                           double* result) noexcept {
  // A null to is let through and handed to ConvertUnit; only from and result are required.
  if (from == nullptr || result == nullptr) return E_NULL_ARGUMENT;
  return Guard([&]() -> int { return coords::ConvertUnit(value, from, to, result); });
}

int PINSCRIBE_CALL pinscribe_unit_convert_units(double value, const pinscribe_unit* from,
                                                 const pinscribe_unit* to,
                                                 double* result) noexcept {
  if (from == nullptr || result == nullptr) return E_NULL_ARGUMENT;
  const coords::Unit* source = coords::UnitOfFace(from);
  const coords::Unit* target = to == nullptr ? nullptr : coords::UnitOfFace(to);
  // A null target is an error only if the caller did pass a to; otherwise it goes on to
  // ConvertUnit as null.
  if (source == nullptr || (to != nullptr && target == nullptr)) return E_INVALID_ARGUMENT;
  return coords::ConvertUnit(value, *source, target, result);
}

// Lets a host list the units by counting index up from 0 until E_INVALID_ARGUMENT. That last call
// also sets *unit to null.
int PINSCRIBE_CALL pinscribe_unit_at(size_t index, const pinscribe_unit** unit) noexcept {
  if (unit == nullptr) return E_NULL_ARGUMENT;
  const coords::Unit* found = coords::UnitAt(index);
  *unit = found == nullptr ? nullptr : &found->face;
  return found == nullptr ? E_INVALID_ARGUMENT : 0;
}

}  // extern "C"
