/*
 * Numbers the styles and writes them out. Colours are collected as bits in one large set;
 * number_colours() then counts them, and a colour's number is the first free one plus how many
 * smaller colours are in the set. Adding a colour after that would shift the numbers of those
 * above it.
 */
#include "styles.h"

#include <bit>
#include <limits>
#include <new>

#include "errors.h"

namespace cli {
namespace {

constexpr size_t kColours = size_t{1} << 24;
constexpr size_t kWords = kColours / 64;
constexpr size_t kWordsPerBlock = 8;
constexpr size_t kBlocks = kWords / kWordsPerBlock;

}  // namespace

// Swaps red and blue: 0xFF8000 becomes 0x0080FF.
COLORREF colorref_from_rgb(uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

std::string style_map_id(int32_t number) { return "smL" + std::to_string(number); }

Styles::Styles(std::map<int32_t, uint32_t> declared, int32_t default_number)
    : declared_(std::move(declared)) {
  // emplace leaves a default that was declared with its own colour, and makes sure declared_ is
  // never empty, which number_colours() relies on.
  declared_.emplace(default_number, kDefaultRgb);
  for (const auto& [number, rgb] : declared_) declared_ids_.emplace(number, style_map_id(number));
  default_id_ = style_map_id(default_number);
}

const std::string* Styles::declared_id(int32_t number) const {
  auto found = declared_ids_.find(number);
  return found == declared_ids_.end() ? nullptr : &found->second;
}

void Styles::add_colour(uint32_t rgb) {
  if (!seen_) {
    // calloc leaves the zero pages of a large block untouched until they are written.
    seen_.reset(static_cast<uint64_t*>(std::calloc(kWords, sizeof(uint64_t))));
    if (!seen_) throw std::bad_alloc();
  }
  // One bit a colour, so duplicates cost nothing; rgb must be below kColours.
  seen_[rgb / 64] |= uint64_t{1} << (rgb % 64);
}

void Styles::number_colours() {
  if (!seen_) return;
  colours_before_block_.resize(kBlocks);
  uint32_t count = 0;
  for (size_t block = 0; block < kBlocks; ++block) {
    colours_before_block_[block] = count;
    for (size_t w = block * kWordsPerBlock; w < (block + 1) * kWordsPerBlock; ++w)
      count += static_cast<uint32_t>(std::popcount(seen_[w]));
  }
  // Kept in 64 bits, so that a declared number at the top of the 32-bit range is refused below
  // instead of wrapping.
  first_colour_number_ = int64_t{declared_.rbegin()->first} + 1;
  if (first_colour_number_ + count - 1 > std::numeric_limits<int32_t>::max())
    throw UsageError("the --style numbers leave no numbers for the styles of the colour column");
}

// With colours 3, 512 and 516 and 5 the highest declared number, 516 is bit 4 of word 8, in block
// 1. One colour lies before the block and one below the bit, so it gets 6 + 2 = 8.
int32_t Styles::colour_number(uint32_t rgb) const {
  size_t word = rgb / 64;
  uint32_t rank = colours_before_block_[word / kWordsPerBlock];
  for (size_t w = word / kWordsPerBlock * kWordsPerBlock; w < word; ++w)
    rank += static_cast<uint32_t>(std::popcount(seen_[w]));
  rank += static_cast<uint32_t>(std::popcount(seen_[word] & ((uint64_t{1} << (rgb % 64)) - 1)));
  return static_cast<int32_t>(first_colour_number_ + rank);
}

std::string Styles::colour_id(uint32_t rgb) const { return style_map_id(colour_number(rgb)); }

void Styles::write() const {
  for (const auto& [number, rgb] : declared_) MakeKMLStyle(number, colorref_from_rgb(rgb));
  if (!seen_) return;
  for (size_t word = 0; word < kWords; ++word) {
    // Each step clears the lowest bit set, so colours come out in ascending order, as they are
    // numbered.
    for (uint64_t bits = seen_[word]; bits != 0; bits &= bits - 1) {
      uint32_t rgb = static_cast<uint32_t>(word * 64 + std::countr_zero(bits));
      MakeKMLStyle(colour_number(rgb), colorref_from_rgb(rgb));
    }
  }
}

}  // namespace cli
