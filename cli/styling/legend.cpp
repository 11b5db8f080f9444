/*
 * Turns a column's values into colours or icon sizes and describes the outcome as a legend. Both
 * keys work in two steps: ColourKey::add gathers the values, finish settles classes and colours,
 * and only then do style_index and repeat_warning have meaning; SizeKey likewise needs finish
 * before index. Legend copies the finished keys into entries once, and its HTML, text lines and
 * CSV are three renderings of those same entries.
 */
#include "styling/legend.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "text.h"

namespace cli {
namespace {

std::string hex(uint32_t rgb) {
  char text[8];
  // Seven characters and the closing zero fill the array, so rgb must be at most 0xFFFFFF.
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb));
  return text;
}

std::string csv_cell(const std::string& text) {
  // Spaces at either end are quoted too, as some readers trim them. A quote inside is doubled: 5"
  // pipe becomes "5"" pipe".
  if (text.find_first_of(",\"\r\n") == std::string::npos && (text.empty() || (text.front() != ' ' && text.back() != ' ')))
    return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string range_label(double from, double to) {
  return from == to ? short_number(from) : short_number(from) + " to " + short_number(to);
}

}  // namespace

// The column counts as numeric until a cell does not parse as a number. Until then each value is
// kept both as a number and as a category, because a later text cell may still turn the whole
// column into categories.
ColourKey::Seen ColourKey::add(const std::string& value) {
  Seen seen;
  if (numeric_) {
    if ((seen.number = parse_number(value, decimal_comma_))) {
      range_.add(*seen.number);
    } else {
      numeric_ = false;
      // Overflow means that distinct numbers beyond the limit were already let go, so the column
      // can no longer be treated as categories.
      if (overflow_)
        throw UsageError("--colour-by: the column has more than " + std::to_string(kMaxCategories) +
                         " distinct values; a category column has few");
    }
  }
  // From here on only the number counts; texts are no longer looked up or kept.
  if (overflow_) return seen;
  if ((seen.category = categories_.index(value)) >= 0) return seen;
  if (categories_.values().size() == kMaxCategories) {
    // At the 1001st distinct value a text column fails in this call, while a numeric one goes on,
    // since its classes need the range and not the list.
    if (!numeric_) categories_.add(value, "--colour-by");  // throws
    overflow_ = true;
    return seen;
  }
  seen.category = categories_.add(value, "--colour-by");
  return seen;
}

std::vector<uint32_t> ColourKey::finish() {
  if (ramp()) {
    // No more classes are asked for than there are distinct texts: three values ask for at most
    // three.
    const size_t distinct = overflow_ ? kRampClasses : categories_.values().size();
    classes_ = NumberClasses(range_, std::min(kRampClasses, distinct), method_);
    colours_ = ramp_colours(classes_.size());
  } else {
    const auto& palette = category_palette(categories_.values().size());
    // The palette may be shorter than the list of values; style_index then goes round it again.
    colours_.assign(palette.begin(), palette.begin() + std::min(palette.size(), categories_.values().size()));
  }
  std::vector<uint32_t> rgbs;
  for (const PaletteColour& colour : colours_) rgbs.push_back(colour.rgb);
  return rgbs;
}

ColourKey::Seen ColourKey::find(const std::string& value) const {
  return {categories_.index(value), ramp() ? parse_number(value, decimal_comma_) : std::nullopt};
}

int ColourKey::style_index(const Seen& seen) const {
  if (ramp()) {
    // A number outside the range seen by add belongs to no class, and gets -1 like a cell that is
    // not a number.
    if (!seen.number || *seen.number < range_.low() || *seen.number > range_.high()) return -1;
    return static_cast<int>(classes_.of(*seen.number));
  }
  // With 8 colours, the value numbered 10 gets colour 2, the same as value 2.
  return seen.category < 0 ? -1 : static_cast<int>(static_cast<size_t>(seen.category) % colours_.size());
}

std::string ColourKey::repeat_warning() const {
  if (ramp() || categories_.values().size() <= colours_.size()) return "";
  return "--colour-by: " + std::to_string(categories_.values().size()) + " values for " +
         std::to_string(colours_.size()) + " distinct colours: some values share a colour (see the legend); " +
         "for so many, --folder-column " + column_ + " groups them, or a numeric column gets a ramp";
}

const std::vector<double>& SizeKey::finish(double base) {
  // Without a number there are no scales, and index then gives -1 for every value.
  if (range_.empty()) return scales_;
  classes_ = NumberClasses(range_, kRampClasses, method_);
  // Area in proportion to the value for values from 0 up, else to its place in the
  // range; clamped to between half and twice the icon's size.
  const bool from_zero = range_.low() >= 0;
  for (size_t k = 0; k < classes_.size(); ++k) {
    // The middle of the class stands for all its values. With values from 0 to 100, a middle of 25
    // is a share of 0.25, whose root 0.5 gives just the base size; a middle of 1 would give 0.2 of
    // the base and is raised to half. With values from -10 to 30, a middle of 0 is a quarter of
    // the way up and also gets the base size.
    const double middle = (classes_.from(k) + classes_.to(k)) / 2;
    double share = from_zero ? (range_.high() > 0 ? middle / range_.high() : 1)
                             : (middle - range_.low()) / (range_.high() - range_.low());
    double scale = 2 * base * std::sqrt(share);
    scale = std::min(2 * base, std::max(base / 2, scale));
    scales_.push_back(std::round(scale * 1000) / 1000);
  }
  return scales_;
}

int SizeKey::index(std::optional<double> value) const {
  if (!value || scales_.empty()) return -1;
  return static_cast<int>(classes_.of(*value));
}

const std::vector<std::string>& size_suffixes(const SizeKey& sizes) {
  static const std::vector<std::string> kSuffixes = [] {
    // The empty suffix comes first, so class k has its suffix at k + 1, and an index of -1 plus
    // one lands on the plain style.
    std::vector<std::string> suffixes{""};
    for (size_t k = 0; k < kRampClasses; ++k) suffixes.push_back("-s" + std::to_string(k + 1));
    return suffixes;
  }();
  static const std::vector<std::string> kNone{""};
  return sizes.scales().empty() ? kNone : kSuffixes;
}

// The keys must be finished before this. A null key, or one with nothing to show, adds no table.
// Entries of classes carry from and to, those of categories carry the value itself.
Legend::Legend(const ColourKey* colours, const SizeKey* sizes, const ShapeKey* shapes) {
  if (colours && !colours->colours_.empty()) {
    Key key{"colour: " + colours->column_, {}};
    if (colours->ramp()) {
      key.method = method_name(colours->method_);
      for (size_t k = 0; k < colours->classes_.size(); ++k)
        key.entries.push_back({range_label(colours->classes_.from(k), colours->classes_.to(k)), std::nullopt,
                               colours->classes_.from(k), colours->classes_.to(k), colours->colours_[k], 0});
    } else {
      const auto& values = colours->categories_.values();
      // Every value gets an entry, and the remainder is the one style_index takes, so shared
      // colours show as such.
      for (size_t i = 0; i < values.size(); ++i)
        key.entries.push_back({values[i], values[i], std::nullopt, std::nullopt,
                               colours->colours_[i % colours->colours_.size()], 0});
    }
    keys.push_back(std::move(key));
  }
  if (sizes && !sizes->scales_.empty()) {
    Key key{"icon size: " + sizes->column_, {}, method_name(sizes->method_)};
    for (size_t k = 0; k < sizes->classes_.size(); ++k)
      key.entries.push_back({range_label(sizes->classes_.from(k), sizes->classes_.to(k)), std::nullopt,
                             sizes->classes_.from(k), sizes->classes_.to(k), std::nullopt, sizes->scales_[k]});
    keys.push_back(std::move(key));
  }
  if (shapes && !shapes->values().empty()) {
    Key key{"shape: " + shapes->column(), {}};
    for (const std::string& value : shapes->values()) {
      Entry entry{value, value, std::nullopt, std::nullopt, std::nullopt, 0};
      // The parameter hides the function of the same name, hence the qualifier. The entry keeps a
      // pointer into that list, not a copy.
      entry.shape = &cli::shapes()[static_cast<size_t>(shapes->shape(value))];
      key.entries.push_back(std::move(entry));
    }
    keys.push_back(std::move(key));
  }
}

std::string Legend::html() const {
  std::string html;
  for (const Key& key : keys) {
    html += "<table><tr><th colspan=\"2\">" + html_text(key.title) +
            (key.method ? std::string(" (") + key.method + ")" : "") + "</th></tr>";
    for (const Entry& e : key.entries) {
      html += "<tr><td>";
      if (e.shape) {
        html += std::string("<span>") + e.shape->glyph + "</span>";
      } else if (e.colour) {
        html += "<span style=\"color:" + hex(e.colour->rgb) + "\">&#9679;</span>";
      } else {
        // Scale 1 gives a dot of 200%, scale 0.5 one of 100%.
        html += "<span style=\"font-size:" + std::to_string(static_cast<int>(std::lround(e.scale * 200))) +
                "%\">&#9679;</span>";
      }
      html += "</td><td>" + html_text(e.label) + "</td></tr>";
    }
    html += "</table>";
  }
  return html;
}

std::vector<std::string> Legend::lines() const {
  std::vector<std::string> lines;
  for (const Key& key : keys) {
    if (key.method) lines.push_back(key.title + ", in " + key.method + " (--classes)");
    for (const Entry& e : key.entries) {
      // A category's text comes from the input and is quoted as an excerpt; a range label was made
      // here and stands as it is.
      const std::string label = e.value ? quoted_excerpt(*e.value) : e.label;
      if (e.shape)
        lines.push_back(std::string("shape ") + e.shape->name + ": " + label);
      else if (e.colour)
        lines.push_back(key.title.substr(0, key.title.find(':')) + " " + hex(e.colour->rgb) + " (" + e.colour->name +
                        "): " + label);
      else
        lines.push_back("icon scale " + short_number(e.scale) + ": " + label);
    }
  }
  return lines;
}

void Legend::write_csv(const std::string& path) const {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw IoError("--legend " + path + ": " + std::strerror(errno));
  // The shape column is there only if some entry has a shape; heading and rows both go by this
  // flag, so their cell counts agree.
  bool with_shapes = false;
  for (const Key& key : keys)
    for (const Entry& e : key.entries) with_shapes = with_shapes || e.shape;
  std::string text = std::string("key,value,from,to,colour,colour_name,icon_scale,classes") +
                     (with_shapes ? ",shape" : "") + "\n";
  for (const Key& key : keys)
    for (const Entry& e : key.entries) {
      // A missing value still leaves its comma, and a missing colour leaves the one between its
      // two cells, so later cells stay in their columns.
      text += csv_cell(key.title) + "," + (e.value ? csv_cell(*e.value) : "") + "," +
              (e.from ? exact_number(*e.from) : "") + "," + (e.to ? exact_number(*e.to) : "") + "," +
              (e.colour ? hex(e.colour->rgb) + "," + csv_cell(e.colour->name) : ",") + "," +
              (e.scale > 0 ? exact_number(e.scale) : "") + "," + (key.method ? key.method : "") +
              (with_shapes ? std::string(",") + (e.shape ? e.shape->name : "") : "") + "\n";
    }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose comes first in the test so that the file is closed even after a short write; buffered
  // bytes may also fail only at this point.
  if (std::fclose(file) != 0 || !written) throw IoError("--legend " + path + ": " + std::strerror(errno));
}

}  // namespace cli
