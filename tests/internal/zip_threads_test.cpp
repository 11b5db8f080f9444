// The ZIP container's deflate workers under load: whole entries and the streamed one on
// many threads, and an archive dropped with work in flight. Labelled "threads": the
// ThreadSanitizer build runs these.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_file_api.h"
#include "io/channel.h"
#include "io/zip.h"
#include "zip_reader.h"

namespace {

using pinscribe::rt::Channel;
using pinscribe::rt::ZipArchive;

// Entries of every size in turn, so that workers finish out of order.
std::string Contents(int i) {
  std::string s;
  for (int k = 0; k < (i % 7) * 4000 + 1; ++k) s += std::to_string(k * (i + 3) % 977) + ',';
  return s;
}

std::string Write(unsigned threads, bool finish) {
  fake::FileApi os;
  char buffer[8192];
  Channel channel(&os, buffer, sizeof buffer);
  channel.Attach(7);
  auto zip = std::make_unique<ZipArchive>(&channel, threads);
  for (int i = 0; i < 120; ++i) {
    EXPECT_EQ(zip->AddEntry("e" + std::to_string(i), Contents(i)), 0);
    if (i == 60) {
      EXPECT_EQ(zip->BeginEntry("doc.kml"), 0);
      for (int k = 0; k < 40; ++k) EXPECT_EQ(zip->Write(Contents(k).data(), Contents(k).size()), 0);
      EXPECT_EQ(zip->EndEntry(), 0);
    }
  }
  if (!finish) return "";  // dropped with entries in flight: joins, writes nothing more
  EXPECT_EQ(zip->Finish(), 0);
  EXPECT_EQ(channel.Flush(), 0);
  return os.bytes;
}

TEST(ZipThreads, ManyWorkersMakeTheBytesOfNone) {
  const std::string one = Write(1, true);
  EXPECT_EQ(zip_reader::Read(one).size(), 121u);
  for (unsigned threads : {2u, 8u, 16u}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(Write(threads, true) == one);
    Write(threads, false);
  }
}

}  // namespace
