// Geodata in: a GIS layer (GeoJSON, shapefile, GeoPackage, FlatGeobuf, KML/KMZ), a GPS
// log (GPX) or a spreadsheet (.xlsx, .ods), read through GDAL into a table of the
// command's own, so that the rest of a run reads it as it reads a CSV file: each
// feature a row, each attribute a column, the geometry's point in WGS 84 in columns of
// their own. A build without GDAL has geodata_none.cpp in place of geodata_gdal.cpp:
// such an input is still known for what it is, and refused with a word of why.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

// What a file's name and first bytes say it is, when it is one of these; none for a
// table (CSV, TSV, gzip, or any text the command reads itself) and for standard input.
struct GeodataKind {
  std::string what;  // for messages: "a GeoJSON file", "a spreadsheet"
  bool spreadsheet = false;
  bool zip = false;  // a ZIP archive that is not a spreadsheet or KMZ: read inside it
};
std::optional<GeodataKind> geodata_kind(const std::string& path);

// How a geodata file is to be read.
struct GeodataRequest {
  std::string layer;  // --layer; empty: the layers of points (a spreadsheet: its first sheet)
  std::string sheet;  // --sheet
  bool lines = false;     // --points-of lines: the point halfway along a line
  bool polygons = false;  // --points-of polygons: a point inside a polygon
  // --crs or --utm-zone: the geometry's own x and y are written, as an easting and a
  // northing for the grid to read, whatever CRS the file states.
  bool grid = false;
};

// The table written: an unnamed temporary file of CSV, read from its start, and the
// columns that hold the geometry's longitude, latitude and height (empty: none).
struct GeodataTable {
  int fd = -1;
  std::string longitude, latitude, altitude;
  std::vector<std::string> notes;  // for the run's notes: which layers were read
};

// Throws UsageError for a --layer or --sheet the file lacks and in a build without
// GDAL; InputError for a file GDAL cannot read or whose features are not points (and
// not taken by --points-of); IoError when the temporary file cannot be written.
GeodataTable read_geodata(const std::string& path, const GeodataKind& kind, const GeodataRequest& request);

}  // namespace cli
