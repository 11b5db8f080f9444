// The walk through a raw deflate stream's blocks (RFC 1951): every code is decoded, to
// know where each block ends; nothing is inflated.
#include "io/deflate_open_end.h"

#include <cstdint>
#include <cstring>

namespace pinscribe::rt {
namespace {

// Four bits, the low part of a table entry, can hold no longer length.
constexpr unsigned kMaxBits = 15;

// The stream's bits, least significant first, read past the end as zeros; the caller
// checks where the walk ended.
class Bits {
 public:
  Bits(const unsigned char* data, size_t size) : data_(data), size_(size) {}
  // The next n (at most 32) bits, not consumed.
  uint32_t Peek(unsigned n) const {
    const size_t at = static_cast<size_t>(pos_ >> 3);
    uint64_t word = 0;
    // Near the end the bytes are gathered one by one, so no read goes beyond size_.
    if (at + 8 <= size_) {
      std::memcpy(&word, data_ + at, 8);  // little-endian hosts only: see Load
      word = Load(word);
    } else {
      for (size_t i = 0; at + i < size_ && i < 8; ++i) word |= uint64_t{data_[at + i]} << (8 * i);
    }
    return static_cast<uint32_t>(word >> (pos_ & 7)) & ((uint32_t{1} << n) - 1) ;
  }
  uint32_t Take(unsigned n) {
    const uint32_t v = Peek(n);
    pos_ += n;
    return v;
  }
  void Skip(uint64_t n) { pos_ += n; }
  void Align() { pos_ = (pos_ + 7) & ~uint64_t{7}; }
  uint64_t pos() const { return pos_; }
  bool Past() const { return pos_ > uint64_t{size_} * 8; }

 private:
  static uint64_t Load(uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap64(word);
#else
    return word;
#endif
  }
  const unsigned char* data_;
  size_t size_;
  uint64_t pos_ = 0;
};

// A canonical Huffman code as a table of every bit pattern of its longest code's
// length: each entry the symbol (above 4 bits) and its code's length (0: no code).
struct Code {
  uint16_t table[1 << kMaxBits];
  unsigned bits = 1;

  // false for lengths that over-subscribe the code.
  bool Build(const uint8_t* lengths, unsigned count) {
    unsigned per_length[kMaxBits + 1] = {};
    bits = 1;
    for (unsigned s = 0; s < count; ++s) {
      ++per_length[lengths[s]];
      if (lengths[s] > bits) bits = lengths[s];
    }
    per_length[0] = 0;
    int left = 1;
    // The first code of each length, from the counts alone. Lengths 2, 1, 3, 3 give next[1] = 0,
    // next[2] = 2 and next[3] = 6, so symbols 0 to 3 get the codes 10, 0, 110 and 111.
    unsigned next[kMaxBits + 2] = {};
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      // The codes still free at this length. Some may be left over at the end: their patterns stay
      // 0 in the table, and Decode refuses them.
      left = left * 2 - static_cast<int>(per_length[len]);
      if (left < 0) return false;
      next[len + 1] = (next[len] + per_length[len]) << 1;
    }
    const unsigned size = 1u << bits;
    // Entries from size on may be stale from an earlier block; Decode peeks just bits bits and
    // cannot reach them.
    std::memset(table, 0, size * sizeof table[0]);
    for (unsigned s = 0; s < count; ++s) {
      const unsigned len = lengths[s];
      if (len == 0) continue;
      unsigned code = next[len]++, reversed = 0;
      // A code arrives with its top bit first, while Bits reads the lowest first, hence the
      // reversal.
      for (unsigned i = 0; i < len; ++i, code >>= 1) reversed = (reversed << 1) | (code & 1);
      // A short code fills each entry whose low bits match it: 10, reversed to 01, takes entries 1
      // and 5 of a table of 8.
      for (unsigned at = reversed; at < size; at += 1u << len) {
        table[at] = static_cast<uint16_t>(s << 4 | len);
      }
    }
    return true;
  }
  // The next symbol, or -1 where no code matches.
  int Decode(Bits& in) const {
    const uint16_t e = table[in.Peek(bits)];
    if ((e & 15) == 0) return -1;
    in.Skip(e & 15);
    return e >> 4;
  }
};

constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// One Huffman-coded block's codes up to its end of block.
}  // namespace

struct OpenEnder::Tables {
  Code lengths, distances, code_lengths;
};

namespace {

using Tables = OpenEnder::Tables;

// A length symbol is followed by its extra bits, a distance code and that code's extra bits, in
// this order. Symbol 269 skips kLengthExtra[12], 2 bits.
bool WalkCodes(Bits& in, const Code& lengths, const Code& distances) {
  for (;;) {
    const int s = lengths.Decode(in);
    if (s < 256) {
      if (s < 0) return false;
      continue;
    }
    // The zeros read past the end can pass for an end of block, so the position decides.
    if (s == 256) return !in.Past();
    if (s > 285) return false;
    in.Skip(kLengthExtra[s - 257]);
    const int d = distances.Decode(in);
    if (d < 0 || d > 29) return false;
    in.Skip(kDistanceExtra[d]);
    if (in.Past()) return false;
  }
}

bool WalkFixed(Bits& in, Tables& t) {
  // Literals and lengths first, distances from 288. Symbols 286 and 287 are refused by WalkCodes
  // but must be counted here: next[9] is (48 + 152) << 1 = 400, and without them the nine-bit
  // codes would shift.
  uint8_t l[288 + 30];
  std::memset(l, 8, 144);
  std::memset(l + 144, 9, 112);
  std::memset(l + 256, 7, 24);
  std::memset(l + 280, 8, 8);
  std::memset(l + 288, 5, 30);
  if (!t.lengths.Build(l, 288) || !t.distances.Build(l + 288, 30)) return false;
  return WalkCodes(in, t.lengths, t.distances);
}

bool WalkDynamic(Bits& in, Tables& t) {
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  // Declarators are evaluated left to right, which is the order of the fields in the stream. The
  // first two can reach 288 and 32, more than the lengths array holds.
  const unsigned literals = in.Take(5) + 257, distances = in.Take(5) + 1, codes = in.Take(4) + 4;
  if (literals > 286 || distances > 30) return false;
  uint8_t l[19] = {};
  for (unsigned i = 0; i < codes; ++i) l[kOrder[i]] = static_cast<uint8_t>(in.Take(3));
  if (!t.code_lengths.Build(l, 19)) return false;
  uint8_t lengths[286 + 30];
  // Both codes' lengths form one run, since a repeat may cross from the literals into the
  // distances; they are parted only at Build.
  for (unsigned at = 0; at < literals + distances;) {
    const int s = t.code_lengths.Decode(in);
    if (s < 0) return false;
    if (s < 16) {
      lengths[at++] = static_cast<uint8_t>(s);
      continue;
    }
    uint8_t value = 0;
    unsigned repeat;
    if (s == 16) {
      if (at == 0) return false;
      value = lengths[at - 1];
      repeat = 3 + in.Take(2);
    } else {
      repeat = s == 17 ? 3 + in.Take(3) : 11 + in.Take(7);
    }
    if (at + repeat > literals + distances) return false;
    std::memset(lengths + at, value, repeat);
    at += repeat;
  }
  // At least 257 lengths were read, so this entry is set. Without a code for 256 no end of block
  // could be decoded.
  if (lengths[256] == 0 || in.Past()) return false;
  if (!t.lengths.Build(lengths, literals) || !t.distances.Build(lengths + literals, distances)) {
    return false;
  }
  return WalkCodes(in, t.lengths, t.distances);
}

}  // namespace

OpenEnder::OpenEnder() : tables_(std::make_unique<Tables>()) {}
// Defined here because unique_ptr can delete Tables only where the type is complete.
OpenEnder::~OpenEnder() = default;

// Writes to data only after the walk has reached the final block's end and that end falls in the
// last byte.
size_t OpenEnder::OpenEnd(unsigned char* data, size_t size) {
  Bits in(data, size);
  Tables& tables = *tables_;
  uint64_t final_at;
  for (;;) {
    const uint64_t at = in.pos();
    const bool final = in.Take(1) != 0;
    const uint32_t type = in.Take(2);
    bool walked;
    if (type == 0) {
      in.Align();
      const uint32_t length = in.Take(16);
      walked = (length ^ in.Take(16)) == 0xFFFF;
      in.Skip(uint64_t{length} * 8);
      walked = walked && !in.Past();
    } else if (type == 1) {
      walked = WalkFixed(in, tables);
    } else if (type == 2) {
      walked = WalkDynamic(in, tables);
    } else {
      walked = false;
    }
    if (!walked) return 0;
    if (final) {
      final_at = at;
      break;
    }
  }
  const uint64_t end = in.pos();
  if ((end + 7) / 8 != size) return 0;
  data[final_at / 8] &= static_cast<unsigned char>(~(1u << (final_at % 8)));
  // What follows the last code becomes the stored block's header, so stray bits there must go.
  if (end % 8 != 0) data[end / 8] &= static_cast<unsigned char>((1u << (end % 8)) - 1);
  // The empty stored block's three bits of header, zeros, then its byte boundary.
  size_t n = static_cast<size_t>((end + 3 + 7) / 8);
  // With size 3, an end at bit 21 leaves room for the header and n stays 3. At bit 22 n is 4: a
  // zero byte is added, and with the four below the piece grows by 5, all of kOpenEndExtra.
  if (n > size) data[size] = 0;
  static constexpr unsigned char kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
  std::memcpy(data + n, kEmptyStored, 4);
  return n + 4;
}

}  // namespace pinscribe::rt
