// A strict reader of the ZIP archives ZipArchive writes, made from the format's
// description: it checks every record and field and inflates every entry it can reach.
#ifndef PINSCRIBE_TESTS_ZIP_READER_H
#define PINSCRIBE_TESTS_ZIP_READER_H

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zip_reader {

constexpr uint64_t kMax32 = 0xFFFFFFFFu;
constexpr uint64_t kMax16 = 0xFFFFu;
constexpr uint64_t kKept = uint64_t{64} << 20;  // contents kept up to this size

struct Entry {
  std::string name;
  std::string contents;  // inflated, when no larger than kKept and the local header was given
  std::string deflated;  // likewise
  uint64_t size = 0;
  uint64_t compressed = 0;
  uint64_t offset = 0;
  uint32_t crc = 0;
  bool zip64 = false;    // the central record has a ZIP64 extra field
  bool read = false;     // the local header and data were there to check
};

inline uint64_t U(const std::string& b, uint64_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b.at(at + i));
  return v;
}

// Inflates the raw deflate stream at b[at...]: its length, size and CRC.
inline void Inflate(const std::string& b, uint64_t at, Entry* e) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.data() + at));
  z.avail_in = static_cast<uInt>(b.size() - at);
  static std::vector<char> chunk(1 << 20);  // one for all: tests read on one thread
  uint64_t size = 0;
  uint32_t crc = 0;
  int result;
  do {
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = static_cast<uInt>(chunk.size());
    result = inflate(&z, Z_NO_FLUSH);
    const size_t n = chunk.size() - z.avail_out;
    crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(n)));
    e->contents.append(chunk.data(), n);
    size += n;
  } while (result == Z_OK);
  EXPECT_EQ(result, Z_STREAM_END) << e->name << ": the deflate stream is not whole";
  const uint64_t used = b.size() - at - z.avail_in;
  inflateEnd(&z);
  EXPECT_EQ(used, e->compressed) << e->name;
  EXPECT_EQ(size, e->size) << e->name;
  EXPECT_EQ(crc, e->crc) << e->name;
  e->deflated = b.substr(at, used);
}

// The entries of an archive whose bytes from base to its end are b (base 0: the whole
// archive); *zip64_end tells whether it has the ZIP64 end records.
inline std::vector<Entry> Read(const std::string& b, bool* zip64_end = nullptr, uint64_t base = 0) {
  std::vector<Entry> entries;
  // The end record: last, with no comment.
  if (b.size() < 22) {
    ADD_FAILURE() << "no end record";
    return entries;
  }
  const uint64_t end_at = b.size() - 22;
  EXPECT_EQ(U(b, end_at, 4), 0x06054b50u);
  EXPECT_EQ(U(b, end_at + 4, 4), 0u) << "one disk";
  uint64_t count = U(b, end_at + 8, 2);
  EXPECT_EQ(U(b, end_at + 10, 2), count);
  uint64_t directory_size = U(b, end_at + 12, 4);
  uint64_t directory_at = U(b, end_at + 16, 4);
  EXPECT_EQ(U(b, end_at + 20, 2), 0u);
  uint64_t records_at = end_at;  // where the central directory must end
  const bool has64 = end_at >= 20 && U(b, end_at - 20, 4) == 0x07064b50u;
  if (zip64_end != nullptr) *zip64_end = has64;
  if (has64) {
    EXPECT_EQ(U(b, end_at - 16, 4), 0u);
    const uint64_t at = U(b, end_at - 12, 8) - base;
    EXPECT_EQ(U(b, end_at - 4, 4), 1u) << "disks";
    EXPECT_EQ(at, end_at - 20 - 56) << "the ZIP64 end record comes just before its locator";
    EXPECT_EQ(U(b, at, 4), 0x06064b50u);
    EXPECT_EQ(U(b, at + 4, 8), 44u);
    EXPECT_EQ(U(b, at + 12, 2), 45u);
    EXPECT_EQ(U(b, at + 14, 2), 45u);
    EXPECT_EQ(U(b, at + 16, 8), 0u);
    const uint64_t count64 = U(b, at + 24, 8);
    EXPECT_EQ(U(b, at + 32, 8), count64);
    const uint64_t size64 = U(b, at + 40, 8);
    const uint64_t at64 = U(b, at + 48, 8);
    // A 32-bit field holds its value, or its top when the value does not fit.
    EXPECT_EQ(count, std::min(count64, kMax16));
    EXPECT_EQ(directory_size, std::min(size64, kMax32));
    EXPECT_EQ(directory_at, std::min(at64, kMax32));
    EXPECT_TRUE(count64 >= kMax16 || size64 >= kMax32 || at64 >= kMax32)
        << "ZIP64 end records where none is needed";
    count = count64, directory_size = size64, directory_at = at64;
    records_at = at;
  } else {
    EXPECT_LT(count, kMax16);
    EXPECT_LT(directory_at, kMax32);
  }
  EXPECT_EQ(directory_at + directory_size, records_at + base);
  uint64_t c = directory_at - base;
  uint64_t next_local = 0;  // each entry starts where the one before ended
  for (uint64_t i = 0; i < count; ++i) {
    Entry e;
    EXPECT_EQ(U(b, c, 4), 0x02014b50u) << "central record " << i;
    const uint64_t version = U(b, c + 4, 2);
    EXPECT_EQ(U(b, c + 6, 2), version);
    EXPECT_EQ(U(b, c + 8, 2), 0x0008u) << "sizes in the data descriptor";
    EXPECT_EQ(U(b, c + 10, 2), 8u) << "deflated";
    EXPECT_EQ(U(b, c + 12, 2), 0u) << "time 00:00";
    EXPECT_EQ(U(b, c + 14, 2), (0u << 9) | (1u << 5) | 1u) << "date 1980-01-01";
    e.crc = static_cast<uint32_t>(U(b, c + 16, 4));
    e.compressed = U(b, c + 20, 4);
    e.size = U(b, c + 24, 4);
    const uint64_t name_size = U(b, c + 28, 2);
    const uint64_t extra_size = U(b, c + 30, 2);
    EXPECT_EQ(U(b, c + 32, 2), 0u);
    EXPECT_EQ(U(b, c + 34, 2), 0u);
    EXPECT_EQ(U(b, c + 36, 2), 0u);
    EXPECT_EQ(U(b, c + 38, 4), 0u);
    e.offset = U(b, c + 42, 4);
    e.name = b.substr(c + 46, name_size);
    e.zip64 = extra_size > 0;
    EXPECT_EQ(version, e.zip64 ? 45u : 20u) << e.name;
    if (e.zip64) {
      // The ZIP64 field holds, in this order, just the values whose 32-bit field is full.
      const uint64_t x = c + 46 + name_size;
      EXPECT_EQ(U(b, x, 2), 1u);
      uint64_t at = x + 4;
      for (uint64_t* v : {&e.size, &e.compressed, &e.offset}) {
        if (*v == kMax32) *v = U(b, at, 8), at += 8;
      }
      EXPECT_EQ(U(b, x + 2, 2), at - x - 4);
      EXPECT_EQ(extra_size, at - x) << "an extra field of ZIP64 values only";
      EXPECT_TRUE(e.size >= kMax32 || e.compressed >= kMax32 || e.offset >= kMax32)
          << e.name << ": ZIP64 where none is needed";
    }
    c += 46 + name_size + extra_size;
    EXPECT_EQ(e.offset, next_local) << e.name;
    const bool wide = e.size >= kMax32 || e.compressed >= kMax32;
    next_local = e.offset + 30 + name_size + e.compressed + (wide ? 24 : 16);
    if (e.offset >= base) {
      // The local header: no sizes, no extra field; then the data and its descriptor.
      const uint64_t l = e.offset - base;
      EXPECT_EQ(U(b, l, 4), 0x04034b50u) << e.name;
      EXPECT_EQ(U(b, l + 4, 2), 20u);
      EXPECT_EQ(U(b, l + 6, 2), 0x0008u);
      EXPECT_EQ(U(b, l + 8, 2), 8u);
      EXPECT_EQ(U(b, l + 10, 4), U(b, c - 46 - name_size - extra_size + 12, 4));
      EXPECT_EQ(U(b, l + 14, 12), 0u);
      EXPECT_EQ(U(b, l + 26, 2), name_size);
      EXPECT_EQ(U(b, l + 28, 2), 0u);
      EXPECT_EQ(b.substr(l + 30, name_size), e.name);
      // Past kKept the outside readers check the data; here only its place is checked.
      if (e.size <= kKept) Inflate(b, l + 30 + name_size, &e);
      const uint64_t d = l + 30 + name_size + e.compressed;
      EXPECT_EQ(U(b, d, 4), 0x08074b50u) << e.name;
      EXPECT_EQ(U(b, d + 4, 4), e.crc);
      EXPECT_EQ(U(b, d + 8, wide ? 8 : 4), e.compressed) << e.name;
      EXPECT_EQ(U(b, d + (wide ? 16 : 12), wide ? 8 : 4), e.size) << e.name;
      e.read = true;
    }
    entries.push_back(std::move(e));
  }
  EXPECT_EQ(next_local, directory_at) << "the central directory follows the last entry";
  EXPECT_EQ(c, records_at) << "nothing between the directory and the end records";
  return entries;
}

}  // namespace zip_reader

#endif
