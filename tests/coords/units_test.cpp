// The unit catalogue against udunits2 (the library of Debian's udunits-bin, loaded at run
// time so that no header of it is needed): every unit, converted to its base unit and
// from one unit to another, agrees with udunits to the last digits or two.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cmath>
#include <map>
#include <string>

#include "pinscribe/coords.h"

namespace {

// udunits2's C interface, the few calls used.
struct Udunits {
  // Units, converters and the unit system stay opaque pointers here, since udunits' own types are
  // not declared. These function pointers hold nothing usable until Load has assigned them, so
  // Convert may be called only after Load returned true.
  void* (*read_xml)(const char*);
  void* (*parse)(const void*, const char*, int);
  void* (*converter)(const void*, const void*);
  double (*convert)(const void*, double);
  void (*set_handler)(void*);
  void (*free_unit)(void*);
  void (*free_converter)(void*);
  void (*free_system)(void*);
  // Address of ut_ignore, a handler that discards udunits' messages. It is only handed on to
  // set_handler, so a plain data pointer is enough.
  void* ignore;
  // Non-null only once the unit database has been read. The destructor relies on that: when dlopen
  // failed, free_system was not assigned either and must not be called.
  void* system = nullptr;

  ~Udunits() {
    if (system != nullptr) free_system(system);
  }

  bool Load() {
    // RTLD_NOW resolves the library's symbols at once, so an unmet dependency shows up as null
    // here and not in the middle of a test. The name with .0 is the one the runtime package
    // installs.
    void* lib = dlopen("libudunits2.so.0", RTLD_NOW);
    if (lib == nullptr) return false;
    read_xml = reinterpret_cast<void* (*)(const char*)>(dlsym(lib, "ut_read_xml"));
    parse = reinterpret_cast<void* (*)(const void*, const char*, int)>(dlsym(lib, "ut_parse"));
    converter = reinterpret_cast<void* (*)(const void*, const void*)>(dlsym(lib, "ut_get_converter"));
    convert = reinterpret_cast<double (*)(const void*, double)>(dlsym(lib, "cv_convert_double"));
    set_handler = reinterpret_cast<void (*)(void*)>(dlsym(lib, "ut_set_error_message_handler"));
    free_unit = reinterpret_cast<void (*)(void*)>(dlsym(lib, "ut_free"));
    free_converter = reinterpret_cast<void (*)(void*)>(dlsym(lib, "cv_free"));
    free_system = reinterpret_cast<void (*)(void*)>(dlsym(lib, "ut_free_system"));
    ignore = dlsym(lib, "ut_ignore");
    // Set before the database is read, so that neither reading it nor a failed parse in Convert
    // prints to standard error. Convert reports such failures as NAN instead.
    set_handler(ignore);
    // A null path makes udunits look up its default database.
    system = read_xml(nullptr);
    return system != nullptr;
  }

  // value in from, in to; NAN when udunits cannot read either or convert between them.
  double Convert(const std::string& from, const std::string& to, double value) const {
    // The 0 is udunits' ASCII encoding, which is why the references spell micro as "ug" or "um"
    // and degrees as "degC", not with the catalogue's UTF-8 symbols.
    void* a = parse(system, from.c_str(), 0);
    void* b = parse(system, to.c_str(), 0);
    // Null again when the two units measure different things. The converter carries an offset as
    // well as a factor, so temperatures go the same way as the rest: -40 degC comes out as -40
    // degF.
    void* c = (a && b) ? converter(a, b) : nullptr;
    const double result = c != nullptr ? convert(c, value) : NAN;
    if (c != nullptr) free_converter(c);
    if (a != nullptr) free_unit(a);
    if (b != nullptr) free_unit(b);
    return result;
  }
};

// Our symbol -> the same unit as udunits spells it. Where udunits defines a unit otherwise
// (its acre, fathom and furlong are the US survey ones, its Torr is the mmHg, its gallon
// and light year are rounded), the reference is spelled from the defining units instead.
// Where udunits' own factor is rounded, the tolerance says by how much.
struct Reference {
  // A unit expression in udunits' grammar: a space or a dot multiplies, a slash divides, and a
  // digit after a name is its power. "14 lb" is a stone, and "lb.ft/s2" a pound foot per second
  // squared.
  const char* udunits;
  // Relative to udunits' result, not absolute: ExpectClose multiplies it by that result's size.
  double tolerance = 1e-13;
};
// Keys must equal the catalogue's symbols byte for byte, in UTF-8. Some literals are split because
// a hex escape takes in every hex digit after it: "\xB0" "C" would otherwise read the C as part of
// the escape, while "\xB5g" needs no split, g being no hex digit.
const std::map<std::string, Reference> kReferences = {
    {"kg", {"kg"}}, {"g", {"g"}}, {"mg", {"mg"}}, {"\xC2\xB5g", {"ug"}}, {"t", {"t"}},
    {"lb", {"lb"}}, {"oz", {"lb/16"}}, {"st", {"14 lb"}}, {"ton", {"short_ton"}},
    {"LT", {"long_ton"}}, {"gr", {"grain"}}, {"ozt", {"480 grain"}}, {"ct", {"carat"}},
    {"m", {"m"}}, {"km", {"km"}}, {"cm", {"cm"}}, {"mm", {"mm"}}, {"\xC2\xB5m", {"um"}},
    {"nm", {"nanometer"}}, {"in", {"in"}}, {"ft", {"ft"}}, {"us-ft", {"US_survey_foot"}},
    {"yd", {"yd"}}, {"mi", {"mile"}}, {"nmi", {"nautical_mile"}}, {"ftm", {"6 ft"}},
    {"ch", {"66 ft"}}, {"fur", {"660 ft"}}, {"au", {"au"}}, {"ly", {"light_year", 1e-5}},
    {"s", {"s"}}, {"ms", {"ms"}}, {"\xC2\xB5s", {"us"}}, {"ns", {"ns"}}, {"min", {"min"}},
    {"h", {"h"}}, {"d", {"day"}}, {"wk", {"week"}}, {"yr", {"julian_year"}},
    {"N", {"N"}}, {"kN", {"kN"}}, {"dyn", {"dyne"}}, {"kgf", {"kgf"}}, {"lbf", {"lbf"}},
    {"ozf", {"lbf/16"}}, {"kip", {"kip"}}, {"pdl", {"lb.ft/s2"}},
    {"K", {"K"}}, {"\xC2\xB0" "C", {"degC"}}, {"\xC2\xB0" "F", {"degF"}}, {"\xC2\xB0" "R", {"degR"}},
    {"rad", {"rad"}}, {"\xC2\xB0", {"degree"}}, {"\xE2\x80\xB2", {"arcminute"}},
    {"\xE2\x80\xB3", {"arcsecond"}}, {"mrad", {"mrad"}}, {"gon", {"grade"}},
    {"rev", {"revolution"}}, {"mil", {"revolution/6400"}},
    {"Bq", {"Bq"}}, {"kBq", {"kBq"}}, {"MBq", {"MBq"}}, {"GBq", {"GBq"}}, {"Ci", {"Ci"}},
    {"mCi", {"mCi"}}, {"\xC2\xB5" "Ci", {"uCi"}}, {"Rd", {"MBq"}},
    {"J", {"J"}}, {"kJ", {"kJ"}}, {"MJ", {"MJ"}}, {"GJ", {"GJ"}}, {"Wh", {"W.h"}},
    {"kWh", {"kW.h"}}, {"MWh", {"MW.h"}}, {"cal", {"thermochemical_calorie"}},
    {"kcal", {"1000 thermochemical_calorie"}}, {"BTU", {"BTU"}}, {"thm", {"therm"}},
    {"eV", {"eV", 1e-6}},  // udunits keeps the electronvolt of 1993
    {"erg", {"erg"}}, {"ft\xC2\xB7lbf", {"ft.lbf"}},
    {"m\xC2\xB2", {"m2"}}, {"km\xC2\xB2", {"km2"}}, {"cm\xC2\xB2", {"cm2"}}, {"mm\xC2\xB2", {"mm2"}},
    {"ha", {"hectare"}}, {"are", {"are"}}, {"ac", {"43560 ft2"}}, {"ft\xC2\xB2", {"ft2"}},
    {"in\xC2\xB2", {"in2"}}, {"yd\xC2\xB2", {"yd2"}}, {"mi\xC2\xB2", {"mile2"}},
    {"m\xC2\xB3", {"m3"}}, {"L", {"L"}}, {"mL", {"mL"}}, {"cL", {"cL"}}, {"cm\xC2\xB3", {"cm3"}},
    {"km\xC2\xB3", {"km3"}}, {"gal", {"231 in3"}}, {"qt", {"231 in3/4"}}, {"pt", {"231 in3/8"}},
    {"cup", {"231 in3/16"}}, {"fl oz", {"231 in3/128"}}, {"tbsp", {"231 in3/256"}},
    {"tsp", {"231 in3/768"}}, {"imp gal", {"160 UK_fluid_ounce"}},
    {"imp pt", {"20 UK_fluid_ounce"}}, {"imp fl oz", {"UK_fluid_ounce"}},
    {"ft\xC2\xB3", {"ft3"}}, {"in\xC2\xB3", {"in3"}}, {"yd\xC2\xB3", {"yd3"}},
    {"bbl", {"42 231 in3"}}, {"ac\xC2\xB7" "ft", {"43560 ft3"}},
    {"m\xC2\xB3/s", {"m3/s"}}, {"m\xC2\xB3/h", {"m3/h"}}, {"L/s", {"L/s"}}, {"L/min", {"L/min"}},
    {"L/h", {"L/h"}}, {"gal/min", {"231 in3/min"}}, {"gal/h", {"231 in3/h"}},
    {"ft\xC2\xB3/s", {"ft3/s"}}, {"ft\xC2\xB3/min", {"ft3/min"}}, {"bbl/d", {"42 231 in3/day"}},
    {"kg/s", {"kg/s"}}, {"kg/min", {"kg/min"}}, {"kg/h", {"kg/h"}}, {"g/s", {"g/s"}},
    {"t/h", {"t/h"}}, {"lb/s", {"lb/s"}}, {"lb/min", {"lb/min"}}, {"lb/h", {"lb/h"}},
    {"Pa", {"Pa"}}, {"hPa", {"hPa"}}, {"kPa", {"kPa"}}, {"MPa", {"MPa"}}, {"bar", {"bar"}},
    {"mbar", {"mbar"}}, {"atm", {"atm"}}, {"at", {"technical_atmosphere"}},
    {"Torr", {"atm/760"}}, {"mmHg", {"mmHg"}}, {"inHg", {"inHg"}}, {"cmH2O", {"cmH2O"}},
    {"inH2O", {"2.54 cmH2O"}}, {"psi", {"psi"}}, {"ksi", {"1000 psi"}},
    {"m/s", {"m/s"}}, {"km/h", {"km/h"}}, {"km/s", {"km/s"}}, {"mph", {"mile/h"}},
    {"kn", {"knot"}}, {"ft/s", {"ft/s"}}, {"ft/min", {"ft/min"}},
    {"m/s\xC2\xB2", {"m/s2"}}, {"gn", {"standard_free_fall"}}, {"ft/s\xC2\xB2", {"ft/s2"}},
    {"Gal", {"Gal"}},
    {"W", {"W"}}, {"kW", {"kW"}}, {"MW", {"MW"}}, {"GW", {"GW"}}, {"hp", {"550 ft.lbf/s"}},
    {"PS", {"75 kgf.m/s"}}, {"BTU/h", {"BTU/h"}}, {"kcal/h", {"1000 thermochemical_calorie/h"}},
    {"TR", {"ton_of_refrigeration"}}, {"erg/s", {"erg/s"}},
    {"L/100 km", {"L/(100 km)"}}, {"L/km", {"L/km"}},
    // Distance per volume: udunits has no inverse relation, so these go by km/L below.
    {"km/L", {"km/L"}}, {"mpg", {"mile/(231 in3)"}}, {"mpg imp", {"mile/(160 UK_fluid_ounce)"}},
    {"N\xC2\xB7m", {"N.m"}}, {"kN\xC2\xB7m", {"kN.m"}}, {"lbf\xC2\xB7" "ft", {"lbf.ft"}},
    {"lbf\xC2\xB7in", {"lbf.in"}}, {"ozf\xC2\xB7in", {"lbf.in/16"}}, {"kgf\xC2\xB7m", {"kgf.m"}},
    {"dyn\xC2\xB7" "cm", {"dyne.cm"}},
};

class UnitsAgainstUdunits : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests use udunits without
    // checking that it loaded. The fixture is built anew for each test, and so is the unit system.
    if (!udunits.Load()) GTEST_SKIP() << "libudunits2.so.0 not found (Debian udunits-bin)";
  }
  Udunits udunits;
};

// Takes the first unit listed in the category as its base, so it depends on the catalogue's order.
// If another unit came first, EveryUnitToItsBase would compare values in two different units.
const pinscribe_unit* Base(const char* category) {
  const pinscribe_unit* unit = nullptr;
  for (size_t i = 0; pinscribe_unit_at(i, &unit) == 0; ++i)
    if (std::string(unit->category) == category) return unit;
  return nullptr;
}

// The rfind from position 0 is a prefix test, so it takes in both "mpg" and "mpg imp". "L/100 km"
// and "L/km" are plain multiples of their base and stay out.
bool Inverse(const std::string& symbol) { return symbol == "km/L" || symbol.rfind("mpg", 0) == 0; }

// The ASSERT leaves only this helper, so the caller's loop goes on with its next value. The bound
// for 37 at 1e-13 is 3.7e-12; the added 1e-300 keeps it above zero when the expected value is 0.
void ExpectClose(double ours, double theirs, double tolerance, const std::string& what) {
  ASSERT_FALSE(std::isnan(theirs)) << what << ": udunits cannot convert it";
  EXPECT_NEAR(ours, theirs, tolerance * std::fabs(theirs) + 1e-300) << what;
}

// Walks the catalogue and not the references, so a unit added there without an entry in
// kReferences fails by name.
TEST_F(UnitsAgainstUdunits, EveryUnitToItsBase) {
  const pinscribe_unit* unit = nullptr;
  for (size_t i = 0; pinscribe_unit_at(i, &unit) == 0; ++i) {
    const std::string symbol = unit->symbol;
    const auto found = kReferences.find(symbol);
    ASSERT_NE(found, kReferences.end()) << symbol << " has no reference here";
    // Skipped only after the lookup: these units need a reference too, which the next test uses.
    if (Inverse(symbol)) continue;
    const pinscribe_unit* base = Base(unit->category);
    const std::string base_udunits = kReferences.at(base->symbol).udunits;
    // Several values, because a wrong offset and a wrong factor can cancel out at one value but
    // not at all three.
    for (double value : {0.5, 300.0, 1234.5678}) {
      double ours = NAN;
      // A null target asks for the category's base unit.
      ASSERT_EQ(pinscribe_unit_convert(value, unit->symbol, nullptr, &ours), 0) << symbol;
      ExpectClose(ours, udunits.Convert(found->second.udunits, base_udunits, value),
                  found->second.tolerance, std::to_string(value) + " " + symbol);
    }
  }
}

TEST_F(UnitsAgainstUdunits, DistancePerVolumeByWayOfKilometresPerLitre) {
  for (const char* symbol : {"mpg", "mpg imp"}) {
    for (double value : {0.5, 23.5, 61.0}) {
      double ours = NAN;
      ASSERT_EQ(pinscribe_unit_convert(value, symbol, "km/L", &ours), 0) << symbol;
      ExpectClose(ours, udunits.Convert(kReferences.at(symbol).udunits, "km/L", value), 1e-13,
                  symbol);
    }
  }
  // And litres per 100 km, the base, is 100 over km/L.
  double ours = NAN;
  // 40 mpg is about 17.006 km/L, hence about 5.88 L/100 km.
  ASSERT_EQ(pinscribe_unit_convert(40, "mpg", nullptr, &ours), 0);
  EXPECT_NEAR(ours, 100 / udunits.Convert("mile/(231 in3)", "km/L", 40), 1e-12);
}

TEST_F(UnitsAgainstUdunits, UnitToUnitAcrossTheTable) {
  const struct {
    double value;
    const char* from;
    const char* to;
  } cases[] = {
      {8848.86, "m", "ft"},      {29031.7, "us-ft", "m"},  {98.6, "\xC2\xB0" "F", "\xC2\xB0" "C"},
      {-40, "degC", "degF"},     {1013.25, "hPa", "inHg"}, {60, "mph", "km/h"},
      {12, "kn", "m/s"},         {250, "hp", "kW"},        {1, "acre", "ha"},
      {5, "gal", "imp gal"},     {100, "lbf\xC2\xB7" "ft", "N\xC2\xB7m"}, {1, "kWh", "BTU"},
  };
  for (const auto& c : cases) {
    double ours = NAN;
    ASSERT_EQ(pinscribe_unit_convert(c.value, c.from, c.to, &ours), 0) << c.from;
    const pinscribe_unit *a = nullptr, *b = nullptr;
    // Cases may use other spellings, such as "degC" or "acre", which are not keys of kReferences.
    // The unit found gives the symbol that is.
    ASSERT_EQ(pinscribe_unit_find(c.from, &a), 0);
    ASSERT_EQ(pinscribe_unit_find(c.to, &b), 0);
    // The tolerance is fixed here, not taken from the references, so a case with "ly" or "eV"
    // would need their looser ones.
    ExpectClose(ours,
                udunits.Convert(kReferences.at(a->symbol).udunits, kReferences.at(b->symbol).udunits,
                                c.value),
                1e-13, std::string(c.from) + " -> " + c.to);
  }
}

}  // namespace

namespace {

// One of each unit in its category's base, to the last digit of its defining value (the
// SI brochure, NIST SP 811): a constant wrong in its 14th digit is off by some 50 units
// in the last place, far past what rounding the definition's arithmetic gives.
TEST(Units, DefiningValuesToTheLastDigit) {
  // The expected values are in the bases the conversion returns: kilograms, metres, square and
  // cubic metres, joules, pascals, watts, metres per second. No udunits is involved, so this test
  // runs without the library.
  const struct {
    const char* symbol;
    double base;
  } cases[] = {
      {"lb", 0.45359237},         {"oz", 0.028349523125},      {"gr", 0.00006479891},
      {"ozt", 0.0311034768},      {"st", 6.35029318},          {"ton", 907.18474},
      {"LT", 1016.0469088},       {"in", 0.0254},              {"ft", 0.3048},
      {"us-ft", 1200.0 / 3937},   {"yd", 0.9144},              {"mi", 1609.344},
      {"nmi", 1852},              {"ftm", 1.8288},             {"ch", 20.1168},
      {"fur", 201.168},           {"au", 149597870700},        {"ly", 9460730472580800},
      {"cal", 4.184},             {"BTU", 1055.05585262},      {"kWh", 3.6e6},
      {"ac", 4046.8564224},       {"gal", 0.003785411784},     {"imp gal", 0.00454609},
      {"atm", 101325},            {"Torr", 101325.0 / 760},    {"mmHg", 133.322387415},
      {"inHg", 3386.388640341},   {"psi", 6894.757293168361},  {"hp", 745.69987158227022},
      {"kn", 1852.0 / 3600},
  };
  for (const auto& c : cases) {
    double ours = NAN;
    ASSERT_EQ(pinscribe_unit_convert(1, c.symbol, nullptr, &ours), 0) << c.symbol;
    // A relative 1e-15 is a few steps between neighbouring doubles: for atm the bound is about
    // 1.0e-10, and doubles near 101325 lie about 1.5e-11 apart, which allows six steps.
    EXPECT_NEAR(ours, c.base, 1e-15 * c.base) << c.symbol;
  }
}

}  // namespace
