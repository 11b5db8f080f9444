// Which inputs are geodata: by the file's name first, then, for a name that says nothing
// of a table, by its first bytes. A CSV, TSV or gzip name is always a table.
#include <unistd.h>

#include <string_view>

#include "system.h"
#include "table/geodata.h"
#include "text.h"

namespace cli {
namespace {

struct Ending {
  const char* ending;
  const char* what;
  bool spreadsheet;
  bool zip;
};

// Longest endings first, so that ".shp.zip" wins over ".zip".
constexpr Ending kEndings[] = {
    {".shp.zip", "a zipped shapefile", false, false},
    {".geojsonseq", "a GeoJSON sequence", false, false},
    {".geojsonl", "a GeoJSON sequence", false, false},
    {".geojsons", "a GeoJSON sequence", false, false},
    {".geojson", "a GeoJSON file", false, false},
    {".ndjson", "a GeoJSON sequence", false, false},
    {".json", "a GeoJSON file", false, false},
    {".gpkg", "a GeoPackage", false, false},
    {".xlsx", "a spreadsheet", true, false},
    {".gpx", "a GPX file", false, false},
    {".shp", "a shapefile", false, false},
    {".shz", "a zipped shapefile", false, false},
    {".fgb", "a FlatGeobuf file", false, false},
    {".kml", "a KML file", false, false},
    {".kmz", "a KMZ file", false, false},
    {".ods", "a spreadsheet", true, false},
    {".xls", "a spreadsheet", true, false},
    {".zip", "a ZIP archive", false, true},
};

// Names the command reads itself, whatever their bytes.
constexpr const char* kTableEndings[] = {".csv", ".tsv", ".tab", ".txt", ".gz", ".psv", ".dat"};

bool ends_with(const std::string& text, std::string_view ending) {
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// The first bytes of a file, or none when it cannot be read (the table's reader then
// says why).
std::string first_bytes(const std::string& path, size_t count) {
  const int fd = sys::open_for_reading(path);
  if (fd < 0) return {};
  std::string head(count, '\0');
  const auto got = ::read(fd, head.data(), count);
  ::close(fd);
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return head;
}

std::optional<GeodataKind> by_content(const std::string& path) {
  const std::string head = first_bytes(path, 4096);
  auto starts = [&head](std::string_view magic) { return head.compare(0, magic.size(), magic) == 0; };
  if (starts("PK\x03\x04")) return GeodataKind{"a ZIP archive", false, true};
  if (starts(std::string_view("SQLite format 3\0", 16))) return GeodataKind{"a GeoPackage", false, false};
  if (starts("fgb\x03")) return GeodataKind{"a FlatGeobuf file", false, false};
  if (starts(std::string_view("\x00\x00\x27\x0a", 4))) return GeodataKind{"a shapefile", false, false};
  size_t k = starts("\xef\xbb\xbf") ? 3 : 0;
  while (k < head.size() && (head[k] == ' ' || head[k] == '\t' || head[k] == '\r' || head[k] == '\n')) ++k;
  if (k < head.size() && (head[k] == '{' || head[k] == '\x1e')) return GeodataKind{"a GeoJSON file", false, false};
  if (head.compare(k, 1, "<") == 0) {
    if (head.find("<gpx") != std::string::npos) return GeodataKind{"a GPX file", false, false};
    if (head.find("<kml") != std::string::npos) return GeodataKind{"a KML file", false, false};
  }
  return std::nullopt;
}

}  // namespace

std::optional<GeodataKind> geodata_kind(const std::string& path) {
  if (path == "-") return std::nullopt;
  const std::string name = lower_ascii(path);
  for (const char* ending : kTableEndings)
    if (ends_with(name, ending)) return std::nullopt;
  for (const Ending& e : kEndings)
    if (ends_with(name, e.ending)) return GeodataKind{e.what, e.spreadsheet, e.zip};
  return by_content(path);
}

}  // namespace cli
