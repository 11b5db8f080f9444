/*
 * Packs a point's style choice into a few bytes that can be kept beside it, and turns those bytes,
 * or the point itself, into a style id. add registers the colours, categories and sizes it meets,
 * while both forms of id only look them up and end in named, so ids are asked for after the adds.
 * The bytes are a kind, the kind's value if it has one, then an optional scale.
 */
#include "point_styles.h"

#include <cstring>

#include "errors.h"

namespace cli {
namespace {

// Seven bits a byte, lowest first, the high bit set on each byte but the last: 300 becomes AC 02.
// The caller provides the room, up to ten bytes.
char* put_number(char* at, uint64_t n) {
  while (n >= 0x80) {
    *at++ = static_cast<char>((n & 0x7F) | 0x80);
    n >>= 7;
  }
  *at++ = static_cast<char>(n);
  return at;
}

char* put_real(char* at, const std::optional<double>& d) {
  *at++ = d ? 1 : 0;
  if (!d) return at;
  std::memcpy(at, &*d, 8);
  return at + 8;
}

[[noreturn]] void not_a_choice() { throw IoError("a temporary file of points: reading: a style that was not chosen"); }

struct ChoiceReader {
  std::string_view bytes;

  uint64_t number() {
    uint64_t n = 0;
    for (unsigned shift = 0;; shift += 7) {
      // Shifts run 0, 7 and so on to 63, so an eleventh byte is refused before it could shift past
      // the width of n.
      if (bytes.empty() || shift > 63) not_a_choice();
      const auto byte = static_cast<unsigned char>(bytes.front());
      bytes.remove_prefix(1);
      n |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return n;
    }
  }
  std::optional<double> real() {
    if (number() == 0) return std::nullopt;
    if (bytes.size() < 8) not_a_choice();
    double d;
    std::memcpy(&d, bytes.data(), 8);
    bytes.remove_prefix(8);
    return d;
  }
};

}  // namespace

PointStyles::Choice PointStyles::choose(const Point& point, bool first) {
  Choice choice;
  // A declared style goes before a colour, and a colour before a category. The scale is kept
  // whichever of them is chosen.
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
  const Choice choice = choose(point, true);
  char* at = bytes_;
  *at++ = choice.kind;
  if (choice.kind == Choice::kCategory) {
    // One is added so that a category of -1 takes the single byte 0; id subtracts it again.
    at = put_number(at, static_cast<uint64_t>(choice.seen.category + 1));
    at = put_real(at, choice.seen.number);
  } else if (choice.kind != Choice::kDefault) {
    at = put_number(at, choice.value);
  }
  at = put_real(at, choice.scale);
  // The view lies in bytes_, which the next add overwrites.
  return std::string_view(bytes_, static_cast<size_t>(at - bytes_));
}

const std::string& PointStyles::id(std::string_view bytes) {
  if (bytes.empty() || bytes[0] < Choice::kDefault || bytes[0] > Choice::kCategory) not_a_choice();
  Choice choice;
  choice.kind = static_cast<Choice::Kind>(bytes[0]);
  ChoiceReader in{bytes.substr(1)};
  if (choice.kind == Choice::kCategory) {
    choice.seen.category = static_cast<int>(in.number()) - 1;
    choice.seen.number = in.real();
  } else if (choice.kind != Choice::kDefault) {
    const uint64_t value = in.number();
    // A declared index must exist and a colour must fit in 24 bits, or the bytes did not come from
    // add.
    if (choice.kind == Choice::kDeclared ? !styles_.declared(value) : value > 0xFFFFFF) not_a_choice();
    choice.value = static_cast<uint32_t>(value);
  }
  choice.scale = in.real();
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
      // A colour that no add registered means the rows read now differ from those read then.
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
  if (size < 0) return *id;
  // The returned reference is to a member that the next sized id overwrites, as colour_id_ is for
  // colours.
  sized_id_.assign(*id);
  sized_id_ += size_suffixes(sizes_)[static_cast<size_t>(size) + 1];
  return sized_id_;
}

}  // namespace cli
