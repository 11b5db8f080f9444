/*
 * Reads the command line into an Options and refuses what cannot work before any input is opened.
 * The rows of options.inc are included twice under different macros: once to collect the names
 * that --classic refuses, and once inside parse_options to register each option with CLI11, bound
 * by reference to its field. Parsing therefore fills the caller's Options directly, and the check
 * functions then look at the fields together with how often an option was given. They throw
 * UsageError, which parse_options reports and turns into an exit status. reading_for is a
 * separate, later step: it derives the input's format from the filled Options, and its UsageError
 * goes to its own caller.
 */
#include "options.h"

#include <pinscribe/writer.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "errors.h"
#include "points/rows_ahead.h"
#include "table/table_form.h"
#include "text.h"

namespace cli {
namespace {

// The footer's "Exit status" list promises this number, so the two must change together.
constexpr int kExitUsage = 2;

// Put together at run time because column_help() goes between two raw strings. Inside them a
// backslash or a line break is printed as it stands, and a closing parenthesis directly before a
// double quote would end the text early.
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
  pinscribe --delimiter whitespace --comment '#' --no-header --columns lat,lon,name markers.txt -o m.kml
  pinscribe --date-column day --time-column clock --id-column none gps.csv -o gps.kml
  pinscribe --angle-unit rad stations.csv -o stations.kml
  generate-points | pinscribe --name "Live feed" --skip-invalid > feed.kml
  pinscribe --classic sites.csv -o sites.kml
  pinscribe --description "Field team, May" --folder Sites --quiet sites.csv -o sites.kml
  pinscribe --style-column kind --colour-column tint --description-column notes \
            --altitude-column height_m --time-column seen --altitude-mode absolute log.csv --kmz > log.kmz
  pinscribe --output flights.kml --colour-by airline --label-scale 0 flights.csv
  pinscribe --precision 5 tracks.csv -o tracks.kml
  pinscribe --track-by vehicle --track-width 5 --time-column seen --track-only fleet.csv -o fleet.kmz
  pinscribe --colour-by kind --legend-corner top-right --typed-data --refresh 60 sites.csv -o sites.kmz
  pinscribe --kmz-level 1 big.csv -o big.kmz
  pinscribe --compact big.csv -o big.kml
  pinscribe big.csv --pyramid --tile-points 200 --rank-by population -o big.kmz
  pinscribe big.csv --max-points 10000 --rank-by population -o web.kml
  pinscribe --colour-by magnitude --scale-by depth --classes equal --legend legend.csv --verbose quakes.csv -o quakes.kml
  pinscribe --position-column where --show-coordinates dms --balloon "{name}: {coordinates}" \
            --altitude-unit ft --unit depth=ft:m wells.csv -o wells.kml
  pinscribe --crs EPSG:27700 sites-osgb.csv -o sites.kml     (easting, northing columns)
  pinscribe --icon-by kind --colour-by kind --photo-column picture survey.csv -o survey.kmz
  pinscribe --icon-column symbol --heading-column course --icon pin.png boats.csv -o boats.kmz
  pinscribe --begin-column opened --end-column closed --no-look-at shops.csv -o shops.kml
  pinscribe --altitude-column height_m --altitude-mode relativeToGround --extrude masts.csv -o masts.kml
  pinscribe --utm-zone 33N --show-coordinates mgrs field.csv -o field.kml
  pinscribe run.gpx -o run.kml                 (GeoJSON, GPX, shapefiles, GeoPackage, KML, through GDAL)
  pinscribe parcels.gpkg --layer parcels --points-of polygons -o parcels.kml
  pinscribe stations.xlsx --sheet Stations -o stations.kml
)";
}

// What an option's value is, as options.inc says: how it is checked here, and what the
// bash completion offers for it (scripts/gen-surface.py reads the same rows).
struct Value {
  // The kind picks the check that register_option attaches: kRange, kPositive and kChoices get
  // one, while the other kinds take any text at this stage. kFlag must go with a bool field and an
  // empty value name, which parse_options asserts at build time.
  enum Kind { kFlag, kText, kRange, kPositive, kChoices, kWords, kFile, kOutput, kColumn, kColumnList, kColumnUnit,
              kEncoding };
  Kind kind;
  // Words separated by spaces, split by words_of. For kChoices on an int field the order matters
  // too, since the field stores the word's position.
  const char* list = "";  // kChoices: the only values (a number field takes the place of one); kWords,
                          // kColumnList: values offered
  int low = 0, high = 0;  // kRange
  // Set through shown(). The default itself is not kept here: bind reads it from the field, so the
  // initialisers in Options remain the one place where defaults are written.
  bool show_default = false;

  static constexpr Value flag() { return {kFlag}; }
  static constexpr Value text() { return {kText}; }
  static constexpr Value range(int low, int high) { return {kRange, "", low, high}; }
  static constexpr Value positive() { return {kPositive}; }
  static constexpr Value choices(const char* words) { return {kChoices, words}; }
  static constexpr Value words(const char* words) { return {kWords, words}; }
  static constexpr Value file() { return {kFile}; }
  static constexpr Value output() { return {kOutput}; }
  static constexpr Value column() { return {kColumn}; }
  static constexpr Value column_list(const char* words) { return {kColumnList, words}; }
  static constexpr Value column_unit() { return {kColumnUnit}; }
  static constexpr Value encoding() { return {kEncoding}; }
  // --help shows the default.
  constexpr Value shown() const {
    // Changes a copy, so it can follow a factory in a constant expression: range(1, 9).shown() is
    // the same range with its default displayed.
    Value shown = *this;
    shown.show_default = true;
    return shown;
  }
};

// These two have no field in Options: CLI11 throws from parse() when it meets one, and the run
// ends in parse_options' handler.
enum class Builtin { help, version };

// First pass over options.inc: the other rows expand to nothing, so their arguments are never
// compiled and may name things that exist only inside parse_options. What remains is the
// kNotClassic array. The macros are undefined afterwards so that the second pass can give them
// other meanings.
#define PINSCRIBE_GROUP(...)
#define PINSCRIBE_BUILTIN(...)
#define PINSCRIBE_OPTION(...)
#define PINSCRIBE_NOT_CLASSIC(...) constexpr const char* kNotClassic[] = {__VA_ARGS__};
#include "options.inc"
#undef PINSCRIBE_NOT_CLASSIC
#undef PINSCRIBE_OPTION
#undef PINSCRIBE_BUILTIN
#undef PINSCRIBE_GROUP

// Runs of spaces give no empty words. For "a  b": "a" ends at 1, the search from 2 finds a space
// at once and adds nothing, and the search from 3 finds none, so the end is clamped to 4 and "b"
// is added. Without the clamp, npos + 1 would wrap to 0 and the loop would start again.
std::vector<std::string> words_of(std::string_view list) {
  std::vector<std::string> words;
  for (size_t start = 0; start < list.size();) {
    const size_t end = std::min(list.find(' ', start), list.size());
    if (end > start) words.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Tells register_option at compile time whether a field collects several values.
template <typename T>
constexpr bool kIsVector = false;
template <typename T>
constexpr bool kIsVector<std::vector<T>> = true;

// An option of options.inc bound to its field of Options; a field of numbers takes the
// place of one of its choices.
template <typename Field>
CLI::Option* bind(CLI::App& app, const char* names, Field& field, const Value& value, const char* help) {
  // The field's type decides how CLI11 is called. Every branch keeps a reference to the field, so
  // the Options must outlive the parse.
  if constexpr (std::is_same_v<Field, bool>) {
    return app.add_flag(names, field, help);
  } else {
    // An int field with choices stores the word's index: with the list "a b c", the word "b"
    // stores 1. An int field of another kind falls through to the plain number option below.
    if constexpr (std::is_same_v<Field, int>)
      if (value.kind == Value::kChoices) {
        const std::vector<std::string> choices = words_of(value.list);
        // The list is captured by copy because this function runs during parsing, when the local
        // one is gone. A word outside the list would store the list's size, but the IsMember check
        // that register_option adds runs first and refuses it.
        CLI::Option* option = app.add_option_function<std::string>(names, [&field, choices](const std::string& word) {
          field = static_cast<int>(std::find(choices.begin(), choices.end(), word) - choices.begin());
        }, help);
        // Shows the word rather than its number. at() throws if the field's initial value is not
        // an index into the list.
        if (value.show_default) option->default_str(choices.at(static_cast<size_t>(field)));
        return option;
      }
    CLI::Option* option = app.add_option(names, field, help);
    // Takes the field's value at this moment, so options have to be registered before anything is
    // parsed into the Options.
    if (value.show_default) option->capture_default_str();
    return option;
  }
}

// A count: a whole number from 1 up to the largest the field holds, in words of its own
// (CLI11's range names a double's limits).
CLI::Validator count_check() {
  // A CLI11 validator answers with an empty string for a good value and with the error text for a
  // bad one.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        uint64_t n = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, n);
        // The second condition separates a number that is too large from one with something after
        // it: 18446744073709551616 gets this message, while the same digits followed by "x" are
        // "not a count".
        if (ec == std::errc::result_out_of_range && ptr == end)
          return text + " is more than the largest count, 18446744073709551615";
        // from_chars takes neither a sign nor leading spaces for an unsigned number, so "-1", "+5"
        // and an empty value fail outright; "3.5" stops at the point, before the end; "0" parses
        // but is refused by the last test.
        if (ec != std::errc() || ptr != end || n == 0) return quoted_excerpt(text) + " is not a count: give a whole number of 1 or more";
        return "";
      },
      "COUNT");
}

// Registers one option of options.inc: its value's name, its check, and for a list one
// value at a time.
template <typename Field>
void register_option(CLI::App& app, const char* names, Field& field, const char* arg, const Value& value,
                     const char* help) {
  CLI::Option* option = bind(app, names, field, value, help);
  // A flag has an empty name here and keeps CLI11's display of a flag.
  if (*arg) option->type_name(arg);
  if (value.kind == Value::kRange) option->check(CLI::Range(value.low, value.high));
  if (value.kind == Value::kPositive) option->check(count_check());
  // The comparison is exact, so a choice typed in another case is refused.
  if (value.kind == Value::kChoices) option->check(CLI::IsMember(words_of(value.list)));
  // A vector option would otherwise go on taking the arguments after it: in "--style 1=#FF0000
  // sites.csv" the table would become a second style. With one value expected each time, the
  // option is repeated for more, and TakeAll keeps them all instead of refusing the repeat.
  if constexpr (kIsVector<Field>) option->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// set_help_flag replaces the help flag CLI11 makes by itself, so the names and the help text come
// from options.inc.
void add_builtin(CLI::App& app, Builtin which, const char* names, const char* help) {
  if (which == Builtin::help)
    app.set_help_flag(names, help);
  else
    app.set_version_flag(names, "pinscribe " PINSCRIBE_VERSION, help);
}

// Standard error, since standard output may be carrying the document. The message is an argument
// and not the format, so a "%" in a file name prints as it is.
void report(const std::string& message) { std::fprintf(stderr, "pinscribe: %s\n", message.c_str()); }

// Compares case as it stands, so callers lower the text first. The length test comes first because
// the subtraction would wrap for a text shorter than the ending.
bool ends_with(const std::string& text, const char* end) {
  const size_t n = std::char_traits<char>::length(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}


// The options the eight operations cannot write.
void refuse_for_classic(const CLI::App& app, const Options& options) {
  // count() tells how often an option was typed, so a default value does not trip this. CLI11
  // throws for a name it does not know, so every name in kNotClassic must also be registered as an
  // option.
  for (const char* name : kNotClassic)
    if (app.count(name) > 0) throw UsageError(std::string(name) + " needs the new writer: it cannot go with --classic");
  if (named_kmz(options.document.path))
    throw UsageError("--classic writes KML only: name the output .kml, or leave out --classic");
}

// --kmz-level goes to the one document the library deflates.
void check_kmz_level(const CLI::App& app, const Options& o) {
  // Judged by whether it was typed, not by its value, so giving the default level explicitly is
  // checked as well.
  if (app.count("--kmz-level") == 0) return;
  if (o.document.pyramid || app.count("--max-points") > 0)
    throw UsageError("--kmz-level is for one KMZ document: it cannot go with --pyramid or --max-points");
  if (!o.document.kmz && !named_kmz(o.document.path))
    throw UsageError("--kmz-level sets how KMZ is deflated: name the output .kmz, or give --kmz");
}

// --compact lays out the one document the library writes flat.
void check_compact(const CLI::App& app, const Options& o) {
  if (app.count("--compact") > 0 && (o.document.pyramid || app.count("--max-points") > 0))
    throw UsageError("--compact is for one KML or KMZ document: it cannot go with --pyramid or --max-points");
}

// --track-by, --typed-data and --refresh: what they go with.
void check_map_extras(const CLI::App& app, const Options& o) {
  // Both options lead open_document to the pyramid's writer, so they are treated alike here.
  const bool tiles = o.document.pyramid || app.count("--max-points") > 0;
  for (const char* name : {"--track-by", "--typed-data"})
    if (tiles && app.count(name) > 0)
      throw UsageError(std::string(name) + " is for one flat document: it cannot go with --pyramid or --max-points");
  for (const char* name : {"--track-width", "--track-only"})
    if (app.count(name) > 0 && o.rows.track_by.empty())
      throw UsageError(std::string(name) + " is for the paths of --track-by: give it");
  if (app.count("--track-width") > 0) {
    // The width is kept as text, and the message can quote what was typed. Writing the test as
    // !(width > 0) refuses NaN as well as zero and negatives; isfinite then refuses infinity.
    const auto width = parse_number(o.document.track_width);
    if (!width || !(*width > 0) || !std::isfinite(*width))
      throw UsageError("--track-width " + quoted_excerpt(o.document.track_width) + ": a width in pixels above 0");
  }
  // "none" asks for no legend image, so it is accepted without a colouring and for any output.
  if (app.count("--legend-corner") > 0 && o.document.legend_corner != "none") {
    if (o.rows.colour_by.empty() && o.rows.scale_by.empty())
      throw UsageError("--legend-corner places the legend of --colour-by or --scale-by: give one of them");
    if (tiles) throw UsageError("--legend-corner is for one flat KMZ: it cannot go with --pyramid or --max-points");
    if (!o.document.kmz && !named_kmz(o.document.path))
      throw UsageError("--legend-corner places the legend's image in a KMZ: name the output .kmz, or give --kmz");
  }
  const std::string& out = o.document.path;
  // An empty path and "-" both mean standard output at this point, because parse_options changes
  // "-" to empty only after the checks have run. A /dev/ path has no folder beside it for the link
  // either.
  if (o.refresh > 0 && (out.empty() || out == "-" || out.rfind("/dev/", 0) == 0))
    throw UsageError("--refresh writes a link to the output beside it: name a file with -o");
}

// The style options, checked by the library's own check of a style, then by the command's
// rules: a value the library would refuse stops the run before anything is read.
void check_style_options(const CLI::App& app, const Options& o) {
  // The library's check answers 0 for an acceptable style and otherwise a code, whose text is
  // added to the option's name and value.
  auto check = [](const char* option, const std::string& value, const pinscribe_style& style) {
    if (const int code = pinscribe_check_style(&style))
      throw UsageError(std::string(option) + " " + value + ": " + pinscribe_strerror(code));
  };
  // One style is reused with a single option's value set at a time, and that value is cleared
  // before the next one, so that a refusal is blamed on the right option.
  pinscribe_style style{};
  style.size = sizeof style;
  style.id = "L1";
  style.icon_href = o.document.icon.c_str();
  check("--icon", quoted_excerpt(o.document.icon), style);
  style.icon_href = nullptr;
  // The text as typed, for the messages: the parsed number could print differently. It is fetched
  // only if the option was given, since there is no typed value otherwise.
  const std::string icon_scale = app.count("--icon-scale") ? app["--icon-scale"]->as<std::string>() : "";
  style.icon_scale = o.document.icon_scale;
  check("--icon-scale", icon_scale, style);
  // This rule is the command's own: command_style takes a scale of 0 as "not set" and falls back
  // to its default, so a typed 0 would be ignored without a word.
  if (app.count("--icon-scale") > 0 && !(o.document.icon_scale > 0))
    throw UsageError("--icon-scale " + icon_scale + ": the scale must be above 0 (1: the icon's own size)");
  style.icon_scale = 0;
  // Optional, so a label scale of 0 is a real value and is checked like any other.
  if (o.document.label_scale) {
    style.label_scale = *o.document.label_scale;
    check("--label-scale", app["--label-scale"]->as<std::string>(), style);
  }
}

}  // namespace

bool named_kmz(const std::string& path) { return ends_with(lower_ascii(path), ".kmz"); }

Reading reading_for(const Options& o) {
  Reading reading;
  reading.row_threads = row_threads_by_default();
  reading.columns = o.columns;
  reading.classic = o.document.classic;
  reading.grid = o.rows.coordinates.grid();
  const std::string encoding = lower_ascii(o.encoding);
  // Set only for another encoding, whatever the case of "UTF-8" or "utf8", and then with the name
  // as the user spelled it.
  if (encoding != "utf-8" && encoding != "utf8") reading.encoding = o.encoding;
  // The first source that settles the delimiter wins: --delimiter, then --tsv or the file's name,
  // then the default that Reading starts with. A .tsv file read with --delimiter ';' is therefore
  // split at semicolons.
  const std::string& d = o.delimiter;
  // The second form is a backslash and a "t", which is what arrives when a shell passes \t through
  // unchanged.
  if (d == "tab" || d == "\\t") {
    reading.delimiter = '\t';
  } else if (d == "whitespace") {
    // The delimiter is a tab here too; the flag is what tells this table from one separated by
    // tabs alone.
    reading.delimiter = '\t';
    reading.whitespace = true;
  } else if (!d.empty()) {
    // The size counts bytes, so a single character that takes two or more bytes in UTF-8 is
    // refused too. A quote and the line ends already have a meaning in the table's syntax and
    // could not separate fields as well.
    if (d.size() != 1 || d[0] == '"' || d[0] == '\r' || d[0] == '\n')
      throw UsageError("--delimiter takes one character other than a quote or a line end, \"tab\" or \"whitespace\"");
    reading.delimiter = d[0];
  } else if (o.tsv || ends_with(lower_ascii(o.input), ".tsv") || ends_with(lower_ascii(o.input), ".tab") ||
             ends_with(lower_ascii(o.input), ".tsv.gz") || ends_with(lower_ascii(o.input), ".tab.gz")) {
    reading.delimiter = '\t';
  } else {
    // Reached only when neither an option nor the file's name has named a delimiter, so an
    // explicit choice is never reconsidered.
    reading.may_be_whitespace = true;
  }
  add_table_form({o.column_names, o.no_header, o.comment}, reading);
  return reading;
}

// When a status is returned, `o` may already be partly filled and is not to be used. An empty
// result means that every check here has passed.
std::optional<int> parse_options(int argc, char** argv, Options& o) {
  CLI::App app{"pinscribe: writes a KML or KMZ file for Google Earth from a CSV or TSV table of points.",
               "pinscribe"};
  app.footer(footer());
  // Arguments that CLI11 cannot place are kept instead of raising its own error, so that the loop
  // after the parse can word the message.
  app.allow_extras();
// Second pass over options.inc: each option row now becomes a call that registers it. The group
// given in a row is dropped.
#define PINSCRIBE_GROUP(...)
#define PINSCRIBE_NOT_CLASSIC(...)
#define PINSCRIBE_BUILTIN(NAMES, WHICH, GROUP, HELP, ...) add_builtin(app, WHICH, NAMES, HELP);
// The assertion ties three things in a row together: a bool field, the kind kFlag and an empty
// value name. bind goes by the field's type and register_option by the name and the kind, so a row
// where they disagree stops the build instead of registering a muddled option.
#define PINSCRIBE_OPTION(NAMES, FIELD, ARG, VALUE, GROUP, HELP, ...)                                      \
  static_assert(std::is_same_v<std::remove_cvref_t<decltype(o.FIELD)>, bool> == (VALUE.kind == Value::kFlag) && \
                    (*ARG == 0) == (VALUE.kind == Value::kFlag),                                         \
                NAMES ": a flag is a bool, with no value's name");                                       \
  register_option(app, NAMES, o.FIELD, ARG, VALUE, HELP);
#include "options.inc"
#undef PINSCRIBE_OPTION
#undef PINSCRIBE_BUILTIN
#undef PINSCRIBE_NOT_CLASSIC
#undef PINSCRIBE_GROUP
  try {
    app.parse(argc, argv);
    for (const std::string& extra : app.remaining()) {
      // A lone "-" means standard input rather than an option, so a surplus one gets the message
      // about a second table. Either way the first leftover ends the run.
      if (extra.size() > 1 && extra[0] == '-') throw UsageError("unknown option " + extra + " (see --help)");
      throw UsageError("one input table only: " + extra + " is one too many");
    }
    if (app.count("--tsv") > 0 && app.count("--delimiter") > 0)
      throw UsageError("--tsv and --delimiter cannot both be given");
    if (o.document.classic) refuse_for_classic(app, o);
    check_style_options(app, o);
    check_pyramid_options(app, o);
    check_kmz_level(app, o);
    check_compact(app, o);
    check_map_extras(app, o);
    if (app.count("--legend") > 0 && o.rows.colour_by.empty() && o.rows.scale_by.empty() && o.rows.icon_by.empty())
      throw UsageError("--legend writes the legend of --colour-by, --scale-by or --icon-by: give one of them");
    // Unlike --legend, this does not accept --icon-by alone, because classes divide numbers.
    if (app.count("--classes") > 0 && o.rows.colour_by.empty() && o.rows.scale_by.empty())
      throw UsageError("--classes bounds the classes of --colour-by's ramp or --scale-by's sizes: give one of them");
    if (app.count("--quiet") > 0 && app.count("--verbose") > 0)
      throw UsageError("--quiet and --verbose cannot both be given");
    // A blank value would leave the same empty field as no option at all, so the count is what
    // shows that a unit was meant.
    if (app.count("--altitude-unit") > 0 && trim(o.rows.coordinates.altitude_unit).empty())
      throw UsageError("--altitude-unit: no unit given (ft, us-ft, m, km, mi, nmi, ...); leave it out for metres");
    if (app.count("--position-column") > 0 && o.rows.coordinates.grid())
      throw UsageError("--position-column holds degrees: it cannot go with --crs or --utm-zone");
  } catch (const CLI::ParseError& e) {
    // exit() prints the help, the version or the error, and returns 0 for the first two. CLI11's
    // own error numbers are folded into the one usage status.
    return app.exit(e) == 0 ? 0 : kExitUsage;
  } catch (const UsageError& e) {
    report(e.what());
    return kExitUsage;
  }
  // From here on an empty path stands for standard output, which is what output_name and
  // output_is_replaced test for; a "-" left in place would be taken as a file's name.
  if (o.document.path == "-") o.document.path.clear();
  return std::nullopt;
}

}  // namespace cli
