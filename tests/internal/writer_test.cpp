// The operations over a file API that fails where we ask it to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fake_file_api.h"
#include "pinscribe/pinscribe.h"
#include "writer/ExportToGoogleKML.h"

namespace {

using ::testing::ElementsAre;

// Drives the KML export calls against a fake file API to check what reaches the file when opening
// or writing fails. SetUp points the writer's channel, which outlives each test, at the fixture's
// fake; TearDown first ends whatever file is open, ignoring an I/O error, and then puts the system
// API back before the fake is destroyed. Each test makes its calls and reads the fake's record of
// writes, creates and closes.
class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override { pinscribe::writer::Channel().set_file_api(&os); }
  void TearDown() override {
    try {
      MakeKMLFileEnd();
    } catch (const pinscribe::EInOutError&) {
    }
    pinscribe::writer::Channel().set_file_api(&pinscribe::platform::SystemFileApi());
  }
  fake::FileApi os;
};

TEST_F(WriterTest, FailedWriteRaisesAndLaterBlocksStillAppend) {
  os.fail_at = 2;
  os.fail_code = 1117;
  MakeKMLFileBegin("out.kml");
  const std::string name(200, 'n');  // a placemark of about 300 bytes: three buffers
  try {
    MakeKMLPoint(name.c_str(), "s", 1, 2);
    FAIL() << "the second write failed";
  } catch (const pinscribe::EInOutError& e) {
    EXPECT_EQ(e.code(), 1117);
    EXPECT_STREQ(e.what(), "I/O error 1117");
  }
  EXPECT_TRUE(pinscribe::writer::Channel().is_open());
  EXPECT_TRUE(MakeKMLDataEnd());
  EXPECT_TRUE(MakeKMLFileEnd());
  // The failed write is counted in sizes but adds nothing to bytes: 128 went out, 128 were lost,
  // and the last 36 are a 2-byte line end and 34 bytes of closing text.
  EXPECT_THAT(os.sizes, ElementsAre(128u, 128u, 36u));
  // The failed buffer and the rest of its block are gone; the line end after it is not.
  EXPECT_EQ(os.bytes.substr(128), "\r\n  \t</Folder>\r</Document>\r</kml>\r\r\n");
}

TEST_F(WriterTest, FailedOpenStoresThePathAndRaisesTheOsCode) {
  os.create_code = 5;
  try {
    MakeKMLFileBegin("denied.kml");
    FAIL();
  } catch (const pinscribe::EInOutError& e) {
    EXPECT_EQ(e.code(), 5);
    EXPECT_STREQ(e.what(), "File access denied");
  }
  EXPECT_EQ(pinscribe::writer::StoredPath(), "denied.kml");
  EXPECT_FALSE(pinscribe::writer::Channel().is_open());
}

TEST_F(WriterTest, BeginAfterStandardOutputWritesOutWhatItHolds) {
  MakeKMLFileBegin(nullptr);
  MakeKMLDataEnd();
  MakeKMLFileBegin("next.kml");
  EXPECT_EQ(os.bytes, "  \t</Folder>\r</Document>\r</kml>\r\r\n");
  EXPECT_TRUE(os.closed.empty()) << "standard output stays open";
  EXPECT_THAT(os.created, ElementsAre("next.kml"));
}

TEST_F(WriterTest, BeginWhoseEarlierFileCannotBeFinishedRaisesThatFailure) {
  MakeKMLFileBegin("first.kml");
  MakeKMLDataEnd();
  // Nothing has been written yet, so write 1 is the one for the text still held from
  // MakeKMLDataEnd, which the next begin must get out before it creates a file.
  os.fail_at = 1;
  os.fail_code = 101;
  try {
    MakeKMLFileBegin("second.kml");
    FAIL();
  } catch (const pinscribe::EInOutError& e) {
    EXPECT_EQ(e.code(), 101);
  }
  EXPECT_THAT(os.created, ElementsAre("first.kml")) << "no new file while the old one failed";
  EXPECT_TRUE(MakeKMLFileBegin("second.kml")) << "nothing held now: the old one just closes";
  EXPECT_THAT(os.closed, ElementsAre(7));
}

}  // namespace
