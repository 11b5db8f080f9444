// The document: the one part of the command that calls the library. The default writes
// through the pinscribe_* C API, one writer per file; --classic through the eight
// operations, byte for byte as the first version of the command did.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rows.h"

namespace cli {

struct DocumentSetup {
  std::string path;  // empty: standard output
  bool classic = false;
  bool kmz = false;
  std::string icon;
  double icon_scale = 0;
  double label_scale = 0;
  int altitude_mode = 0;  // 0 clampToGround, 1 relativeToGround, 2 absolute
};

// Every call throws IoError naming the output; an unclosed document is dropped, an
// earlier file kept as it was.
class Document {
 public:
  virtual ~Document() = default;
  virtual void begin(const std::string& name, const std::string& description) = 0;
  // Style L<n><suffix> and StyleMap smL<n><suffix>; icon_scale 0: the setup's.
  virtual void style(int32_t number, uint32_t rgb, double icon_scale = 0, const std::string& suffix = "") = 0;
  virtual void begin_folder(const std::string& name) = 0;
  virtual void end_folder() = 0;
  virtual void placemark(const Point& point, const std::string& style_id) = 0;
  virtual void close() = 0;
};

std::unique_ptr<Document> open_document(const DocumentSetup& setup);

// A file the library writes under a temporary name and renames into place: a new one,
// or a regular one; not standard output, a device or a pipe, which are written in place.
bool output_is_replaced(const std::string& path);

// The name of an output for messages.
std::string output_name(const std::string& path);

}  // namespace cli
