// ZIP64: written exactly where a count, a size or an offset passes its field, and read
// by unzip, Python's zipfile and GDAL's /vsizip/ as well as by the strict reader here.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "../common/files.h"
#include "../readers/kml_check.h"
#include "fake_file_api.h"
#include "io/channel.h"
#include "io/zip.h"
#include "zip_reader.h"

namespace {

using kml_check::Quote;
using pinscribe::rt::Channel;
using pinscribe::rt::ZipArchive;
using zip_reader::kMax32;

constexpr uint64_t kPastFourGiB = kMax32 + (uint64_t{1} << 20);

// A file that keeps only the last few MiB of what it is given, and their offset.
class TailFileApi : public fake::FileApi {
 public:
  uint64_t base = 0;
  int32_t Write(pinscribe::platform::Handle, const char* data, uint32_t size,
                uint32_t* written) override {
    bytes.append(data, size);
    if (bytes.size() > 2 * kKeep) {
      const size_t drop = bytes.size() - kKeep;
      bytes.erase(0, drop);
      base += drop;
    }
    *written = size;
    return 0;
  }

 private:
  static constexpr size_t kKeep = 8u << 20;
};

struct Archive {
  explicit Archive(fake::FileApi* os, unsigned threads, int level = -1)
      : channel(os, buffer.data(), buffer.size()), zip(&channel, threads, level) {
    channel.Attach(7);
  }
  void Close() {
    EXPECT_EQ(zip.Finish(), 0);
    EXPECT_EQ(channel.Flush(), 0);
  }
  std::vector<char> buffer = std::vector<char>(1 << 16);
  Channel channel;
  ZipArchive zip;
};

// A small KML document of one placemark, for GDAL to read out of the archive.
std::string Tile(int i) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark><name>tile " +
         std::to_string(i) + "</name><Point><coordinates>" + std::to_string(i % 360 - 180) +
         ",1</coordinates></Point></Placemark></Document></kml>\n";
}

// Streams size zero bytes into an entry.
void Zeros(ZipArchive& zip, uint64_t size) {
  static const std::string zeros(1 << 20, '\0');
  for (uint64_t left = size; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
    ASSERT_EQ(zip.Write(zeros.data(), n), 0);
    left -= n;
  }
}

uint32_t ZerosCrc(uint64_t size) {
  static const std::string zeros(1 << 20, '\0');
  uLong crc = crc32(0, Z_NULL, 0);
  for (uint64_t left = size; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(n));
    left -= n;
  }
  return static_cast<uint32_t>(crc);
}

// What the three outside readers make of an archive: unzip's test, zipfile's listing
// (name, size and CRC per line), and the feature GDAL reads from entry's KML.
void ExpectReadersTakeIt(const std::string& path, const std::string& listing,
                         const std::string& entry, const std::string& feature) {
  const kml_check::Output unzip = kml_check::Run("unzip -tq " + Quote(path));
  EXPECT_EQ(unzip.status, 0) << unzip.text;
  EXPECT_NE(unzip.text.find("No errors detected"), std::string::npos) << unzip.text;
  const kml_check::Output zipfile = kml_check::Run(
      kml_check::Python() + " " + Quote(kml_check::ReaderScript("zip_list.py")) + " " + Quote(path));
  EXPECT_EQ(zipfile.status, 0) << zipfile.text.substr(0, 2000);
  EXPECT_TRUE(zipfile.text == listing) << zipfile.text.substr(0, 2000);
  const kml_check::Output gdal =
      kml_check::Run("ogrinfo -ro -al -q " + Quote("/vsizip/" + path + "/" + entry));
  EXPECT_EQ(gdal.status, 0) << gdal.text;
  EXPECT_NE(gdal.text.find("Name (String) = " + feature), std::string::npos) << gdal.text;
}

std::string Line(const std::string& name, uint64_t size, uint32_t crc) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", crc);
  return name + "\t" + std::to_string(size) + "\t" + hex + "\n";
}

uint32_t Crc(const std::string& s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

TEST(Zip64, EndRecordsOnlyOnceTheEntryCountFillsItsField) {
  testing_files::TempDir dir;
  for (const int count : {65534, 65535, 70000}) {
    SCOPED_TRACE(count);
    fake::FileApi os;
    Archive a(&os, 4);
    std::string listing;
    for (int i = 0; i < count; ++i) {
      const std::string name = "tiles/" + std::to_string(i) + ".kml";
      const std::string tile = Tile(i);
      listing += Line(name, tile.size(), Crc(tile));
      ASSERT_EQ(a.zip.AddEntry(name, tile), 0);
    }
    a.Close();
    bool zip64_end = false;
    const auto entries = zip_reader::Read(os.bytes, &zip64_end);
    ASSERT_EQ(entries.size(), static_cast<size_t>(count));
    EXPECT_EQ(zip64_end, count >= 65535);
    EXPECT_EQ(entries.back().contents, Tile(count - 1));
    for (const auto& e : entries) ASSERT_FALSE(e.zip64) << e.name;
    if (count != 65534) {
      const std::string path = dir / "many.kmz";
      testing_files::WriteFile(path, os.bytes);
      ExpectReadersTakeIt(path, listing, "tiles/" + std::to_string(count - 1) + ".kml",
                          "tile " + std::to_string(count - 1));
    }
  }
}

// An entry of 4 GiB and more, deflated to a few MiB: its sizes go to a ZIP64 field and an
// eight-byte data descriptor; the offsets stay small, so the end records stay plain.
TEST(Zip64, EntryPastFourGibibytesReadsBack) {
  fake::FileApi os;
  Archive a(&os, 0);
  ASSERT_EQ(a.zip.BeginEntry("doc.kml"), 0);
  Zeros(a.zip, kPastFourGiB);
  ASSERT_EQ(a.zip.EndEntry(), 0);
  ASSERT_EQ(a.zip.AddEntry("after.kml", Tile(7)), 0);
  a.Close();

  bool zip64_end = true;
  const auto entries = zip_reader::Read(os.bytes, &zip64_end);
  EXPECT_FALSE(zip64_end);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].zip64);
  EXPECT_EQ(entries[0].size, kPastFourGiB);
  EXPECT_LT(entries[0].compressed, kMax32);
  EXPECT_FALSE(entries[1].zip64);
  EXPECT_EQ(entries[1].contents, Tile(7));

  testing_files::TempDir dir;
  const std::string path = dir / "big.kmz";
  testing_files::WriteFile(path, os.bytes);
  ExpectReadersTakeIt(path,
                      Line("doc.kml", kPastFourGiB, ZerosCrc(kPastFourGiB)) +
                          Line("after.kml", Tile(7).size(), Crc(Tile(7))),
                      "after.kml", "tile 7");
}

// More than 4 GiB of container (stored deflate blocks, counted, not kept): the entry after
// it has its offset in a ZIP64 field, and the directory's offset takes the ZIP64 end records.
TEST(Zip64, OffsetsPastFourGibibytes) {
  TailFileApi os;
  Archive a(&os, 0, 0);
  ASSERT_EQ(a.zip.AddEntry("first.kml", Tile(1)), 0);
  ASSERT_EQ(a.zip.BeginEntry("doc.kml"), 0);
  Zeros(a.zip, kPastFourGiB);
  ASSERT_EQ(a.zip.EndEntry(), 0);
  ASSERT_EQ(a.zip.AddEntry("after.kml", Tile(2)), 0);
  a.Close();

  bool zip64_end = false;
  const auto entries = zip_reader::Read(os.bytes, &zip64_end, os.base);
  EXPECT_TRUE(zip64_end);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_FALSE(entries[0].zip64);
  EXPECT_TRUE(entries[1].zip64);
  EXPECT_EQ(entries[1].size, kPastFourGiB);
  EXPECT_GT(entries[1].compressed, kPastFourGiB);
  EXPECT_EQ(entries[1].crc, ZerosCrc(kPastFourGiB));
  EXPECT_TRUE(entries[2].zip64);
  EXPECT_GT(entries[2].offset, kMax32);
  EXPECT_LT(entries[2].size, kMax32);
  ASSERT_TRUE(entries[2].read);
  EXPECT_EQ(entries[2].contents, Tile(2));
}

// The data descriptor's bytes at the edge: 4-byte sizes up to 0xFFFFFFFE, 8-byte ones
// from 0xFFFFFFFF on, for either size.
TEST(Zip64, DescriptorTakesEightByteSizesFromTheFieldsTop) {
  const struct {
    uint64_t compressed, size;
    std::string bytes;
  } cases[] = {
      {0, 0, std::string("PK\x07\x08\x78\x56\x34\x12", 8) + std::string(8, '\0')},
      {kMax32 - 1, kMax32 - 1, std::string("PK\x07\x08\x78\x56\x34\x12\xFE\xFF\xFF\xFF\xFE\xFF\xFF\xFF", 16)},
      {5, kMax32, std::string("PK\x07\x08\x78\x56\x34\x12\x05\0\0\0\0\0\0\0\xFF\xFF\xFF\xFF\0\0\0\0", 24)},
      {kMax32, 5, std::string("PK\x07\x08\x78\x56\x34\x12\xFF\xFF\xFF\xFF\0\0\0\0\x05\0\0\0\0\0\0\0", 24)},
      {kMax32 + 1, uint64_t{1} << 40,
       std::string("PK\x07\x08\x78\x56\x34\x12\0\0\0\0\x01\0\0\0\0\0\0\0\0\x01\0\0", 24)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pinscribe::rt::Descriptor(0x12345678, c.compressed, c.size), c.bytes)
        << c.compressed << " " << c.size;
  }
}

}  // namespace
