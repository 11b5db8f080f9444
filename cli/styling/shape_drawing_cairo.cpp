// The shapes' icons drawn with cairo: 64 pixels square, antialiased, white inside a dark
// outline, on a transparent ground. cairo is loaded on the first shape drawn, not at
// every start: it brings a score of libraries whose loading each run would pay for.
#include <cairo.h>

#include <cmath>
#include <optional>

#include "errors.h"
#include "loader.h"
#include "styling/shapes.h"

namespace cli {
namespace {

// The cairo calls this room makes, found in the library once it is loaded.
struct CairoCalls {
  decltype(&cairo_image_surface_create) image_surface_create;
  decltype(&cairo_create) create;
  decltype(&cairo_move_to) move_to;
  decltype(&cairo_line_to) line_to;
  decltype(&cairo_close_path) close_path;
  decltype(&cairo_new_sub_path) new_sub_path;
  decltype(&cairo_arc) arc;
  decltype(&cairo_rectangle) rectangle;
  decltype(&cairo_set_fill_rule) set_fill_rule;
  decltype(&cairo_set_source_rgb) set_source_rgb;
  decltype(&cairo_fill_preserve) fill_preserve;
  decltype(&cairo_set_line_width) set_line_width;
  decltype(&cairo_set_line_join) set_line_join;
  decltype(&cairo_stroke) stroke;
  decltype(&cairo_status) status;
  decltype(&cairo_surface_write_to_png_stream) surface_write_to_png_stream;
  decltype(&cairo_destroy) destroy;
  decltype(&cairo_surface_destroy) surface_destroy;
};

// Null where the library cannot be loaded: the shapes then keep the reader's own icons.
const CairoCalls* cairo() {
  static const std::optional<CairoCalls> calls = []() -> std::optional<CairoCalls> {
    try {
      const LoadedLibrary library({{PINSCRIBE_CAIRO_LIBRARY}, "drawing the shapes needs cairo", "--icon-by", "libcairo2"});
      CairoCalls c{};
      library.find("cairo_image_surface_create", c.image_surface_create);
      library.find("cairo_create", c.create);
      library.find("cairo_move_to", c.move_to);
      library.find("cairo_line_to", c.line_to);
      library.find("cairo_close_path", c.close_path);
      library.find("cairo_new_sub_path", c.new_sub_path);
      library.find("cairo_arc", c.arc);
      library.find("cairo_rectangle", c.rectangle);
      library.find("cairo_set_fill_rule", c.set_fill_rule);
      library.find("cairo_set_source_rgb", c.set_source_rgb);
      library.find("cairo_fill_preserve", c.fill_preserve);
      library.find("cairo_set_line_width", c.set_line_width);
      library.find("cairo_set_line_join", c.set_line_join);
      library.find("cairo_stroke", c.stroke);
      library.find("cairo_status", c.status);
      library.find("cairo_surface_write_to_png_stream", c.surface_write_to_png_stream);
      library.find("cairo_destroy", c.destroy);
      library.find("cairo_surface_destroy", c.surface_destroy);
      return c;
    } catch (const UsageError&) {
      return std::nullopt;
    }
  }();
  return calls ? &*calls : nullptr;
}

constexpr int kSize = 64;
constexpr double kPi = 3.14159265358979323846;

// A regular polygon of `corners` about the middle, the first corner straight up;
// `inner` > 0 makes it a star with that radius between the corners.
void polygon(const CairoCalls& c, cairo_t* cr, int corners, double radius, double inner = 0) {
  const int points = inner > 0 ? 2 * corners : corners;
  for (int i = 0; i < points; ++i) {
    const double r = inner > 0 && i % 2 == 1 ? inner : radius;
    const double angle = -kPi / 2 + 2 * kPi * i / points;
    const double x = kSize / 2.0 + r * std::cos(angle), y = kSize / 2.0 + r * std::sin(angle);
    i == 0 ? c.move_to(cr, x, y) : c.line_to(cr, x, y);
  }
  c.close_path(cr);
}

void outline(const CairoCalls& c, cairo_t* cr, const std::string& name) {
  const double m = kSize / 2.0;  // the middle
  if (name == "circle") {
    c.arc(cr, m, m, 24, 0, 2 * kPi);
  } else if (name == "square") {
    c.rectangle(cr, m - 21, m - 21, 42, 42);
  } else if (name == "triangle") {
    c.move_to(cr, m, m - 26);
    c.line_to(cr, m + 27, m + 21);
    c.line_to(cr, m - 27, m + 21);
    c.close_path(cr);
  } else if (name == "diamond") {
    polygon(c, cr, 4, 28);
  } else if (name == "star") {
    polygon(c, cr, 5, 29, 12);
  } else if (name == "ring") {
    c.set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    c.arc(cr, m, m, 25, 0, 2 * kPi);
    c.new_sub_path(cr);
    c.arc(cr, m, m, 12, 0, 2 * kPi);
  } else if (name == "hexagon") {
    polygon(c, cr, 6, 26);
  } else {  // target: a ring round a dot
    c.set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    c.arc(cr, m, m, 26, 0, 2 * kPi);
    c.new_sub_path(cr);
    c.arc(cr, m, m, 17, 0, 2 * kPi);
    c.new_sub_path(cr);
    c.arc(cr, m, m, 9, 0, 2 * kPi);
  }
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string shape_png(size_t shape) {
  const CairoCalls* calls = cairo();
  if (calls == nullptr) return std::string();
  const CairoCalls& c = *calls;
  cairo_surface_t* surface = c.image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = c.create(surface);
  outline(c, cr, shapes()[shape % shapes().size()].name);
  c.set_source_rgb(cr, 1, 1, 1);
  c.fill_preserve(cr);
  c.set_source_rgb(cr, 0.1, 0.1, 0.1);
  c.set_line_width(cr, 3);
  c.set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  c.stroke(cr);
  std::string png;
  const bool drawn = c.status(cr) == CAIRO_STATUS_SUCCESS &&
                     c.surface_write_to_png_stream(surface, append, &png) == CAIRO_STATUS_SUCCESS;
  c.destroy(cr);
  c.surface_destroy(surface);
  return drawn ? png : std::string();
}

}  // namespace cli
