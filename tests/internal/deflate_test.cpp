// The deflater of the ZIP container at its levels, the opening of a whole stream's end,
// and the CRC-32, each against zlib's own inflate and crc32.
#include "io/deflate.h"
#include "io/deflate_open_end.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "noise.h"

namespace {

using pinscribe::rt::Crc32;
using pinscribe::rt::DeflatedBound;
using pinscribe::rt::Deflater;
using pinscribe::rt::DeflateOutput;

// Lines like the writer's: repetitive, with digits that change.
std::string Placemarks(size_t size) {
  std::string out;
  for (int i = 0; out.size() < size; ++i) {
    out += "      <Placemark>\n        <name>Point " + std::to_string(i) +
           "</name>\n        <Point><coordinates>" + std::to_string(i * 7919 % 360 - 180) + "." +
           std::to_string(i * 104729 % 100000000) + ",12.5</coordinates></Point>\n      </Placemark>\n";
  }
  out.resize(size);
  return out;
}

// Inflates a whole raw deflate stream; "" and a failure when it does not end exactly at
// its last byte.
std::string Inflate(const std::string& deflated) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string out;
  char buffer[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    if (result == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  EXPECT_TRUE(whole) << "inflate ended with " << result << ", " << z.avail_in << " bytes left";
  return whole ? out : "";
}

// Deflates data as the container does: pieces of at most piece bytes, each primed with
// the 32 KiB before it. room: the output buffer each piece starts with (0: none, so the
// deflater grows it).
std::string DeflateInPieces(Deflater& d, const std::string& data, size_t piece, bool room) {
  std::string stream;
  size_t at = 0;
  do {
    const size_t n = std::min(piece, data.size() - at);
    const size_t dictionary = std::min<size_t>(at, 32 * 1024);
    DeflateOutput out;
    if (room) out.Grow(DeflatedBound(n));
    const bool last = at + n == data.size();
    EXPECT_EQ(d.Deflate(data.data() + at - dictionary, dictionary, data.data() + at, n, last, out), 0);
    stream.append(out.data.get(), out.produced);
    at += n;
  } while (at < data.size());
  return stream;
}

TEST(Deflate, PiecesPrimedWithTheBytesBeforeThemInflateAsOneStream) {
  const struct {
    const char* what;
    std::function<std::unique_ptr<Deflater>()> make;
  } deflaters[] = {
      {"level 0 (stored)", [] { return pinscribe::rt::NewDeflater(0); }},
      {"level 1", [] { return pinscribe::rt::NewDeflater(1); }},
      {"the default level", [] { return pinscribe::rt::NewDeflater(-1); }},
      {"level 9", [] { return pinscribe::rt::NewDeflater(9); }},
  };
  const struct {
    const char* what;
    std::string data;
    size_t piece;
  } cases[] = {
      {"nothing", "", 1},
      {"one byte", "x", 1},
      {"placemarks in one piece", Placemarks(200000), 200000},
      {"placemarks in 128 KiB pieces", Placemarks(1000000), 128 * 1024},
      {"placemarks in pieces smaller than the window", Placemarks(100000), 5000},
      {"noise in 128 KiB pieces", Noise(300000, 7), 128 * 1024},
  };
  for (const auto& deflater : deflaters) {
    // One deflater for every case and both buffers: it must come back clean each time.
    const std::unique_ptr<Deflater> d = deflater.make();
    for (const auto& c : cases) {
      for (bool room : {true, false}) {
        SCOPED_TRACE(testing::Message() << deflater.what << ", " << c.what
                                        << (room ? "" : ", growing its buffer"));
        const std::string stream = DeflateInPieces(*d, c.data, c.piece, room);
        EXPECT_TRUE(Inflate(stream) == c.data);
      }
    }
  }
}

TEST(Deflate, DefaultLevelKeepsPlacemarksSmall) {
  // What KMZ is for: placemarks come out at a tenth of their size or less.
  const std::string data = Placemarks(1000000);
  const auto d = pinscribe::rt::NewDeflater(-1);
  EXPECT_LT(DeflateInPieces(*d, data, 128 * 1024, true).size(), data.size() / 10);
}

// A whole raw deflate stream by zlib, with its strategy: level 0 makes stored blocks,
// Z_FIXED the fixed codes, the rest dynamic ones.
std::string ZlibStream(const std::string& data, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  std::string out(deflateBound(&z, data.size()) + pinscribe::rt::kOpenEndExtra, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

TEST(Deflate, WholeStreamsOpenedAtTheirEndFollowEachOther) {
  const struct {
    const char* what;
    int level, strategy;
  } kinds[] = {
      {"stored blocks", 0, Z_DEFAULT_STRATEGY},
      {"fixed codes", 6, Z_FIXED},
      {"dynamic codes", 9, Z_DEFAULT_STRATEGY},
      {"dynamic codes of literals only", 1, Z_HUFFMAN_ONLY},
      {"dynamic codes of runs", 1, Z_RLE},
  };
  // Pieces whose ends fall on every bit of a byte, among others.
  const std::string pieces[] = {"",
                                "x",
                                "<name>A</name>",
                                Placemarks(70000),
                                Noise(100000, 5),
                                Placemarks(131072) + Noise(3000, 9),
                                std::string(100000, 'a')};
  pinscribe::rt::OpenEnder ender;
  for (const auto& kind : kinds) {
    std::string stream, want;
    for (const auto& piece : pieces) {
      SCOPED_TRACE(testing::Message() << kind.what << ", a piece of " << piece.size() << " bytes");
      std::string s = ZlibStream(piece, kind.level, kind.strategy);
      const size_t whole = s.size();
      s.resize(whole + pinscribe::rt::kOpenEndExtra);
      const size_t n = ender.OpenEnd(reinterpret_cast<unsigned char*>(&s[0]), whole);
      ASSERT_GE(n, whole + 4);
      ASSERT_LE(n, whole + pinscribe::rt::kOpenEndExtra);
      stream.append(s, 0, n);
      want += piece;
    }
    SCOPED_TRACE(kind.what);
    stream += ZlibStream("the end", kind.level, kind.strategy);
    EXPECT_TRUE(Inflate(stream) == want + "the end");
  }
}

TEST(Deflate, OpeningRefusesWhatIsNotOneWholeStream) {
  std::string whole = ZlibStream(Placemarks(50000), 6, Z_DEFAULT_STRATEGY);
  pinscribe::rt::OpenEnder ender;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"cut short", whole.substr(0, whole.size() - 1)},
      {"cut in its header", whole.substr(0, 3)},
      {"followed by more", whole + "x"},
      {"a reserved block type", std::string(1, '\x07') + whole},
      {"a stored block whose length is not its complement", std::string("\x01\x05\x00\x00\x00", 5)},
      {"a block that never ends", std::string(200, '\xFF')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string s = c.bytes + std::string(pinscribe::rt::kOpenEndExtra, '\0');
    EXPECT_EQ(ender.OpenEnd(reinterpret_cast<unsigned char*>(&s[0]), c.bytes.size()), 0u);
  }
}

TEST(Deflate, Crc32MatchesZlibsWhereverTheDataIsCut) {
  const std::string data = Noise(1 << 20, 3) + Placemarks(100000);
  for (size_t size : {0ul, 1ul, 15ul, 16ul, 17ul, 63ul, 64ul, 65ul, 1000ul, 4096ul + 5, data.size()}) {
    for (size_t cut : {0ul, 1ul, 7ul, size / 2, size}) {
      if (cut > size) continue;
      SCOPED_TRACE(testing::Message() << size << " bytes cut at " << cut);
      const uint32_t want = static_cast<uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(size)));
      EXPECT_EQ(Crc32(Crc32(0, data.data(), cut), data.data() + cut, size - cut), want);
    }
  }
}

}  // namespace
