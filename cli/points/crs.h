// Eastings and northings of another coordinate reference system, through PROJ: a
// national grid, web Mercator, any CRS that PROJ names or describes.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace cli {

class Crs {
 public:
  // Throws UsageError when PROJ does not know `definition` (EPSG:27700, a PROJ string,
  // WKT) or is not built in.
  explicit Crs(const std::string& definition);
  ~Crs();
  Crs(const Crs&) = delete;
  Crs& operator=(const Crs&) = delete;

  // x and y in the CRS's own units, easting first whatever the CRS's axis order; the
  // longitude and latitude in WGS 84, or none outside what the CRS can carry.
  std::optional<std::pair<double, double>> to_wgs84(double x, double y) const;

  const std::string& definition() const { return definition_; }

 private:
  struct Proj;
  std::string definition_;
  std::unique_ptr<Proj> proj_;
};

}  // namespace cli
