#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "errors.h"
#include "styling/legend_image.h"

namespace cli {
namespace {

constexpr double kPad = 8, kRow = 20, kTitle = 22, kDisc = 14, kGap = 8;
constexpr double kTextSize = 13, kTitleSize = 14;
constexpr const char* kFont = "DejaVu Sans";
// The widest a title or label is drawn: a longer one is cut, with an ellipsis, so that a
// long value gives a legend of a readable width, not one past cairo's largest surface.
constexpr double kMaxText = 480;
// The most entries a key draws: past them, a line says how many more the description
// lists, so that a key of many values does not cover the map.
constexpr size_t kMostEntries = 30;

size_t drawn(const Legend::Key& key) {
  return key.entries.size() > kMostEntries ? kMostEntries - 1 : key.entries.size();
}

std::string more_line(const Legend::Key& key) {
  const size_t more = key.entries.size() - drawn(key);
  return more == 0 ? "" : "\xE2\x80\xA6 and " + std::to_string(more) + " more: see the description";
}

struct Surface {
  cairo_surface_t* s;
  ~Surface() { cairo_surface_destroy(s); }
};
struct Context {
  cairo_t* c;
  ~Context() { cairo_destroy(c); }
};

double text_width(cairo_t* c, const std::string& text, double size, bool bold) {
  cairo_select_font_face(c, kFont, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(c, size);
  cairo_text_extents_t e;
  cairo_text_extents(c, text.c_str(), &e);
  return e.x_advance;
}

// `text`, or its longest front of whole characters that fits kMaxText with an ellipsis.
std::string fitted(cairo_t* c, const std::string& text, double size, bool bold) {
  if (text_width(c, text, size, bold) <= kMaxText) return text;
  std::vector<size_t> ends;  // the end of each character
  for (size_t i = 1; i <= text.size(); ++i)
    if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
  size_t lo = 0, hi = ends.size();  // the most characters that fit lie in [lo, hi)
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (text_width(c, text.substr(0, ends[mid - 1]) + "\xE2\x80\xA6", size, bold) <= kMaxText) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return text.substr(0, lo ? ends[lo - 1] : 0) + "\xE2\x80\xA6";
}

void rgb(cairo_t* c, uint32_t colour) {
  cairo_set_source_rgb(c, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0);
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int size) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), size);
  return CAIRO_STATUS_SUCCESS;
}

// The disc of an entry: its colour, or grey at its size (the largest class kDisc wide).
double disc_size(const Legend::Entry& e, double largest) {
  return e.colour || largest <= 0 ? kDisc : kDisc * std::sqrt(e.scale / largest) + 0.0;
}

}  // namespace

std::string legend_png(const Legend& legend) {
  // Measured first on a scratch surface: the image is as large as its entries need.
  Surface scratch{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)};
  Context measure{cairo_create(scratch.s)};
  double width = 0, height = kPad;
  double largest = 0;
  std::vector<std::string> titles, labels;  // as drawn
  for (const auto& key : legend.keys) {
    titles.push_back(fitted(measure.c, key.title, kTitleSize, true));
    width = std::max(width, text_width(measure.c, titles.back(), kTitleSize, true));
    height += kTitle;
    for (size_t k = 0; k < drawn(key); ++k) {
      const Legend::Entry& e = key.entries[k];
      labels.push_back(fitted(measure.c, e.label, kTextSize, false));
      width = std::max(width, kDisc + kGap + text_width(measure.c, labels.back(), kTextSize, false));
      height += kRow;
      largest = std::max(largest, e.scale);
    }
    if (!more_line(key).empty()) {
      width = std::max(width, text_width(measure.c, more_line(key), kTextSize, false));
      height += kRow;
    }
  }
  const int w = static_cast<int>(std::ceil(width + 3 * kPad));
  const int h = static_cast<int>(std::ceil(height + kPad - 4));

  Surface image{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)};
  Context draw{cairo_create(image.s)};
  cairo_t* c = draw.c;
  cairo_set_source_rgba(c, 1, 1, 1, 0.9);
  cairo_paint(c);
  cairo_set_source_rgb(c, 0.6, 0.6, 0.6);
  cairo_set_line_width(c, 1);
  cairo_rectangle(c, 0.5, 0.5, w - 1, h - 1);
  cairo_stroke(c);
  double y = kPad;
  size_t title = 0, label = 0;
  for (const auto& key : legend.keys) {
    cairo_select_font_face(c, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(c, kTitleSize);
    cairo_set_source_rgb(c, 0, 0, 0);
    cairo_move_to(c, kPad, y + kTitleSize);
    cairo_show_text(c, titles[title++].c_str());
    y += kTitle;
    cairo_select_font_face(c, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(c, kTextSize);
    for (size_t k = 0; k < drawn(key); ++k) {
      const Legend::Entry& e = key.entries[k];
      const double d = disc_size(e, largest);
      cairo_new_path(c);  // the text's current point would join the disc
      cairo_arc(c, kPad + kDisc / 2, y + kRow / 2, d / 2, 0, 2 * M_PI);
      if (e.colour) {
        rgb(c, e.colour->rgb);
      } else {
        cairo_set_source_rgb(c, 0.45, 0.45, 0.45);
      }
      cairo_fill_preserve(c);
      cairo_set_source_rgb(c, 0.2, 0.2, 0.2);
      cairo_stroke(c);
      cairo_move_to(c, kPad + kDisc + kGap, y + kRow / 2 + kTextSize * 0.35);
      cairo_show_text(c, labels[label++].c_str());
      y += kRow;
    }
    if (!more_line(key).empty()) {
      cairo_set_source_rgb(c, 0.2, 0.2, 0.2);
      cairo_move_to(c, kPad, y + kRow / 2 + kTextSize * 0.35);
      cairo_show_text(c, more_line(key).c_str());
      y += kRow;
    }
  }
  cairo_surface_flush(image.s);
  std::string png;
  if (cairo_status(c) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_write_to_png_stream(image.s, append, &png) != CAIRO_STATUS_SUCCESS)
    throw IoError(std::string("the legend image: ") + cairo_status_to_string(cairo_status(c)));
  return png;
}

const char* legend_png_missing() { return ""; }

}  // namespace cli
