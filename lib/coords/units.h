// The measurement-unit catalogue: eighteen categories, each unit with its exact relation
// to its category's base unit.
#ifndef PINSCRIBE_COORDS_UNITS_H
#define PINSCRIBE_COORDS_UNITS_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pinscribe/coords.h"

namespace pinscribe::coords {

// How a value relates to the base unit (ratio = num / den, kept apart so that factors
// such as 1200/3937 stay exact to the last step):
//   kLinear   base = value * ratio
//   kAffine   base = (value + offset) * ratio        temperatures
//   kInverse  base = ratio / value                   distance per volume, as fuel use
enum class Relation { kLinear, kAffine, kInverse };

struct Unit {
  pinscribe_unit face;  // name, symbol, category as the C API hands them out
  const char* aliases;  // other spellings, '|' between them; "" for none
  Relation relation;
  double num, den, offset;
};

// The categories in catalogue order; the first, "unknown", holds no unit: it is the
// category of a quantity whose unit nobody gave.
extern const char* const kCategories[19];

// By name, symbol or alias: the exact spelling, then any case (ASCII letters); blanks
// around the text are ignored. E_UNIT_UNKNOWN, or E_AMBIGUOUS for a spelling two units
// share in different cases.
int32_t FindUnit(std::string_view text, const Unit** unit);

// The unit at index of the catalogue, or null past its end.
const Unit* UnitAt(size_t index);

// value in from to to (null: the base unit).
int32_t ConvertUnit(double value, const char* from, const char* to, double* result);
int32_t ConvertUnit(double value, const Unit& from, const Unit* to, double* result);

// The catalogue's unit whose face this is, or null for any other pointer.
const Unit* UnitOfFace(const pinscribe_unit* face);

}  // namespace pinscribe::coords

#endif
