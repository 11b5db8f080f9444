// The ZIP container, read back by a parser of the records written here from the format's
// description and by zlib's inflate.
#include "io/zip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_file_api.h"
#include "io/channel.h"
#include "io/deflate.h"
#include "noise.h"
#include "platform/errors.h"
#include "zip_reader.h"

namespace {

using pinscribe::rt::Channel;
using pinscribe::rt::ZipArchive;
using zip_reader::Entry;
using zip_reader::Read;

// Checks ZipArchive by writing archives through a channel into a fake file and parsing the bytes
// again with Read, which itself tests the records. Entries go in whole through AddEntry, or
// streamed as BeginEntry, Write and EndEntry; Close then finishes the archive and flushes the
// channel. The tests want the same bytes for the same contents whatever thread counts and piece
// sizes they try, and they follow refused calls, failed writes and an archive dropped half done.
constexpr size_t kChunk = ZipArchive::kChunk;

// Repeats line until size is reached, then cuts the last copy short. The line must not be empty,
// or the loop never ends for a size above 0.
std::string Repeated(const std::string& line, size_t size) {
  std::string out;
  while (out.size() < size) out += line;
  out.resize(size);
  return out;
}

// Members are built in this order and destroyed in reverse, so zip goes before the channel it
// writes to, and the channel before the buffer and the fake it uses.
struct Archive {
  fake::FileApi os;
  char buffer[4096];
  Channel channel{&os, buffer, sizeof buffer};
  ZipArchive zip;
  explicit Archive(unsigned threads, int level = -1) : zip(&channel, threads, level) {
    channel.Attach(7);
  }
  std::string Close() {
    EXPECT_EQ(zip.Finish(), 0);
    // Finish can leave the last records in the channel's 4096-byte buffer, so os.bytes is whole
    // only after this flush.
    EXPECT_EQ(channel.Flush(), 0);
    return os.bytes;
  }
};

// Streams contents in pieces of the given sizes, cycling.
int32_t Stream(ZipArchive& zip, const std::string& contents, const std::vector<size_t>& pieces) {
  size_t at = 0;
  for (size_t i = 0; at < contents.size(); ++i) {
    // The last piece is cut to what is left: sizes 3 and 1 over 7 bytes give writes of 3, 1 and 3.
    // At least one size must be above 0, or a non-empty text would never be used up.
    const size_t n = std::min(pieces[i % pieces.size()], contents.size() - at);
    if (const int32_t code = zip.Write(contents.data() + at, n)) return code;
    at += n;
  }
  return 0;
}

// A one-entry archive of contents, streamed as doc.kml.
std::string Zip(const std::string& contents, const std::vector<size_t>& pieces, unsigned threads,
                int level = -1) {
  Archive a(threads, level);
  EXPECT_EQ(a.zip.BeginEntry("doc.kml"), 0);
  EXPECT_EQ(Stream(a.zip, contents, pieces), 0);
  EXPECT_EQ(a.zip.EndEntry(), 0);
  return a.Close();
}

// Raw deflate of data in one stream by the built-in deflater.
std::string DeflateAtOnce(const std::string& data, int level) {
  pinscribe::rt::DeflateOutput out;
  EXPECT_EQ(pinscribe::rt::NewDeflater(level)->Deflate(nullptr, 0, data.data(), data.size(), true, out), 0);
  return std::string(out.data.get(), out.produced);
}

TEST(Zip, StreamedEntryReadsBackTheSameWhateverThePiecesAndThreads) {
  const struct {
    const char* what;
    std::string contents;
    std::vector<size_t> pieces;
  } cases[] = {
      {"empty", "", {1}},
      {"one byte", "x", {1}},
      {"a line", "<kml/>\n", {3, 1}},
      {"one chunk exactly", Noise(kChunk), {4096}},
      {"a chunk and a byte", Noise(kChunk + 1), {kChunk}},
      {"noise of several chunks in odd pieces", Noise(3 * kChunk + 777), {1, 7, 4093, 65536, 100}},
      // Small writes gather in a 16 KiB stage first; larger ones go straight to the chunk.
      {"pieces about the size of the stage", Noise(2 * kChunk + 5),
       {16383, 1, 16384, 2, 16385, 16 * 1024 - 7, 9}},
      {"a megabyte of repetition",
       Repeated("<Placemark><name>x</name></Placemark>\n", 1000000), {65536}},
  };
  // The default level, and the fastest.
  for (int level : {-1, 1}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", level " << level);
      const std::string archive = Zip(c.contents, c.pieces, 1, level);
      const auto entries = Read(archive);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].name, "doc.kml");
      EXPECT_TRUE(entries[0].contents == c.contents);
      EXPECT_FALSE(entries[0].zip64);
      for (unsigned threads : {2u, 8u}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(Zip(c.contents, {c.contents.size() + 1}, threads, level) == archive)
            << "the same contents make the same bytes, however they are cut, on any threads";
      }
      if (c.contents.size() <= kChunk) {
        EXPECT_TRUE(entries[0].deflated == DeflateAtOnce(c.contents, level))
            << "an entry of one chunk is one plain deflate stream";
      }
    }
  }
}

TEST(Zip, LaterChunksReferToTheWindowBeforeThemWhereTheDeflaterPrimes) {
  // 4 KiB of noise over and over: only a chunk that sees the bytes before it can make its
  // first 4 KiB a back-reference; without, the eight chunks take 32 KiB and more.
  const std::string contents = Repeated(Noise(4 * 1024), 8 * kChunk);
  for (int level : {-1, 6}) {
    SCOPED_TRACE(level);
    const auto entries = Read(Zip(contents, {65536}, 4, level));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].contents == contents);
    if (pinscribe::rt::Primes()) {
      EXPECT_LT(entries[0].deflated.size(), 4 * 1024 + 8 * 2048u);
    } else {
      EXPECT_GT(entries[0].deflated.size(), 8 * 4 * 1024u);
      EXPECT_LT(entries[0].deflated.size(), 8 * (4 * 1024 + 2048u));
    }
  }
}

TEST(Zip, EntriesComeInCallOrderWhateverTheThreads) {
  std::string first;
  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    Archive a(threads);
    std::vector<Entry> want;
    for (int i = 0; i < 40; ++i) {
      const std::string name = "tiles/" + std::to_string(i) + ".kml";
      // Sizes that finish out of order: big noise first, then small repetitions.
      const std::string contents =
          i % 5 == 0 ? Noise(300000 - 5000 * i, i + 1) : Repeated(name + "\n", 100 * i);
      ASSERT_EQ(a.zip.AddEntry(name, contents), 0);
      want.push_back({name, contents});
      // The streamed entry must keep its place behind tiles that workers may still be compressing,
      // and ahead of tile 21.
      if (i == 20) {
        ASSERT_EQ(a.zip.BeginEntry("doc.kml"), 0);
        const std::string doc = Noise(2 * kChunk + 5, 99);
        ASSERT_EQ(Stream(a.zip, doc, {1000}), 0);
        ASSERT_EQ(a.zip.EndEntry(), 0);
        want.push_back({"doc.kml", doc});
      }
    }
    const std::string archive = a.Close();
    const auto got = Read(archive);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, want[i].name);
      EXPECT_TRUE(got[i].contents == want[i].contents) << got[i].name;
    }
    // The run on one thread sets the reference that the runs on 3 and 8 threads must match.
    if (first.empty()) first = archive;
    EXPECT_TRUE(archive == first);
  }
}

// An entry handed over deflated, by DeflateEntry and in pieces of any size, makes the
// bytes AddEntry makes of it, in call order after the pool's entries; the calls of one
// kind of entry are refused in the other.
TEST(Zip, DeflatedEntryIsTheBytesOfTheEntryAdded) {
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"a.kml", Noise(300000, 1)}, {"b.kml", Repeated("<b/>\n", 50000)}, {"c.kml", ""},
      {"d.kml", Noise(1000, 2)}};
  Archive added(3);
  for (const auto& [name, contents] : entries) ASSERT_EQ(added.zip.AddEntry(name, contents), 0);
  Archive handed(3);
  auto deflater = pinscribe::rt::NewDeflater(-1);
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, contents] = entries[i];
    if (i % 2 == 0) {  // the pool's entries before and after a deflated one
      ASSERT_EQ(handed.zip.AddEntry(name, contents), 0);
      continue;
    }
    pinscribe::rt::DeflateOutput out;
    uint32_t crc = 0;
    ASSERT_EQ(pinscribe::rt::DeflateEntry(deflater.get(), contents.data(), contents.size(), &out, &crc), 0);
    ASSERT_EQ(handed.zip.BeginDeflatedEntry(name.c_str()), 0);
    EXPECT_EQ(handed.zip.Write("x", 1), pinscribe::E_OUT_OF_ORDER);
    EXPECT_EQ(handed.zip.EndEntry(), pinscribe::E_OUT_OF_ORDER);
    EXPECT_EQ(handed.zip.AddEntry("e.kml", "x"), pinscribe::E_OUT_OF_ORDER);
    for (size_t at = 0; at < out.produced; at += 777) {
      ASSERT_EQ(handed.zip.WriteDeflated(out.data.get() + at, std::min<size_t>(777, out.produced - at)), 0);
    }
    ASSERT_EQ(handed.zip.EndDeflatedEntry(crc, contents.size()), 0);
  }
  EXPECT_EQ(handed.zip.WriteDeflated("x", 1), pinscribe::E_OUT_OF_ORDER) << "no entry open";
  EXPECT_EQ(handed.zip.EndDeflatedEntry(0, 0), pinscribe::E_OUT_OF_ORDER);
  ASSERT_EQ(handed.zip.BeginEntry("doc.kml"), 0);
  EXPECT_EQ(handed.zip.WriteDeflated("x", 1), pinscribe::E_OUT_OF_ORDER) << "a streamed entry";
  ASSERT_EQ(handed.zip.EndEntry(), 0);
  ASSERT_EQ(added.zip.BeginEntry("doc.kml"), 0);
  ASSERT_EQ(added.zip.EndEntry(), 0);
  const std::string want = added.Close();
  EXPECT_TRUE(handed.Close() == want);
  EXPECT_EQ(Read(want).size(), entries.size() + 1);
}

// The central directory is held packed, each name by the start it shares with the one
// before: names that share all, part or none of the last one's, longer and shorter than
// it, over more records than one block of the packing holds, read back as they went in.
TEST(Zip, CentralDirectoryOfManyEntriesReadsBack) {
  Archive a(1);
  std::vector<Entry> want;
  std::string name = "tiles/a";
  for (int i = 0; i < 6000; ++i) {
    switch (i % 4) {
      case 0: name += "/" + std::to_string(i) + std::string(i % 200, 'x'); break;  // longer
      case 1: name.resize(name.size() / 2); name += std::to_string(i); break;      // shorter
      case 2: name = std::to_string(i) + name.substr(0, 50); break;              // nothing shared
      default: name += std::to_string(i); break;                                 // all shared
    }
    const std::string contents = i % 3 == 0 ? std::string() : Repeated(name, i % 500);
    ASSERT_EQ(a.zip.AddEntry(name, contents), 0);
    want.push_back({name, contents});
  }
  const auto got = Read(a.Close());
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_TRUE(got[i].contents == want[i].contents) << got[i].name;
  }
}

TEST(Zip, EmptyArchiveIsAnEndRecordAlone) {
  Archive a(1);
  const std::string archive = a.Close();
  EXPECT_EQ(archive.size(), 22u);
  EXPECT_TRUE(Read(archive).empty());
}

TEST(Zip, MisuseIsRefusedAndLeavesTheArchiveWhole) {
  Archive a(2);
  EXPECT_EQ(a.zip.Write("x", 1), pinscribe::E_OUT_OF_ORDER) << "no entry open";
  EXPECT_EQ(a.zip.EndEntry(), pinscribe::E_OUT_OF_ORDER);
  EXPECT_EQ(a.zip.BeginEntry(nullptr), pinscribe::E_NULL_ARGUMENT);
  // A length of 65536 is one more than the 16-bit name length field can hold.
  const std::string bad[] = {"", "caf\xc3\xa9", "a\nb", std::string(65536, 'n'),
                             std::string("a\0b", 3)};
  for (const std::string& name : bad) {
    // BeginEntry takes a NUL-terminated name, so the one with a NUL inside would arrive as a plain
    // a, a good name, and open an entry. AddEntry gets the whole string and can refuse it.
    if (name.size() == std::strlen(name.c_str())) {
      EXPECT_EQ(a.zip.BeginEntry(name.c_str()), pinscribe::E_INVALID_ARGUMENT) << name;
    }
    EXPECT_EQ(a.zip.AddEntry(name, "x"), pinscribe::E_INVALID_ARGUMENT) << name;
  }
  ASSERT_EQ(a.zip.AddEntry("a.kml", "first"), 0);
  ASSERT_EQ(a.zip.BeginEntry("doc.kml"), 0);
  EXPECT_EQ(a.zip.BeginEntry("other.kml"), pinscribe::E_OUT_OF_ORDER);
  EXPECT_EQ(a.zip.AddEntry("b.kml", "x"), pinscribe::E_OUT_OF_ORDER);
  EXPECT_EQ(a.zip.Finish(), pinscribe::E_OUT_OF_ORDER) << "the entry is still open";
  ASSERT_EQ(a.zip.Write("doc", 3), 0);
  ASSERT_EQ(a.zip.EndEntry(), 0);
  const std::string archive = a.Close();
  EXPECT_EQ(a.zip.AddEntry("late.kml", "x"), pinscribe::E_OUT_OF_ORDER) << "after Finish";
  EXPECT_EQ(a.zip.Finish(), pinscribe::E_OUT_OF_ORDER);
  const auto entries = Read(archive);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].contents, "first");
  EXPECT_EQ(entries[1].contents, "doc");
}

// A failing write is reported by the call that makes it, with or without workers, and
// every later call repeats it.
TEST(Zip, FailedWriteIsReportedAndEndsTheArchive) {
  for (unsigned threads : {1u, 4u}) {
    for (int fail_at : {1, 2, 5, 20}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, write " << fail_at);
      Archive a(threads);
      a.os.fail_at = fail_at;
      a.os.fail_code = pinscribe::E_DISK_FULL;
      int32_t code = 0;
      // Each step runs only while no error has come up, so code keeps the first one. Which call
      // meets the failing write depends on fail_at; the final flush is the last chance.
      for (int i = 0; code == 0 && i < 8; ++i) code = a.zip.AddEntry(std::to_string(i), Noise(20000, i + 1));
      if (code == 0) code = a.zip.BeginEntry("doc.kml");
      if (code == 0) code = Stream(a.zip, Noise(5 * kChunk), {10000});
      if (code == 0) code = a.zip.EndEntry();
      if (code == 0) code = a.zip.Finish();
      if (code == 0) code = a.channel.Flush();
      EXPECT_EQ(code, pinscribe::E_DISK_FULL);
      // The failure outranks the order check: if a failed write left doc.kml open, this still
      // gives E_DISK_FULL and not E_OUT_OF_ORDER.
      EXPECT_EQ(a.zip.AddEntry("more", "x"), pinscribe::E_DISK_FULL);
      EXPECT_EQ(a.zip.Finish(), pinscribe::E_DISK_FULL);
    }
  }
}

TEST(Zip, DroppedUnfinishedWithWorkBehindItWritesNothingMore) {
  fake::FileApi os;
  char buffer[1 << 20];
  Channel channel{&os, buffer, sizeof buffer};
  channel.Attach(7);
  auto zip = std::make_unique<ZipArchive>(&channel, 8);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(zip->AddEntry(std::to_string(i), Noise(100000, i + 1)), 0);
  ASSERT_EQ(zip->BeginEntry("doc.kml"), 0);
  ASSERT_EQ(Stream(*zip, Noise(4 * kChunk), {kChunk}), 0);
  // The entries hold 3000000 bytes of noise against a buffer of 1 MiB, so some output may already
  // be in the file. The test therefore compares with a snapshot instead of expecting an empty
  // file, and the channel's held count must not move either.
  const std::string before = os.bytes;
  const size_t held = channel.held();
  zip.reset();
  EXPECT_TRUE(os.bytes == before);
  EXPECT_EQ(channel.held(), held);
}

}  // namespace
