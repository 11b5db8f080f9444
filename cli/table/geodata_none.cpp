// A build without GDAL (the Windows one): a geodata file is known for what it is and
// refused with a word of why, not read as a table.
#include "errors.h"
#include "table/geodata.h"

namespace cli {

GeodataTable read_geodata(const std::string& path, const GeodataKind& kind, const GeodataRequest&) {
  throw UsageError(path + " is " + kind.what + ", and this pinscribe is built without GDAL, so it reads only "
                   "tables (CSV, TSV, gzip): convert it first, e.g. ogr2ogr -f CSV -lco GEOMETRY=AS_XY out.csv " +
                   path);
}

}  // namespace cli
