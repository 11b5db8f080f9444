// The style each point refers to: chosen as the first pass reads the point, kept beside
// it in the spool as a few bytes, and named once the styles are numbered. A later pass
// over the input chooses again, by the texts the first pass saw.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "point.h"
#include "styling/legend.h"
#include "styling/styles.h"

namespace cli {

class PointStyles {
 public:
  PointStyles(Styles& styles, ColourKey& colours, SizeKey& sizes) : styles_(styles), colours_(colours), sizes_(sizes) {}

  // First pass: the point's colour, category and size go to the styles and the keys;
  // the bytes that stand for its choice, good until the next call.
  std::string_view add(const Point& point);
  // The bytes add gives a point of no colour, category or size, which adds nothing: for
  // a thread that reads rows ahead while nothing is added. Written to `out`.
  std::string_view plain(const Point& point, char (&out)[24]) const;

  // Once the styles are numbered: the id the choice's bytes stand for, good until the
  // next call. Throws IoError for bytes that add did not give.
  const std::string& id(std::string_view choice);
  // The id of a point of a later pass; throws InputError for a colour or a category the
  // first pass did not see.
  const std::string& id(const Point& point);

 private:
  struct Choice {
    enum Kind : char { kDefault, kDeclared, kColour, kCategory } kind = kDefault;
    uint32_t value = 0;  // the declared style's place, the colour, or
    ColourKey::Seen seen;
    std::optional<double> scale;
  };
  Choice choose(const Point& point, bool first);
  static std::string_view bytes_of(const Choice& choice, char (&out)[24]);
  const std::string& named(const Choice& choice);

  Styles& styles_;
  ColourKey& colours_;
  SizeKey& sizes_;
  char bytes_[24];  // a kind, a value, and a number and a size
  std::string colour_id_;
  std::string sized_id_;
};

}  // namespace cli
