// The options of the pyramid and of its flat cut, and what they cannot go with.
#include <CLI/CLI.hpp>

#include "errors.h"
#include "options.h"

namespace cli {
namespace {

bool ends_with_ascii(const std::string& text, const char* end) {
  const size_t n = std::char_traits<char>::length(end);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[text.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != end[i]) return false;
  }
  return true;
}

}  // namespace

void add_pyramid_options(CLI::App& app, Options& o) {
  app.add_flag("--pyramid", o.document.pyramid,
               "write a regionated pyramid of tiles that opens at any zoom: a .kmz, or a folder of files");
  app.add_option("--tile-points", o.document.tile_points, "points per tile of the pyramid (default 100)")
      ->type_name("K")->check(CLI::PositiveNumber);
  app.add_option("--rank-by", o.rank_by, "numeric column: higher values go to coarser tiles (default: an even spread)")
      ->type_name("COLUMN");
  app.add_option("--max-points", o.document.max_points,
                 "write an ordinary KML/KMZ of N points: the top of the pyramid, highest-ranked and spread")
      ->type_name("N")->check(CLI::PositiveNumber);
}

void check_pyramid_options(const CLI::App& app, const Options& o) {
  if (o.document.pyramid && app.count("--max-points") > 0)
    throw UsageError("--pyramid and --max-points cannot both be given: one writes tiles, the other one flat file");
  if (!o.document.pyramid && app.count("--max-points") == 0) {
    for (const char* name : {"--tile-points", "--rank-by"})
      if (app.count(name) > 0) throw UsageError(std::string(name) + " needs --pyramid or --max-points");
    return;
  }
  if (!o.document.pyramid) return;
  if (o.document.path.empty() || o.document.path == "-")
    throw UsageError("--pyramid writes many files: name a .kmz or a folder with -o");
  if (ends_with_ascii(o.document.path, ".kml"))
    throw UsageError("--pyramid writes a KMZ or a folder of tiles, not one .kml file: name the output .kmz, "
                     "or a folder, or use --max-points N for one flat file");
}

}  // namespace cli
