// --pyramid and --max-points: the rows go to the library's pyramid, which sorts them into
// tiles at close; the document's calls map onto it one for one.
#include <pinscribe/pyramid.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <optional>

#include "errors.h"
#include "interrupt.h"
#include "output/document.h"
#include "output/marks.h"
#include "status.h"
#include "styling/styles.h"
#include "system.h"
#include "table/table_reader.h"
#include "text.h"

namespace cli {
namespace {

// For a flat cut to standard output, whose folder is nowhere.
std::string temporary_folder(const std::string& path) {
  if (!path.empty()) return "";
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// A pyramid carries files in its KMZ or folder; a flat cut only in a KMZ.
bool packs(const DocumentSetup& setup) { return setup.max_points == 0 || writes_kmz(setup); }

bool same_name(const std::string& a, const std::string& b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

class PyramidDocument final : public Document {
 public:
  explicit PyramidDocument(const DocumentSetup& setup)
      : setup_(setup),
        name_(output_name(setup.path)),
        marks_(setup.shapes, setup.files_folder, packs(setup) ? PackFile([this](const std::string& entry,
                                                                                   const std::string& path,
                                                                                   const std::string& bytes) {
          check(path.empty() ? pinscribe_pyramid_add_entry(pyramid_, entry.c_str(), bytes.data(), bytes.size())
                             : pinscribe_pyramid_add_file(pyramid_, entry.c_str(), path.c_str()));
        })
                                                              : PackFile()) {
    target_ = setup.path.empty() || setup.path.rfind("/dev/", 0) == 0 ? setup.path : sys::resolved(setup.path);
    temporary_ = temporary_folder(target_);
  }
  ~PyramidDocument() override { pinscribe_pyramid_discard(pyramid_); }

  void begin(const std::string& name, const std::string& description) override {
    pinscribe_pyramid_options o{};
    o.size = sizeof o;
    o.flags = setup_.kmz ? PINSCRIBE_KMZ : 0;
    o.tile_points = setup_.tile_points;
    o.max_points = setup_.max_points;
    o.temporary_folder = temporary_.c_str();
    o.name = name.c_str();
    o.description = description.c_str();
    check(pinscribe_pyramid_open(&pyramid_, target_.c_str(), &o));
    // --icon's file, packed once for every style.
    if (!setup_.icon.empty()) setup_.icon = marks_.reference(setup_.icon, false);
  }

  void style(int32_t number, uint32_t rgb, double icon_scale, const std::string& suffix) override {
    const std::string id = style_id(number) + suffix;
    const pinscribe_style style = command_style(setup_, id, rgb, icon_scale);
    check(pinscribe_pyramid_add_style(pyramid_, &style));
    marks_.style(style_map_id(number) + suffix, style.icon_color, style.icon_scale);
    check(pinscribe_pyramid_add_style_map(pyramid_, (style_map_id(number) + suffix).c_str(), id.c_str(),
                                          id.c_str()));
  }

  void begin_folder(const std::string& name) override { check(pinscribe_pyramid_folder(pyramid_, name.c_str())); }
  void end_folder() override { check(pinscribe_pyramid_folder(pyramid_, nullptr)); }

  void placemark(const Point& point, const std::string& style) override {
    pinscribe_placemark p = command_placemark(setup_, point, style, data_, shown_);
    marks_.apply(point, style, p);
    check(pinscribe_pyramid_add(pyramid_, &p, rank_of(point)));
  }

  void close() override {
    if (unranked_ > 0 && setup_.status != nullptr)
      setup_.status->note(std::to_string(unranked_) + (unranked_ == 1 ? " row has" : " rows have") +
                          " no number to rank by: placed after the ranked ones");
    if (setup_.status != nullptr) setup_.status->start_pass(setup_.max_points > 0 ? "cutting" : "tiling");
    std::optional<Interrupted> interrupted;
    struct Progress {
      Status* status;
      std::optional<Interrupted>* interrupted;
    } progress{setup_.status, &interrupted};
    auto report = [](void* context, uint64_t done, uint64_t total) -> int {
      auto* p = static_cast<Progress*>(context);
      try {
        check_interrupt();
      } catch (const Interrupted& e) {
        *p->interrupted = e;
        return 1;
      }
      if (p->status != nullptr) p->status->update(done / 2, 0 * total);
      return 0;
    };
    const int code = pinscribe_pyramid_close(std::exchange(pyramid_, nullptr), report, &progress);
    if (interrupted) throw *interrupted;
    check(code);
  }

 private:
  double rank_of(const Point& point) {
    if (setup_.rank_column < 0) return NAN;
    const Row* row = point.row;
    double rank = NAN;
    if (row != nullptr && row->has(setup_.rank_column)) {
      const std::string& cell = row->cells[static_cast<size_t>(setup_.rank_column)];
      std::optional<double> number = parse_number(cell);
      if (!number) number = parse_number(cell, true);
      if (number && std::isfinite(*number)) rank = *number;
    }
    if (std::isnan(rank)) ++unranked_;
    return rank;
  }

  void check(int code) const {
    if (code != 0) throw_library_error(name_, code);
  }

  DocumentSetup setup_;
  std::string name_;
  std::string target_;
  std::string temporary_;
  PlacemarkMarks marks_;
  pinscribe_pyramid* pyramid_ = nullptr;
  std::vector<pinscribe_data> data_;
  std::vector<const char*> shown_;  // the data's display names
  uint64_t unranked_ = 0;
};

}  // namespace

int rank_column(const std::vector<std::string>& header, const std::string& name) {
  if (name.empty()) return -1;
  for (size_t i = 0; i < header.size(); ++i)
    if (same_name(header[i], name)) return static_cast<int>(i);
  throw InputError(1, "--rank-by " + name + ": the header has no such column");
}

std::unique_ptr<Document> open_pyramid_document(const DocumentSetup& setup) {
  return std::make_unique<PyramidDocument>(setup);
}

}  // namespace cli
