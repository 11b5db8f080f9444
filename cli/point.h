// A point as the command carries it from the row it was read from to the placemark it
// becomes, and what can be wrong with a row: the types every room of the command shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

struct Row;

struct Point {
  const char* name = "";
  std::string name_xml;  // --classic: the name escaped, as the eight operations take it
  double longitude = 0;
  double latitude = 0;
  bool has_altitude = false;
  double altitude = 0;
  const char* description = nullptr;
  std::string balloon;
  const char* when = nullptr;
  std::string when_text;                  // the time as ISO 8601, where its cells had another form
  const char* time_begin = nullptr;       // the --begin-column's cell, an ISO 8601 time
  const char* time_end = nullptr;         // the --end-column's
  const char* id = nullptr;               // the id column's cell, an XML name
  const std::string* style_id = nullptr;  // the style column's declared style, or
  std::optional<uint32_t> rgb;            // the colour column's colour
  const std::string* folder = nullptr;    // the folder column's cell
  const std::string* category = nullptr;  // the --colour-by column's cell
  std::optional<double> scale_value;      // the --scale-by column's number
  const std::string* shape_category = nullptr;  // the --icon-by column's cell
  const char* icon = nullptr;             // the --icon-column's cell: a URL or a local file
  const char* photo = nullptr;            // the --photo-column's
  std::optional<double> heading;          // the --heading-column's degrees
  std::vector<std::pair<const char*, const char*>> data;  // name, value
  const Row* row = nullptr;  // what it was read from
  std::string shown;                   // the coordinates as --show-coordinates writes them
  std::vector<std::string> converted;  // the --unit columns' values in their target units
  const std::vector<std::string>* display_names = nullptr;  // per data column, "" for none
  std::vector<size_t> data_column;  // with display names: each datum's place among the data columns
  std::string_view set_aside;  // the point in the spool's form, made by the thread that read it; or empty
};

// Writes a point in the form a pass keeps it in at `used` in `block`, which grows to
// hold it; returns the new end. Called on the threads that read rows ahead.
using PointEncoder = std::function<size_t(const Point& point, std::string& block, size_t used)>;

// The document's placemarks made by the threads that read rows ahead: each thread turns
// its chunk's points into finished placemarks, which the pass's thread appends in order.
class PlacemarkBatch {
 public:
  virtual ~PlacemarkBatch() = default;
  // On the reading thread: the point formatted as the document's next placemark, true;
  // false when only the pass's thread can write it (it packs a file, say). Throws as the
  // document's placemark would.
  // `tail`: the bytes a spool kept beside the point (its style's), or empty.
  virtual bool add(const Point& point, std::string_view tail) = 0;
  // On the pass's thread: the placemarks added first to first + count - 1, into the
  // document. Throws IoError.
  virtual void append(size_t first, size_t count) = 0;
  // Empties the batch for the next chunk, on the thread that fills it next.
  virtual void clear() = 0;
};

// What a pass that reads rows ahead does with batches: opens one per chunk being read, on
// the pass's thread (null: none, every point to the pass's on_point), and takes a point
// that a batch holds (it counts it, frames it) without writing it.
struct PointBatches {
  std::function<std::unique_ptr<PlacemarkBatch>()> open;
  std::function<void(const Point&)> on_point;
};

// A pass whose points need nothing of its thread but to be kept and framed: the threads
// that read rows ahead write all the pass keeps of each point, and the pass's thread
// takes them a chunk at a time, not a point at a time.
struct WholePoints {
  PointEncoder encode;  // on the reading thread: the point as the pass keeps it, whole
  // On the pass's thread, in the input's order: `count` points one after another in
  // `bytes`, the k-th ending at ends[k] and at longitude places[2k], latitude places[2k+1].
  std::function<void(const char* bytes, const size_t* ends, const double* places, size_t count)> take;
};

// A problem of the row as a whole, not of one of its cells.
constexpr int kWholeRow = -2;

struct Problem {
  int column;  // -1: --balloon's text; kWholeRow
  std::string message;
};

}  // namespace cli
