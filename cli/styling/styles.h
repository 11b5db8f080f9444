// The icon styles of a document: those given with --style, the default style, one per
// distinct colour of a colour column, and one per palette colour --colour-by uses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cli {

// The colour rows without a style of their own get unless --style says otherwise: white
// leaves the icon as it is drawn.
constexpr uint32_t kDefaultRgb = 0xFFFFFF;

class Styles {
 public:
  // `declared`: style number to 0xRRGGBB. The default style is added when not declared.
  Styles(std::map<int32_t, uint32_t> declared, int32_t default_number);

  // The id a placemark refers to (the style map, so that the icon highlights), or null
  // for a number that was not declared.
  const std::string* declared_id(int32_t number) const;
  // A declared id's place among them, and back: a few bytes that stand for it.
  size_t declared_index(const std::string* id) const { return static_cast<size_t>(id - declared_ids_.data()); }
  const std::string* declared(size_t index) const {
    return index < declared_ids_.size() ? &declared_ids_[index] : nullptr;
  }
  const std::string& default_id() const { return default_id_; }

  // A colour of the colour column; all of them are added before number_colours().
  void add_colour(uint32_t rgb);
  // Gives each colour its style number, after the declared ones; throws UsageError when
  // there are no numbers left for them.
  void number_colours();
  // The id for an added colour, once numbered.
  std::string colour_id(uint32_t rgb) const;

  bool has_colour(uint32_t rgb) const { return seen_ && (seen_[rgb / 64] >> (rgb % 64) & 1); }

  // Gives --colour-by's colours (legend.h) their styles, numbered after the colours'.
  void number_categories(std::vector<uint32_t> colours);
  const std::string& category_id(size_t style_index) const;

  // Every style, in the order they are written: declared ones by number, the colours,
  // then the categories'.
  void for_each(const std::function<void(int32_t number, uint32_t rgb)>& style) const;

 private:
  int32_t colour_number(uint32_t rgb) const;

  std::map<int32_t, uint32_t> declared_;
  std::map<int32_t, size_t> declared_index_;
  std::vector<std::string> declared_ids_;
  std::string default_id_;
  // One bit per 24-bit colour (2 MiB, of which only the pages holding used colours
  // are ever touched), and the count of colours below each block of 512.
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<uint64_t[], Free> seen_;
  std::vector<uint32_t> colours_before_block_;
  int64_t first_colour_number_ = 0;
  uint32_t colour_count_ = 0;
  std::vector<std::string> category_ids_;
  std::vector<uint32_t> category_rgbs_;
  int64_t first_category_number_ = 0;
};

// KML's 0xAABBGGRR order, opaque.
uint32_t kml_colour(uint32_t rgb);
std::string style_map_id(int32_t number);
std::string style_id(int32_t number);

// The --style options: style number to 0xRRGGBB; throws UsageError.
std::map<int32_t, uint32_t> parse_styles(const std::vector<std::string>& given);

// "#RRGGBB" (the # may be left out), or a CSS colour name in any case: 0xRRGGBB.
std::optional<uint32_t> parse_colour(std::string_view text);

}  // namespace cli
