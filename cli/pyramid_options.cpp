// What the options of the pyramid and of its flat cut cannot go with.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "errors.h"
#include "options.h"
#include "system.h"

namespace cli {
namespace {

// Lowers only the letters A to Z, and only in text, so end has to be given in lower case:
// "Map.KMZ" ends with ".kmz", while an end of ".KMZ" would match nothing.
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

// The folder a pyramid would replace whole is the current one, or holds it.
bool holds_current_folder(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Links and dot parts are resolved first, so another spelling of the current folder is still
  // recognised. A path that does not exist yet fails here and counts as not holding it.
  const fs::path target = fs::canonical(fs::u8path(path), ec);
  if (ec) return false;
  const fs::path here = fs::canonical(fs::current_path(ec), ec);
  if (ec) return false;
  // Compared part by part, not letter by letter: /data/map does not hold /data/maps. The target
  // holds the current folder when its own parts run out first or both end together, as /home/u
  // does for /home/u/maps.
  auto a = target.begin(), b = here.begin();
  for (; a != target.end() && b != here.end(); ++a, ++b)
    if (*a != *b) return false;
  return a == target.end();
}

// A pyramid's folder, not a file or a device, nor the folder the run stands in.
void refuse_pyramid_target(const std::string& path) {
  sys::FileInfo info;
  if (sys::file_info(path, info) && !info.directory)
    throw UsageError("-o " + path + " is " + (info.regular ? "a file" : "a device or pipe") +
                     ": --pyramid writes a folder of files, or a KMZ (name it .kmz), or give --max-points N for one "
                     "flat file");
  if (holds_current_folder(path)) {
    std::error_code ec;
    const bool here = std::filesystem::equivalent(std::filesystem::u8path(path), ".", ec);
    throw UsageError("-o " + path + (here ? " is" : " holds") +
                     " the current folder: a pyramid replaces its folder whole; name a folder of its own (-o tiles)");
  }
}

}  // namespace

// Counts on the command line tell an option that was given from one left at its default. The
// checks on the output's name come last and apply to --pyramid alone.
void check_pyramid_options(const CLI::App& app, const Options& o) {
  if (o.document.pyramid && app.count("--max-points") > 0)
    throw UsageError("--pyramid and --max-points cannot both be given: one writes tiles, the other one flat file");
  if (!o.document.pyramid && app.count("--max-points") == 0) {
    for (const char* name : {"--tile-points", "--rank-by"})
      if (app.count(name) > 0) throw UsageError(std::string(name) + " needs --pyramid or --max-points");
    return;
  }
  if (o.document.tile_points > UINT32_MAX)
    throw UsageError("--tile-points " + std::to_string(o.document.tile_points) +
                     ": more than a tile can hold, at most 4294967295");
  if (!o.document.pyramid) return;
  if (o.document.path.empty() || o.document.path == "-")
    throw UsageError("--pyramid writes many files: name a .kmz or a folder with -o");
  // Tested before the folder check, or a name such as tiles.kml would be taken for a folder to
  // write.
  if (ends_with_ascii(o.document.path, ".kml"))
    throw UsageError("--pyramid writes a KMZ or a folder of tiles, not one .kml file: name the output .kmz, "
                     "or a folder, or use --max-points N for one flat file");
  if (!ends_with_ascii(o.document.path, ".kmz")) refuse_pyramid_target(o.document.path);
}

}  // namespace cli
