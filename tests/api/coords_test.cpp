// Coordinates and units through the public header: tables of the forms each function
// reads and writes, and of what it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "pinscribe/coords.h"

namespace {

constexpr int kLat = PINSCRIBE_AXIS_LATITUDE;
constexpr int kLon = PINSCRIBE_AXIS_LONGITUDE;

// Turns degrees, minutes and seconds into degrees: 52, 31, 12 gives 52 + 0.516667 + 0.003333 =
// 52.52. The parts must not be negative; a case in the south or west negates the whole result,
// since -0 degrees 7 minutes would lose its sign.
double Dms(double d, double m, double s) { return d + m / 60 + s / 3600; }

struct AngleCase {
  const char* text;
  int axis;
  double degrees;
};

// Pins the forms one angle may take: plain decimal, or up to three parts set off by marks,
// letters, colons or blanks, with the hemisphere before or after. Only the last part has a
// fraction: 52 31.2N is 52 + 31.2 / 60 = 52.52. A minus counts for the whole angle, even where the
// degrees are 0.
TEST(ParseAngle, ReadsEveryForm) {
  // Literals break off after a byte such as \xB0 where a digit follows, since a hex escape takes
  // in as many hex digits as it finds and \xB031 would be one escape too large for a char.
  const AngleCase cases[] = {
      {"52.52", kLat, 52.52},
      {"-0.1278", kLon, -0.1278},
      {"+52.52", kLat, 52.52},
      {"1.5e1", kLat, 15},
      {"  52.52\t", kLat, 52.52},
      {"48.8566\xC2\xB0", kLat, 48.8566},
      {"52.52N", kLat, 52.52},
      {"N 52.52", kLat, 52.52},
      {"N52.52", kLat, 52.52},
      {"52.52 s", kLat, -52.52},
      {"W 0.1278", kLon, -0.1278},
      {"e13.405", kLon, 13.405},
      {"52\xC2\xB0" "31'12\"N", kLat, 52.52},
      {"52\xC2\xB0" "31\xE2\x80\xB2" "12\xE2\x80\xB3N", kLat, 52.52},              // primes
      {"52\xC2\xB0" "31\xE2\x80\x99" "12\xE2\x80\x9DS", kLat, -52.52},             // curly quotes
      {"52\xC2\xBA" "31'12.5\"", kLat, Dms(52, 31, 12.5)},                         // ordinal sign
      {"52\xC2\xB0" "31'12''N", kLat, 52.52},                                      // two apostrophes
      {"52\xC2\xB0 31' 12\" N", kLat, 52.52},
      {"52 31 12 N", kLat, 52.52},
      {"52:31:12N", kLat, 52.52},
      {"52d31m12sN", kLat, 52.52},
      {"52d31m12s", kLat, 52.52},
      {"52d31m S", kLat, -Dms(52, 31, 0)},
      {"-0\xC2\xB0" "7'40\"", kLon, -Dms(0, 7, 40)},
      {"\xE2\x88\x92" "0.5", kLon, -0.5},                                          // U+2212
      {"52\xC2\xB0" "31.2'N", kLat, 52.52},
      {"52 31.2N", kLat, 52.52},
      {"013d24'18.0\"E", kLon, 13.405},
      {"7'40\"W", kLon, -Dms(0, 7, 40)},
      {"90", kLat, 90},
      {"-180", kLon, -180},
      {"179 59 59.999 W", kLon, -Dms(179, 59, 59.999)},
      // The acute accent marks minutes, as the apostrophe does; seconds are marked " ''
      // or a double prime, never two acute accents.
      {"52\xC2\xB0" "31\xC2\xB4N", kLat, Dms(52, 31, 0)},
      {"52\xC2\xB0" "31\xC2\xB4" "12\"N", kLat, 52.52},
      {"12\xC2\xB4", kLat, Dms(0, 12, 0)},
      // After a part marked m, S marks seconds, not the south: the hemisphere stands apart.
      {"12d30m15S", kLat, Dms(12, 30, 15)},
      {"12d30m15S", kLon, Dms(12, 30, 15)},
      {"12d30m15sS", kLat, -Dms(12, 30, 15)},
      {"12d30m S", kLat, -Dms(12, 30, 0)},
      {"89 59 59.999", kLat, Dms(89, 59, 59.999)},
  };
  for (const AngleCase& c : cases) {
    // No row expects -999, so a call that reports success without setting the output still fails.
    double degrees = -999;
    EXPECT_EQ(pinscribe_parse_angle(c.text, c.axis, &degrees), 0) << c.text;
    // The parser and Dms may round their sums differently; 1e-12 degrees is about a tenth of a
    // micrometre on the ground.
    EXPECT_NEAR(degrees, c.degrees, 1e-12) << c.text;
  }
}

// Shared by the angle and position tables; position rows set axis to 0 and their loop doesn't read
// it.
struct Refusal {
  const char* text;
  int axis;
  int code;
};

// Sixty seconds gets the same code as sixty minutes, a plus clashes with a letter just as a minus
// does, and 90 degrees 0 minutes 1 second is out of range because 90.000278 is over 90. A comma
// isn't a decimal sign, so 52,52 is refused for what trails the first 52.
TEST(ParseAngle, RefusesWhatItCannotReadForSure) {
  const Refusal cases[] = {
      {"52.52E", kLat, PINSCRIBE_E_ANGLE_OTHER_AXIS},
      {"N 13.4", kLon, PINSCRIBE_E_ANGLE_OTHER_AXIS},
      {"52\xC2\xB0" "60'N", kLat, PINSCRIBE_E_ANGLE_MINUTES},
      {"52 31 60", kLat, PINSCRIBE_E_ANGLE_MINUTES},
      {"52:75.5", kLat, PINSCRIBE_E_ANGLE_MINUTES},
      {"-52.52N", kLat, PINSCRIBE_E_ANGLE_SIGN_AND_LETTER},
      {"S +52", kLat, PINSCRIBE_E_ANGLE_SIGN_AND_LETTER},
      {"91", kLat, PINSCRIBE_E_ANGLE_RANGE},
      {"180.5", kLon, PINSCRIBE_E_ANGLE_RANGE},
      {"90\xC2\xB0" "0'1\"N", kLat, PINSCRIBE_E_ANGLE_RANGE},
      {"1e5", kLon, PINSCRIBE_E_ANGLE_RANGE},
      {"52.52 x", kLat, PINSCRIBE_E_COORD_TRAILING},
      {"52,52", kLat, PINSCRIBE_E_COORD_TRAILING},
      {"52 31 12 4", kLat, PINSCRIBE_E_COORD_TRAILING},
      {"52\xC2\xB0" "31'12\"N 13", kLat, PINSCRIBE_E_COORD_TRAILING},
      {"", kLat, PINSCRIBE_E_COORD_EMPTY},
      {" \t ", kLat, PINSCRIBE_E_COORD_EMPTY},
      {"N", kLat, PINSCRIBE_E_ANGLE_SYNTAX},
      {"abc", kLat, PINSCRIBE_E_ANGLE_SYNTAX},
      {"nan", kLat, PINSCRIBE_E_ANGLE_SYNTAX},
      {"inf", kLon, PINSCRIBE_E_ANGLE_SYNTAX},
      {"52.5\xC2\xB0" "30'", kLat, PINSCRIBE_E_ANGLE_SYNTAX},   // a fraction before the end
      {"52.5 30", kLat, PINSCRIBE_E_ANGLE_SYNTAX},
      {"52'31\xC2\xB0", kLat, PINSCRIBE_E_ANGLE_SYNTAX},        // parts out of order
      {"N 52 S", kLat, PINSCRIBE_E_ANGLE_SYNTAX},               // two letters
      {"52:", kLat, PINSCRIBE_E_ANGLE_SYNTAX},
      {"10\xC2\xB0" "20\xC2\xB0", kLat, PINSCRIBE_E_ANGLE_SYNTAX},         // two degree marks
      {"10d20d", kLon, PINSCRIBE_E_ANGLE_SYNTAX},
      {"52\xC2\xB0" "31\xC2\xB4" "12\xC2\xB4\xC2\xB4N", kLat, PINSCRIBE_E_ANGLE_SYNTAX},
      {"52\xC2\xB0" "31'60\"", kLat, PINSCRIBE_E_ANGLE_MINUTES},
  };
  for (const Refusal& c : cases) {
    double degrees = 7;
    EXPECT_EQ(pinscribe_parse_angle(c.text, c.axis, &degrees), c.code) << c.text;
    // A refused text must leave the caller's value as it was; 7 is the mark for that.
    EXPECT_EQ(degrees, 7) << c.text << ": output touched on failure";
  }
}

TEST(ParseAngle, RefusesBadArguments) {
  double degrees = 0;
  EXPECT_EQ(pinscribe_parse_angle(nullptr, kLat, &degrees), PINSCRIBE_E_NULL_ARGUMENT);
  EXPECT_EQ(pinscribe_parse_angle("1", kLat, nullptr), PINSCRIBE_E_NULL_ARGUMENT);
  EXPECT_EQ(pinscribe_parse_angle("1", 0, &degrees), PINSCRIBE_E_INVALID_ARGUMENT);
  EXPECT_EQ(pinscribe_parse_angle("1", 3, &degrees), PINSCRIBE_E_INVALID_ARGUMENT);
}

TEST(ErrorTexts, NameWhatWasWrong) {
  EXPECT_STREQ(pinscribe_strerror(PINSCRIBE_E_ANGLE_MINUTES), "minutes or seconds of 60 or more");
  EXPECT_STREQ(pinscribe_strerror(PINSCRIBE_E_ANGLE_OTHER_AXIS), "a letter of the other axis");
  const int codes[] = {
      PINSCRIBE_E_ANGLE_SYNTAX,   PINSCRIBE_E_ANGLE_SIGN_AND_LETTER, PINSCRIBE_E_ANGLE_RANGE,
      PINSCRIBE_E_COORD_TRAILING, PINSCRIBE_E_AMBIGUOUS,             PINSCRIBE_E_COORD_SAME_AXIS,
      PINSCRIBE_E_POSITION_SYNTAX, PINSCRIBE_E_ISO6709_SYNTAX,       PINSCRIBE_E_WKT_SYNTAX,
      PINSCRIBE_E_MGRS_INVALID,   PINSCRIBE_E_GRID_RANGE,            PINSCRIBE_E_GRIDS_NOT_BUILT_IN,
      PINSCRIBE_E_UNIT_UNKNOWN,   PINSCRIBE_E_UNIT_CATEGORY,         PINSCRIBE_E_UNIT_NO_VALUE,
      PINSCRIBE_E_BUFFER_SMALL,   PINSCRIBE_E_COORD_EMPTY};
  // 12345 stands for an unknown code, so a listed code without a text of its own would come out
  // equal to it. Two listed codes sharing one text wouldn't be noticed.
  for (int code : codes) EXPECT_STRNE(pinscribe_strerror(code), pinscribe_strerror(12345)) << code;
}

// Longitude stands before latitude here, the reverse of the usual order in the texts. Without an
// altitude in the text both last fields are 0.
struct PositionCase {
  const char* text;
  double longitude, latitude;
  int has_altitude;
  double altitude;
};

// In a bare pair latitude comes first, letters override that order, and WKT puts longitude first.
// ISO 6709 tells its fields by digit count, 2, 4 or 6 for latitude and 3, 5 or 7 for longitude:
// +4042.5-07400.25/ is 40 degrees 42.5 minutes north, 74 degrees 0.25 minutes west. Six bare
// numbers split only as three and three, as an angle has at most three parts.
TEST(ParsePosition, ReadsPairsIsoAndWkt) {
  const PositionCase cases[] = {
      {"52.52, 13.405", 13.405, 52.52, 0, 0},
      {"52.52;13.405", 13.405, 52.52, 0, 0},
      {"52.52 13.405", 13.405, 52.52, 0, 0},
      {"27.883333 -0.283333", -0.283333, 27.883333, 0, 0},  // bare: latitude first
      {"52\xC2\xB0" "31'12\"N 13\xC2\xB0" "24'18\"E", 13.405, 52.52, 0, 0},
      {"52\xC2\xB0 31' 12\" N, 13\xC2\xB0 24' 18\" E", 13.405, 52.52, 0, 0},
      {"13\xC2\xB0" "24'E 52\xC2\xB0" "31'N", 13.4, Dms(52, 31, 0), 0, 0},  // letters: lon first
      {"40\xC2\xB0" "26\xE2\x80\xB2" "46\xE2\x80\xB3N 79\xC2\xB0" "58\xE2\x80\xB2" "56\xE2\x80\xB3W",
       -Dms(79, 58, 56), Dms(40, 26, 46), 0, 0},
      {"N 52 31 12 E 13 24 18", 13.405, 52.52, 0, 0},
      {"52 31 12 13 24 18", 13.405, 52.52, 0, 0},  // splits one way only
      {"52.52N 13.405W", -13.405, 52.52, 0, 0},
      {"13.405E 52.52", 13.405, 52.52, 0, 0},
      {"52N13E", 13, 52, 0, 0},
      {"+5231+01324/", Dms(13, 24, 0), Dms(52, 31, 0), 0, 0},
      {"+523112+0132418/", 13.405, 52.52, 0, 0},
      {"+52.52+013.405/", 13.405, 52.52, 0, 0},
      {"-3352+15113", Dms(151, 13, 0), -Dms(33, 52, 0), 0, 0},
      {"+4042.5-07400.25/", -Dms(74, 0.25, 0), Dms(40, 42.5, 0), 0, 0},
      {"+27.5916+086.5640+8850CRS_WGS_84/", 86.564, 27.5916, 1, 8850},
      {"+523112.5-0132418.25-12.5/", -Dms(13, 24, 18.25), Dms(52, 31, 12.5), 1, -12.5},
      {"POINT (13.405 52.52)", 13.405, 52.52, 0, 0},
      {"point(13.405 52.52)", 13.405, 52.52, 0, 0},
      {"POINT Z (13.405 52.52 34.5)", 13.405, 52.52, 1, 34.5},
      {"POINT (-1.5e1 5.2e1 3)", -15, 52, 1, 3},
  };
  for (const PositionCase& c : cases) {
    pinscribe_position p{};
    // Stops at the first refused text, as the fields compared below would mean nothing.
    ASSERT_EQ(pinscribe_parse_position(c.text, &p), 0) << c.text;
    EXPECT_NEAR(p.longitude, c.longitude, 1e-12) << c.text;
    EXPECT_NEAR(p.latitude, c.latitude, 1e-12) << c.text;
    EXPECT_EQ(p.has_altitude, c.has_altitude) << c.text;
    EXPECT_EQ(p.altitude, c.altitude) << c.text;
  }
}

// Four bare numbers are ambiguous because they split as one and three, two and two, or three and
// one; three numbers split two ways. The order isn't guessed from size: in 13, 190 the second is
// the longitude and beyond 180, and 95, 13 isn't turned round.
TEST(ParsePosition, RefusesWhatItCannotReadForSure) {
  const Refusal cases[] = {
      {"52.52", 0, PINSCRIBE_E_POSITION_SYNTAX},
      {"hello world", 0, PINSCRIBE_E_POSITION_SYNTAX},
      {"52.52, 13.405, 34", 0, PINSCRIBE_E_POSITION_SYNTAX},
      {"52.52,", 0, PINSCRIBE_E_POSITION_SYNTAX},
      {"52 31 13 24", 0, PINSCRIBE_E_AMBIGUOUS},
      {"52 31 13", 0, PINSCRIBE_E_AMBIGUOUS},
      {"52N 13S", 0, PINSCRIBE_E_COORD_SAME_AXIS},
      {"13E, 52W", 0, PINSCRIBE_E_COORD_SAME_AXIS},
      {"95, 13", 0, PINSCRIBE_E_ANGLE_RANGE},
      {"13, 190", 0, PINSCRIBE_E_ANGLE_RANGE},
      {"52\xC2\xB0" "61' 13\xC2\xB0" "E", 0, PINSCRIBE_E_ANGLE_MINUTES},
      {"-52.5N, 13", 0, PINSCRIBE_E_ANGLE_SIGN_AND_LETTER},
      {"52.52, 13.405 x", 0, PINSCRIBE_E_COORD_TRAILING},
      {"+5261+01324/", 0, PINSCRIBE_E_ANGLE_MINUTES},
      {"+4860+00200/", 0, PINSCRIBE_E_ANGLE_MINUTES},  // 60 minutes
      {"+4859+00260/", 0, PINSCRIBE_E_ANGLE_MINUTES},
      {"+485960+0020000/", 0, PINSCRIBE_E_ANGLE_MINUTES},  // 60 seconds
      {"+523+01324/", 0, PINSCRIBE_E_ISO6709_SYNTAX},
      {"+52.52+13.405/", 0, PINSCRIBE_E_ISO6709_SYNTAX},  // longitude needs three digits
      {"+52.+013.4/", 0, PINSCRIBE_E_ISO6709_SYNTAX},
      {"+52.52+013.405/x", 0, PINSCRIBE_E_COORD_TRAILING},
      {"+95.0+013.4/", 0, PINSCRIBE_E_ANGLE_RANGE},
      {"POINT (13.405)", 0, PINSCRIBE_E_WKT_SYNTAX},
      {"POINT Z (13.405 52.52)", 0, PINSCRIBE_E_WKT_SYNTAX},
      {"POINT EMPTY", 0, PINSCRIBE_E_WKT_SYNTAX},
      {"POINT (13.405 52.52", 0, PINSCRIBE_E_WKT_SYNTAX},
      {"POINT (1 2 3 4)", 0, PINSCRIBE_E_WKT_SYNTAX},
      {"POINT (13,4 52,5)", 0, PINSCRIBE_E_WKT_SYNTAX},
      {"POINT (200 52)", 0, PINSCRIBE_E_ANGLE_RANGE},
      {"", 0, PINSCRIBE_E_COORD_EMPTY},
  };
  for (const Refusal& c : cases) {
    pinscribe_position p{1, 2, 3, 4};
    EXPECT_EQ(pinscribe_parse_position(c.text, &p), c.code) << c.text;
    EXPECT_EQ(p.longitude, 1) << c.text << ": output touched on failure";
  }
  pinscribe_position p{};
  EXPECT_EQ(pinscribe_parse_position(nullptr, &p), PINSCRIBE_E_NULL_ARGUMENT);
  EXPECT_EQ(pinscribe_parse_position("1 2", nullptr), PINSCRIBE_E_NULL_ARGUMENT);
}

// Gives the text, or the word error and the code, so that a refusal shows up in a plain string
// comparison.
std::string FormatAngle(double degrees, int axis, int show, int decimals) {
  char buffer[64];
  const int code = pinscribe_format_angle(degrees, axis, show, decimals, buffer, sizeof buffer);
  return code == 0 ? buffer : "error " + std::to_string(code);
}

// Longitude comes first in the call, yet latitude comes first in the text of the decimal, DMS and
// DDM modes.
std::string FormatPosition(double lon, double lat, int show, int decimals) {
  char buffer[96];
  const int code = pinscribe_format_position(lon, lat, show, decimals, buffer, sizeof buffer);
  return code == 0 ? buffer : "error " + std::to_string(code);
}

// Decimals of -1 mean the mode's default: one for DMS, three for DDM, six for decimal. Rounding
// has to carry: 59.99999 is 59 degrees 59 minutes 59.964 seconds, at one decimal 60.0 seconds,
// which goes up into the minutes and then the degrees. The sign or letter follows the rounded
// value, so -1e-9 gives N and no minus.
TEST(FormatAngle, WritesEachModeRoundedOnce) {
  struct Case {
    double degrees;
    int axis, show, decimals;
    const char* text;
  } cases[] = {
      {52.52, kLat, PINSCRIBE_SHOW_DMS, -1, "52\xC2\xB0" "31'12.0\"N"},
      {-0.1278, kLon, PINSCRIBE_SHOW_DMS, 0, "0\xC2\xB0" "07'40\"W"},
      {13.405, kLon, PINSCRIBE_SHOW_DDM, -1, "13\xC2\xB0" "24.300'E"},
      {-33.8688, kLat, PINSCRIBE_SHOW_DECIMAL, 4, "-33.8688"},
      {13.405, kLon, PINSCRIBE_SHOW_DECIMAL, -1, "13.405000"},
      {59.99999, kLat, PINSCRIBE_SHOW_DMS, 1, "60\xC2\xB0" "00'00.0\"N"},   // carried twice
      {10.99999, kLon, PINSCRIBE_SHOW_DDM, 2, "11\xC2\xB0" "00.00'E"},
      {-1e-9, kLat, PINSCRIBE_SHOW_DECIMAL, -1, "0.000000"},               // no "-0"
      {-1e-9, kLat, PINSCRIBE_SHOW_DMS, 0, "0\xC2\xB0" "00'00\"N"},
      {180, kLon, PINSCRIBE_SHOW_DMS, 2, "180\xC2\xB0" "00'00.00\"E"},
      {-90, kLat, PINSCRIBE_SHOW_DDM, 0, "90\xC2\xB0" "00'S"},
      {1.0 / 3, kLat, PINSCRIBE_SHOW_DMS, 9, "0\xC2\xB0" "20'00.000000000\"N"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatAngle(c.degrees, c.axis, c.show, c.decimals), c.text) << c.degrees;
}

// A single angle has no grid form, so the UTM mode is refused. Decimals run from -1 to 9, hence 10
// and -2 as the nearest values outside. NAN gets its own code, not the range one.
TEST(FormatAngle, RefusesBadArguments) {
  char buffer[32];
  const struct {
    double degrees;
    int axis, show, decimals, code;
  } cases[] = {
      {1, kLat, PINSCRIBE_SHOW_UTM, -1, PINSCRIBE_E_INVALID_ARGUMENT},
      {1, kLat, -1, -1, PINSCRIBE_E_INVALID_ARGUMENT},
      {1, 0, PINSCRIBE_SHOW_DMS, -1, PINSCRIBE_E_INVALID_ARGUMENT},
      {1, kLat, PINSCRIBE_SHOW_DMS, 10, PINSCRIBE_E_INVALID_ARGUMENT},
      {1, kLat, PINSCRIBE_SHOW_DMS, -2, PINSCRIBE_E_INVALID_ARGUMENT},
      {91, kLat, PINSCRIBE_SHOW_DMS, -1, PINSCRIBE_E_ANGLE_RANGE},
      {NAN, kLon, PINSCRIBE_SHOW_DECIMAL, -1, PINSCRIBE_E_INVALID_NUMBER},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pinscribe_format_angle(c.degrees, c.axis, c.show, c.decimals, buffer, sizeof buffer),
              c.code)
        << c.degrees << " " << c.show << " " << c.decimals;
}

// 40.45 is 40 degrees 27 minutes, and 79.98 is 79 degrees 58.8 minutes, or 58 minutes 48 seconds.
// Of these three forms only the decimal one has a comma between the two angles. 190 is a longitude
// beyond 180, and 5 names no mode.
TEST(FormatPosition, WritesDecimalDmsDdm) {
  EXPECT_EQ(FormatPosition(13.405, 52.52, PINSCRIBE_SHOW_DECIMAL, -1), "52.520000, 13.405000");
  EXPECT_EQ(FormatPosition(-79.98, 40.45, PINSCRIBE_SHOW_DMS, -1),
            "40\xC2\xB0" "27'00.0\"N 79\xC2\xB0" "58'48.0\"W");
  EXPECT_EQ(FormatPosition(13.405, -52.52, PINSCRIBE_SHOW_DDM, 1),
            "52\xC2\xB0" "31.2'S 13\xC2\xB0" "24.3'E");
  EXPECT_EQ(FormatPosition(190, 0, PINSCRIBE_SHOW_DMS, -1),
            "error " + std::to_string(PINSCRIBE_E_ANGLE_RANGE));
  EXPECT_EQ(FormatPosition(0, 0, 5, -1), "error " + std::to_string(PINSCRIBE_E_INVALID_ARGUMENT));
}

TEST(FormatPosition, NeedsRoomForTheWholeText) {
  // "1.0, 2.0" is eight bytes and its NUL.
  char buffer[16];
  // The fill shows how far a failed call writes: a NUL in the first byte and nothing in the
  // second, so no cut text is left.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(pinscribe_format_position(2, 1, PINSCRIBE_SHOW_DECIMAL, 1, buffer, 8),
            PINSCRIBE_E_BUFFER_SMALL);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'x');
  EXPECT_EQ(pinscribe_format_position(2, 1, PINSCRIBE_SHOW_DECIMAL, 1, buffer, 9), 0);
  EXPECT_STREQ(buffer, "1.0, 2.0");
  // A null buffer of size 0 is merely too small; null with room claimed is a bad argument.
  EXPECT_EQ(pinscribe_format_position(2, 1, PINSCRIBE_SHOW_DECIMAL, 1, nullptr, 0),
            PINSCRIBE_E_BUFFER_SMALL);
  EXPECT_EQ(pinscribe_format_position(2, 1, PINSCRIBE_SHOW_DECIMAL, 1, nullptr, 9),
            PINSCRIBE_E_NULL_ARGUMENT);
}

// What the library writes, it reads back, within half a unit of the last field shown.
TEST(FormatPosition, ReadsBackWithinItsPrecision) {
  std::mt19937_64 random(18);
  std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 180);
  std::uniform_int_distribution<int> places(0, 9);
  for (int i = 0; i < 3000; ++i) {
    const double x = lon(random), y = lat(random);
    const int show = i % 3;  // decimal, DMS, DDM
    const int decimals = places(random);
    const std::string text = FormatPosition(x, y, show, decimals);
    pinscribe_position p{};
    ASSERT_EQ(pinscribe_parse_position(text.c_str(), &p), 0) << text;
    // One step of the last digit shown, in degrees: DMS with two decimals gives 0.01 / 3600, about
    // 2.8e-6. Rounding to nearest errs by half of it at most, and the 1e-9 added below covers
    // floating-point error, which outweighs the half step at nine decimals.
    const double unit = std::pow(10.0, -decimals) / (show == 1 ? 3600 : show == 2 ? 60 : 1);
    const double slack = unit / 2 + 1e-9;
    EXPECT_NEAR(p.latitude, y, slack) << text;
    EXPECT_NEAR(p.longitude, x, slack) << text;
  }
}

}  // namespace

namespace {

#if PINSCRIBE_GRIDS_BUILT_IN

// Five digits each way name a square of 1 m, and the position is its centre, half a metre from the
// west and south edges. That is about 4.5e-6 degrees of latitude, so the 1e-9 tolerance tells
// centre from corner. Blanks and lower case change nothing.
TEST(Grids, ReadMgrsToTheCentreOfItsSquare) {
  // The centre as GeoConvert gives it for 33UUU9103521094.
  for (const char* text : {"33UUU9103521094", "33U UU 91035 21094", " 33uuu 9103521094 "}) {
    pinscribe_position p{};
    ASSERT_EQ(pinscribe_parse_position(text, &p), 0) << text;
    EXPECT_NEAR(p.latitude, 52.5290391864, 1e-9) << text;
    EXPECT_NEAR(p.longitude, 13.3937076629, 1e-9) << text;
    EXPECT_EQ(p.has_altitude, 0);
  }
  pinscribe_position p{};
  EXPECT_EQ(pinscribe_parse_position("33UUI9103521094", &p), PINSCRIBE_E_MGRS_INVALID);  // no I
  EXPECT_EQ(pinscribe_parse_position("61UUU12", &p), PINSCRIBE_E_MGRS_INVALID);
}

// In 18N the letter is the hemisphere, while in 18SUJ the S is a latitude band, not the south. UTM
// rounds to the metre and MGRS cuts down to its square, hence northing 4307581 but 07580.
TEST(Grids, WriteUtmAndMgrs) {
  EXPECT_EQ(FormatPosition(-77, 38.9, PINSCRIBE_SHOW_UTM, -1), "18N 326565 4307581");
  EXPECT_EQ(FormatPosition(-77, 38.9, PINSCRIBE_SHOW_MGRS, -1), "18SUJ2656507580");
  EXPECT_EQ(FormatPosition(-77, 38.9, PINSCRIBE_SHOW_UTM, 7),
            "error " + std::to_string(PINSCRIBE_E_INVALID_ARGUMENT));
}

// Southern northings count down from 10,000,000 at the equator, so 100,000 in zone 33 is some
// 9,900 km south of it, past 80 degrees south where UTM ends. Zones run to 60, and NAN or an
// infinite value is refused with the same code.
TEST(Grids, RefuseWhatLiesBeyondThem) {
  pinscribe_position p{};
  EXPECT_EQ(pinscribe_grid_to_position(33, 1, 391776, 5820073, &p), 0);
  EXPECT_NEAR(p.latitude, 52.5200069, 1e-6);
  const struct {
    int zone, northern;
    double easting, northing;
  } cases[] = {{61, 1, 500000, 0}, {-1, 1, 500000, 0}, {33, 1, NAN, 0},
               {33, 1, 500000, INFINITY}, {33, 0, 500000, 100000}, {0, 1, 1e8, 2000000}};
  for (const auto& c : cases) {
    pinscribe_position q{7, 7, 7, 7};
    EXPECT_EQ(pinscribe_grid_to_position(c.zone, c.northern, c.easting, c.northing, &q),
              PINSCRIBE_E_GRID_RANGE)
        << c.zone << " " << c.easting << " " << c.northing;
    EXPECT_EQ(q.latitude, 7);
  }
  EXPECT_EQ(pinscribe_grid_to_position(33, 1, 0, 0, nullptr), PINSCRIBE_E_NULL_ARGUMENT);
}

#else

// A build without the grids still offers the same functions, and an MGRS text is still recognised
// and gets a code of its own instead of a syntax error.
TEST(Grids, SayTheyAreNotBuiltIn) {
  pinscribe_position p{};
  char buffer[64];
  EXPECT_EQ(pinscribe_parse_position("33UUU9103521094", &p), PINSCRIBE_E_GRIDS_NOT_BUILT_IN);
  EXPECT_EQ(pinscribe_grid_to_position(33, 1, 391776, 5820073, &p), PINSCRIBE_E_GRIDS_NOT_BUILT_IN);
  EXPECT_EQ(pinscribe_format_position(13, 52, PINSCRIBE_SHOW_UTM, -1, buffer, sizeof buffer),
            PINSCRIBE_E_GRIDS_NOT_BUILT_IN);
  EXPECT_EQ(pinscribe_format_position(13, 52, PINSCRIBE_SHOW_MGRS, -1, buffer, sizeof buffer),
            PINSCRIBE_E_GRIDS_NOT_BUILT_IN);
  // Everything else works the same.
  EXPECT_EQ(pinscribe_parse_position("+52.52+013.405/", &p), 0);
}

#endif

}  // namespace
