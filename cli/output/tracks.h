// --track-by's paths: the first pass's points set aside by the value of the column, then
// one path placemark per value. The points go into a FolderSpools of their own, one
// "folder" per value, holding each point's coordinates and time only: its open blocks
// take about 1 MiB in all, or about what they hold where there are many values (256 bytes
// at least each), its full ones 8 MiB, the rest is in an unnamed temporary file. While a path is written its own points are in memory (about 60 bytes each), to
// be put in time order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/document.h"
#include "output/spool.h"
#include "points/row_rules.h"

namespace cli {

class Status;

class Tracks {
 public:
  // `column`: --track-by's; `by_time`: a time column orders each path's points.
  Tracks(const RowRules& rules, int column, bool by_time);

  // A point of the first pass and its style's tail (PointStyles::add's); a row with an
  // empty cell makes no path. Throws IoError.
  void add(const Point& point, std::string_view style);

  // The paths, in the order their values first came, each named by its value, in the
  // style `style_of` gives its first point's tail; into the open folder. Paths of fewer
  // than two points are left out: their count.
  uint64_t write(Document& document, Status& status, const std::function<std::string(std::string_view)>& style_of);

  uint64_t count() const { return names_.size(); }

 private:
  int column_;
  bool by_time_;
  RowRules slim_;  // no data: the spool keeps coordinates and times
  std::unique_ptr<FolderSpools> spool_;
  std::map<std::string, size_t, std::less<>> index_;
  std::vector<std::string> names_;
};

}  // namespace cli
