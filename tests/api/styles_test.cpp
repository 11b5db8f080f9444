/*
 * Checks, byte for byte where it matters, the text that MakeKMLStyle and MakeKMLStyles send to a
 * file. Each test begins the channel on a file in its own folder, makes its style calls, ends the
 * channel and only then reads the file back. No document start is written, so the file holds
 * nothing but the styles' own text.
 */
#include <string>

#include "api_support.h"

namespace {

using testing_files::ReadFile;

using StylesTest = ApiTest;

std::string StyleOutput(const std::string& path, int32_t number, COLORREF colour) {
  MakeKMLFileBegin(path.c_str());
  MakeKMLStyle(number, colour);
  MakeKMLFileEnd();
  return ReadFile(path);
}

TEST_F(StylesTest, IdsAndColours) {
  // The low three bytes of the colour keep their order and FF replaces the top byte, so 0x80000005
  // becomes FF000005. The extreme numbers show that the id takes the sign and all ten digits.
  const struct {
    int32_t number;
    COLORREF colour;
    const char* id;
    const char* kml_colour;
  } cases[] = {
      {0,          0x00000000u, "0",           "FF000000"},  // black
      {3,          0x0000FF00u, "3",           "FF00FF00"},  // green
      {-7,         0x000000FFu, "-7",          "FF0000FF"},  // red
      {1,          0x00FF0000u, "1",           "FFFF0000"},  // blue
      {2,          0x00FFFFFFu, "2",           "FFFFFFFF"},  // white
      {4,          0x80000005u, "4",           "FF000005"},  // top byte ignored
      {5,          0xFF123456u, "5",           "FF123456"},
      {INT32_MAX,  0x00ABCDEFu, "2147483647",  "FFABCDEF"},
      {INT32_MIN,  0x00010203u, "-2147483648", "FF010203"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string id = c.id;
    const std::string out = StyleOutput(dir / "style.kml", c.number, c.colour);
    // The fixed text around the id takes 18 characters, 14 before it and 4 after, so id 3 compares
    // the first 19.
    EXPECT_EQ(out.substr(0, 18 + id.size()), " \t<Style id=\"L" + id + "\">\r\n");
    EXPECT_NE(out.find("\t\t\t<color>" + std::string(c.kml_colour) + "</color>\r\n"), std::string::npos);
    EXPECT_NE(out.find("\t<StyleMap id=\"smL" + id + "\">\r\n"), std::string::npos);
    const std::string url = "\t\t\t<styleUrl>#L" + id + "</styleUrl>\r\n";
    // The map must name the style twice, so the second search starts one past the first hit.
    const size_t first = out.find(url);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(out.find(url, first + 1), std::string::npos) << "normal and highlight";
    // These 16 characters are the map's end tag line and one empty line. The ASSERT above ensures
    // that out is long enough for the subtraction.
    EXPECT_EQ(out.substr(out.size() - 16), "\t</StyleMap>\r\n\r\n");
  }
}

TEST_F(StylesTest, RepeatedNumberWritesIdenticalPairs) {
  const std::string once = StyleOutput(dir / "once.kml", 9, 0x00336699u);
  const std::string path = dir / "twice.kml";
  MakeKMLFileBegin(path.c_str());
  MakeKMLStyle(9, 0x00336699u);
  MakeKMLStyle(9, 0x00336699u);
  MakeKMLFileEnd();
  EXPECT_EQ(ReadFile(path), once + once);
}

TEST_F(StylesTest, ReadyMadeTextPassesThroughAsOneLine) {
  const std::string path = dir / "styles.kml";
  MakeKMLFileBegin(path.c_str());
  // Null and empty text each still give a line end, hence the two leading CR LF pairs. The third
  // text keeps its markup, its bare LF and its own last CR, and gets CR LF after it.
  MakeKMLStyles(nullptr);
  MakeKMLStyles("");
  MakeKMLStyles("<Style id=\"a\">\r\n  <x>&</x>\n</Style>\r");
  MakeKMLFileEnd();
  EXPECT_EQ(ReadFile(path), "\r\n\r\n<Style id=\"a\">\r\n  <x>&</x>\n</Style>\r\r\n");
}

TEST_F(StylesTest, StopsAtTheFirstNul) {
  const std::string path = dir / "nul.kml";
  MakeKMLFileBegin(path.c_str());
  MakeKMLStyles("abc\0def");
  MakeKMLFileEnd();
  EXPECT_EQ(ReadFile(path), "abc\r\n");
}

}  // namespace
