// The icon styles of a document: those given with --style, the default style, and one
// per distinct colour of a colour column.
#pragma once

#include <pinscribe/pinscribe.h>

#include <cstdint>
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
  const std::string& default_id() const { return default_id_; }

  // A colour of the colour column; all of them are added before number_colours().
  void add_colour(uint32_t rgb);
  // Gives each colour its style number, after the declared ones; throws UsageError when
  // there are no numbers left for them.
  void number_colours();
  // The id for an added colour, once numbered.
  std::string colour_id(uint32_t rgb) const;

  // Writes every style through the library: declared ones by number, then the colours.
  void write() const;

 private:
  int32_t colour_number(uint32_t rgb) const;

  std::map<int32_t, uint32_t> declared_;
  std::map<int32_t, std::string> declared_ids_;
  std::string default_id_;
  // One bit per 24-bit colour (2 MiB, of which only the pages holding used colours
  // are ever touched), and the count of colours below each block of 512.
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<uint64_t[], Free> seen_;
  std::vector<uint32_t> colours_before_block_;
  int64_t first_colour_number_ = 0;
};

COLORREF colorref_from_rgb(uint32_t rgb);
std::string style_map_id(int32_t number);

}  // namespace cli
