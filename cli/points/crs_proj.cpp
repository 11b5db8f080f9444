#include <proj.h>

#include <algorithm>
#include <cmath>

#include "errors.h"
#include "loader.h"
#include "points/crs.h"

namespace cli {
namespace {

// The PROJ calls this room makes, found in the library once it is loaded.
struct ProjCalls {
  decltype(&proj_context_create) context_create;
  decltype(&proj_context_destroy) context_destroy;
  decltype(&proj_log_level) log_level;
  decltype(&proj_create_crs_to_crs) create_crs_to_crs;
  decltype(&proj_normalize_for_visualization) normalize_for_visualization;
  decltype(&proj_destroy) destroy;
  decltype(&proj_errno_reset) errno_reset;
  decltype(&proj_errno) error;
  decltype(&proj_trans) trans;
};

// Loaded on the first --crs and kept for the rest of the run.
const ProjCalls& proj() {
  static const ProjCalls calls = [] {
    const LoadedLibrary library({{PINSCRIBE_PROJ_LIBRARY}, "--crs needs PROJ", "--crs", "libproj25"});
    ProjCalls c{};
    library.find("proj_context_create", c.context_create);
    library.find("proj_context_destroy", c.context_destroy);
    library.find("proj_log_level", c.log_level);
    library.find("proj_create_crs_to_crs", c.create_crs_to_crs);
    library.find("proj_normalize_for_visualization", c.normalize_for_visualization);
    library.find("proj_destroy", c.destroy);
    library.find("proj_errno_reset", c.errno_reset);
    library.find("proj_errno", c.error);
    library.find("proj_trans", c.trans);
    return c;
  }();
  return calls;
}

}  // namespace

struct Crs::Proj {
  const ProjCalls& call = proj();
  PJ_CONTEXT* context = nullptr;
  PJ* transform = nullptr;
  ~Proj() {
    call.destroy(transform);
    call.context_destroy(context);
  }
};

Crs::Crs(const std::string& definition) : definition_(definition), proj_(std::make_unique<Proj>()) {
  const ProjCalls& call = proj_->call;
  proj_->context = call.context_create();
  if (!proj_->context) throw UsageError("--crs: PROJ cannot start (out of memory?)");
  // PROJ's own notes on standard error would come between ours; its errors are ours to say.
  call.log_level(proj_->context, PJ_LOG_NONE);
  PJ* raw = call.create_crs_to_crs(proj_->context, definition.c_str(), "EPSG:4326", nullptr);
  if (!raw) {
    throw UsageError("--crs " + definition + ": PROJ knows no coordinate reference system of that name; "
                     "give a code such as EPSG:27700, a PROJ string or WKT");
  }
  // Longitude first out and easting first in, whatever order the CRSs declare.
  proj_->transform = call.normalize_for_visualization(proj_->context, raw);
  call.destroy(raw);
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
  const ProjCalls& call = proj_->call;
  call.errno_reset(proj_->transform);
  PJ_COORD in{};
  in.xy.x = x, in.xy.y = y;
  const PJ_COORD c = call.trans(proj_->transform, PJ_FWD, in);
  const double lon = c.xy.x, lat = c.xy.y;
  if (call.error(proj_->transform) != 0 || !std::isfinite(lon) || !std::isfinite(lat) || std::fabs(lat) > 90 ||
      std::fabs(lon) > 540)
    return std::nullopt;
  const PJ_COORD back = call.trans(proj_->transform, PJ_INV, c);
  if (call.error(proj_->transform) != 0 || !near(x, back.xy.x) || !near(y, back.xy.y)) return std::nullopt;
  return std::pair{std::remainder(lon, 360.0), lat};
}

}  // namespace cli
