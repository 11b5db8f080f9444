/*
 * Looks units up by spelling in a constant table and converts values between them through the base
 * unit of their category. FindUnit turns a text into a pointer into kUnits, and ConvertUnit takes
 * two such units, refuses pairs and values that have no answer, then goes through ToBase and
 * FromBase. With one relation to the base per unit, a new unit needs one table row and no pairwise
 * factors. The table is fixed at compile time and nothing here changes it, so pointers into it
 * stay good for the whole run and serve as a unit's identity. Results are written on success
 * alone.
 */
#include "coords/units.h"

#include <cmath>

#include "kml/number.h"
#include "platform/errors.h"

namespace pinscribe::coords {

// Table rows name their category by text, not by an index into this array, so the two spellings
// must agree to the letter. A misspelt category in a row still compiles, but ConvertUnit then
// refuses that unit against the rest of its category.
const char* const kCategories[19] = {
    "unknown", "mass", "distance", "time", "force", "temperature", "angle", "radioactivity",
    "energy", "area", "volume", "flow", "mass flow", "pressure", "velocity", "acceleration",
    "power", "fuel consumption", "torque"};

namespace {

// The defining values, from the SI brochure (9th edition) and NIST SP 811 (2008), appendix B.
constexpr double kPound = 0.45359237;            // kg, exact
// Yard, fathom, chain, acre, cubic foot and others are multiplied out from this, so a change here
// moves them all. An acre, for example, is 0.3048 * 0.3048 * 43560 = 4046.8564224 m².
constexpr double kFoot = 0.3048;                 // m, exact
// A literal of its own, not kFoot / 12; the two must stay in step, as 12 * 0.0254 = 0.3048.
constexpr double kInch = 0.0254;                 // m, exact
// Also separate from kFoot, though it must equal 5280 of them: 5280 * 0.3048 = 1609.344.
constexpr double kMile = 1609.344;               // m, exact
constexpr double kNauticalMile = 1852;           // m, exact
constexpr double kGravity = 9.80665;             // m/s², standard, exact
constexpr double kPoundForce = kPound * kGravity;
// In m³, the base of the volume category. The fuel rows need litres and therefore multiply it by
// 1000 again.
constexpr double kUsGallon = 3.785411784e-3;     // m³, 231 in³, exact
constexpr double kImperialGallon = 4.54609e-3;   // m³, exact
// The therm does not follow this value: its row has its own 105480400 J, where 100000 of these
// would be 105505585.262 J.
constexpr double kBtu = 1055.05585262;           // J, International Table, exact
constexpr double kCalorie = 4.184;               // J, thermochemical, exact
constexpr double kPi = 3.14159265358979323846;

// For units that share their zero with the base. num and den go into the row undivided, so an
// ounce is stored as kPound over 16; den must not be 0, and neither may num, since FromBase
// divides by it.
constexpr Unit Linear(const char* name, const char* symbol, const char* category,
                      const char* aliases, double num, double den = 1) {
  // The values are placed by position, so they must follow the field order of Unit and, in the
  // inner braces, of pinscribe_unit. Swapping two strings or two numbers would compile unnoticed.
  return Unit{{name, symbol, category}, aliases, Relation::kLinear, num, den, 0};
}
// The offset is added before the ratio is applied, so it is given in the unit's own degrees, not
// in kelvins. Fahrenheit has 459.67 with 5/9: 32 °F gives (32 + 459.67) * 5 / 9 = 273.15 K.
constexpr Unit Affine(const char* name, const char* symbol, const char* aliases, double num,
                      double den, double offset) {
  return Unit{{name, symbol, "temperature"}, aliases, Relation::kAffine, num, den, offset};
}
// For fuel units that grow as consumption falls; the base is litres per 100 km. num / den is the
// constant that value and base multiply to. For miles per US gallon it is 378.5411784 / 1.609344,
// about 235.21, so 30 mpg is about 7.84 L/100 km.
constexpr Unit Inverse(const char* name, const char* symbol, const char* aliases, double num,
                       double den) {
  return Unit{{name, symbol, "fuel consumption"}, aliases, Relation::kInverse, num, den, 0};
}

// Each category's base unit first, the categories in the order of kCategories.
constexpr Unit kUnits[] = {
    Linear("kilogram", "kg", "mass", "kilograms|kilo|kilos", 1),
    Linear("gram", "g", "mass", "grams|gm", 1e-3),
    Linear("milligram", "mg", "mass", "milligrams", 1e-6),
    Linear("microgram", "\xC2\xB5g", "mass", "micrograms|ug|mcg", 1e-9),
    Linear("tonne", "t", "mass", "tonnes|metric ton|metric tons", 1e3),
    Linear("pound", "lb", "mass", "pounds|lbs|lbm", kPound),
    Linear("ounce", "oz", "mass", "ounces", kPound, 16),
    Linear("stone", "st", "mass", "stones", kPound * 14),
    Linear("short ton", "ton", "mass", "short tons|us ton|tons", kPound * 2000),
    Linear("long ton", "LT", "mass", "long tons|imperial ton", kPound * 2240),
    Linear("grain", "gr", "mass", "grains", kPound, 7000),
    Linear("troy ounce", "ozt", "mass", "troy ounces|oz t", 31.1034768e-3),
    Linear("carat", "ct", "mass", "carats", 2e-4),

    Linear("metre", "m", "distance", "meter|metres|meters", 1),
    Linear("kilometre", "km", "distance", "kilometer|kilometres|kilometers", 1e3),
    Linear("centimetre", "cm", "distance", "centimeter|centimetres|centimeters", 1e-2),
    Linear("millimetre", "mm", "distance", "millimeter|millimetres|millimeters", 1e-3),
    Linear("micrometre", "\xC2\xB5m", "distance", "micrometer|micron|um", 1e-6),
    Linear("nanometre", "nm", "distance", "nanometer|nanometres|nanometers", 1e-9),
    Linear("inch", "in", "distance", "inches|\"", kInch),
    Linear("foot", "ft", "distance", "feet|'", kFoot),
    Linear("US survey foot", "us-ft", "distance", "survey foot|survey feet|ftUS|us_ft", 1200, 3937),
    Linear("yard", "yd", "distance", "yards", kFoot * 3),
    Linear("mile", "mi", "distance", "miles|statute mile", kMile),
    Linear("nautical mile", "nmi", "distance", "nautical miles|nmile", kNauticalMile),
    Linear("fathom", "ftm", "distance", "fathoms", kFoot * 6),
    Linear("chain", "ch", "distance", "chains", kFoot * 66),
    Linear("furlong", "fur", "distance", "furlongs", kFoot * 660),
    Linear("astronomical unit", "au", "distance", "astronomical units|ua", 149597870700),
    Linear("light year", "ly", "distance", "light years|light-year", 9460730472580800),

    Linear("second", "s", "time", "seconds|sec|secs", 1),
    Linear("millisecond", "ms", "time", "milliseconds|msec", 1e-3),
    Linear("microsecond", "\xC2\xB5s", "time", "microseconds|us", 1e-6),
    Linear("nanosecond", "ns", "time", "nanoseconds", 1e-9),
    Linear("minute", "min", "time", "minutes|mins", 60),
    Linear("hour", "h", "time", "hours|hr|hrs", 3600),
    Linear("day", "d", "time", "days", 86400),
    Linear("week", "wk", "time", "weeks", 604800),
    Linear("year", "yr", "time", "years|julian year", 31557600),  // 365.25 d

    Linear("newton", "N", "force", "newtons", 1),
    Linear("kilonewton", "kN", "force", "kilonewtons", 1e3),
    Linear("dyne", "dyn", "force", "dynes", 1e-5),
    Linear("kilogram-force", "kgf", "force", "kilopond|kp", kGravity),
    Linear("pound-force", "lbf", "force", "pounds-force|pound force", kPoundForce),
    Linear("ounce-force", "ozf", "force", "ounce force", kPoundForce, 16),
    Linear("kip", "kip", "force", "kips|klbf", kPoundForce * 1000),
    Linear("poundal", "pdl", "force", "poundals", kPound * kFoot),

    Affine("kelvin", "K", "kelvins|degK", 1, 1, 0),
    Affine("degree Celsius", "\xC2\xB0" "C", "celsius|degC|deg C|C|\xE2\x84\x83", 1, 1, 273.15),
    Affine("degree Fahrenheit", "\xC2\xB0" "F", "fahrenheit|degF|deg F|F|\xE2\x84\x89", 5, 9, 459.67),
    Affine("degree Rankine", "\xC2\xB0" "R", "rankine|degR|R", 5, 9, 0),

    Linear("radian", "rad", "angle", "radians", 1),
    Linear("degree", "\xC2\xB0", "angle", "degrees|deg|arc degree", kPi, 180),
    Linear("arcminute", "\xE2\x80\xB2", "angle", "arcminutes|arcmin|minute of arc", kPi, 10800),
    Linear("arcsecond", "\xE2\x80\xB3", "angle", "arcseconds|arcsec|second of arc", kPi, 648000),
    Linear("milliradian", "mrad", "angle", "milliradians", 1e-3),
    Linear("gradian", "gon", "angle", "gradians|grad|grade", kPi, 200),
    Linear("turn", "rev", "angle", "turns|revolution|revolutions|cycle", 2 * kPi),
    Linear("NATO mil", "mil", "angle", "mils|angular mil", 2 * kPi, 6400),

    Linear("becquerel", "Bq", "radioactivity", "becquerels", 1),
    Linear("kilobecquerel", "kBq", "radioactivity", "kilobecquerels", 1e3),
    Linear("megabecquerel", "MBq", "radioactivity", "megabecquerels", 1e6),
    Linear("gigabecquerel", "GBq", "radioactivity", "gigabecquerels", 1e9),
    Linear("curie", "Ci", "radioactivity", "curies", 3.7e10),
    Linear("millicurie", "mCi", "radioactivity", "millicuries", 3.7e7),
    Linear("microcurie", "\xC2\xB5" "Ci", "radioactivity", "microcuries|uCi", 3.7e4),
    Linear("rutherford", "Rd", "radioactivity", "rutherfords", 1e6),

    Linear("joule", "J", "energy", "joules", 1),
    Linear("kilojoule", "kJ", "energy", "kilojoules", 1e3),
    Linear("megajoule", "MJ", "energy", "megajoules", 1e6),
    Linear("gigajoule", "GJ", "energy", "gigajoules", 1e9),
    Linear("watt hour", "Wh", "energy", "watt hours|watt-hour", 3600),
    Linear("kilowatt hour", "kWh", "energy", "kilowatt hours|kilowatt-hour", 3.6e6),
    Linear("megawatt hour", "MWh", "energy", "megawatt hours|megawatt-hour", 3.6e9),
    Linear("calorie", "cal", "energy", "calories|thermochemical calorie", kCalorie),
    Linear("kilocalorie", "kcal", "energy", "kilocalories|food calorie", kCalorie * 1000),
    Linear("British thermal unit", "BTU", "energy", "btus|Btu_IT", kBtu),
    Linear("therm", "thm", "energy", "therms|us therm", 105480400),
    Linear("electronvolt", "eV", "energy", "electronvolts|electron volt", 1.602176634e-19),
    Linear("erg", "erg", "energy", "ergs", 1e-7),
    Linear("foot-pound", "ft\xC2\xB7lbf", "energy", "ft-lbf|ft lbf|foot-pound force", kFoot * kPoundForce),

    Linear("square metre", "m\xC2\xB2", "area", "m2|m^2|square meter|square metres|square meters|sq m", 1),
    Linear("square kilometre", "km\xC2\xB2", "area", "km2|km^2|square kilometer|sq km", 1e6),
    Linear("square centimetre", "cm\xC2\xB2", "area", "cm2|cm^2|square centimeter", 1e-4),
    Linear("square millimetre", "mm\xC2\xB2", "area", "mm2|mm^2|square millimeter", 1e-6),
    Linear("hectare", "ha", "area", "hectares", 1e4),
    Linear("are", "are", "area", "ares", 100),
    Linear("acre", "ac", "area", "acres", kFoot * kFoot * 43560),
    Linear("square foot", "ft\xC2\xB2", "area", "ft2|ft^2|sq ft|square feet", kFoot * kFoot),
    Linear("square inch", "in\xC2\xB2", "area", "in2|in^2|sq in|square inches", kInch * kInch),
    Linear("square yard", "yd\xC2\xB2", "area", "yd2|yd^2|sq yd|square yards", kFoot * kFoot * 9),
    Linear("square mile", "mi\xC2\xB2", "area", "mi2|mi^2|sq mi|square miles", kMile * kMile),

    Linear("cubic metre", "m\xC2\xB3", "volume", "m3|m^3|cubic meter|cubic metres|cubic meters", 1),
    Linear("litre", "L", "volume", "l|liter|litres|liters", 1e-3),
    Linear("millilitre", "mL", "volume", "milliliter|millilitres|milliliters", 1e-6),
    Linear("centilitre", "cL", "volume", "centiliter|centilitres|centiliters", 1e-5),
    Linear("cubic centimetre", "cm\xC2\xB3", "volume", "cm3|cm^3|cc|cubic centimeter", 1e-6),
    Linear("cubic kilometre", "km\xC2\xB3", "volume", "km3|km^3|cubic kilometer", 1e9),
    Linear("US gallon", "gal", "volume", "gallon|gallons|us gal|US gallons", kUsGallon),
    Linear("US quart", "qt", "volume", "quart|quarts|US quarts", kUsGallon, 4),
    Linear("US pint", "pt", "volume", "pint|pints|US pints", kUsGallon, 8),
    Linear("US cup", "cup", "volume", "cups|US cups", kUsGallon, 16),
    Linear("US fluid ounce", "fl oz", "volume", "fluid ounce|fluid ounces|floz|US fl oz", kUsGallon, 128),
    Linear("US tablespoon", "tbsp", "volume", "tablespoon|tablespoons", kUsGallon, 256),
    Linear("US teaspoon", "tsp", "volume", "teaspoon|teaspoons", kUsGallon, 768),
    Linear("imperial gallon", "imp gal", "volume", "imperial gallons|UK gallon|UK gallons", kImperialGallon),
    Linear("imperial pint", "imp pt", "volume", "imperial pints|UK pint|UK pints", kImperialGallon, 8),
    Linear("imperial fluid ounce", "imp fl oz", "volume", "imperial fluid ounces|UK fl oz", kImperialGallon, 160),
    Linear("cubic foot", "ft\xC2\xB3", "volume", "ft3|ft^3|cu ft|cubic feet", kFoot * kFoot * kFoot),
    Linear("cubic inch", "in\xC2\xB3", "volume", "in3|in^3|cu in|cubic inches", kInch * kInch * kInch),
    Linear("cubic yard", "yd\xC2\xB3", "volume", "yd3|yd^3|cu yd|cubic yards", kFoot * kFoot * kFoot * 27),
    Linear("barrel", "bbl", "volume", "barrels|oil barrel", kUsGallon * 42),
    Linear("acre-foot", "ac\xC2\xB7" "ft", "volume", "acre-feet|acre foot|acre feet|ac-ft", kFoot * kFoot * kFoot * 43560),

    Linear("cubic metre per second", "m\xC2\xB3/s", "flow", "m3/s|m^3/s|cumec|cumecs", 1),
    Linear("cubic metre per hour", "m\xC2\xB3/h", "flow", "m3/h|m^3/h", 1, 3600),
    Linear("litre per second", "L/s", "flow", "l/s|liters per second|litres per second", 1e-3),
    Linear("litre per minute", "L/min", "flow", "l/min|lpm|liters per minute|litres per minute", 1e-3, 60),
    Linear("litre per hour", "L/h", "flow", "l/h|liters per hour|litres per hour", 1e-3, 3600),
    Linear("US gallon per minute", "gal/min", "flow", "gpm|gallons per minute", kUsGallon, 60),
    Linear("US gallon per hour", "gal/h", "flow", "gph|gallons per hour", kUsGallon, 3600),
    Linear("cubic foot per second", "ft\xC2\xB3/s", "flow", "ft3/s|ft^3/s|cfs|cusec", kFoot * kFoot * kFoot),
    Linear("cubic foot per minute", "ft\xC2\xB3/min", "flow", "ft3/min|ft^3/min|cfm", kFoot * kFoot * kFoot, 60),
    Linear("barrel per day", "bbl/d", "flow", "barrels per day|bpd", kUsGallon * 42, 86400),

    Linear("kilogram per second", "kg/s", "mass flow", "kilograms per second", 1),
    Linear("kilogram per minute", "kg/min", "mass flow", "kilograms per minute", 1, 60),
    Linear("kilogram per hour", "kg/h", "mass flow", "kilograms per hour", 1, 3600),
    Linear("gram per second", "g/s", "mass flow", "grams per second", 1e-3),
    Linear("tonne per hour", "t/h", "mass flow", "tonnes per hour", 1e3, 3600),
    Linear("pound per second", "lb/s", "mass flow", "pounds per second", kPound),
    Linear("pound per minute", "lb/min", "mass flow", "pounds per minute", kPound, 60),
    Linear("pound per hour", "lb/h", "mass flow", "pounds per hour|pph", kPound, 3600),

    Linear("pascal", "Pa", "pressure", "pascals", 1),
    Linear("hectopascal", "hPa", "pressure", "hectopascals", 1e2),
    Linear("kilopascal", "kPa", "pressure", "kilopascals", 1e3),
    Linear("megapascal", "MPa", "pressure", "megapascals", 1e6),
    Linear("bar", "bar", "pressure", "bars", 1e5),
    Linear("millibar", "mbar", "pressure", "millibars|mb", 1e2),
    Linear("standard atmosphere", "atm", "pressure", "atmosphere|atmospheres", 101325),
    Linear("technical atmosphere", "at", "pressure", "kgf/cm2|kgf/cm\xC2\xB2", kGravity * 1e4),
    Linear("torr", "Torr", "pressure", "torrs", 101325, 760),
    Linear("millimetre of mercury", "mmHg", "pressure", "millimeter of mercury|mm Hg", 133.322387415),
    Linear("inch of mercury", "inHg", "pressure", "inches of mercury|in Hg", 3386.388640341),
    Linear("centimetre of water", "cmH2O", "pressure", "centimeter of water|cm H2O", 98.0665),
    Linear("inch of water", "inH2O", "pressure", "inches of water|in H2O", 249.08891),
    Linear("pound per square inch", "psi", "pressure", "lbf/in2|lbf/in\xC2\xB2|pounds per square inch", kPoundForce, kInch * kInch),
    Linear("kilopound per square inch", "ksi", "pressure", "kips per square inch", kPoundForce * 1000, kInch * kInch),

    Linear("metre per second", "m/s", "velocity", "meter per second|metres per second|meters per second|mps", 1),
    Linear("kilometre per hour", "km/h", "velocity", "kph|kmh|kilometer per hour|kilometres per hour|kilometers per hour", 1000, 3600),
    Linear("kilometre per second", "km/s", "velocity", "kilometer per second|kilometres per second", 1e3),
    Linear("mile per hour", "mph", "velocity", "mi/h|miles per hour", kMile, 3600),
    Linear("knot", "kn", "velocity", "knots|kt|kts", kNauticalMile, 3600),
    Linear("foot per second", "ft/s", "velocity", "fps|feet per second", kFoot),
    Linear("foot per minute", "ft/min", "velocity", "fpm|feet per minute", kFoot, 60),

    Linear("metre per second squared", "m/s\xC2\xB2", "acceleration", "m/s2|m/s^2|meter per second squared", 1),
    Linear("standard gravity", "gn", "acceleration", "g0|g-force|standard gravities", kGravity),
    Linear("foot per second squared", "ft/s\xC2\xB2", "acceleration", "ft/s2|ft/s^2|feet per second squared", kFoot),
    Linear("galileo", "Gal", "acceleration", "galileos|gals", 1e-2),

    Linear("watt", "W", "power", "watts", 1),
    Linear("kilowatt", "kW", "power", "kilowatts", 1e3),
    Linear("megawatt", "MW", "power", "megawatts", 1e6),
    Linear("gigawatt", "GW", "power", "gigawatts", 1e9),
    Linear("horsepower", "hp", "power", "mechanical horsepower|imperial horsepower", 550 * kFoot * kPoundForce),
    Linear("metric horsepower", "PS", "power", "cv|pk", 735.49875),
    Linear("BTU per hour", "BTU/h", "power", "btu/hr|BTUH", kBtu, 3600),
    Linear("kilocalorie per hour", "kcal/h", "power", "kilocalories per hour", kCalorie * 1000, 3600),
    Linear("ton of refrigeration", "TR", "power", "tons of refrigeration|RT", kBtu * 12000, 3600),
    Linear("erg per second", "erg/s", "power", "ergs per second", 1e-7),

    Linear("litre per 100 kilometres", "L/100 km", "fuel consumption", "l/100km|L/100km|l/100 km|liters per 100 km|litres per 100 km", 1),
    Linear("litre per kilometre", "L/km", "fuel consumption", "l/km|liters per km|litres per km", 100),
    Inverse("kilometre per litre", "km/L", "km/l|kmpl|kilometers per liter|kilometres per litre", 100, 1),
    Inverse("mile per US gallon", "mpg", "mpg US|miles per gallon|mi/gal", 100 * kUsGallon * 1000, kMile / 1000),
    Inverse("mile per imperial gallon", "mpg imp", "mpg UK|miles per imperial gallon", 100 * kImperialGallon * 1000, kMile / 1000),

    Linear("newton metre", "N\xC2\xB7m", "torque", "N m|Nm|N-m|newton meter|newton metres", 1),
    Linear("kilonewton metre", "kN\xC2\xB7m", "torque", "kN m|kNm|kN-m|kilonewton meter", 1e3),
    Linear("pound-foot", "lbf\xC2\xB7" "ft", "torque", "lbf ft|lb-ft|lb ft|lbf-ft|pound-feet", kPoundForce * kFoot),
    Linear("pound-inch", "lbf\xC2\xB7in", "torque", "lbf in|lb-in|lb in|lbf-in", kPoundForce * kInch),
    Linear("ounce-inch", "ozf\xC2\xB7in", "torque", "ozf in|oz-in|oz in", kPoundForce * kInch, 16),
    Linear("kilogram-force metre", "kgf\xC2\xB7m", "torque", "kgf m|kgf-m|kgm|kilopond metre", kGravity),
    Linear("dyne centimetre", "dyn\xC2\xB7" "cm", "torque", "dyn cm|dyn-cm", 1e-7),
};

// Folds A to Z alone and ignores the locale. The bytes of multi-byte UTF-8 characters such as µ or
// ° lie outside that range and pass unchanged, so they have to match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // The loop below indexes b by the length of a, so unequal lengths must leave here first.
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (Lower(a[k]) != Lower(b[k])) return false;
  return true;
}

// Calls spelled(s) for the unit's name, symbol and each alias until it answers true.
template <class Spelled>
bool AnySpelling(const Unit& unit, Spelled&& spelled) {
  // Stops at the first spelling that answers true. A unit with several matching spellings
  // therefore counts once, which the search for ambiguous texts in FindUnit relies on.
  if (spelled(std::string_view(unit.face.name)) || spelled(std::string_view(unit.face.symbol)))
    return true;
  // aliases has to be a real string, as its length is measured here; a unit without aliases has
  // "", which skips the loop.
  std::string_view rest(unit.aliases);
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    // With "grams|gm", bar is 5 and "grams" is offered, then "gm" is left. There bar is npos, and
    // substr(0, npos) takes all of the rest.
    if (spelled(rest.substr(0, bar))) return true;
    // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would drop nothing and the
    // last alias would be offered for ever.
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return false;
}

// Does no checking. ConvertUnit keeps a zero away from the inverse relation before the call and
// judges the outcome afterwards.
double ToBase(const Unit& u, double value) {
  switch (u.relation) {
    // Multiplies before dividing, so the stored ratio is not rounded on its own first: 8 ounces
    // are 8 * 0.45359237 / 16 = 0.226796185 kg.
    case Relation::kLinear: return value * u.num / u.den;
    case Relation::kAffine: return (value + u.offset) * u.num / u.den;
    // 25 km/L gives 100 / (25 * 1) = 4 L/100 km.
    case Relation::kInverse: return u.num / (value * u.den);
  }
  // No row of kUnits gets here, since Linear, Affine and Inverse each set a relation handled
  // above. A new relation needs its own case both here and in FromBase, or values would pass
  // through unconverted.
  return value;
}

// Undoes ToBase, so each case must remain the exact reverse of its partner there.
double FromBase(const Unit& u, double base) {
  switch (u.relation) {
    case Relation::kLinear: return base * u.den / u.num;
    // The offset comes off last because ToBase adds it first: 373.15 K gives 373.15 * 9 / 5 -
    // 459.67 = 212 °F.
    case Relation::kAffine: return base * u.den / u.num - u.offset;
    // The same formula as in ToBase, as a reciprocal relation is its own reverse: 4 L/100 km gives
    // 100 / (4 * 1) = 25 km/L. base must not be 0.
    case Relation::kInverse: return u.num / (base * u.den);
  }
  return base;
}

}  // namespace

// Leaves *unit untouched on failure. An empty text ends in E_UNIT_UNKNOWN, because no name, symbol
// or alias in the table is empty.
int32_t FindUnit(std::string_view text, const Unit** unit) {
  text = rt::TrimBlanks(text);
  // The exact pass must cover the whole table before case is ignored. "Gal" is the galileo and
  // "gal" the US gallon; a single pass ignoring case would give the gallon for both, as volume
  // comes before acceleration.
  for (const Unit& u : kUnits) {
    if (AnySpelling(u, [&](std::string_view s) { return s == text; })) {
      *unit = &u;
      // The first exact match wins without looking further, so a spelling given to two rows would
      // silently hide the later one.
      return 0;
    }
  }
  const Unit* found = nullptr;
  // Unlike the exact pass, this one runs on after a match, to learn whether a second unit fits as
  // well.
  for (const Unit& u : kUnits) {
    if (AnySpelling(u, [&](std::string_view s) { return SameIgnoringCase(s, text); })) {
      // "GAL" fits both the US gallon and the galileo and ends here, whereas "KM" fits the
      // kilometre alone and is accepted.
      if (found != nullptr) return E_AMBIGUOUS;
      found = &u;
    }
  }
  if (found == nullptr) return E_UNIT_UNKNOWN;
  *unit = found;
  return 0;
}

// Lets a caller walk the catalogue from 0 until null. An index is only a place in the table:
// inserting a row shifts those after it, so it is no lasting name for a unit.
const Unit* UnitAt(size_t index) {
  return index < sizeof kUnits / sizeof kUnits[0] ? &kUnits[index] : nullptr;
}

// Compares addresses, not contents: a copy of a face gives null even with equal strings. The
// pointer is never followed, so null or a foreign pointer simply finds nothing.
const Unit* UnitOfFace(const pinscribe_unit* face) {
  for (const Unit& u : kUnits)
    if (&u.face == face) return &u;
  return nullptr;
}

// from must not be null, as it becomes a string_view; to may be. from is looked up first, so its
// error is the one returned when neither text is known.
int32_t ConvertUnit(double value, const char* from, const char* to, double* result) {
  const Unit* source = nullptr;
  if (const int32_t code = FindUnit(from, &source)) return code;
  const Unit* target = nullptr;
  if (to != nullptr) {
    if (const int32_t code = FindUnit(to, &target)) return code;
  }
  // A null target is passed on as it is and means the base unit there too.
  return ConvertUnit(value, *source, target, result);
}

int32_t ConvertUnit(double value, const Unit& source, const Unit* target, double* result) {
  // Turns away NaN and infinities first, since NaN would slip through the comparisons with 0
  // below.
  if (!std::isfinite(value)) return E_INVALID_NUMBER;
  // Wrapping one side in a string_view makes this compare characters. Two plain pointers would be
  // compared by address, and equal literals need not share one.
  if (target != nullptr && std::string_view(source.face.category) != target->face.category)
    return E_UNIT_CATEGORY;
  // 0 km/L would divide by zero in ToBase: no number of litres per 100 km matches it. The
  // comparison catches negative zero as well.
  if (source.relation == Relation::kInverse && value == 0) return E_UNIT_NO_VALUE;
  const double base = ToBase(source, value);
  // Below absolute zero, whatever the scale: -300 °C gives -26.85 K and is refused, while -273.15
  // °C gives 0 K and passes. Testing the source is enough, because the target shares the same
  // base.
  if (source.relation == Relation::kAffine && base < 0) return E_UNIT_NO_VALUE;
  // Converting a unit to itself returns the value as given, free of rounding on the way through
  // the base. This stands after the checks above, so -300 °C to °C is still refused.
  if (target == nullptr || target == &source) {
    *result = target == &source ? value : base;
    return 0;
  }
  // The mirror of the zero check on the source: 0 L/100 km would be an endless distance per litre.
  if (target->relation == Relation::kInverse && base == 0) return E_UNIT_NO_VALUE;
  const double converted = FromBase(*target, base);
  // A finite value can still overflow on the way: 1e300 light years exceed the range of a double
  // already in metres. *result keeps its old content then.
  if (!std::isfinite(converted)) return E_INVALID_NUMBER;
  *result = converted;
  return 0;
}

}  // namespace pinscribe::coords
