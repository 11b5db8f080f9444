// Short writes over a file API that takes a few bytes at a time, with bytes that tell
// one stretch of the output from another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/files.h"
#include "fake_file_api.h"
#include "io/channel.h"
#include "pinscribe/pinscribe.h"
#include "writer/ExportToGoogleKML.h"

namespace {

using pinscribe::rt::Channel;
using testing_files::FirstDifference;

// No byte equals its neighbours, and 251 shares no factor with a buffer or a short write:
// a stretch sent twice, skipped or sent from the wrong place cannot pass for the right one.
std::string Counting(size_t size, size_t from = 0) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(1 + (from + i) % 251);
  return text;
}

TEST(ShortWriteTest, BothChannelSizesGoOnFromWhereTheOsStopped) {
  const struct {
    size_t capacity;
    uint32_t short_by;
    size_t total;
  } cases[] = {
      {128, 50, 1000},         // the eight operations' channel
      {65536, 4093, 300000},   // a writer's channel at its default size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    fake::FileApi os;
    os.short_by = c.short_by;
    std::vector<char> buffer(c.capacity);
    Channel channel(&os, buffer.data(), buffer.size());
    channel.Attach(7);
    const std::string text = Counting(c.total);
    // Pieces of an uneven size, so that buffers fill in the middle of a piece.
    for (size_t at = 0; at < text.size(); at += 777) {
      const size_t n = text.size() - at < 777 ? text.size() - at : 777;
      ASSERT_EQ(channel.Write(text.data() + at, n), 0);
    }
    ASSERT_EQ(channel.Flush(), 0);
    ASSERT_GT(os.sizes.front(), c.short_by) << "the first write must come back short";
    EXPECT_EQ(FirstDifference(os.bytes, text), "");
  }
}

class ShortWriteOperationsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    try {
      MakeKMLFileEnd();
    } catch (const pinscribe::EInOutError&) {
    }
    pinscribe::writer::Channel().set_file_api(&pinscribe::platform::SystemFileApi());
  }

  // One file of the eight operations, over os.
  static void Document(fake::FileApi& os) {
    pinscribe::writer::Channel().set_file_api(&os);
    const std::string name = Counting(300);
    const std::string styles = Counting(1000, 7);
    MakeKMLFileBegin("out.kml");
    MakeKMLHeader(name.c_str(), "b");
    MakeKMLStyle(1, 0x123456);
    MakeKMLStyles(styles.c_str());
    MakeKMLDataBegin("f");
    for (int i = 0; i < 20; ++i) MakeKMLPoint(name.c_str() + i, "L1", i * 0.5, i * -0.25);
    MakeKMLDataEnd();
    MakeKMLFileEnd();
  }
};

TEST_F(ShortWriteOperationsTest, FileIsWholeWhenEveryWriteComesBackShort) {
  fake::FileApi whole;
  Document(whole);
  fake::FileApi short_writes;
  short_writes.short_by = 50;
  Document(short_writes);
  ASSERT_GT(short_writes.writes, whole.writes);
  EXPECT_EQ(FirstDifference(short_writes.bytes, whole.bytes), "");
}

}  // namespace
