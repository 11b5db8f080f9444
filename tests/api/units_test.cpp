// The unit catalogue through the public header: lookup, its shape, exact conversions and
// refusals. (tests/coords/units_test.cpp holds every unit against udunits2.)
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pinscribe/coords.h"

namespace {

// A failed lookup comes back as text such as "error -1", so it shows up as a plain mismatch and
// the null unit is not read.
std::string SymbolOf(const char* text) {
  const pinscribe_unit* unit = nullptr;
  const int code = pinscribe_unit_find(text, &unit);
  return code == 0 ? unit->symbol : "error " + std::to_string(code);
}

TEST(Units, FoundByNameSymbolOrAliasInAnyCase) {
  // Exact case decides between units that differ only in case, such as kn and kN or gal and Gal;
  // otherwise any case will do, as FT and MPH show. Blanks around the text are ignored. The
  // literals with "C" are split because C is a hex digit and would otherwise be read as part of
  // the escape before it.
  const struct {
    const char* text;
    const char* symbol;
  } cases[] = {
      {"foot", "ft"},          {"FT", "ft"},        {"Feet", "ft"},
      {" ft ", "ft"},          {"us-ft", "us-ft"},  {"US survey foot", "us-ft"},
      {"degC", "\xC2\xB0" "C"}, {"\xE2\x84\x83", "\xC2\xB0" "C"}, {"celsius", "\xC2\xB0" "C"},
      {"kn", "kn"},            {"kN", "kN"},        {"knots", "kn"},
      {"gal", "gal"},          {"Gal", "Gal"},      {"MPH", "mph"},
      {"l/100km", "L/100 km"}, {"MPG", "mpg"},     {"nmi", "nmi"},
      {"m2", "m\xC2\xB2"},     {"SQ FT", "ft\xC2\xB2"}, {"Nm", "N\xC2\xB7m"},
  };
  for (const auto& c : cases) EXPECT_EQ(SymbolOf(c.text), c.symbol) << c.text;
}

TEST(Units, RefusesUnknownAndAmbiguousSpellings) {
  // KN and GAL match two units once case is ignored and neither of them exactly, so no unit is
  // chosen. A blank inside a symbol is not skipped, unlike blanks around it.
  const struct {
    const char* text;
    int code;
  } cases[] = {
      {"KN", PINSCRIBE_E_AMBIGUOUS},   // knot or kilonewton
      {"GAL", PINSCRIBE_E_AMBIGUOUS},  // gallon or galileo
      {"furlongs per fortnight", PINSCRIBE_E_UNIT_UNKNOWN},
      {"", PINSCRIBE_E_UNIT_UNKNOWN},
      {"f t", PINSCRIBE_E_UNIT_UNKNOWN},
  };
  for (const auto& c : cases) {
    const pinscribe_unit* unit = nullptr;
    EXPECT_EQ(pinscribe_unit_find(c.text, &unit), c.code) << c.text;
    EXPECT_EQ(unit, nullptr) << c.text;
  }
  const pinscribe_unit* unit = nullptr;
  EXPECT_EQ(pinscribe_unit_find(nullptr, &unit), PINSCRIBE_E_NULL_ARGUMENT);
  EXPECT_EQ(pinscribe_unit_find("m", nullptr), PINSCRIBE_E_NULL_ARGUMENT);
}

// Eighteen categories, each in one run, its first unit the base one (SI where there is
// one), and every name and symbol finding its own unit, none shadowed by another's.
TEST(Units, CatalogueHasEighteenCategoriesEachBaseFirst) {
  // The order matters: the whole list is compared with the catalogue's categories in the order
  // they come.
  const std::vector<std::pair<std::string, std::string>> bases = {
      {"mass", "kilogram"}, {"distance", "metre"}, {"time", "second"}, {"force", "newton"},
      {"temperature", "kelvin"}, {"angle", "radian"}, {"radioactivity", "becquerel"},
      {"energy", "joule"}, {"area", "square metre"}, {"volume", "cubic metre"},
      {"flow", "cubic metre per second"}, {"mass flow", "kilogram per second"},
      {"pressure", "pascal"}, {"velocity", "metre per second"},
      {"acceleration", "metre per second squared"}, {"power", "watt"},
      {"fuel consumption", "litre per 100 kilometres"}, {"torque", "newton metre"}};
  std::vector<std::pair<std::string, std::string>> seen;
  const pinscribe_unit* unit = nullptr;
  size_t i = 0;
  for (; pinscribe_unit_at(i, &unit) == 0; ++i) {
    // A new entry is added whenever the category differs from the last one seen. A category split
    // into two runs would thus appear twice, so the single comparison with bases checks runs,
    // order, first units and the number of categories.
    if (seen.empty() || seen.back().first != unit->category) {
      seen.emplace_back(unit->category, unit->name);
      double one = 0;
      // A null target means the base unit, so 1 must come back as exactly 1 if this unit is the
      // base.
      ASSERT_EQ(pinscribe_unit_convert(1, unit->symbol, nullptr, &one), 0);
      EXPECT_EQ(one, 1) << unit->name;
    }
    for (const char* spelling : {unit->name, unit->symbol}) {
      const pinscribe_unit* found = nullptr;
      EXPECT_EQ(pinscribe_unit_find(spelling, &found), 0) << spelling;
      // Pointers are compared, not texts: the lookup must return this very catalogue entry.
      EXPECT_EQ(found, unit) << spelling << " finds " << (found ? found->name : "nothing");
    }
  }
  EXPECT_EQ(seen, bases);
  // Here i is the number of units, the first index past the end. The pointer, which held the last
  // unit during the loop, must come back null.
  EXPECT_EQ(pinscribe_unit_at(i, &unit), PINSCRIBE_E_INVALID_ARGUMENT);
  EXPECT_EQ(unit, nullptr);
}

TEST(Units, ConvertExactly) {
  // Fuel consumption turns over between distance per volume and volume per distance: 4 L/100 km is
  // 100 / 4 = 25 km/L. Temperatures need an offset as well as a factor: 212 °F is (212 - 32) / 1.8
  // = 100 °C.
  const struct {
    double value;
    const char* from;
    const char* to;
    double result;
  } cases[] = {
      {1, "ft", "m", 0.3048},
      {3937, "us-ft", "m", 1200},
      {1, "mi", "ft", 5280},
      {1, "nmi", nullptr, 1852},
      {212, "\xC2\xB0" "F", "\xC2\xB0" "C", 100},
      {-40, "degF", "degC", -40},
      {0, "degC", "K", 273.15},
      {491.67, "degR", "degC", 0},
      {1, "atm", "Torr", 760},
      {100, "km/L", nullptr, 1},                       // inverse: 1 L per 100 km
      {4, "L/100 km", "km/L", 25},
      {1, "mpg", nullptr, 378.5411784 / 1.609344},
      {10, "L/100 km", "mpg", 37.85411784 / 1.609344},
      {30, "mpg", "mpg", 30},
      {1, "lbf\xC2\xB7" "ft", "N\xC2\xB7m", 0.3048 * 0.45359237 * 9.80665},
      {180, "deg", "rad", 3.14159265358979323846},
      {1, "acre", "ft2", 43560},
      {1, "gal", "in3", 231},
  };
  for (const auto& c : cases) {
    // NAN fails the comparison below if the call reports success but stores nothing.
    double result = NAN;
    ASSERT_EQ(pinscribe_unit_convert(c.value, c.from, c.to, &result), 0) << c.from;
    // The relative part allows a few rounding errors, and the small absolute part serves results
    // at or near zero, such as 491.67 °R giving 0 °C, where the relative part vanishes.
    EXPECT_NEAR(result, c.result, 4e-15 * std::fabs(c.result) + 1e-13)
        << c.value << " " << c.from << " -> " << (c.to ? c.to : "base");
  }
}

TEST(Units, RefuseConversionsThatHaveNoAnswer) {
  // Values below absolute zero have no answer (-300 °C would be -26.85 K), nor has zero where the
  // conversion takes a reciprocal. A light-year is about 9.46e15 m, so 1e308 of them overflow a
  // double even in metres.
  const struct {
    double value;
    const char* from;
    const char* to;
    int code;
  } cases[] = {
      {1, "ft", "kg", PINSCRIBE_E_UNIT_CATEGORY},
      {-1, "K", nullptr, PINSCRIBE_E_UNIT_NO_VALUE},
      {-300, "\xC2\xB0" "C", "\xC2\xB0" "F", PINSCRIBE_E_UNIT_NO_VALUE},
      {0, "mpg", nullptr, PINSCRIBE_E_UNIT_NO_VALUE},
      {0, "L/100 km", "mpg", PINSCRIBE_E_UNIT_NO_VALUE},
      {NAN, "m", "ft", PINSCRIBE_E_INVALID_NUMBER},
      {INFINITY, "m", nullptr, PINSCRIBE_E_INVALID_NUMBER},
      {1e308, "ly", "nm", PINSCRIBE_E_INVALID_NUMBER},
      {1, "bogus", "m", PINSCRIBE_E_UNIT_UNKNOWN},
      {1, "m", "bogus", PINSCRIBE_E_UNIT_UNKNOWN},
      {1, "KN", "N", PINSCRIBE_E_AMBIGUOUS},
  };
  for (const auto& c : cases) {
    // A value none of the calls should produce: a refused conversion must leave the caller's
    // result as it was.
    double result = 7;
    EXPECT_EQ(pinscribe_unit_convert(c.value, c.from, c.to, &result), c.code)
        << c.value << " " << c.from;
    EXPECT_EQ(result, 7) << c.from;
  }
  double result = 0;
  EXPECT_EQ(pinscribe_unit_convert(1, nullptr, "m", &result), PINSCRIBE_E_NULL_ARGUMENT);
  EXPECT_EQ(pinscribe_unit_convert(1, "m", "ft", nullptr), PINSCRIBE_E_NULL_ARGUMENT);
}

// With the units looked up once: the same answers as by name, every unit to every other of
// its category, and no pointer but the catalogue's.
TEST(Units, ConvertFoundUnitsAsByName) {
  const pinscribe_unit* from = nullptr;
  for (size_t i = 0; pinscribe_unit_at(i, &from) == 0; ++i) {
    const pinscribe_unit* to = nullptr;
    for (size_t j = 0; pinscribe_unit_at(j, &to) == 0; ++j) {
      // Categories are compared as text, so the check does not depend on equal names sharing one
      // pointer.
      if (std::string(from->category) != to->category) continue;
      // NAN is not equal to itself, so if both calls failed with the same code the comparison of
      // results would still fail the test.
      double by_name = NAN, by_unit = NAN;
      const int code = pinscribe_unit_convert(321.5, from->symbol, to->symbol, &by_name);
      EXPECT_EQ(pinscribe_unit_convert_units(321.5, from, to, &by_unit), code) << from->name;
      // Exact equality is meant: both routes must give the same double, not just a close one.
      EXPECT_EQ(by_unit, by_name) << from->name << " -> " << to->name;
    }
    double base = NAN;
    ASSERT_EQ(pinscribe_unit_convert_units(2, from, nullptr, &base), 0);
    double by_name = NAN;
    ASSERT_EQ(pinscribe_unit_convert(2, from->symbol, nullptr, &by_name), 0);
    EXPECT_EQ(base, by_name) << from->name;
  }
  const pinscribe_unit* foot = nullptr;
  const pinscribe_unit* gram = nullptr;
  ASSERT_EQ(pinscribe_unit_find("ft", &foot), 0);
  ASSERT_EQ(pinscribe_unit_find("g", &gram), 0);
  // A unit is recognised by its address, so a copy is refused both as source and as target.
  const pinscribe_unit copy = *foot;  // the same texts, but not the catalogue's unit
  double result = 7;
  EXPECT_EQ(pinscribe_unit_convert_units(1, &copy, nullptr, &result), PINSCRIBE_E_INVALID_ARGUMENT);
  EXPECT_EQ(pinscribe_unit_convert_units(1, foot, &copy, &result), PINSCRIBE_E_INVALID_ARGUMENT);
  EXPECT_EQ(pinscribe_unit_convert_units(1, foot, gram, &result), PINSCRIBE_E_UNIT_CATEGORY);
  // Null is refused as the source, though as the target it stands for the base unit.
  EXPECT_EQ(pinscribe_unit_convert_units(1, nullptr, gram, &result), PINSCRIBE_E_NULL_ARGUMENT);
  EXPECT_EQ(pinscribe_unit_convert_units(1, foot, nullptr, nullptr), PINSCRIBE_E_NULL_ARGUMENT);
  // None of the four refused calls that were given result may have written to it.
  EXPECT_EQ(result, 7);
}

}  // namespace
