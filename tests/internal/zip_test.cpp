// The KMZ container, read back by a parser of the ZIP records written here from the
// format's description and by zlib's inflate.
#include "runtime/zip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_file_api.h"
#include "platform/errors.h"
#include "runtime/channel.h"

namespace {

using pinscribe::rt::Channel;
using pinscribe::rt::ZipEntry;

uint32_t U16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b.at(at)) | static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + 1))) << 8;
}
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// Inflates the raw deflate stream at b[at...]; *used is its length.
std::string Inflate(const std::string& b, size_t at, size_t* used) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.data() + at));
  z.avail_in = static_cast<uInt>(b.size() - at);
  std::string out;
  char chunk[65536];
  int result;
  do {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
  } while (result == Z_OK);
  EXPECT_EQ(result, Z_STREAM_END) << "the deflate stream is not whole";
  *used = b.size() - at - z.avail_in;
  inflateEnd(&z);
  return out;
}

// Checks every record of a one-entry archive and returns the entry's contents.
std::string ReadArchive(const std::string& b) {
  const std::string name = "doc.kml";
  // Local header, sizes deferred to the data descriptor.
  EXPECT_EQ(U32(b, 0), 0x04034b50u);
  EXPECT_EQ(U16(b, 4), 20u) << "version needed: 2.0";
  EXPECT_EQ(U16(b, 6), 0x0008u) << "sizes in the data descriptor";
  EXPECT_EQ(U16(b, 8), 8u) << "deflated";
  EXPECT_EQ(U16(b, 10), 0u) << "time 00:00";
  EXPECT_EQ(U16(b, 12), (0u << 9) | (1u << 5) | 1u) << "date 1980-01-01";
  EXPECT_EQ(U16(b, 26), name.size());
  EXPECT_EQ(U16(b, 28), 0u);
  EXPECT_EQ(b.substr(30, name.size()), name);
  const size_t data_at = 30 + name.size();
  size_t compressed = 0;
  const std::string contents = Inflate(b, data_at, &compressed);
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(contents.data()), static_cast<uInt>(contents.size())));
  // Data descriptor, with its signature.
  const size_t descriptor_at = data_at + compressed;
  EXPECT_EQ(U32(b, descriptor_at), 0x08074b50u);
  EXPECT_EQ(U32(b, descriptor_at + 4), crc);
  EXPECT_EQ(U32(b, descriptor_at + 8), compressed);
  EXPECT_EQ(U32(b, descriptor_at + 12), contents.size());
  // Central directory: one entry, the same facts.
  const size_t central_at = descriptor_at + 16;
  EXPECT_EQ(U32(b, central_at), 0x02014b50u);
  EXPECT_EQ(U16(b, central_at + 6), 20u);
  EXPECT_EQ(U16(b, central_at + 8), 0x0008u);
  EXPECT_EQ(U16(b, central_at + 10), 8u);
  EXPECT_EQ(U16(b, central_at + 14), U16(b, 12));
  EXPECT_EQ(U32(b, central_at + 16), crc);
  EXPECT_EQ(U32(b, central_at + 20), compressed);
  EXPECT_EQ(U32(b, central_at + 24), contents.size());
  EXPECT_EQ(U16(b, central_at + 28), name.size());
  EXPECT_EQ(U16(b, central_at + 30), 0u);
  EXPECT_EQ(U16(b, central_at + 32), 0u);
  EXPECT_EQ(U32(b, central_at + 42), 0u) << "the local header is at the start";
  EXPECT_EQ(b.substr(central_at + 46, name.size()), name);
  // End record, last in the file.
  const size_t central_size = 46 + name.size();
  const size_t end_at = central_at + central_size;
  EXPECT_EQ(b.size(), end_at + 22) << "nothing after the end record";
  EXPECT_EQ(U32(b, end_at), 0x06054b50u);
  EXPECT_EQ(U16(b, end_at + 8), 1u);
  EXPECT_EQ(U16(b, end_at + 10), 1u);
  EXPECT_EQ(U32(b, end_at + 12), central_size);
  EXPECT_EQ(U32(b, end_at + 16), central_at);
  EXPECT_EQ(U16(b, end_at + 20), 0u);
  return contents;
}

// Bytes that do not compress: a deflate output of several chunks.
std::string Noise(size_t size) {
  std::string out(size, '\0');
  uint64_t x = 0x243F6A8885A308D3ull;
  for (char& c : out) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  return out;
}

struct Archive {
  fake::FileApi os;
  char buffer[4096];
  Channel channel{&os, buffer, sizeof buffer};
  ZipEntry zip{&channel};
  Archive() { channel.Attach(7); }
};

// Writes contents in pieces of the given sizes, cycling; returns the archive's bytes.
std::string Zip(const std::string& contents, const std::vector<size_t>& pieces) {
  Archive a;
  EXPECT_EQ(a.zip.Begin("doc.kml"), 0);
  size_t at = 0;
  for (size_t i = 0; at < contents.size(); ++i) {
    const size_t n = std::min(pieces[i % pieces.size()], contents.size() - at);
    EXPECT_EQ(a.zip.Write(contents.data() + at, n), 0);
    at += n;
  }
  EXPECT_EQ(a.zip.Finish(), 0);
  EXPECT_EQ(a.channel.Flush(), 0);
  return a.os.bytes;
}

TEST(Zip, EntryReadsBackWithConsistentRecords) {
  std::string repeated;
  while (repeated.size() < 1000000) repeated += "<Placemark><name>x</name></Placemark>\n";
  const struct {
    const char* what;
    std::string contents;
    std::vector<size_t> pieces;
  } cases[] = {
      {"empty", "", {1}},
      {"one byte", "x", {1}},
      {"a line", "<kml/>\n", {3, 1}},
      {"noise in odd pieces", Noise(200000), {1, 7, 4093, 65536, 100}},
      {"a megabyte of repetition", repeated, {65536}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = Zip(c.contents, c.pieces);
    EXPECT_TRUE(ReadArchive(archive) == c.contents);
    EXPECT_TRUE(Zip(c.contents, {c.contents.size() + 1}) == archive)
        << "the same contents make the same bytes, however they are cut";
  }
}

TEST(Zip, FailedWriteIsReportedAndStopsTheEntry) {
  for (int fail_at : {1, 2, 5}) {
    SCOPED_TRACE(fail_at);
    Archive a;
    a.os.fail_at = fail_at;
    a.os.fail_code = pinscribe::E_DISK_FULL;
    int32_t code = a.zip.Begin("doc.kml");
    const std::string noise = Noise(100000);
    for (size_t at = 0; code == 0 && at < noise.size(); at += 10000) {
      code = a.zip.Write(noise.data() + at, 10000);
    }
    if (code == 0) code = a.zip.Finish();
    if (code == 0) code = a.channel.Flush();
    EXPECT_EQ(code, pinscribe::E_DISK_FULL);
  }
}

TEST(Zip, EntryPastFourGibibytesIsRefusedBeforeAnyByteIsRead) {
  Archive a;
  ASSERT_EQ(a.zip.Begin("doc.kml"), 0);
  ASSERT_EQ(a.zip.Write("0123456789", 10), 0);
  const size_t held = a.channel.held();
  const char one = 'x';  // the sizes below are never read: the check comes first
  EXPECT_EQ(a.zip.Write(&one, size_t{0xFFFFFFFF} - 9), pinscribe::E_TOO_LARGE);
  EXPECT_EQ(a.zip.Write(&one, size_t{1} << 33), pinscribe::E_TOO_LARGE);
  EXPECT_EQ(a.channel.held(), held);
  EXPECT_TRUE(a.os.bytes.empty());
}

}  // namespace
