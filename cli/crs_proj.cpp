#include <proj.h>

#include <algorithm>
#include <cmath>

#include "crs.h"
#include "errors.h"

namespace cli {

struct Crs::Proj {
  PJ_CONTEXT* context = nullptr;
  PJ* transform = nullptr;
  ~Proj() {
    proj_destroy(transform);
    proj_context_destroy(context);
  }
};

Crs::Crs(const std::string& definition) : definition_(definition), proj_(std::make_unique<Proj>()) {
  proj_->context = proj_context_create();
  if (!proj_->context) throw UsageError("--crs: PROJ cannot start (out of memory?)");
  // PROJ's own notes on standard error would come between ours; its errors are ours to say.
  proj_log_level(proj_->context, PJ_LOG_NONE);
  PJ* raw = proj_create_crs_to_crs(proj_->context, definition.c_str(), "EPSG:4326", nullptr);
  if (!raw) {
    throw UsageError("--crs " + definition + ": PROJ knows no coordinate reference system of that name; "
                     "give a code such as EPSG:27700, a PROJ string or WKT");
  }
  // Longitude first out and easting first in, whatever order the CRSs declare.
  proj_->transform = proj_normalize_for_visualization(proj_->context, raw);
  proj_destroy(raw);
  if (!proj_->transform) throw UsageError("--crs " + definition + ": PROJ cannot order its axes");
}

Crs::~Crs() = default;

namespace {

// Loose: at the edge of an operation's area PROJ may go back by another one (a datum
// shift's "ballpark" in place of its grid or Helmert), some hundred metres apart; what
// this is for are the places that come back thousands of kilometres away, or not at all.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-3 * std::max(1e7, std::fabs(a)); }

}  // namespace

// A projection's inverse gives a place for numbers far outside its area (the pole for a
// huge Mercator northing): only a place that maps back to the same easting and northing
// is the one the row means.
std::optional<std::pair<double, double>> Crs::to_wgs84(double x, double y) const {
  proj_errno_reset(proj_->transform);
  const PJ_COORD c = proj_trans(proj_->transform, PJ_FWD, proj_coord(x, y, 0, 0));
  const double lon = c.xy.x, lat = c.xy.y;
  if (proj_errno(proj_->transform) != 0 || !std::isfinite(lon) || !std::isfinite(lat) || std::fabs(lat) > 90 ||
      std::fabs(lon) > 540)
    return std::nullopt;
  const PJ_COORD back = proj_trans(proj_->transform, PJ_INV, c);
  if (proj_errno(proj_->transform) != 0 || !near(x, back.xy.x) || !near(y, back.xy.y)) return std::nullopt;
  return std::pair{std::remainder(lon, 360.0), lat};
}

}  // namespace cli
