// The document: the one part of the command that calls the library. The default writes
// through the pinscribe_* C API, one writer per file; --classic through the eight
// operations, byte for byte as the first version of the command did.
#pragma once

#include <pinscribe/writer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "point.h"

namespace cli {

struct DocumentSetup {
  std::string path;  // empty: standard output
  bool classic = false;
  bool kmz = false;
  int kmz_level = 0;  // 0: the library's default
  bool compact = false;  // no indent, a placemark a line (PINSCRIBE_COMPACT)
  int decimals = 0;  // of coordinates; 0: 8
  std::string icon;
  double icon_scale = 0;
  std::optional<double> label_scale;  // none: no LabelStyle
  int altitude_mode = 0;  // 0 clampToGround, 1 relativeToGround, 2 absolute
  std::string legend_corner = "bottom-left";  // of a KMZ's legend image, or none
  bool typed_data = false;
  std::string track_width;  // --track-width as given; "": 3
  double line_width = 0;    // the styles' LineStyle width, with --track-by; 0: none
  bool extrude = false;   // a line from each point with an altitude down to the ground
  bool no_look_at = false;  // no first view framing the points
  bool view_later = false;  // the first view may come after the points (a KML file)
  const class ShapeKey* shapes = nullptr;  // --icon-by's, once the first pass has seen them
  std::string files_folder;  // where a relative local file is read from ("": the working folder)
  // --pyramid and --max-points (pyramid_document.cpp)
  bool pyramid = false;
  uint64_t max_points = 0;
  uint64_t tile_points = 0;
  int rank_column = -1;      // the --rank-by column, -1 for none
  bool decimal_comma = false;  // the table's notation, which its rank cells are read in
  class Status* status = nullptr;
};

// Every call throws IoError naming the output; an unclosed document is dropped, an
// earlier file kept as it was.
class Document {
 public:
  virtual ~Document() = default;
  virtual void begin(const std::string& name, const std::string& description) = 0;
  // The first view, a LookAt that frames the box; right after begin, or, with
  // view_later, any time before close. West above east: the box crosses the antimeridian.
  virtual void look_at(double /*west*/, double /*south*/, double /*east*/, double /*north*/) {}
  // Style L<n><suffix> and StyleMap smL<n><suffix>; icon_scale 0: the setup's.
  virtual void style(int32_t number, uint32_t rgb, double icon_scale = 0, const std::string& suffix = "") = 0;
  virtual void begin_folder(const std::string& name) = 0;
  virtual void end_folder() = 0;
  virtual void placemark(const Point& point, const std::string& style_id) = 0;
  // Placemarks made on other threads for the folder open, as placemark() makes them,
  // each point's style by `style` of it and the tail its batch is given (called on the
  // batch's thread); appended in the order the pass takes them. Null where the document
  // makes none (--classic, a pyramid).
  using StyleOf = std::function<const std::string&(const Point& point, std::string_view tail)>;
  virtual std::unique_ptr<PlacemarkBatch> batch(StyleOf /*style*/) { return nullptr; }
  virtual void close() = 0;
  // What only the flat document of the C API writes (the options that ask for these are
  // refused with --classic, --pyramid and --max-points); elsewhere they throw IoError.
  // An entry of these bytes in the KMZ beside doc.kml, before begin.
  virtual void add_entry(const std::string& name, const std::string& bytes);
  // After the styles: the data columns' types, each placemark's data then typed. One
  // schema per folder, named as the folder (GIS readers take a folder's fields from the
  // schema of its name), in the order the folders come.
  struct Field {
    std::string name, type, display_name;
  };
  virtual void schema(const std::vector<Field>& fields, const std::vector<std::string>& folders);
  // An image on screen: x, y the corner's fractions.
  virtual void screen_overlay(const std::string& name, const std::string& href, double x, double y);
  // A path: its head's name and style, the points one by one; track: a gx:Track.
  virtual void begin_line(const std::string& name, const std::string& style, bool track, bool has_altitude);
  virtual void line_point(double longitude, double latitude, double altitude, const char* when);
  virtual void end_line();
  // A link that reloads href every `seconds`.
  virtual void network_link(const std::string& name, const std::string& href, uint64_t seconds);
  // What the last note tells of the output once closed: a pyramid's tiles and bytes,
  // ", in 120 tiles, 1,234,567 bytes"; "" for a document of one file.
  virtual std::string written() const { return ""; }
};

// The id of the first schema of --typed-data; the others' are it and "-<n>".
inline constexpr const char kSchemaId[] = "fields";

std::unique_ptr<Document> open_document(const DocumentSetup& setup);
std::unique_ptr<Document> open_pyramid_document(const DocumentSetup& setup);
// The --rank-by column's index in header (any case), -1 for none; throws UsageError,
// with the nearest name, when there is no such column.
int rank_column(const std::vector<std::string>& header, const std::string& name);

// Throws IoError for a library code, in the words of pinscribe_strerror.
[[noreturn]] void throw_library_error(const std::string& output_name, int code);

// A style of the command's (Style L<n>), as the library takes it; id must outlive it.
pinscribe_style command_style(const DocumentSetup& setup, const std::string& id, uint32_t rgb, double icon_scale = 0);
// A point as the library takes it; data and shown are filled to hold its ExtendedData
// and the data's display names.
pinscribe_placemark command_placemark(const DocumentSetup& setup, const Point& point, const std::string& style,
                                      std::vector<pinscribe_data>& data, std::vector<const char*>& shown);

// A file the library writes under a temporary name and renames into place: a new one,
// or a regular one; not standard output, a device or a pipe, which are written in place.
bool output_is_replaced(const std::string& path);

// The name of an output for messages.
std::string output_name(const std::string& path);

// The output is a KMZ, by --kmz or its name.
bool writes_kmz(const DocumentSetup& setup);

}  // namespace cli
