#include "options.h"

#include <pinscribe/writer.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>

#include "errors.h"
#include "rows_ahead.h"
#include "text.h"
#include "table_form.h"

namespace cli {
namespace {

constexpr int kExitUsage = 2;

std::string footer() {
  return R"(Input: a table with a header row, CSV (RFC 4180) or, for .tsv and .tab files or with
--tsv, tab-separated; UTF-8 (a UTF-16 or UTF-32 byte-order mark is converted) unless --encoding
names another encoding. Columns are found by name, whatever their case, spacing,
punctuation or unit suffix (Latitude_deg, LAT_DD, Lat.); two candidates are an error:
)" + column_help() +
         R"(Coordinates: each latitude or longitude is read in the form it comes in: decimal, with
a hemisphere letter, degrees-minutes-seconds or degrees and decimal minutes. A position
column holds both: a pair (latitude first unless letters say otherwise), ISO 6709, MGRS
or WKT POINT (longitude first). With --utm-zone or --crs the coordinates are an easting
(easting, x, east) and a northing (northing, y, north). A cell that cannot be read fails
the run, or is skipped with --skip-invalid.
Every other column is kept as ExtendedData, under its header name (see --data).
A row takes its style from the style column, else the colour column, else --colour-by,
else the default style. --colour-by gives each distinct value a colour of the Okabe-Ito
palette (orange, sky blue, bluish green, yellow, blue, vermillion, reddish purple,
black), of twenty distinct colours past eight (a warning past twenty), or, for a column
of numbers, a five-class ramp from dark purple to yellow; --scale-by sizes the icons by
value. The legend goes into the document's description, to --legend FILE as CSV, and to
standard error on a terminal or with --verbose.

Before anything is written, the first rows are checked for longitude and latitude the
wrong way round (latitudes past a pole where every longitude fits as a latitude).

Reading: a file is read twice, first to check it, count its points and gather colours
and categories (or, with -o to a file and nothing to gather, only to count its records);
a bad row is then reported before anything is replaced. With --folder-column each
folder's rows are set aside in a temporary file (in TMPDIR, else /tmp) as they are read.
A pipe that must be read more than once is first copied to a temporary file too.

Output: KML, or KMZ for a name ending in .kmz or with --kmz. A file is written under a
temporary name beside it and renamed into place only when complete; a failed run
leaves an earlier file untouched.

Exit status:
  0  success
  1  input or output error (a file cannot be read or written)
  2  usage error (bad option, or a column named in an option that the header lacks)
  3  bad input (malformed table, missing column, invalid row, invalid text, no valid row)

Examples:
  pinscribe examples/cities.csv -o cities.kml
  pinscribe examples/cities.csv --folder-column continent --colour-by continent \
            --balloon "{name}, {country}: {population} people" -o cities.kmz
  pinscribe --style 1=#FF0000 --style 2=#00A0FF --default-style 2 sites.csv -o sites.kml
  pinscribe --name-column Site --lon-column E_deg --lat-column N_deg survey.csv -o s.kml
  pinscribe --delimiter ';' --decimal-comma export.csv -o export.kml
  pinscribe --id-column code --keep-empty stations.csv -o stations.kml
  pinscribe --data none --icon https://example.org/pin.png --icon-scale 1.2 in.csv -o pins.kml
  pinscribe --encoding cp1252 --tsv export.txt -o export.kml
  pinscribe --no-header --columns code,position,zone,comments --comment '#' zones.tab -o zones.kml
  generate-points | pinscribe --name "Live feed" --skip-invalid > feed.kml
  pinscribe --classic sites.csv -o sites.kml
  pinscribe --description "Field team, May" --folder Sites --quiet sites.csv -o sites.kml
  pinscribe --style-column kind --colour-column tint --description-column notes \
            --altitude-column height_m --time-column seen --altitude-mode absolute log.csv --kmz > log.kmz
  pinscribe --output flights.kml --colour-by airline --label-scale 0 flights.csv
  pinscribe --precision 5 tracks.csv -o tracks.kml
  pinscribe --kmz-level 1 big.csv -o big.kmz
  pinscribe big.csv --pyramid --tile-points 200 --rank-by population -o big.kmz
  pinscribe big.csv --max-points 10000 --rank-by population -o web.kml
  pinscribe --colour-by magnitude --scale-by depth --legend legend.csv --verbose quakes.csv -o quakes.kml
  pinscribe --position-column where --show-coordinates dms --balloon "{name}: {coordinates}" \
            --altitude-unit ft --unit depth=ft:m wells.csv -o wells.kml
  pinscribe --crs EPSG:27700 sites-osgb.csv -o sites.kml     (easting, northing columns)
  pinscribe --utm-zone 33N --show-coordinates mgrs field.csv -o field.kml
)";
}

void report(const std::string& message) { std::fprintf(stderr, "pinscribe: %s\n", message.c_str()); }

bool ends_with(const std::string& text, const char* end) {
  const size_t n = std::char_traits<char>::length(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// A KMZ by its name, as the library tells one: .kmz in any case.
bool named_kmz(const std::string& path) { return ends_with(lower_ascii(path), ".kmz"); }

// The options the eight operations cannot write.
void refuse_for_classic(const CLI::App& app, const Options& options) {
  for (const char* name : {"--pyramid", "--max-points", "--tile-points", "--rank-by", "--balloon", "--data", "--keep-empty", "--id-column", "--folder-column", "--colour-by", "--scale-by", "--legend", "--icon", "--icon-scale",
                           "--label-scale", "--altitude-mode", "--kmz", "--kmz-level", "--precision", "--description-column",
                           "--altitude-column", "--time-column", "--position-column", "--show-coordinates", "--unit",
                           "--altitude-unit"})
    if (app.count(name) > 0) throw UsageError(std::string(name) + " needs the new writer: it cannot go with --classic");
  if (named_kmz(options.document.path))
    throw UsageError("--classic writes KML only: name the output .kml, or leave out --classic");
}

// --kmz-level goes to the one document the library deflates.
void check_kmz_level(const CLI::App& app, const Options& o) {
  if (app.count("--kmz-level") == 0) return;
  if (o.document.pyramid || app.count("--max-points") > 0)
    throw UsageError("--kmz-level is for one KMZ document: it cannot go with --pyramid or --max-points");
  if (!o.document.kmz && !named_kmz(o.document.path))
    throw UsageError("--kmz-level sets how KMZ is deflated: name the output .kmz, or give --kmz");
}

// The style options, checked by the library's own check of a style, then by the command's
// rules: a value the library would refuse stops the run before anything is read.
void check_style_options(const CLI::App& app, const Options& o) {
  auto check = [](const char* option, const std::string& value, const pinscribe_style& style) {
    if (const int code = pinscribe_check_style(&style))
      throw UsageError(std::string(option) + " " + value + ": " + pinscribe_strerror(code));
  };
  pinscribe_style style{};
  style.size = sizeof style;
  style.id = "L1";
  style.icon_href = o.document.icon.c_str();
  check("--icon", quoted_excerpt(o.document.icon), style);
  style.icon_href = nullptr;
  const std::string icon_scale = app.count("--icon-scale") ? app["--icon-scale"]->as<std::string>() : "";
  style.icon_scale = o.document.icon_scale;
  check("--icon-scale", icon_scale, style);
  if (app.count("--icon-scale") > 0 && !(o.document.icon_scale > 0))
    throw UsageError("--icon-scale " + icon_scale + ": the scale must be above 0 (1: the icon's own size)");
  style.icon_scale = 0;
  if (o.document.label_scale) {
    style.label_scale = *o.document.label_scale;
    check("--label-scale", app["--label-scale"]->as<std::string>(), style);
  }
}

}  // namespace

Reading reading_for(const Options& o) {
  Reading reading;
  reading.row_threads = row_threads_by_default();
  reading.columns = o.columns;
  reading.classic = o.document.classic;
  reading.grid = o.rows.coordinates.grid();
  const std::string encoding = lower_ascii(o.encoding);
  if (encoding != "utf-8" && encoding != "utf8") reading.encoding = o.encoding;
  const std::string& d = o.delimiter;
  if (d == "tab" || d == "\\t") {
    reading.delimiter = '\t';
  } else if (!d.empty()) {
    if (d.size() != 1 || d[0] == '"' || d[0] == '\r' || d[0] == '\n')
      throw UsageError("--delimiter takes one character other than a quote or a line end, or \"tab\"");
    reading.delimiter = d[0];
  } else if (o.tsv || ends_with(lower_ascii(o.input), ".tsv") || ends_with(lower_ascii(o.input), ".tab") ||
             ends_with(lower_ascii(o.input), ".tsv.gz") || ends_with(lower_ascii(o.input), ".tab.gz")) {
    reading.delimiter = '\t';
  }
  add_table_form(o, reading);
  return reading;
}

std::optional<int> parse_options(int argc, char** argv, Options& o) {
  CLI::App app{"pinscribe: writes a KML or KMZ file for Google Earth from a CSV or TSV table of points.",
               "pinscribe"};
  app.footer(footer());
  app.allow_extras();
  app.set_version_flag("--version", "pinscribe " PINSCRIBE_VERSION);
  app.add_option("input", o.input, "input table; - or none: standard input")->type_name("FILE");
  app.add_option("-o,--output", o.document.path, "output file (.kml, or .kmz for KMZ); none or -: standard output")
      ->type_name("FILE");
  app.add_option("--name", o.name, "document name (default: the input's file name, or stdin)");
  app.add_option("--description", o.description, "document description (default: \"<count> points\")");
  app.add_option("--folder", o.folder, "name of the one folder holding the points")->capture_default_str();
  app.add_flag("--tsv", o.tsv, "the input is tab-separated");
  app.add_option("--delimiter", o.delimiter, "cell separator: one character, or tab")->type_name("CHAR");
  app.add_flag("--no-header", o.no_header, "the input has no header row: its first line is a row (with --columns)");
  app.add_option("--columns", o.column_names, "names of the columns, in order, read as a header would be")
      ->type_name("A,B,C");
  app.add_option("--comment", o.comment, "skip lines that begin with this character")->type_name("CHAR");
  app.add_flag("--decimal-comma", o.rows.decimal_comma, "numbers are written 52,52 (found by itself with --delimiter ';')");
  app.add_option("--encoding", o.encoding, "encoding of the input, for iconv (cp1252, latin1, UTF-16, ...)")
      ->capture_default_str();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ColumnAlias& alias = kColumnAliases[slot];
    std::string flags = alias.option;
    if (slot == kColour) flags += ",--color-column";
    app.add_option(flags, o.columns[slot], std::string("column of the ") + alias.what + " (default: by name, below)")
        ->type_name("NAME");
  }
  app.add_option("--balloon", o.rows.balloon, "balloon text from columns: \"{name}: {population} people\"")
      ->type_name("TEMPLATE");
  app.add_option("--data", o.rows.data, "columns kept as ExtendedData: all (the unused ones), none, or COL,COL")
      ->type_name("WHICH")->capture_default_str();
  app.add_flag("--keep-empty", o.rows.keep_empty, "keep empty cells as ExtendedData (left out by default)");
  app.add_option("--folder-column", o.rows.folder_column, "one folder per distinct value of this column")
      ->type_name("NAME");
  app.add_option("--colour-by,--color-by", o.rows.colour_by, "one palette colour per distinct value of this column")
      ->type_name("NAME");
  app.add_option("--scale-by", o.rows.scale_by, "icon sizes by this numeric column, the area in proportion")
      ->type_name("NAME");
  app.add_option("--legend", o.legend, "also write the legend of --colour-by and --scale-by to this CSV file")
      ->type_name("FILE");
  app.add_option("--style", o.styles, "defines icon style N with a colour (repeatable)")
      ->type_name("N=#RRGGBB")->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--default-style", o.default_style, "style of rows without a style or colour")
      ->type_name("N")->capture_default_str();
  app.add_option("--icon", o.document.icon, "icon image of every style")->type_name("URL");
  app.add_option("--icon-scale", o.document.icon_scale, "icon size of every style (default 0.5)")->type_name("SCALE");
  app.add_option("--label-scale", o.document.label_scale, "label size of every style (0 hides the labels)")
      ->type_name("SCALE");
  static const std::vector<std::string> modes{"clampToGround", "relativeToGround", "absolute"};
  app.add_option_function<std::string>("--altitude-mode", [&o](const std::string& mode) {
    o.document.altitude_mode = static_cast<int>(std::find(modes.begin(), modes.end(), mode) - modes.begin());
  }, "how altitudes are read")->check(CLI::IsMember(modes))->default_str(modes[0]);
  app.add_option("--precision", o.document.decimals, "decimals of coordinates, at most: 1 to 8 (default 8)")
      ->type_name("N")->check(CLI::Range(1, 8));
  auto& c = o.rows.coordinates;
  app.add_option("--crs", c.crs, "easting and northing columns in this CRS, through PROJ: EPSG:27700, a PROJ string")
      ->type_name("CRS");
  app.add_option("--utm-zone", c.utm_zone, "easting and northing columns in this UTM zone (33N, 56S; N or S: UPS)")
      ->type_name("ZONE");
  app.add_option("--altitude-unit", c.altitude_unit, "unit of the altitude column, converted to metres: ft, us-ft, km")
      ->type_name("UNIT");
  app.add_option("--unit", c.units, "a data column's unit, in its display name; with :TARGET converted (repeatable)")
      ->type_name("COLUMN=UNIT[:TARGET]")->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--show-coordinates", c.show, "adds a coordinates field, also {coordinates} in --balloon")
      ->type_name("FORM")->check(CLI::IsMember({"dms", "ddm", "decimal", "utm", "mgrs"}));
  app.add_flag("--kmz", o.document.kmz, "write KMZ whatever the output's name, standard output included");
  app.add_option("--kmz-level", o.document.kmz_level, "how hard KMZ is deflated: 1 (fastest) to 9 (smallest); default 6")
      ->type_name("N")->check(CLI::Range(1, 9));
  app.add_flag("--classic", o.document.classic, "write through the eight operations, as the first version did (KML only)");
  app.add_flag("--skip-invalid", o.skip_invalid, "skip invalid rows, and count them, instead of stopping");
  app.add_flag("-q,--quiet", o.quiet, "no progress line, legend or notes");
  app.add_flag("-v,--verbose", o.verbose, "the legend on standard error even when it is not a terminal");
  add_pyramid_options(app, o);
  try {
    app.parse(argc, argv);
    for (const std::string& extra : app.remaining()) {
      if (extra.size() > 1 && extra[0] == '-') throw UsageError("unknown option " + extra + " (see --help)");
      throw UsageError("one input table only: " + extra + " is one too many");
    }
    if (app.count("--tsv") > 0 && app.count("--delimiter") > 0)
      throw UsageError("--tsv and --delimiter cannot both be given");
    if (o.document.classic) refuse_for_classic(app, o);
    check_style_options(app, o);
    check_pyramid_options(app, o);
    check_kmz_level(app, o);
    if (app.count("--legend") > 0 && o.rows.colour_by.empty() && o.rows.scale_by.empty())
      throw UsageError("--legend writes the legend of --colour-by or --scale-by: give one of them");
    if (app.count("--quiet") > 0 && app.count("--verbose") > 0)
      throw UsageError("--quiet and --verbose cannot both be given");
    if (app.count("--position-column") > 0 && o.rows.coordinates.grid())
      throw UsageError("--position-column holds degrees: it cannot go with --crs or --utm-zone");
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kExitUsage;
  } catch (const UsageError& e) {
    report(e.what());
    return kExitUsage;
  }
  if (o.document.path == "-") o.document.path.clear();
  return std::nullopt;
}

}  // namespace cli
