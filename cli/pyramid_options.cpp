// What the options of the pyramid and of its flat cut cannot go with.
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
