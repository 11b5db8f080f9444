/*
 * Gives the icon styles their numbers and ids: declared styles keep theirs, a column's colours
 * follow the highest of these in ascending RGB order, and the categories' styles come last. Used
 * colours are bits in one set, and a colour's number is its rank in that set, so no id is stored
 * per colour. The order of calls matters: add_colour for every colour, then number_colours, and
 * only then colour_id and number_categories. for_each walks the same sequence, so the numbers it
 * passes on rise throughout.
 */
#include "styling/styles.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>

#include "errors.h"
#include "text.h"

namespace cli {
namespace {

// 2^24 colours take 262,144 words of 64 bits, which at eight words to a block makes 32,768 running
// counts.
constexpr size_t kColours = size_t{1} << 24;
constexpr size_t kWords = kColours / 64;
constexpr size_t kWordsPerBlock = 8;
constexpr size_t kBlocks = kWords / kWordsPerBlock;

}  // namespace

struct CssColour {
  const char* name;
  uint32_t rgb;
};
// The named colours of CSS Color Module Level 4.
constexpr CssColour kCssColours[] = {
    {"aliceblue", 0xF0F8FF}, {"antiquewhite", 0xFAEBD7}, {"aqua", 0x00FFFF}, {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF}, {"beige", 0xF5F5DC}, {"bisque", 0xFFE4C4}, {"black", 0x000000},
    {"blanchedalmond", 0xFFEBCD}, {"blue", 0x0000FF}, {"blueviolet", 0x8A2BE2}, {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887}, {"cadetblue", 0x5F9EA0}, {"chartreuse", 0x7FFF00}, {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50}, {"cornflowerblue", 0x6495ED}, {"cornsilk", 0xFFF8DC}, {"crimson", 0xDC143C},
    {"cyan", 0x00FFFF}, {"darkblue", 0x00008B}, {"darkcyan", 0x008B8B}, {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9}, {"darkgreen", 0x006400}, {"darkgrey", 0xA9A9A9}, {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B}, {"darkolivegreen", 0x556B2F}, {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC}, {"darkred", 0x8B0000}, {"darksalmon", 0xE9967A}, {"darkseagreen", 0x8FBC8F},
    {"darkslateblue", 0x483D8B}, {"darkslategray", 0x2F4F4F}, {"darkslategrey", 0x2F4F4F},
    {"darkturquoise", 0x00CED1}, {"darkviolet", 0x9400D3}, {"deeppink", 0xFF1493},
    {"deepskyblue", 0x00BFFF}, {"dimgray", 0x696969}, {"dimgrey", 0x696969}, {"dodgerblue", 0x1E90FF},
    {"firebrick", 0xB22222}, {"floralwhite", 0xFFFAF0}, {"forestgreen", 0x228B22}, {"fuchsia", 0xFF00FF},
    {"gainsboro", 0xDCDCDC}, {"ghostwhite", 0xF8F8FF}, {"gold", 0xFFD700}, {"goldenrod", 0xDAA520},
    {"gray", 0x808080}, {"green", 0x008000}, {"greenyellow", 0xADFF2F}, {"grey", 0x808080},
    {"honeydew", 0xF0FFF0}, {"hotpink", 0xFF69B4}, {"indianred", 0xCD5C5C}, {"indigo", 0x4B0082},
    {"ivory", 0xFFFFF0}, {"khaki", 0xF0E68C}, {"lavender", 0xE6E6FA}, {"lavenderblush", 0xFFF0F5},
    {"lawngreen", 0x7CFC00}, {"lemonchiffon", 0xFFFACD}, {"lightblue", 0xADD8E6}, {"lightcoral", 0xF08080},
    {"lightcyan", 0xE0FFFF}, {"lightgoldenrodyellow", 0xFAFAD2}, {"lightgray", 0xD3D3D3},
    {"lightgreen", 0x90EE90}, {"lightgrey", 0xD3D3D3}, {"lightpink", 0xFFB6C1}, {"lightsalmon", 0xFFA07A},
    {"lightseagreen", 0x20B2AA}, {"lightskyblue", 0x87CEFA}, {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899}, {"lightsteelblue", 0xB0C4DE}, {"lightyellow", 0xFFFFE0},
    {"lime", 0x00FF00}, {"limegreen", 0x32CD32}, {"linen", 0xFAF0E6}, {"magenta", 0xFF00FF},
    {"maroon", 0x800000}, {"mediumaquamarine", 0x66CDAA}, {"mediumblue", 0x0000CD},
    {"mediumorchid", 0xBA55D3}, {"mediumpurple", 0x9370DB}, {"mediumseagreen", 0x3CB371},
    {"mediumslateblue", 0x7B68EE}, {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585}, {"midnightblue", 0x191970}, {"mintcream", 0xF5FFFA},
    {"mistyrose", 0xFFE4E1}, {"moccasin", 0xFFE4B5}, {"navajowhite", 0xFFDEAD}, {"navy", 0x000080},
    {"oldlace", 0xFDF5E6}, {"olive", 0x808000}, {"olivedrab", 0x6B8E23}, {"orange", 0xFFA500},
    {"orangered", 0xFF4500}, {"orchid", 0xDA70D6}, {"palegoldenrod", 0xEEE8AA}, {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE}, {"palevioletred", 0xDB7093}, {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9}, {"peru", 0xCD853F}, {"pink", 0xFFC0CB}, {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6}, {"purple", 0x800080}, {"rebeccapurple", 0x663399}, {"red", 0xFF0000},
    {"rosybrown", 0xBC8F8F}, {"royalblue", 0x4169E1}, {"saddlebrown", 0x8B4513}, {"salmon", 0xFA8072},
    {"sandybrown", 0xF4A460}, {"seagreen", 0x2E8B57}, {"seashell", 0xFFF5EE}, {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0}, {"skyblue", 0x87CEEB}, {"slateblue", 0x6A5ACD}, {"slategray", 0x708090},
    {"slategrey", 0x708090}, {"snow", 0xFFFAFA}, {"springgreen", 0x00FF7F}, {"steelblue", 0x4682B4},
    {"tan", 0xD2B48C}, {"teal", 0x008080}, {"thistle", 0xD8BFD8}, {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0}, {"violet", 0xEE82EE}, {"wheat", 0xF5DEB3}, {"white", 0xFFFFFF},
    {"whitesmoke", 0xF5F5F5}, {"yellow", 0xFFFF00}, {"yellowgreen", 0x9ACD32},
};

// Red and blue change places while green stays where it is: 0xFF8000 becomes 0xFF0080FF.
uint32_t kml_colour(uint32_t rgb) {
  return 0xFF000000u | ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// The prefixes keep the two ids of one number apart within a document: 7 gives smL7 here and L7
// below.
std::string style_map_id(int32_t number) { return "smL" + std::to_string(number); }
std::string style_id(int32_t number) { return "L" + std::to_string(number); }

std::map<int32_t, uint32_t> parse_styles(const std::vector<std::string>& given) {
  std::map<int32_t, uint32_t> styles;
  for (const std::string& style : given) {
    size_t equals = style.find('=');
    auto number = parse_int32(std::string_view(style).substr(0, equals));
    // Without an equals sign the colour must not be parsed: npos + 1 wraps to 0, and the whole
    // text would be read as the colour as well as the number.
    auto rgb = equals == std::string::npos ? std::nullopt : parse_colour(std::string_view(style).substr(equals + 1));
    if (!number || !rgb) throw UsageError("--style " + style + ": expected N=#RRGGBB, e.g. 1=#FF0000");
    // emplace leaves an existing entry alone and reports false, which is how a repeated number
    // shows.
    if (!styles.emplace(*number, *rgb).second)
      throw UsageError("--style " + std::to_string(*number) + " is given twice");
  }
  return styles;
}

std::optional<uint32_t> parse_colour(std::string_view text) {
  if (auto rgb = parse_rgb(text)) return rgb;
  text = trim(text);
  // Reached only by text that parse_rgb refuses, so the linear search is not paid for hex colours.
  for (const CssColour& colour : kCssColours)
    if (equals_ignoring_case(text, colour.name)) return colour.rgb;
  return std::nullopt;
}

Styles::Styles(std::map<int32_t, uint32_t> declared, int32_t default_number)
    : declared_(std::move(declared)) {
  // Does nothing when --style already declares the default number, so the user's colour wins. It
  // also ensures that declared_ is never empty, which the numbering below relies on.
  declared_.emplace(default_number, kDefaultRgb);
  for (const auto& [number, rgb] : declared_) {
    // The size before the push is the place the id is about to take. declared_ids_ must not change
    // after this constructor, because declared_id hands out pointers into it and declared_index
    // subtracts from them.
    declared_index_.emplace(number, declared_ids_.size());
    declared_ids_.push_back(style_map_id(number));
  }
  default_id_ = style_map_id(default_number);
}

const std::string* Styles::declared_id(int32_t number) const {
  auto found = declared_index_.find(number);
  return found == declared_index_.end() ? nullptr : &declared_ids_[found->second];
}

void Styles::add_colour(uint32_t rgb) {
  if (!seen_) {
    // calloc leaves the zero pages of a large block untouched until they are written.
    seen_.reset(static_cast<uint64_t*>(std::calloc(kWords, sizeof(uint64_t))));
    if (!seen_) throw std::bad_alloc();
  }
  // rgb must be below 2^24, as nothing checks it here. Colour 65 sets bit 1 of word 1; adding it
  // again changes nothing, so duplicates count once.
  seen_[rgb / 64] |= uint64_t{1} << (rgb % 64);
}

void Styles::number_colours() {
  if (!seen_) return;
  colours_before_block_.resize(kBlocks);
  uint32_t count = 0;
  for (size_t block = 0; block < kBlocks; ++block) {
    // Stored before the block's own words are counted, so it covers lower blocks only.
    colours_before_block_[block] = count;
    for (size_t w = block * kWordsPerBlock; w < (block + 1) * kWordsPerBlock; ++w)
      count += static_cast<uint32_t>(std::popcount(seen_[w]));
  }
  // The map is sorted, so its last key is the highest declared number. The sum is 64-bit because
  // that key may be the largest int32_t.
  first_colour_number_ = int64_t{declared_.rbegin()->first} + 1;
  colour_count_ = count;
  if (first_colour_number_ + count - 1 > std::numeric_limits<int32_t>::max())
    throw UsageError("the --style numbers leave no numbers for the styles of the colour column");
}

// Adds up the colours in earlier blocks, in earlier words of this block and in lower bits of this
// word. With colours 1, 65 and 768 added and 4 the highest declared number, 768 lies in word 12 of
// block 1, has two colours before it and gets 5 + 2 = 7. A colour that was not added still yields
// a number, so ask has_colour first.
int32_t Styles::colour_number(uint32_t rgb) const {
  size_t word = rgb / 64;
  uint32_t rank = colours_before_block_[word / kWordsPerBlock];
  for (size_t w = word / kWordsPerBlock * kWordsPerBlock; w < word; ++w)
    rank += static_cast<uint32_t>(std::popcount(seen_[w]));
  // The mask keeps only the bits below the colour's own; for bit 0 it is empty.
  rank += static_cast<uint32_t>(std::popcount(seen_[word] & ((uint64_t{1} << (rgb % 64)) - 1)));
  return static_cast<int32_t>(first_colour_number_ + rank);
}

std::string Styles::colour_id(uint32_t rgb) const { return style_map_id(colour_number(rgb)); }

void Styles::number_categories(std::vector<uint32_t> colours) {
  first_category_number_ = seen_ ? first_colour_number_ + colour_count_ : int64_t{declared_.rbegin()->first} + 1;
  // An empty list passes even when no number is left, since first + 0 - 1 is the last number in
  // use.
  if (first_category_number_ + static_cast<int64_t>(colours.size()) - 1 > std::numeric_limits<int32_t>::max())
    throw UsageError("the --style numbers leave no numbers for the styles of --colour-by");
  category_rgbs_ = std::move(colours);
  // Call this once only: ids are appended, while the colours above are replaced.
  for (size_t i = 0; i < category_rgbs_.size(); ++i)
    category_ids_.push_back(style_map_id(static_cast<int32_t>(first_category_number_ + static_cast<int64_t>(i))));
}

const std::string& Styles::category_id(size_t category) const { return category_ids_[category]; }

void Styles::for_each(const std::function<void(int32_t, uint32_t)>& style) const {
  for (const auto& [number, rgb] : declared_) style(number, rgb);
  if (seen_) {
    for (size_t word = 0; word < kWords; ++word) {
      // Clearing the lowest set bit each time visits just the colours present, in ascending order,
      // which matches their ranks.
      for (uint64_t bits = seen_[word]; bits != 0; bits &= bits - 1) {
        uint32_t rgb = static_cast<uint32_t>(word * 64 + std::countr_zero(bits));
        style(colour_number(rgb), rgb);
      }
    }
  }
  for (size_t i = 0; i < category_ids_.size(); ++i)
    style(static_cast<int32_t>(first_category_number_ + static_cast<int64_t>(i)), category_rgbs_[i]);
}

}  // namespace cli
