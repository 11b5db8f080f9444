/*
 * Groups points by the text of one column and later writes each group as one line. add numbers the
 * distinct values by first appearance and spools a reduced point under that number; write reads
 * the spool back one number at a time, so a point has to be added before write to appear. The
 * number is both the spool's folder index and the place in names_, which keeps the output order
 * free of the map's sorting.
 */
#include "output/tracks.h"

#include <algorithm>

#include "errors.h"
#include "points/times.h"
#include "table/table_reader.h"

namespace cli {

Tracks::Tracks(const RowRules& rules, int column, bool by_time) : column_(column), by_time_(by_time), slim_(rules) {
  slim_.data_columns.clear();
  slim_.data_names.clear();
  spool_ = std::make_unique<FolderSpools>(slim_, false, -1);
}

void Tracks::add(const Point& point, std::string_view style) {
  if (point.row == nullptr || !point.row->has(column_)) return;
  const std::string& value = point.row->cells[static_cast<size_t>(column_)];
  if (value.empty()) return;
  auto it = index_.find(value);
  if (it == index_.end()) {
    // The size is taken before the push_back below, so the third distinct value gets number 2 and
    // lands at names_[2].
    it = index_.emplace(value, names_.size()).first;
    names_.push_back(value);
  }
  Point slim;
  slim.longitude = point.longitude;
  slim.latitude = point.latitude;
  slim.has_altitude = point.has_altitude;
  slim.altitude = point.altitude;
  slim.when = point.when;
  if (!spool_->add(it->second, slim, style))
    throw IoError("--track-by: a temporary file of the paths' points: the process may have no more files open");
}

uint64_t Tracks::write(Document& document, Status& status,
                       const std::function<std::string(std::string_view)>& style_of) {
  struct Spot {
    double longitude, latitude, altitude;
    bool has_altitude;
    std::string when;
    TimeKey key;
  };
  uint64_t short_ones = 0;
  std::vector<Spot> spots;
  for (size_t k = 0; k < names_.size(); ++k) {
    spots.clear();
    std::string style;
    spool_->write_pass(k, status, 0, [&](const Point& p, std::string_view tail) {
      // The first point read back settles the style of the whole path; the tails of later points
      // are not looked at.
      if (spots.empty()) style = style_of(tail);
      spots.push_back({p.longitude, p.latitude, p.altitude, p.has_altitude, p.when ? p.when : ""});
    });
    if (spots.size() < 2) {
      ++short_ones;
      continue;
    }
    // One point without a time is enough to leave the path in spooled order and without times.
    const bool timed = by_time_ && std::all_of(spots.begin(), spots.end(), [](const Spot& s) { return !s.when.empty(); });
    // In time order, by the instant: the text's order is not that across zones.
    if (timed) {
      for (Spot& s : spots) s.key = time_key(s.when);
      // Stable, so points of the same instant keep their spooled order.
      std::stable_sort(spots.begin(), spots.end(), [](const Spot& a, const Spot& b) { return a.key < b.key; });
    }
    const bool heights = std::all_of(spots.begin(), spots.end(), [](const Spot& s) { return s.has_altitude; });
    document.begin_line(names_[k], style, timed, heights);
    for (const Spot& s : spots) document.line_point(s.longitude, s.latitude, s.altitude, timed ? s.when.c_str() : nullptr);
    document.end_line();
  }
  return short_ones;
}

}  // namespace cli
