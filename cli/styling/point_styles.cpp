/*
 * Turns a point's styling into a style id in two steps, since the style of a category or size
 * depends on the whole column. In the first pass add() feeds the colour and size keys and packs
 * the choice into at most 22 bytes. Later id() unpacks those bytes, or chooses again from the
 * point without feeding the keys, and named() looks the id up. The keys must be finished between
 * the two.
 */
#include "styling/point_styles.h"

#include <cstring>
#include <utility>

#include "errors.h"

namespace cli {
namespace {

// A choice's bytes: its kind, which of the two numbers follow, its value (a category's
// as its index + 1), then the numbers.
constexpr char kHasNumber = 1, kHasScale = 2;
constexpr size_t kHead = 6;

// Returns where the next number goes: an absent one takes no room.
char* put_real(char* at, const std::optional<double>& d) {
  if (d) std::memcpy(at, &*d, 8);
  return d ? at + 8 : at;
}

[[noreturn]] void not_a_choice() { throw IoError("a temporary file of points: reading: a style that was not chosen"); }

}  // namespace

// A declared style wins over a colour, and a colour over a category, which then never reaches the
// colour key. The size value is taken whichever wins.
PointStyles::Choice PointStyles::choose(const Point& point, bool first) {
  Choice choice;
  if (point.style_id) {
    choice.kind = Choice::kDeclared;
    choice.value = static_cast<uint32_t>(styles_.declared_index(point.style_id));
  } else if (point.rgb) {
    choice.kind = Choice::kColour;
    choice.value = *point.rgb;
    if (first) styles_.add_colour(*point.rgb);
  } else if (point.category) {
    choice.kind = Choice::kCategory;
    choice.seen = first ? colours_.add(*point.category) : colours_.find(*point.category);
  }
  choice.scale = point.scale_value;
  if (first && point.scale_value) sizes_.add(*point.scale_value);
  return choice;
}

std::string_view PointStyles::add(const Point& point) {
  Choice choice = choose(point, true);
  // The + 1 stores category -1 as 0; id() takes it off again.
  if (choice.kind == Choice::kCategory) choice.value = static_cast<uint32_t>(choice.seen.category + 1);
  // The view points into bytes_, so the next add() overwrites it.
  return bytes_of(choice, bytes_);
}

// Keeps only a declared style or the default: colour, category and size value are dropped.
std::string_view PointStyles::plain(const Point& point, char (&out)[24]) const {
  Choice choice;
  if (point.style_id) {
    choice.kind = Choice::kDeclared;
    choice.value = static_cast<uint32_t>(styles_.declared_index(point.style_id));
  }
  return bytes_of(choice, out);
}

// Category 2 with a number and no scale gives value 3, flags 1 and 6 + 8 = 14 bytes.
std::string_view PointStyles::bytes_of(const Choice& choice, char (&out)[24]) {
  out[0] = choice.kind;
  out[1] = static_cast<char>((choice.seen.number ? kHasNumber : 0) | (choice.scale ? kHasScale : 0));
  std::memcpy(out + 2, &choice.value, 4);
  char* end = put_real(put_real(out + kHead, choice.seen.number), choice.scale);
  return std::string_view(out, static_cast<size_t>(end - out));
}

const std::string& PointStyles::id(std::string_view bytes) {
  if (bytes.size() < kHead || bytes[0] < Choice::kDefault || bytes[0] > Choice::kCategory) not_a_choice();
  Choice choice;
  choice.kind = static_cast<Choice::Kind>(bytes[0]);
  const char flags = bytes[1];
  std::memcpy(&choice.value, bytes.data() + 2, 4);
  // The exact length is checked before the numbers are copied, so no read passes the end.
  if (bytes.size() != kHead + (flags & kHasNumber ? 8 : 0) + (flags & kHasScale ? 8 : 0)) not_a_choice();
  const char* at = bytes.data() + kHead;
  // The order must match bytes_of: number, then scale.
  for (auto [flag, number] : {std::pair{kHasNumber, &choice.seen.number}, std::pair{kHasScale, &choice.scale}}) {
    if (!(flags & flag)) continue;
    double d;
    std::memcpy(&d, at, 8);
    *number = d, at += 8;
  }
  if (choice.kind == Choice::kCategory) choice.seen.category = static_cast<int>(choice.value) - 1;
  if (choice.kind == Choice::kDeclared ? !styles_.declared(choice.value)
                                       : choice.kind == Choice::kColour && choice.value > 0xFFFFFF)
    not_a_choice();
  return named(choice);
}

const std::string& PointStyles::id(const Point& point) { return named(choose(point, false)); }

const std::string& PointStyles::named(const Choice& choice) {
  const std::string* id = &styles_.default_id();
  switch (choice.kind) {
    case Choice::kDefault:
      break;
    case Choice::kDeclared:
      id = styles_.declared(choice.value);
      break;
    case Choice::kColour:
      // A colour the first pass did not add has no style to name.
      if (!styles_.has_colour(choice.value)) throw input_changed();
      id = &(colour_id_ = styles_.colour_id(choice.value));
      break;
    case Choice::kCategory: {
      const int category = colours_.style_index(choice.seen);
      if (category < 0) throw input_changed();
      id = &styles_.category_id(static_cast<size_t>(category));
      break;
    }
  }
  const int size = sizes_.index(choice.scale);
  // Without a size class the style's own id serves.
  if (size < 0) return *id;
  sized_id_.assign(*id);
  // Suffix 0 is the unsized style's, so class 2 takes suffix 3.
  sized_id_ += size_suffixes(sizes_)[static_cast<size_t>(size) + 1];
  return sized_id_;
}

}  // namespace cli
