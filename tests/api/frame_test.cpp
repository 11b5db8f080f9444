/*
 * Checks the exact bytes the KML frame calls write and when they reach the disk. Each test begins
 * a file, makes its calls, ends it and compares what ReadFile returns. The calls take no handle,
 * so they act on the file begun last, and the tail held in memory arrives at the end call or the
 * next begin.
 */
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "api_support.h"

namespace {

using testing_files::Golden;
using testing_files::ReadFile;
using testing_files::WriteFile;

using FrameTest = ApiTest;

// Line ends are part of the expected format: a bare \r between elements, \r\r\n at the close. Both
// texts go in unescaped.
std::string Header(const std::string& name, const std::string& description) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<kml xmlns=\"http://earth.google.com/kml/2.2\">"
         "\r<Document>\r    <name>" + name + "</name>\r    <description>" + description +
         "</description>\r    <open>1</open>\r\r\n";
}

TEST_F(FrameTest, WholeFrameMatchesGoldenAndReplacesLongerFile) {
  const std::string path = dir / "frame.kml";
  // 4096 bytes exceed the finished frame, so an open that did not truncate would leave a tail of #
  // signs.
  WriteFile(path, std::string(4096, '#'));
  EXPECT_TRUE(MakeKMLFileBegin(path.c_str()));
  EXPECT_TRUE(MakeKMLHeader("a", "b"));
  EXPECT_TRUE(MakeKMLDataBegin("f"));
  EXPECT_TRUE(MakeKMLDataEnd());
  EXPECT_TRUE(MakeKMLFileEnd());
  const std::string bytes = ReadFile(path);
  EXPECT_EQ(bytes, Golden("frame.kml"));
  EXPECT_EQ(bytes, Header("a", "b") + "  <Folder>\r\n\t\t<name>f</name>\r\n\t\t<open>0</open>\r\n" +
                       "  \t</Folder>\r</Document>\r</kml>\r\r\n");
}

TEST_F(FrameTest, NullAndEmptyTextsInsertNothing) {
  const std::string path = dir / "empty.kml";
  MakeKMLFileBegin(path.c_str());
  MakeKMLHeader(nullptr, nullptr);
  MakeKMLHeader("", "");
  MakeKMLDataBegin(nullptr);
  MakeKMLDataBegin("");
  MakeKMLFileEnd();
  const std::string folder = "  <Folder>\r\n\t\t<name></name>\r\n\t\t<open>0</open>\r\n";
  EXPECT_EQ(ReadFile(path), Header("", "") + Header("", "") + folder + folder);
}

TEST_F(FrameTest, TextsAreWrittenAsTheyAre) {
  const std::string path = dir / "raw.kml";
  MakeKMLFileBegin(path.c_str());
  MakeKMLHeader("100% <&> %s %d", "\xC3\xA9t\xC3\xA9\r\n");
  MakeKMLDataBegin("%s%%");
  MakeKMLFileEnd();
  EXPECT_EQ(ReadFile(path), Header("100% <&> %s %d", "\xC3\xA9t\xC3\xA9\r\n") +
                                "  <Folder>\r\n\t\t<name>%s%%</name>\r\n\t\t<open>0</open>\r\n");
}

TEST_F(FrameTest, BlockSizes) {
  const std::string path = dir / "sizes.kml";
  MakeKMLFileBegin(path.c_str());
  MakeKMLDataEnd();
  MakeKMLDataBegin("twelve bytes");
  MakeKMLFileEnd();
  // 34 bytes close folder, document and kml, 47 open a folder with an empty name, and 12 are the
  // name; beginning and ending the file add none.
  EXPECT_EQ(ReadFile(path).size(), 34u + 47u + 12u);
}

TEST_F(FrameTest, DiskHoldsWholeBuffersWhileOpen) {
  const std::string path = dir / "partial.kml";
  MakeKMLFileBegin(path.c_str());
  size_t total = 0;
  for (int i = 0; i < 40; ++i) {
    MakeKMLDataBegin(std::string(static_cast<size_t>(i), 'n').c_str());
    total += 47 + static_cast<size_t>(i);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Integer division rounds down to whole 128-byte buffers: after names of 0, 1 and 2 bytes the
    // total is 47 + 48 + 49 = 144, so 128 bytes are on disk and 16 wait in memory.
    EXPECT_EQ(static_cast<size_t>(st.st_size), total / 128 * 128) << "after " << total;
  }
  MakeKMLFileEnd();
  EXPECT_EQ(ReadFile(path).size(), total);
}

TEST_F(FrameTest, BeginWhileAFileIsOpenFinishesThatFileFirst) {
  const std::string first = dir / "first.kml";
  const std::string second = dir / "second.kml";
  MakeKMLFileBegin(first.c_str());
  MakeKMLHeader("a", "b");
  EXPECT_TRUE(MakeKMLFileBegin(second.c_str()));
  MakeKMLDataEnd();
  MakeKMLFileEnd();
  EXPECT_EQ(ReadFile(first), Header("a", "b"));
  EXPECT_EQ(ReadFile(second), "  \t</Folder>\r</Document>\r</kml>\r\r\n");
  EXPECT_TRUE(MakeKMLFileBegin(first.c_str())) << "the first file was released";
}

}  // namespace
