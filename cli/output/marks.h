// What a placemark carries besides its point and style: an icon of its own (the row's
// icon, or its --icon-by shape) turned by its heading, and a photo in its balloon. Local
// files go into the KMZ once each, under files/, and are referred to there relatively.
#pragma once

#include <pinscribe/writer.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "point.h"

namespace cli {

class ShapeKey;

// Packs a local file (path set) or bytes (path empty) into the KMZ as `entry`.
using PackFile = std::function<void(const std::string& entry, const std::string& path, const std::string& bytes)>;

class PlacemarkMarks {
 public:
  // `pack` null: the document carries no file (KML), and a URL is all a mark may be.
  // `folder`: where a relative local file is read from ("" for the working folder).
  PlacemarkMarks(const ShapeKey* shapes, std::string folder, PackFile pack)
      : shapes_(shapes), folder_(std::move(folder)), pack_(std::move(pack)) {}

  // The name the document refers to a local file by, packing it the first time; a URL as
  // it is. A relative path starts from the table's folder, or, not `from_table` (a path
  // of the command line's), from the working folder.
  const std::string& reference(const std::string& text, bool from_table = true);

  // A style as written: a placemark of it with an icon of its own keeps its colour and size.
  void style(const std::string& style_map_id, uint32_t kml_colour, double scale) {
    looks_[style_map_id] = {kml_colour, scale};
  }

  // Fills p's own icon, colour, scale and heading, and its description with the photo;
  // what p points to is good until the next call.
  void apply(const Point& point, const std::string& style, pinscribe_placemark& p);

 private:
  struct Look {
    uint32_t colour;
    double scale;
  };
  const std::string& shape_reference(size_t shape);
  std::string entry_name(const std::string& path);

  const ShapeKey* shapes_;
  std::string folder_;
  PackFile pack_;
  std::map<std::string, Look> looks_;
  std::map<std::string, std::string> references_;  // a file's path, or a URL, to the name in the document
  std::map<std::string, bool> entries_;            // the names under files/ taken, in lower case
  std::vector<std::string> shape_references_;
  std::string icon_;
  std::string description_;
};

}  // namespace cli
