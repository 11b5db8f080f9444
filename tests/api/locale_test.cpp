// Coordinates keep their full stop whatever locale the host process runs under.
#include <langinfo.h>
#include <locale.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <string>

#include "api_support.h"
#include "pinscribe/coords.h"

namespace {

using testing_files::ReadFile;

// Asks a separate locale object for its radix character, so the process locale stays untouched
// while candidates are tried. A locale that is not installed counts as false.
bool HasCommaDecimal(const char* name) {
  const locale_t loc = newlocale(LC_ALL_MASK, name, nullptr);
  if (loc == nullptr) return false;
  const bool comma = std::strcmp(nl_langinfo_l(RADIXCHAR, loc), ",") == 0;
  freelocale(loc);
  return comma;
}

class LocaleTest : public ApiTest {
 protected:
  void SetUp() override {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
      if (HasCommaDecimal(name)) {
        name_ = name;
        break;
      }
    }
    if (name_.empty()) {
      // Not installed: compile one into the test's own folder, which needs no root.
      if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no comma-decimal locale installed and no localedef to make one";
      }
      // The slash in the output path makes localedef write a folder there instead of adding to the
      // system's locale archive; LOCPATH then points the lookup at its parent.
      const std::string command =
          "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8") + "' >/dev/null 2>&1";
      [[maybe_unused]] const int status = std::system(command.c_str());  // warnings give 1
      setenv("LOCPATH", dir.path().c_str(), 1);
      set_locpath_ = true;
      // The exit status cannot decide success, since warnings also make it nonzero, so the
      // compiled locale itself is tried.
      ASSERT_TRUE(HasCommaDecimal("de_DE.UTF-8")) << "localedef made no usable de_DE.UTF-8";
      name_ = "de_DE.UTF-8";
    }
    ASSERT_NE(std::setlocale(LC_ALL, name_.c_str()), nullptr);
    // C formatting follows setlocale, while C++ streams take the global std::locale when they are
    // constructed; both are switched so that either route would show a comma.
    std::locale::global(std::locale(name_));

    // Without this the test below would prove nothing.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << name_;
  }

  // GoogleTest runs this even after SetUp skips or fails, so LOCPATH is removed only if SetUp got
  // as far as setting it.
  void TearDown() override {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
    if (set_locpath_) unsetenv("LOCPATH");
    ApiTest::TearDown();
  }

  std::string name_;
  bool set_locpath_ = false;
};

TEST_F(LocaleTest, CoordinatesUseFullStopUnderCommaLocale) {
  const std::string path = dir / "points.kml";
  MakeKMLFileBegin(path.c_str());
  MakeKMLPoint("Berlin", "smL1", 13.405, -52.52);
  MakeKMLPoint("far", "smL1", 123456789012.123, -2.5e20);  // the route for large values
  MakeKMLFileEnd();
  const std::string bytes = ReadFile(path);
  EXPECT_NE(bytes.find("<coordinates>13.40500000,-52.52000000,0</coordinates>"),
            std::string::npos)
      << bytes;
  // The nearest double to the longitude ends in about .1230011; the expected text keeps 18
  // significant digits, .123001, and fills up to eight decimals with zeros.
  EXPECT_NE(bytes.find("<coordinates>123456789012.12300100,-2.5E20,0</coordinates>"),
            std::string::npos)
      << bytes;
}

// Coordinate texts read and write with a full stop, never the locale's comma.
TEST_F(LocaleTest, CoordinateTextsIgnoreTheLocale) {
  double degrees = 0;
  ASSERT_EQ(pinscribe_parse_angle("52.52", PINSCRIBE_AXIS_LATITUDE, &degrees), 0);
  EXPECT_EQ(degrees, 52.52);
  // A parser that followed the locale would accept this as 52.52; here the number ends at the
  // comma and the rest is an error.
  EXPECT_EQ(pinscribe_parse_angle("52,52", PINSCRIBE_AXIS_LATITUDE, &degrees),
            PINSCRIBE_E_COORD_TRAILING);
  pinscribe_position p{};
  ASSERT_EQ(pinscribe_parse_position("POINT (13.405 52.52)", &p), 0);
  EXPECT_EQ(p.longitude, 13.405);
  char text[64];
  ASSERT_EQ(pinscribe_format_position(13.405, 52.52, PINSCRIBE_SHOW_DMS, 1, text, sizeof text), 0);
  // 0.52 degrees is 31.2 minutes, so 31' and 0.2 * 60 = 12.0". Latitude is printed first although
  // longitude is passed first. The literal is split after \xB0 because a hex escape would swallow
  // the digits that follow.
  EXPECT_STREQ(text, "52\xC2\xB0" "31'12.0\"N 13\xC2\xB0" "24'18.0\"E");
  ASSERT_EQ(pinscribe_format_angle(-0.5, PINSCRIBE_AXIS_LONGITUDE, PINSCRIBE_SHOW_DECIMAL, 2, text,
                                   sizeof text), 0);
  EXPECT_STREQ(text, "-0.50");
}

}  // namespace
