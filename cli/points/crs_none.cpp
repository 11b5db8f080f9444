// A build without PROJ (the Windows one): --crs says so; UTM and MGRS still work.
#include "errors.h"
#include "points/crs.h"

namespace cli {

struct Crs::Proj {};

Crs::Crs(const std::string& definition) : definition_(definition) {
  throw UsageError("--crs " + definition + ": this pinscribe is built without PROJ, so it reads no other "
                   "coordinate reference system; UTM and UPS (--utm-zone), MGRS and degrees still work");
}

Crs::~Crs() = default;

std::optional<std::pair<double, double>> Crs::to_wgs84(double, double) const { return std::nullopt; }

}  // namespace cli
