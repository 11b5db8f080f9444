#include "output/marks.h"

#include "points/local_files.h"
#include "styling/legend_image.h"
#include "styling/shapes.h"
#include "system.h"
#include "text.h"

namespace cli {
namespace {

// The last part of a path, in the characters an entry's name may hold: printable ASCII
// but for space, '\' and ':'; anything else becomes '_'.
std::string entry_base(const std::string& path) {
  const size_t slash = path.find_last_of(sys::kPathSeparators);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : base)
    if (c <= ' ' || c > '~' || c == '\\' || c == ':' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '&')
      c = '_';
  return base.empty() || base == "." || base == ".." ? "file" : base;
}

}  // namespace

std::string PlacemarkMarks::entry_name(const std::string& path) {
  const std::string base = entry_base(path);
  const size_t dot = base.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
  const std::string ending = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
  // Told apart as a file system that ignores case tells them, as the KMZ's entries are;
  // the legend image's name is taken.
  if (entries_.empty()) entries_[kLegendImage] = true;
  std::string name = "files/" + base;
  for (int n = 2; entries_.count(lower_ascii(name)) > 0; ++n)
    name = "files/" + stem + "-" + std::to_string(n) + ending;
  entries_[lower_ascii(name)] = true;
  return name;
}

const std::string& PlacemarkMarks::reference(const std::string& text, bool from_table) {
  const std::string path = is_url(text) ? text : local_path(from_table ? folder_ : std::string(), text);
  auto found = references_.find(path);
  if (found != references_.end()) return found->second;
  std::string name = text;
  if (!is_url(text) && pack_) {
    name = entry_name(path);
    pack_(name, path, std::string());
  }
  return references_.emplace(path, std::move(name)).first->second;
}

const std::string& PlacemarkMarks::shape_reference(size_t shape) {
  if (shape_references_.empty()) shape_references_.resize(shapes().size());
  std::string& reference = shape_references_[shape];
  if (reference.empty()) {
    const Shape& s = shapes()[shape];
    const std::string png = pack_ ? shape_png(shape) : std::string();
    if (png.empty()) {
      reference = s.palette_url;
    } else {
      reference = std::string("files/shapes/") + s.name + ".png";
      pack_(reference, std::string(), png);
    }
  }
  return reference;
}

void PlacemarkMarks::apply(const Point& point, const std::string& style, pinscribe_placemark& p) {
  const char* icon = nullptr;
  if (point.icon) {
    icon = reference(point.icon).c_str();
  } else if (point.shape_category && shapes_) {
    const int shape = shapes_->shape(*point.shape_category);
    if (shape >= 0) icon = shape_reference(static_cast<size_t>(shape)).c_str();
  }
  if (icon || point.heading) {
    p.icon_href = icon;
    p.heading = point.heading.value_or(0);
    // Its own style stands for the shared one in some readers: it keeps that one's look.
    if (auto look = looks_.find(style); look != looks_.end()) {
      p.icon_color = look->second.colour;
      p.icon_scale = look->second.scale;
    }
  }
  if (point.photo) {
    description_ = point.description ? point.description : "";
    if (!description_.empty()) description_ += "<br/>";
    description_ += "<img src=\"" + html_text(reference(point.photo)) +
                    "\" style=\"max-width:320px;max-height:320px\" alt=\"photo\"/>";
    p.description = description_.c_str();
  }
}

}  // namespace cli
