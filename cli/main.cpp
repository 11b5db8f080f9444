// pinscribe: turns a CSV or TSV table of points into a KML file for Google Earth.
#include <fcntl.h>
#include <pinscribe/pinscribe.h>
#include <pinscribe/writer.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "columns.h"
#include "errors.h"
#include "input.h"
#include "output.h"
#include "status.h"
#include "styles.h"
#include "table_reader.h"
#include "text.h"

namespace cli {
namespace {

constexpr int kExitIo = 1;
constexpr int kExitUsage = 2;
constexpr int kExitBadInput = 3;
constexpr uint64_t kSkipNotes = 10;  // skipped rows named one by one; the rest are counted
constexpr size_t kBlock = 65536;

const char* const kFooter = R"(Input: a table with a header row, CSV (RFC 4180) or, for .tsv and .tab files or with
--tsv, tab-separated; UTF-8 unless --encoding names another encoding. Columns are found
by name, in any case:
  name       name, title, label            (optional: without it placemarks have no name)
  longitude  lon, lng, long, longitude, x  (decimal degrees, -180 to 180)
  latitude   lat, latitude, y              (decimal degrees, -90 to 90)
  style      style                         (optional: a style number given with --style)
  colour     colour, color                 (optional: #RRGGBB; each colour gets a style)
A row takes its style from the style column, else from the colour column, else the
default style. The default style is white unless --style gives it a colour.

Reading: a file is read twice, first to check it and count its points for the default
description; a bad row is then reported before anything is written. A pipe is read once,
as it comes, and its default description has no count, except with a colour column: then
it is first copied to a temporary file (in TMPDIR, else /tmp) and read twice, so that its
colours become styles before the points are written.

Output: with -o, the file is written under a temporary name beside it and renamed into
place only when complete; a failed run leaves an earlier file untouched.

Exit status:
  0  success
  1  input or output error (a file cannot be read or written)
  2  usage error (bad option)
  3  bad input (malformed table, missing column, invalid row, invalid text)

Examples:
  pinscribe examples/cities.csv -o cities.kml
  pinscribe --style 1=#FF0000 --style 2=#00A0FF --default-style 2 sites.csv -o sites.kml
  pinscribe --name-column Site --lon-column E_deg --lat-column N_deg survey.csv -o s.kml
  pinscribe --encoding cp1252 --tsv export.txt -o export.kml
  generate-points | pinscribe --name "Live feed" --skip-invalid > feed.kml
)";

struct Options {
  std::string input = "-";
  std::string output;
  std::string name;
  std::string description;
  std::string folder = "Points";
  bool tsv = false;
  std::string delimiter;
  ColumnNames columns;
  std::vector<std::string> styles;
  int32_t default_style = 0;
  std::string encoding = "UTF-8";
  bool skip_invalid = false;
  bool quiet = false;
  bool has_name = false;
  bool has_description = false;
};

// What every pass over the input needs to read it.
struct Reading {
  char delimiter = ',';
  std::string encoding;  // empty for UTF-8
  ColumnNames columns;
  bool skip_invalid = false;
};

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

char delimiter_for(const Options& options) {
  if (!options.delimiter.empty()) {
    const std::string& d = options.delimiter;
    if (d == "tab" || d == "\\t") return '\t';
    if (d.size() != 1 || d[0] == '"' || d[0] == '\r' || d[0] == '\n')
      throw UsageError("--delimiter takes one character other than a quote or a line end, or \"tab\"");
    return d[0];
  }
  if (options.tsv) return '\t';
  std::string path = lower_ascii(options.input);
  for (const char* extension : {".tsv", ".tab"})
    if (path.size() > 4 && path.compare(path.size() - 4, 4, extension) == 0) return '\t';
  return ',';
}

std::map<int32_t, uint32_t> parse_styles(const std::vector<std::string>& given) {
  std::map<int32_t, uint32_t> styles;
  for (const std::string& style : given) {
    size_t equals = style.find('=');
    auto number = parse_int32(std::string_view(style).substr(0, equals));
    auto rgb = equals == std::string::npos ? std::nullopt
                                           : parse_rgb(std::string_view(style).substr(equals + 1));
    if (!number || !rgb) throw UsageError("--style " + style + ": expected N=#RRGGBB, e.g. 1=#FF0000");
    if (!styles.emplace(*number, *rgb).second)
      throw UsageError("--style " + std::to_string(*number) + " is given twice");
  }
  return styles;
}

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string located(const std::string& input, const InputError& error) {
  std::string where = input + ":";
  if (error.line > 0) where += std::to_string(error.line) + ":";
  return where + " " + error.what();
}

struct Point {
  double longitude = 0;
  double latitude = 0;
  const std::string* style_id = nullptr;  // a declared style, or
  std::optional<uint32_t> rgb;            // the colour column's colour
};

struct Problem {
  Slot slot;
  std::string message;
};

// Checks one row and takes its point from it; `name` gets the name as XML text.
std::optional<Problem> read_point(const Row& row, const Styles& styles,
                                  Point& point, std::string& name) {
  name.clear();
  if (row.present[kName])
    if (auto problem = append_xml_text(row.cell[kName], name)) return Problem{kName, *problem};

  for (Slot slot : {kLongitude, kLatitude}) {
    if (!row.present[slot]) return Problem{slot, "missing: the row ends before this column"};
    const std::string& cell = row.cell[slot];
    if (trim(cell).empty()) return Problem{slot, "empty"};
    auto value = parse_number(cell);
    if (!value) return Problem{slot, quoted_excerpt(cell) + " is not a number"};
    const double limit = slot == kLongitude ? 180 : 90;
    if (*value < -limit || *value > limit)
      return Problem{slot, quoted_excerpt(cell) + " is outside " + (slot == kLongitude ? "-180..180" : "-90..90")};
    (slot == kLongitude ? point.longitude : point.latitude) = *value;
  }

  point.style_id = &styles.default_id();
  point.rgb.reset();
  if (row.present[kStyle] && !trim(row.cell[kStyle]).empty()) {
    auto number = parse_int32(row.cell[kStyle]);
    if (!number) return Problem{kStyle, quoted_excerpt(row.cell[kStyle]) + " is not a style number"};
    point.style_id = styles.declared_id(*number);
    if (!point.style_id) {
      std::string n = std::to_string(*number);
      return Problem{kStyle, "style " + n + " is not defined (define it with --style " + n + "=#RRGGBB)"};
    }
  } else if (row.present[kColour] && !trim(row.cell[kColour]).empty()) {
    point.rgb = parse_rgb(row.cell[kColour]);
    if (!point.rgb) return Problem{kColour, quoted_excerpt(row.cell[kColour]) + " is not a colour (#RRGGBB)"};
  }
  return std::nullopt;
}

struct PassResult {
  uint64_t points = 0;
  uint64_t skipped = 0;
};

std::vector<int> take_columns(const std::vector<std::string>& header, const Reading& reading,
                              Columns& columns) {
  columns = find_columns(header, reading.columns);
  return columns.slot_of_column(header.size());
}

// Reads as far as the end of the header row, then starts the input again.
Columns peek_columns(Input& input, const Reading& reading) {
  Columns columns;
  TableReader reader(
      reading.delimiter, reading.encoding,
      [&](const std::vector<std::string>& header) { return take_columns(header, reading, columns); },
      nullptr);
  input.keep();
  std::vector<char> block(kBlock);
  while (!reader.header_done()) {
    size_t n = input.read(block.data(), block.size());
    if (n == 0) {
      reader.finish();
      break;
    }
    reader.feed(block.data(), n);
  }
  input.rewind();
  if (!reader.header_done()) throw InputError(0, "the input is empty: it has no header row");
  return columns;
}

// One pass over the input. Without `writing` it only checks the rows, counts them and
// gathers the colours of the colour column; with it, each point goes to the library.
PassResult read_pass(Input& input, const Reading& reading, Styles& styles, bool writing,
                     Status& status) {
  PassResult result;
  Columns columns;
  Point point;
  std::string name;
  std::string colour_id;
  auto on_row = [&](const Row& row) {
    if (auto problem = read_point(row, styles, point, name)) {
      InputError error(row.line, "field \"" + columns.title[problem->slot] + "\": " + problem->message);
      if (!reading.skip_invalid) throw error;
      ++result.skipped;
      if (writing && result.skipped <= kSkipNotes) status.note(located(input.name(), error) + " (skipped)");
      return;
    }
    ++result.points;
    if (!writing) {
      if (point.rgb) styles.add_colour(*point.rgb);
      return;
    }
    const char* style_id = point.style_id->c_str();
    if (point.rgb) style_id = (colour_id = styles.colour_id(*point.rgb)).c_str();
    MakeKMLPoint(name.c_str(), style_id, point.longitude, point.latitude);
  };
  TableReader reader(
      reading.delimiter, reading.encoding,
      [&](const std::vector<std::string>& header) { return take_columns(header, reading, columns); },
      on_row);

  status.start_pass(writing ? "writing" : "checking");
  std::vector<char> block(kBlock);
  while (size_t n = input.read(block.data(), block.size())) {
    reader.feed(block.data(), n);
    status.update(result.points + result.skipped, input.consumed());
  }
  reader.finish();
  return result;
}

std::string library_error(const std::string& where, const pinscribe::EInOutError& e) {
  // The library's list explains its own codes; any other is the system's error number.
  const char* text = pinscribe_strerror(e.code());
  if (text == pinscribe_strerror(INT32_MIN)) text = std::strerror(e.code());
  return where + ": " + e.what() + " (error code " + std::to_string(e.code()) + ": " + text + ")";
}

// A closed standard descriptor would be handed to the next file opened, and a document
// meant for standard output written into that file. Held by /dev/null, read-only,
// writing to a closed standard output fails as it should.
void hold_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDONLY);
}

std::string count_text(uint64_t points) {
  return std::to_string(points) + (points == 1 ? " point" : " points");
}

int run(const Options& options, std::string& input_name) {
  Reading reading;
  reading.delimiter = delimiter_for(options);
  std::string encoding = lower_ascii(options.encoding);
  if (encoding != "utf-8" && encoding != "utf8") reading.encoding = options.encoding;
  reading.columns = options.columns;
  reading.skip_invalid = options.skip_invalid;
  Styles styles(parse_styles(options.styles), options.default_style);
  const std::string folder = xml_text_or_throw(options.folder, "--folder");
  std::string name = options.has_name ? xml_text_or_throw(options.name, "--name") : "";
  std::string description =
      options.has_description ? xml_text_or_throw(options.description, "--description") : "";

  Input input(options.input);
  input_name = input.name();
  if (!options.has_name)
    name = xml_text_or_throw(base_name(input.name()),
                             "the input's file name (name the document with --name)");
  const bool colours = peek_columns(input, reading).has(kColour);
  if (colours) input.spool();
  const bool check_first = colours || (!options.has_description && input.rewindable());

  Output output(options.output);
  const bool to_terminal = options.output.empty() && isatty(STDOUT_FILENO);
  Status status(options.quiet, isatty(STDERR_FILENO) && !to_terminal, input.size());
  if (check_first) {
    PassResult checked = read_pass(input, reading, styles, false, status);
    input.rewind();
    styles.number_colours();
    if (!options.has_description) description = count_text(checked.points);
  } else if (!options.has_description) {
    description = input.name() == "stdin" ? "Points read from standard input" : "Points read from a pipe";
  }

  PassResult written;
  try {
    MakeKMLFileBegin(output.library_path());
    MakeKMLHeader(name.c_str(), description.c_str());
    styles.write();
    MakeKMLDataBegin(folder.c_str());
    written = read_pass(input, reading, styles, true, status);
    MakeKMLDataEnd();
    MakeKMLFileEnd();
  } catch (const pinscribe::EInOutError& e) {
    throw IoError(library_error(output.name(), e));
  }
  output.commit();
  status.clear();
  if (written.skipped > 0)
    status.note("skipped " + std::to_string(written.skipped) + " invalid row" +
                (written.skipped == 1 ? "" : "s") + " of " + input.name() + "; wrote " +
                count_text(written.points));
  return 0;
}

void report(const std::string& message) { std::fprintf(stderr, "pinscribe: %s\n", message.c_str()); }

}  // namespace
}  // namespace cli

int main(int argc, char** argv) {
  using namespace cli;
  // Past a file-size limit a write then fails, and is reported, instead of killing the
  // process before it can remove its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  hold_closed_standard_descriptors();

  Options options;
  CLI::App app{"pinscribe: writes a KML file for Google Earth from a CSV or TSV table of points.",
               "pinscribe"};
  app.footer(kFooter);
  app.set_version_flag("--version", "pinscribe " PINSCRIBE_VERSION);
  app.add_option("input", options.input, "input table; - or none: standard input")->type_name("FILE");
  app.add_option("-o,--output", options.output, "output file; none or -: standard output")->type_name("FILE");
  auto* name = app.add_option("--name", options.name, "document name (default: the input's file name, or stdin)");
  auto* description = app.add_option("--description", options.description,
                                     "document description (default: \"<count> points\")");
  app.add_option("--folder", options.folder, "name of the folder holding the points")->capture_default_str();
  auto* tsv = app.add_flag("--tsv", options.tsv, "the input is tab-separated");
  auto* delimiter = app.add_option("--delimiter", options.delimiter, "cell separator: one character, or tab")
      ->type_name("CHAR");
  app.add_option("--name-column", options.columns[kName], "column of the placemark names")->type_name("NAME");
  app.add_option("--lon-column", options.columns[kLongitude], "column of the longitudes")->type_name("NAME");
  app.add_option("--lat-column", options.columns[kLatitude], "column of the latitudes")->type_name("NAME");
  app.add_option("--style-column", options.columns[kStyle], "column of the style numbers")->type_name("NAME");
  app.add_option("--colour-column,--color-column", options.columns[kColour], "column of the #RRGGBB colours")
      ->type_name("NAME");
  app.add_option("--style", options.styles, "defines icon style N with a colour (repeatable)")
      ->type_name("N=#RRGGBB")->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--default-style", options.default_style, "style of rows without a style or colour")
      ->type_name("N")->capture_default_str();
  app.add_option("--encoding", options.encoding, "encoding of the input, for iconv (cp1252, latin1, ...)")
      ->capture_default_str();
  app.add_flag("--skip-invalid", options.skip_invalid, "skip invalid rows, and count them, instead of stopping");
  app.add_flag("-q,--quiet", options.quiet, "no progress line and no notes");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }
  if (tsv->count() > 0 && delimiter->count() > 0) {
    report("--tsv and --delimiter cannot both be given");
    return kExitUsage;
  }
  options.has_name = name->count() > 0;
  options.has_description = description->count() > 0;
  if (options.output == "-") options.output.clear();

  std::string input_name = options.input;
  try {
    return run(options, input_name);
  } catch (const UsageError& e) {
    report(e.what());
    return kExitUsage;
  } catch (const InputError& e) {
    report(located(input_name, e));
    return kExitBadInput;
  } catch (const IoError& e) {
    report(e.what());
    return kExitIo;
  } catch (const std::bad_alloc&) {
    report("out of memory");
    return kExitIo;
  }
}
