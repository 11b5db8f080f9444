// Geodata through GDAL, loaded when a run first meets such a file: GDAL and what it
// brings would cost every run of the command its loading, tables included.
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <cpl_conv.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "errors.h"
#include "loader.h"
#include "table/geodata.h"
#include "table/input.h"

namespace cli {
namespace {

// The GDAL calls this room makes, found in the library once it is loaded.
struct GdalCalls {
  // The types come from GDAL's own headers, so calls through these pointers are checked like
  // direct ones. decltype does not evaluate its operand, so naming a function here makes no link
  // to the library.
  decltype(&GDALAllRegister) all_register;
  decltype(&CPLPushErrorHandler) push_error_handler;
  decltype(&CPLQuietErrorHandler) quiet_error_handler;
  decltype(&CPLGetLastErrorMsg) last_error;
  decltype(&CPLSetConfigOption) set_config_option;
  decltype(&GDALOpenEx) open;
  decltype(&GDALClose) close;
  decltype(&GDALGetDatasetDriver) dataset_driver;
  decltype(&GDALGetDriverShortName) driver_name;
  decltype(&GDALDatasetGetLayerCount) layer_count;
  decltype(&GDALDatasetGetLayer) layer;
  decltype(&OGR_L_GetName) layer_name;
  decltype(&OGR_L_GetGeomType) layer_geometry_type;
  decltype(&OGR_L_GetFeatureCount) feature_count;
  decltype(&OGR_L_ResetReading) reset_reading;
  decltype(&OGR_L_GetNextFeature) next_feature;
  decltype(&OGR_L_GetLayerDefn) layer_definition;
  decltype(&OGR_L_GetSpatialRef) spatial_ref;
  decltype(&OGR_FD_GetFieldCount) field_count;
  decltype(&OGR_FD_GetFieldDefn) field_definition;
  decltype(&OGR_Fld_GetNameRef) field_name;
  decltype(&OGR_Fld_GetType) field_type;
  decltype(&OGR_F_IsFieldSetAndNotNull) field_set;
  decltype(&OGR_F_GetFieldAsString) field_string;
  decltype(&OGR_F_GetFieldAsDouble) field_double;
  decltype(&OGR_F_GetFieldAsDateTimeEx) field_date_time;
  decltype(&OGR_F_GetGeometryRef) geometry;
  decltype(&OGR_F_Destroy) destroy_feature;
  decltype(&OGR_G_GetGeometryType) geometry_type;
  decltype(&OGR_G_IsEmpty) is_empty;
  decltype(&OGR_G_GetCoordinateDimension) dimension;
  decltype(&OGR_G_GetX) x;
  decltype(&OGR_G_GetY) y;
  decltype(&OGR_G_GetZ) z;
  decltype(&OGR_G_GetGeometryCount) part_count;
  decltype(&OGR_G_GetGeometryRef) part;
  decltype(&OGR_G_PointOnSurface) point_on_surface;
  decltype(&OGR_G_Length) length;
  decltype(&OGR_G_Value) point_along;
  decltype(&OGR_G_DestroyGeometry) destroy_geometry;
  decltype(&OGR_GT_Flatten) flatten;
  decltype(&OGR_GT_HasZ) has_z;
  decltype(&OGRGeometryTypeToName) type_name;
  decltype(&OSRNewSpatialReference) new_srs;
  decltype(&OSRDestroySpatialReference) destroy_srs;
  decltype(&OSRImportFromEPSG) srs_from_epsg;
  decltype(&OSRClone) clone_srs;
  decltype(&OSRSetAxisMappingStrategy) axis_mapping;
  decltype(&OSRGetName) srs_name;
  decltype(&OCTNewCoordinateTransformation) new_transformation;
  decltype(&OCTDestroyCoordinateTransformation) destroy_transformation;
  decltype(&OCTTransform) transform;
};

// Loaded on the first geodata file and kept for the rest of the run.
const GdalCalls& gdal() {
  // A function's static is set up once, at the first call; if the lambda throws, as for a missing
  // library, nothing is kept and a later call starts over.
  static const GdalCalls calls = [] {
    const LoadedLibrary library({{PINSCRIBE_GDAL_LIBRARY}, "reading geodata needs GDAL", "geodata", "libgdal32"});
    GdalCalls c{};
    // The compiler cannot tell whether a name and its member belong together: a wrong pair would
    // call one function with another's signature. A new member needs its line here as well, or it
    // stays null.
    library.find("GDALAllRegister", c.all_register);
    library.find("CPLPushErrorHandler", c.push_error_handler);
    library.find("CPLQuietErrorHandler", c.quiet_error_handler);
    library.find("CPLGetLastErrorMsg", c.last_error);
    library.find("CPLSetConfigOption", c.set_config_option);
    library.find("GDALOpenEx", c.open);
    library.find("GDALClose", c.close);
    library.find("GDALGetDatasetDriver", c.dataset_driver);
    library.find("GDALGetDriverShortName", c.driver_name);
    library.find("GDALDatasetGetLayerCount", c.layer_count);
    library.find("GDALDatasetGetLayer", c.layer);
    library.find("OGR_L_GetName", c.layer_name);
    library.find("OGR_L_GetGeomType", c.layer_geometry_type);
    library.find("OGR_L_GetFeatureCount", c.feature_count);
    library.find("OGR_L_ResetReading", c.reset_reading);
    library.find("OGR_L_GetNextFeature", c.next_feature);
    library.find("OGR_L_GetLayerDefn", c.layer_definition);
    library.find("OGR_L_GetSpatialRef", c.spatial_ref);
    library.find("OGR_FD_GetFieldCount", c.field_count);
    library.find("OGR_FD_GetFieldDefn", c.field_definition);
    library.find("OGR_Fld_GetNameRef", c.field_name);
    library.find("OGR_Fld_GetType", c.field_type);
    library.find("OGR_F_IsFieldSetAndNotNull", c.field_set);
    library.find("OGR_F_GetFieldAsString", c.field_string);
    library.find("OGR_F_GetFieldAsDouble", c.field_double);
    library.find("OGR_F_GetFieldAsDateTimeEx", c.field_date_time);
    library.find("OGR_F_GetGeometryRef", c.geometry);
    library.find("OGR_F_Destroy", c.destroy_feature);
    library.find("OGR_G_GetGeometryType", c.geometry_type);
    library.find("OGR_G_IsEmpty", c.is_empty);
    library.find("OGR_G_GetCoordinateDimension", c.dimension);
    library.find("OGR_G_GetX", c.x);
    library.find("OGR_G_GetY", c.y);
    library.find("OGR_G_GetZ", c.z);
    library.find("OGR_G_GetGeometryCount", c.part_count);
    library.find("OGR_G_GetGeometryRef", c.part);
    library.find("OGR_G_PointOnSurface", c.point_on_surface);
    library.find("OGR_G_Length", c.length);
    library.find("OGR_G_Value", c.point_along);
    library.find("OGR_G_DestroyGeometry", c.destroy_geometry);
    library.find("OGR_GT_Flatten", c.flatten);
    library.find("OGR_GT_HasZ", c.has_z);
    library.find("OGRGeometryTypeToName", c.type_name);
    library.find("OSRNewSpatialReference", c.new_srs);
    library.find("OSRDestroySpatialReference", c.destroy_srs);
    library.find("OSRImportFromEPSG", c.srs_from_epsg);
    library.find("OSRClone", c.clone_srs);
    library.find("OSRSetAxisMappingStrategy", c.axis_mapping);
    library.find("OSRGetName", c.srs_name);
    library.find("OCTNewCoordinateTransformation", c.new_transformation);
    library.find("OCTDestroyCoordinateTransformation", c.destroy_transformation);
    library.find("OCTTransform", c.transform);
    // Without registered drivers GDALOpenEx recognises no format, so this has to come before any
    // file is opened.
    c.all_register();
    // GDAL's own notes on standard error would come between ours; its errors are ours to say.
    c.push_error_handler(c.quiet_error_handler);
    // A GeoJSON file of a million points is larger than the size GDAL reads by default.
    c.set_config_option("OGR_GEOJSON_MAX_OBJ_SIZE", "0");
    return c;
  }();
  return calls;
}

// Closes the dataset at the end of its scope. Layer handles belong to the dataset, so it must
// outlive whatever still reads from them.
struct Dataset {
  const GdalCalls& call;
  GDALDatasetH handle;
  ~Dataset() { call.close(handle); }
};

struct Srs {
  const GdalCalls& call;
  OGRSpatialReferenceH handle;
  ~Srs() { call.destroy_srs(handle); }
};

// Holds a null handle too, since add_layer() wraps GDAL's answer before looking at it. A copy
// would free the handle twice, which is why a Source keeps it behind a unique_ptr.
struct Transformation {
  const GdalCalls& call;
  OGRCoordinateTransformationH handle;
  ~Transformation() {
    if (handle) call.destroy_transformation(handle);
  }
};

// A feature's geometry, read or made, freed when made.
struct Geometry {
  const GdalCalls& call;
  OGRGeometryH handle = nullptr;
  // False for a geometry that belongs to its feature or to a larger geometry, which frees it.
  // Owned ones are returned straight from the expression that makes them, so no copy exists to
  // free them a second time.
  bool owned = false;
  ~Geometry() {
    if (owned && handle) call.destroy_geometry(handle);
  }
};

// KML's own display elements, which the LIBKML driver gives as fields of every feature
// (-1 where the file has none): a restyled file decides them anew.
constexpr const char* kKmlDisplayFields[] = {"tessellate", "extrude", "visibility", "drawOrder", "icon"};

// A cell of CSV, quoted where it must be.
void put_cell(std::string& out, std::string_view text) {
  // Besides separators, quotes and line ends, a space at either end calls for quotes, so that it
  // is seen as part of the cell. With quotes doubled, 5" pipe becomes "5"" pipe".
  const bool plain = text.find_first_of(",\"\r\n") == std::string_view::npos &&
                     (text.empty() || (text.front() != ' ' && text.back() != ' '));
  if (plain) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// The shortest text that reads back as the same number; coordinates without an exponent.
void put_number(std::string& out, double value, bool fixed) {
  // The largest double has 309 digits in fixed form and the smallest ones need some 325 places
  // after the point, so 400 characters are enough and result.ec is not looked at. 0.00001 is
  // written 0.00001 when fixed, 1e-05 otherwise.
  char text[400];
  const auto result = fixed ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                            : std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

// ISO 8601, as the time column reads it: a date, or a date and time with its zone when
// the file gives one.
std::string iso_time(int y, int m, int d, int h, int mi, float s, int zone, OGRFieldType type) {
  char text[64];
  if (type == OFTDate) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
  }
  // Seconds of 7.25 split into 7 and 250 and are written 07.250. A fraction that rounds up to 1000
  // is dropped and the whole second kept, as three digits could not hold it.
  const double whole = std::floor(s);
  const int milli = static_cast<int>(std::lround((s - whole) * 1000));
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, h, mi, static_cast<int>(whole));
  if (milli > 0 && milli < 1000) n += std::snprintf(text + n, sizeof text - n, ".%03d", milli);
  // The date part with its T takes 11 characters, even when year, month and day are 0, so cutting
  // them off leaves hh:mm:ss. A time alone gets no zone.
  if (type == OFTTime) return std::string(text).substr(11);
  // GDAL's zone flag is 100 for UTC and one more or less for each quarter of an hour: 104 gives 60
  // minutes, +01:00, and 78 gives -330, -05:30. For 0 (unknown) and 1 (local time) no zone is
  // written.
  if (zone == 100) {
    std::snprintf(text + n, sizeof text - n, "Z");
  } else if (zone > 1) {
    const int minutes = (zone - 100) * 15;
    std::snprintf(text + n, sizeof text - n, "%c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                  std::abs(minutes) % 60);
  }
  return text;
}

// These three expect a flattened type: the forms with Z or M have values of their own and would
// match none of them. Curve types match none either and are counted among the others.
bool is_point(OGRwkbGeometryType flat) { return flat == wkbPoint || flat == wkbMultiPoint; }
bool is_line(OGRwkbGeometryType flat) { return flat == wkbLineString || flat == wkbMultiLineString || flat == wkbLinearRing; }
bool is_polygon(OGRwkbGeometryType flat) { return flat == wkbPolygon || flat == wkbMultiPolygon; }

std::string plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One layer to read: its fields' places among the table's columns.
struct Source {
  OGRLayerH layer;
  std::string name;
  // Runs parallel to the layer's field numbers, left-out fields included, so that the index here
  // can be handed to GDAL as it is. The numbers count from the first attribute column; offset_ is
  // added when a row is filled.
  std::vector<int> column;  // per field: its column, or -1 when left out
  std::vector<OGRFieldType> type;
  std::unique_ptr<Transformation> to_wgs84;  // null: WGS 84's already, or the grid's
};

// What a run did not take, by GDAL's name of the type, for the one message that refuses it.
struct NotPoints {
  std::map<std::string, uint64_t> lines, polygons, others;
  uint64_t features = 0;
};

// Two types with 3 and 1 features give "4 lines (Line String, Multi Line String)"; nothing counted
// gives an empty string, which refuse() passes over. The map keeps the types in alphabetical
// order.
std::string counted(const std::map<std::string, uint64_t>& by_type, const char* one, const char* many) {
  uint64_t total = 0;
  std::string types;
  for (const auto& [type, n] : by_type) {
    total += n;
    types += (types.empty() ? "" : ", ") + type;
  }
  return total == 0 ? "" : plural(total, one, many) + " (" + types + ")";
}

// Folds ASCII letters alone, whatever the locale; the bytes of other UTF-8 characters stay as they
// are.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The layers' features as rows of CSV: the layer's name when there are several layers,
// the attributes (layers that share a field's name share its column), then the point.
class Writer {
 public:
  Writer(const GdalCalls& call, const GeodataRequest& request, const std::string& path, const std::string& driver)
      : call_(call), request_(request), path_(path), driver_(driver), wgs84_{call, call.new_srs(nullptr)} {
    call_.srs_from_epsg(wgs84_.handle, 4326);
    // By EPSG's definition 4326 has latitude first, and GDAL 3 follows that unless told otherwise.
    // This order makes x the longitude and y the latitude, which coordinates() counts on when it
    // fills the cells.
    call_.axis_mapping(wgs84_.handle, OAMS_TRADITIONAL_GIS_ORDER);
  }

  // Every layer has to be added before write(), since the header and the places of the last
  // columns depend on the attributes, geometry and heights of them all.
  void add_layer(OGRLayerH layer) {
    Source s;
    s.layer = layer;
    s.name = call_.layer_name(layer);
    OGRFeatureDefnH definition = call_.layer_definition(layer);
    for (int k = 0; k < call_.field_count(definition); ++k) {
      OGRFieldDefnH field = call_.field_definition(definition, k);
      const std::string name = call_.field_name(field);
      bool left_out = false;
      if (driver_ == "LIBKML")
        for (const char* display : kKmlDisplayFields) left_out |= name == display;
      // A left-out field still gets an entry, or the later fields of the layer would be read under
      // the wrong number.
      s.column.push_back(left_out ? -1 : column(name));
      s.type.push_back(call_.field_type(field));
    }
    const OGRwkbGeometryType type = call_.layer_geometry_type(layer);
    // One layer with geometry is enough to give the whole table its coordinate columns; a table of
    // plain sheets has none.
    if (call_.flatten(type) != wkbNone) geometry_ = true;
    // A layer's declared type tells of heights unless it is unknown; then the features themselves
    // are searched, which moves the layer's reading position. write() resets it.
    height_ |= call_.has_z(type) || (call_.flatten(type) == wkbUnknown && any_height(layer));
    OGRSpatialReferenceH srs = call_.spatial_ref(layer);
    // Coordinates of a layer that states no reference system are taken as longitude and latitude
    // already, and those meant for the grid go out untouched; to_wgs84 stays null for both.
    if (srs && !request_.grid) {
      // The layer owns its reference system, so the axis order is changed on a copy. The source
      // needs the same x-first order as the target, or the two coordinates would go into the
      // transformation swapped.
      Srs source{call_, call_.clone_srs(srs)};
      call_.axis_mapping(source.handle, OAMS_TRADITIONAL_GIS_ORDER);
      s.to_wgs84.reset(new Transformation{call_, call_.new_transformation(source.handle, wgs84_.handle)});
      // Checked here, before a row is written, because coordinates() takes a non-null to_wgs84 to
      // hold a working handle.
      if (!s.to_wgs84->handle) {
        const char* name = call_.srs_name(srs);
        throw InputError(0, "layer \"" + s.name + "\": its coordinate reference system (" +
                                (name ? name : "unnamed") + ") has no way to WGS 84 that PROJ knows: " +
                                call_.last_error());
      }
    }
    sources_.push_back(std::move(s));
  }

  GeodataTable write() {
    GeodataTable table;
    table.fd = Input::temporary_file();
    fd_ = table.fd;
    const bool by_layer = sources_.size() > 1;
    std::vector<std::string> header;
    if (by_layer) header.push_back(free_name("layer"));
    // With two layers of attributes name and ele, the header is layer, name, ele, longitude,
    // latitude: offset_ is 1 and the coordinates start at 1 + 2 = 3. With a single layer offset_
    // is 0.
    offset_ = header.size();
    header.insert(header.end(), names_.begin(), names_.end());
    if (geometry_) {
      table.longitude = free_name(request_.grid ? "easting" : "longitude");
      table.latitude = free_name(request_.grid ? "northing" : "latitude");
      header.push_back(table.longitude);
      header.push_back(table.latitude);
      // The name is stored and added to the header in one go; without heights it stays empty,
      // which tells the table's reader that there is no such column.
      if (height_) header.push_back(table.altitude = free_name("altitude"));
    }
    put_row(header);

    std::vector<std::string> cells(header.size());
    NotPoints refused;
    uint64_t total = 0;
    for (Source& s : sources_) {
      // Goes back to the first feature, as any_height() may have stopped part of the way through
      // the layer.
      call_.reset_reading(s.layer);
      uint64_t read = 0;
      while (OGRFeatureH feature = call_.next_feature(s.layer)) {
        ++read, ++total;
        // The same strings serve for all rows. A field that is unset or null in this feature is
        // skipped below, so without this it would show the previous feature's value.
        for (std::string& cell : cells) cell.clear();
        if (by_layer) cells[0] = s.name;
        for (size_t f = 0; f < s.column.size(); ++f)
          if (s.column[f] >= 0 && call_.field_set(feature, static_cast<int>(f)))
            field_text(feature, static_cast<int>(f), s.type[f], cells[offset_ + static_cast<size_t>(s.column[f])]);
        if (!geometry_) {
          put_row(cells);
        } else {
          // A multipoint is a row for each of its points.
          Geometry point = point_of(feature, refused);
          const bool several = point.handle && call_.flatten(call_.geometry_type(point.handle)) == wkbMultiPoint;
          // A feature without a point still counts as one and gets its row, with attributes but
          // empty coordinates. An empty multipoint comes back from point_of() without a handle and
          // so goes the same way.
          const int count = several ? call_.part_count(point.handle) : 1;
          for (int p = 0; p < count; ++p) {
            coordinates(s, several ? call_.part(point.handle, p) : point.handle, cells);
            put_row(cells);
          }
        }
        // The feature owns its geometry and the parts of it, so it can go only after the last row
        // is made from them.
        call_.destroy_feature(feature);
      }
      if (by_layer) table.notes.push_back("read " + plural(read, "feature", "features") + " of layer \"" + s.name + "\" of " +
                            path_);
    }
    // Waits for the end of the reading so that the one message can give full counts. A single
    // refused feature fails the run, although rows have been written by then.
    refuse(refused, total);
    flush();
    return table;
  }

 private:
  // Finds the column of that name or adds it at the end. Layers with fields name, ele and name,
  // time give the columns name, ele, time, and the second layer's places are 0 and 2.
  int column(const std::string& name) {
    for (size_t k = 0; k < names_.size(); ++k)
      if (names_[k] == name) return static_cast<int>(k);
    names_.push_back(name);
    return static_cast<int>(names_.size() - 1);
  }

  // A name for a column of the command's own that no attribute has.
  std::string free_name(std::string name) const {
    // Compared without regard to ASCII case, because the header is later looked up in lower case:
    // an attribute Longitude makes the command's own column geometry_longitude. The prefix is
    // repeated until the name is free.
    auto taken = [&](const std::string& n) {
      for (const std::string& attribute : names_)
        if (lower(attribute) == lower(n)) return true;
      return false;
    };
    while (taken(name)) name = "geometry_" + name;
    return name;
  }

  // A layer of no one geometry type (KML's) has heights where one of its points has one.
  bool any_height(OGRLayerH layer) {
    bool found = false;
    call_.reset_reading(layer);
    while (!found) {
      OGRFeatureH feature = call_.next_feature(layer);
      if (!feature) break;
      OGRGeometryH g = call_.geometry(feature);
      found = g && call_.dimension(g) == 3;
      call_.destroy_feature(feature);
    }
    return found;
  }

  void field_text(OGRFeatureH feature, int f, OGRFieldType type, std::string& cell) {
    if (type == OFTReal) {
      // Written from the double itself, so the cell reads back as the same number. put_number()
      // appends, and so relies on the cell having been cleared for this row.
      put_number(cell, call_.field_double(feature, f), false);
    } else if (type == OFTDate || type == OFTTime || type == OFTDateTime) {
      int y = 0, m = 0, d = 0, h = 0, mi = 0, zone = 0;
      float s = 0;
      // If GDAL cannot give the parts of the time, the cell is left empty.
      if (call_.field_date_time(feature, f, &y, &m, &d, &h, &mi, &s, &zone))
        cell = iso_time(y, m, d, h, mi, s, zone, type);
    } else {
      cell = call_.field_string(feature, f);
    }
  }

  // The point a feature stands for: its own, or with --points-of one of its line or
  // polygon; none for a feature without geometry, or one of another kind (counted).
  Geometry point_of(OGRFeatureH feature, NotPoints& refused) {
    Geometry g{call_, call_.geometry(feature)};
    // A missing or empty geometry is not an error and is not counted as refused.
    if (!g.handle || call_.is_empty(g.handle)) return Geometry{call_};
    const OGRwkbGeometryType type = call_.geometry_type(g.handle);
    const OGRwkbGeometryType flat = call_.flatten(type);
    // Still the feature's own geometry, not owned here: it is valid until write() destroys the
    // feature.
    if (is_point(flat)) return g;
    if (is_line(flat) && request_.lines) return middle_of(g.handle);
    // GDAL makes a new geometry for this, hence owned. The point lies within the polygon even
    // where a centroid would not, as in a crescent; a null result is treated as no point.
    if (is_polygon(flat) && request_.polygons) return Geometry{call_, call_.point_on_surface(g.handle), true};
    ++refused.features;
    auto& by_type = is_line(flat) ? refused.lines : is_polygon(flat) ? refused.polygons : refused.others;
    // Counted under the type before flattening, so lines with and without heights are named apart
    // in the message.
    ++by_type[call_.type_name(type)];
    return Geometry{call_};
  }

  // Halfway along a line; along the longest line of several.
  Geometry middle_of(OGRGeometryH line) {
    if (call_.flatten(call_.geometry_type(line)) == wkbMultiLineString) {
      OGRGeometryH longest = nullptr;
      // Below any length, so that a part of length 0 is still chosen when there is nothing longer.
      // Of parts equally long the first wins.
      double most = -1;
      for (int k = 0; k < call_.part_count(line); ++k) {
        OGRGeometryH part = call_.part(line, k);
        if (call_.is_empty(part)) continue;  // no point along it: GDAL would read past its end
        if (const double l = call_.length(part); l > most) most = l, longest = part;
      }
      if (!longest) return Geometry{call_};
      line = longest;
    }
    // Length is measured in the layer's own x and y, before the change to WGS 84, so for a layer
    // in degrees it is halfway by degrees. Parts of length 2 and 5 give the point 2.5 along the
    // second.
    return Geometry{call_, call_.point_along(line, call_.length(line) / 2), true};
  }

  // The point's longitude, latitude and height into the last cells; empty for no point,
  // or for a place that has none in WGS 84.
  void coordinates(const Source& s, OGRGeometryH point, std::vector<std::string>& cells) {
    // The coordinate cells follow the attributes. They are cleared for each point because the rows
    // of a multipoint share one set of cells, and a point that cannot be placed would otherwise
    // repeat the one before it.
    const size_t at = offset_ + names_.size();
    for (size_t k = at; k < cells.size(); ++k) cells[k].clear();
    if (!point || call_.is_empty(point)) return;
    double x = call_.x(point, 0), y = call_.y(point, 0), z = call_.z(point, 0);
    bool placed = std::isfinite(x) && std::isfinite(y);
    // The transformation overwrites x, y and z in place. Its results are checked as well as its
    // return value, since infinity or NaN would be written as text no reader takes for a
    // coordinate.
    if (placed && s.to_wgs84)
      placed = call_.transform(s.to_wgs84->handle, 1, &x, &y, &z) && std::isfinite(x) && std::isfinite(y);
    if (!placed) return;
    put_number(cells[at], x, true);
    put_number(cells[at + 1], y, true);
    // A flat point in a table with heights keeps an empty altitude; GDAL gives its z as 0, which
    // would read as a measured height.
    if (height_ && call_.dimension(point) == 3) put_number(cells[at + 2], z, true);
  }

  // Throws if a single feature was refused. The count of features covers the layers that were
  // read, so the message may say 3 lines among 10 features.
  void refuse(const NotPoints& refused, uint64_t features) const {
    if (refused.features == 0) return;
    std::string what;
    for (const std::string& part : {counted(refused.lines, "line", "lines"),
                                    counted(refused.polygons, "polygon", "polygons"),
                                    counted(refused.others, "other geometry", "other geometries")})
      if (!part.empty()) what += (what.empty() ? "" : " and ") + part;
    std::string fix;
    // Lines are counted as refused only when --points-of lines was not given, so the advice does
    // not name an option already in use; the same holds for polygons.
    if (!refused.lines.empty()) fix += "--points-of lines takes the point halfway along each line";
    if (!refused.polygons.empty())
      fix += std::string(fix.empty() ? "" : "; ") + "--points-of polygons takes a point inside each polygon";
    if (fix.empty()) fix = "these have no point to take";
    if (sources_.size() > 1) fix += "; --layer NAME reads one layer";
    throw InputError(0, what + " among its " + plural(features, "feature", "features") +
                            ", and pinscribe writes points: " + fix);
  }

  void put_row(const std::vector<std::string>& cells) {
    for (size_t k = 0; k < cells.size(); ++k) {
      if (k > 0) out_.push_back(',');
      put_cell(out_, cells[k]);
    }
    out_.push_back('\n');
    // Rows are gathered up to 1 MiB to save system calls; the buffer goes past that by one row at
    // most. What is left at the end is written by the flush() in write().
    if (out_.size() > (size_t{1} << 20)) flush();
  }

  void flush() {
    size_t done = 0;
    // One call may take just part of the data, so it goes on from where the last one stopped.
    while (done < out_.size()) {
      const auto n = ::write(fd_, out_.data() + done, out_.size() - done);
      if (n <= 0) throw IoError("cannot write the table read from " + path_ + " to a temporary file");
      done += static_cast<size_t>(n);
    }
    out_.clear();
  }

  const GdalCalls& call_;
  // Kept by reference, so the caller's request has to live as long as the Writer.
  const GeodataRequest& request_;
  std::string path_;
  std::string driver_;
  Srs wgs84_;
  std::vector<Source> sources_;
  std::vector<std::string> names_;  // the attributes' columns
  size_t offset_ = 0;               // where they start
  bool geometry_ = false;
  bool height_ = false;
  std::string out_;
  int fd_ = -1;
};

std::string layer_list(const GdalCalls& call, GDALDatasetH dataset) {
  std::string list;
  for (int k = 0; k < call.layer_count(dataset); ++k)
    list += std::string(list.empty() ? "" : ", ") + "\"" + call.layer_name(call.layer(dataset, k)) + "\"";
  return list;
}

// A short word for the note on left-out layers, with GDAL's own name for a type that is neither
// line nor polygon.
std::string geometry_word(const GdalCalls& call, OGRwkbGeometryType type) {
  const OGRwkbGeometryType flat = call.flatten(type);
  return is_line(flat) ? "lines" : is_polygon(flat) ? "polygons" : flat == wkbNone ? "no geometry" : call.type_name(type);
}

}  // namespace

GeodataTable read_geodata(const std::string& path, const GeodataKind& kind, const GeodataRequest& request) {
  const GdalCalls& call = gdal();
  // A spreadsheet's first row is its header, whatever its cells look like; a GeoJSON
  // file's times are as it writes them (a date alone is no midnight).
  const char* spreadsheet_options[] = {"HEADERS=FORCE", nullptr};
  const char* geojson_options[] = {"DATE_AS_STRING=YES", nullptr};
  // Under /vsizip/ GDAL reads the files inside the archive without unpacking them to disk.
  const std::string name = kind.zip ? "/vsizip/" + path : path;
  GDALDatasetH handle = call.open(name.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                  kind.spreadsheet                   ? spreadsheet_options
                                  : kind.what == "a GeoJSON file" ? geojson_options
                                                                    : nullptr,
                                  nullptr);
  if (!handle) {
    // Fetched at once, as a later GDAL call could replace the message.
    const std::string why = call.last_error();
    throw InputError(0, "GDAL cannot read it as " + kind.what + (why.empty() ? "" : ": " + why));
  }
  // Declared before the Writer and so destroyed after it, on a throw as well: the Writer's sources
  // hold layers of this dataset.
  Dataset dataset{call, handle};
  const std::string driver = call.driver_name(call.dataset_driver(handle));
  // Judged by the driver that opened the file, not by the kind guessed beforehand.
  const bool sheets = driver == "XLSX" || driver == "ODS" || driver == "XLS";
  if (!request.sheet.empty() && !sheets)
    throw UsageError("--sheet " + request.sheet + ": " + path + " is not a spreadsheet; --layer names a layer");
  // For a spreadsheet --sheet comes before --layer when both are given, and --layer alone names a
  // sheet too. The option is kept along with the name, for the message.
  const std::string& wanted = sheets && !request.sheet.empty() ? request.sheet : request.layer;
  const char* option = sheets && !request.sheet.empty() ? "--sheet " : "--layer ";
  const int count = call.layer_count(handle);
  if (count == 0) throw InputError(0, "it holds no layer of features");

  Writer writer(call, request, path, driver);
  if (!wanted.empty()) {
    // The first layer of that name is taken, even one without features, which gives a table of the
    // header alone.
    for (int k = 0; k < count; ++k) {
      if (call.layer_name(call.layer(handle, k)) != wanted) continue;
      writer.add_layer(call.layer(handle, k));
      return writer.write();
    }
    throw UsageError(option + wanted + ": " + path + " has no " + (sheets ? "sheet" : "layer") +
                     " of that name; it has " + layer_list(call, handle));
  }
  if (sheets) {
    writer.add_layer(call.layer(handle, 0));
    return writer.write();
  }
  // The layers that hold features: those of points where there are some (a GPX file's
  // waypoints and track points, not its tracks as lines), else all of them.
  std::vector<OGRLayerH> full, points;
  std::string left_out;
  for (int k = 0; k < count; ++k) {
    OGRLayerH layer = call.layer(handle, k);
    // The 1 makes GDAL count by reading the layer where the format stores no count; without it the
    // answer could be -1 for unknown.
    if (call.feature_count(layer, 1) == 0) continue;
    full.push_back(layer);
    const OGRwkbGeometryType flat = call.flatten(call.layer_geometry_type(layer));
    // A layer of unknown type may hold points, so it is kept with them; if it holds something
    // else, refuse() says so.
    if (is_point(flat) || flat == wkbUnknown)
      points.push_back(layer);
    else
      left_out += std::string(left_out.empty() ? "" : ", ") + "\"" + call.layer_name(layer) + "\" (" +
                  geometry_word(call, call.layer_geometry_type(layer)) + ")";
  }
  if (full.empty()) throw InputError(0, "its layers (" + layer_list(call, handle) + ") hold no feature");
  // Without a layer of points the others are read after all: --points-of may take their lines or
  // polygons, and otherwise the refusal names that option.
  const std::vector<OGRLayerH>& taken = points.empty() ? full : points;
  for (OGRLayerH layer : taken) writer.add_layer(layer);
  GeodataTable table = writer.write();
  // When points is empty nothing was left out, though left_out lists the layers, so the note
  // depends on both.
  if (!points.empty() && !left_out.empty())
    table.notes.push_back("left out " + left_out + " of " + path + ": --layer NAME reads a layer by itself");
  return table;
}

}  // namespace cli
