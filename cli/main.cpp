// pinscribe: turns a CSV or TSV table of points into a KML or KMZ file for Google Earth.
// The rooms, in the order a run goes through them: the options, the table (table/), its
// rows to points (points/), their styles (styling/), the document (output/). This file
// plans a run's passes over the input and carries the plan out.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "interrupt.h"
#include "options.h"
#include "output/document.h"
#include "output/spool.h"
#include "output/tracks.h"
#include "points/bounds.h"
#include "points/local_files.h"
#include "points/rows.h"
#include "status.h"
#include "styling/category_table.h"
#include "styling/legend.h"
#include "styling/legend_image.h"
#include "styling/placemark_ids.h"
#include "styling/point_styles.h"
#include "styling/shapes.h"
#include "styling/styles.h"
#include "table/geodata.h"
#include "table/peek.h"
#include "system.h"
#include "table/header_names.h"
#include "table/column_types.h"
#include "table/input.h"
#include "table/swapped_columns.h"
#include "text.h"

namespace cli {
namespace {

constexpr int kExitIo = 1;
constexpr int kExitUsage = 2;
constexpr int kExitBadInput = 3;
constexpr uint64_t kSkipNotes = 10;  // skipped rows named one by one; the rest are counted

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of(sys::kPathSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string located(const std::string& input, const InputError& error) {
  std::string where = input + ":";
  if (error.line > 0) where += std::to_string(error.line) + ":";
  return where + " " + error.what();
}

std::string plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A folder's path without its closing slashes: the folder itself.
std::string without_closing_slash(std::string path) {
  while (path.size() > 1 && std::string_view(sys::kPathSeparators).find(path.back()) != std::string_view::npos)
    path.pop_back();
  return path;
}

// --refresh's wrapper beside the output: FILE-live.kml for FILE.kmz, PYR-live.kml beside
// a pyramid's folder PYR (never in it).
std::string live_path(const std::string& output) {
  const std::string path = without_closing_slash(output);
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of(sys::kPathSeparators);
  const bool has_ending = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_ending ? path.substr(0, dot) : path) + "-live.kml";
}

// Written over, the input would be gone before it is read, or once it was: the document,
// --refresh's wrapper and --legend's table each refused where it is the input file (the
// table read, or the geodata file a table was read from).
void refuse_output_over_input(const Options& o, const Input& input) {
  const std::string& output = o.document.path;
  sys::FileInfo st, source;
  const bool geodata = input.name() == o.input && sys::file_info(o.input, source);
  auto is_input = [&](const std::string& path) {
    return sys::file_info(path, st) && (input.is_file(st) || (geodata && source.same_file(st)));
  };
  if (!output.empty() && is_input(output))
    throw UsageError("-o " + output + " names the input file " + input.name() + ": write the document elsewhere");
  if (output.empty() && sys::file_info(STDOUT_FILENO, st) && input.is_file(st))
    throw UsageError("standard output is the input file " + input.name() + ": write the document elsewhere");
  if (o.refresh > 0 && !output.empty() && is_input(live_path(output)))
    throw UsageError("--refresh would write its link, " + live_path(output) + ", over the input file " + input.name() +
                     ": name the document otherwise with -o");
  // The wrapper's name is the command's, not the user's: a link planted there (in a
  // shared folder, say) is never written through.
  std::error_code ec;
  if (o.refresh > 0 && !output.empty() &&
      std::filesystem::is_symlink(std::filesystem::symlink_status(std::filesystem::u8path(live_path(output)), ec)))
    throw UsageError("--refresh would write its link, " + live_path(output) +
                     ", through the symbolic link of that name: remove it, or name the document otherwise with -o");
  if (!o.legend.empty() && is_input(o.legend))
    throw UsageError("--legend " + o.legend + " names the input file " + input.name() + ": write the legend elsewhere");
}

// A geodata file is read through GDAL into a table of the command's own, which the run
// then reads as it reads any other; the options of text tables have nothing to act on.
std::unique_ptr<Input> open_input(const Options& o, Reading& reading, std::vector<std::string>& notes) {
  const std::optional<GeodataKind> kind = geodata_kind(o.input);
  const std::pair<bool, const char*> geodata_options[] = {
      {!o.layer.empty(), "--layer"}, {!o.sheet.empty(), "--sheet"}, {!o.points_of.empty(), "--points-of"}};
  if (!kind) {
    for (const auto& [given, name] : geodata_options)
      if (given)
        throw UsageError(std::string(name) + " is for geodata files (GeoJSON, GPX, shapefiles, GeoPackages, KML, "
                         "spreadsheets): " + (o.input == "-" ? "standard input" : o.input) + " is read as a table");
    return std::make_unique<Input>(o.input);
  }
  const std::pair<bool, const char*> table_options[] = {
      {o.tsv, "--tsv"},         {!o.delimiter.empty(), "--delimiter"},  {!reading.encoding.empty(), "--encoding"},
      {o.no_header, "--no-header"}, {!o.column_names.empty(), "--columns"}, {!o.comment.empty(), "--comment"}};
  for (const auto& [given, name] : table_options)
    if (given) throw UsageError(std::string(name) + " is for text tables: " + o.input + " is " + kind->what + ", read through GDAL");
  GeodataRequest request{o.layer, o.sheet, false, false, reading.grid};
  for (size_t at = 0; at < o.points_of.size();) {
    const size_t end = std::min(o.points_of.find(',', at), o.points_of.size());
    const std::string word = o.points_of.substr(at, end - at);
    if (word == "lines" || word == "polygons")
      (word == "lines" ? request.lines : request.polygons) = true;
    else
      throw UsageError("--points-of takes lines, polygons or both (polygons,lines), not \"" + word + "\"");
    at = end + 1;
  }
  sys::FileInfo in, out;
  if (!o.document.path.empty() && sys::file_info(o.input, in) && sys::file_info(o.document.path, out) &&
      in.same_file(out))
    throw UsageError("-o " + o.document.path + " names the input file " + o.input + ": write the document elsewhere");
  GeodataTable table = read_geodata(o.input, *kind, request);
  auto input = std::make_unique<Input>(table.fd, o.input);
  // The geometry's columns, unless the command line names others.
  if (reading.columns[kPosition].empty()) {
    if (reading.columns[kLongitude].empty()) reading.columns[kLongitude] = table.longitude;
    if (reading.columns[kLatitude].empty()) reading.columns[kLatitude] = table.latitude;
  }
  if (reading.columns[kAltitude].empty()) reading.columns[kAltitude] = table.altitude;
  notes = std::move(table.notes);
  return input;
}

// The document goes where the notes go (-o /dev/stderr, or both to one file or pipe):
// notes would land inside it. A terminal shows both as they come.
bool document_on_standard_error(const std::string& output) {
  sys::FileInfo document, notes;
  if (isatty(STDERR_FILENO) || !sys::file_info(STDERR_FILENO, notes)) return false;
  const bool known = output.empty() ? sys::file_info(STDOUT_FILENO, document) : sys::file_info(output, document);
  return known && document.identified && notes.identified && document.device == notes.device &&
         document.file == notes.file;
}

// Which passes a run makes over its input, decided from the options and the table's
// first rows before any of them.
struct Plan {
  // A first pass gathers what the document needs before its first placemark: colours,
  // folders, categories, ids and sizes.
  bool gather = false;
  // A first pass checks every row and counts the points, gathering or not.
  bool check = false;
  // Instead of that first pass, the records counted: a bad row found while writing then
  // fails the run before the temporary file replaces anything.
  std::optional<uint64_t> counted;
};

// The writing, decided once the first pass is done: the points the first pass set aside,
// folder by folder; a pass over the input per folder; or one pass.
enum class Writing { kFromSpools, kPassPerFolder, kOnePass };

// What the passes of a run share.
struct Run {
  Run(const Options& options, Input& in, Status& notes, const Reading& form, const RowRules& row_rules, Styles& all)
      : o(options), input(in), status(notes), reading(form), rules(row_rules), styles(all) {}

  const Options& o;
  Input& input;
  Status& status;
  const Reading& reading;
  const RowRules& rules;
  Styles& styles;
  // Gathered by the first pass, read by the writing.
  CategoryTable folders;
  ColourKey colours{o.rows.colour_by, rules.decimal_comma, static_cast<ClassMethod>(o.classes)};
  SizeKey sizes{o.rows.scale_by, static_cast<ClassMethod>(o.classes)};
  PointStyles point_styles{styles, colours, sizes};
  PlacemarkIds ids;
  ShapeKey shapes{o.rows.icon_by};
  Bounds bounds;  // of every point, for the first view
  PassCounts counts;
  std::unique_ptr<FolderSpools> spools;  // the first pass's points, for writing without a second parse
  int rank_column = -1;  // --rank-by's, checked with the other columns' options
  std::unique_ptr<Tracks> tracks;        // --track-by's points
  ColumnTypes types;                     // --typed-data's
  // With --skip-invalid, each bad row to the notes; else null, and a bad row ends the run.
  std::function<void(const InputError&)> on_skip;
  uint64_t noted = 0;
};

// The folder a table's relative file names start from: the table's own, or the working
// folder for standard input.
std::string files_folder(const Options& o) {
  if (o.input.empty() || o.input == "-") return "";
  const size_t slash = o.input.find_last_of(sys::kPathSeparators);
  return slash == std::string::npos ? "" : o.input.substr(0, slash + (slash == 0 ? 1 : 0));
}

// Where the document carries the files its cells name: a KMZ, a pyramid's folder.
bool packs_files(const Options& o) { return writes_kmz(o.document) || o.document.pyramid; }

// The first view frames the points: every run of the new writer but a pyramid's.
bool frames_points(const Options& o) {
  return !o.document.no_look_at && !o.document.classic && !o.document.pyramid && o.document.max_points == 0;
}

// A file the library replaces (KML or KMZ) gets the view after its points, into room left
// for it: the box needs no pass of its own. Standard output, a pipe or a device get it
// before.
bool view_later(const Options& o) { return frames_points(o) && output_is_replaced(o.document.path); }

// --icon's file: a URL as it is; a local file only where the document carries it.
void check_icon_file(const Options& o) {
  const std::string& icon = o.document.icon;
  if (icon.empty() || is_url(icon)) return;
  if (!packs_files(o))
    throw UsageError("--icon " + icon + " is a local file, which only a KMZ or a pyramid carries: write one "
                     "(-o NAME.kmz, or --kmz), or give the icon's URL");
  if (auto why = unreadable_file(icon)) throw UsageError("--icon " + icon + ": " + *why);
}

// The rules a row is read by, from the options and what the first rows show; the notes and
// the checks that need only those rows.
RowRules rules_for(const Options& o, const Peek& peeked, const Styles& styles, Status& status) {
  RowOptions row_options = o.rows;
  row_options.files_folder = files_folder(o);
  row_options.packs_files = packs_files(o);
  row_options.no_files_why = "which only a KMZ or a pyramid carries: write one (-o NAME.kmz, or --kmz)";
  if (!row_options.decimal_comma && peeked.delimiter == ';' && looks_decimal_comma(peeked)) {
    row_options.decimal_comma = true;
    status.note("reading the coordinates' decimal commas (52,52); --decimal-comma says so outright");
  }
  Columns columns = peeked.columns;
  if (std::string note = ids_or_data(columns, peeked.rows, !o.columns[kId].empty()); !note.empty())
    status.note(note);
  RowRules rules = make_rules(columns, row_options, styles, o.document.classic);
  rules.columns_named = !o.column_names.empty();
  refuse_swapped_columns(peeked, row_options.decimal_comma);
  if (std::string hint = radians_hint(peeked.rows, rules); !hint.empty()) status.note(hint);
  if (std::string hint = name_column_hint(rules.columns, peeked.rows); !hint.empty())
    status.note(hint);
  return rules;
}

Plan plan_passes(const Options& o, const Peek& peeked, const RowRules& rules, Input& input, const Reading& reading) {
  Plan plan;
  plan.gather = peeked.columns.has(kColour) || rules.folder_column >= 0 || rules.colour_by_column >= 0 ||
                rules.columns.has(kId) || rules.scale_by_column >= 0 || rules.track_column >= 0 ||
                o.document.typed_data || rules.icon_by_column >= 0;
  // The first view needs the points' box before the document, but in a file the library
  // replaces: the first pass finds it, also for a pipe, whose points it sets aside.
  const bool frame = frames_points(o) && !view_later(o);
  // A pipe is read again only where the rows cannot all be set aside.
  if ((plan.gather || frame) && !FolderSpools::always_room()) input.spool();
  plan.check = plan.gather || frame || (!o.description && input.rewindable());
  // Where the first pass would only count.
  if (plan.check && !plan.gather && !frame && !o.skip_invalid && output_is_replaced(o.document.path) &&
      (plan.counted = count_rows(input, reading)))
    plan.check = false;
  return plan;
}

void refuse_no_valid_row(const PassCounts& counts) {
  if (counts.points == 0 && counts.skipped > 0)
    throw InputError(0, "no valid row: all " + plural(counts.skipped, "row was", "rows were") + " skipped");
}

// The first pass: every row checked, and what the document needs first gathered.
void first_pass(Run& r) {
  r.status.start_pass("checking");
  // --rank-by's cell, which the document reads from each point's row.
  const int kept = r.rank_column;
  r.spools = std::make_unique<FolderSpools>(r.rules, r.input.rewindable(), kept);
  if (r.rules.track_column >= 0)
    r.tracks = std::make_unique<Tracks>(r.rules, r.rules.track_column, r.rules.columns.has(kTime));
  const RowRules& rules = r.rules;
  const PointEncoder set_aside = [&rules, kept](const Point& p, std::string& block, size_t used) {
    return FolderSpools::encode(rules, kept, p, block, used);
  };
  // Where a point adds nothing to what is gathered (no folder, id, colour, category,
  // size, path, type or shape), the readers write it whole, its style's bytes too, and
  // this thread only keeps and frames it.
  const bool gathers = rules.folder_column >= 0 || rules.columns.has(kId) || rules.columns.has(kColour) ||
                       rules.colour_by_column >= 0 || rules.scale_by_column >= 0 || rules.icon_by_column >= 0 ||
                       r.tracks || r.o.document.typed_data;
  const PointStyles& styles = r.point_styles;
  const WholePoints whole{[&rules, kept, &styles](const Point& p, std::string& block, size_t used) {
                            char style[24];
                            return FolderSpools::encode_whole(rules, kept, p, styles.plain(p, style), block, used);
                          },
                          [&r](const char* bytes, const size_t* ends, const double* places, size_t count) {
                            for (size_t k = 0, at = 0; k < count; at = ends[k++]) {
                              if (r.spools && !r.spools->add_whole(0, std::string_view(bytes + at, ends[k] - at)))
                                r.spools.reset();
                              r.bounds.add(places[2 * k], places[2 * k + 1]);
                            }
                          }};
  r.counts = read_pass(r.input, r.reading, r.rules, r.status, [&](const Point& p) {
    const int folder = p.folder ? r.folders.add(*p.folder, "--folder-column") : 0;
    const std::string_view style = r.point_styles.add(p);
    if (r.spools && !r.spools->add(static_cast<size_t>(folder), p, style)) r.spools.reset();
    if (p.id) r.ids.add(p.id, p.row->line);
    if (r.tracks) r.tracks->add(p, style);
    if (r.o.document.typed_data) r.types.add(p.data);
    if (p.shape_category) r.shapes.add(*p.shape_category);
    r.bounds.add(p.longitude, p.latitude);
  }, r.on_skip, nullptr, &set_aside, nullptr, gathers ? nullptr : &whole);
  r.input.rewind();
  r.styles.number_colours();
  r.styles.number_categories(r.colours.finish());
  r.sizes.finish(r.o.document.icon_scale > 0 ? r.o.document.icon_scale : 0.5);
  if (r.o.document.typed_data)
    for (size_t k = 0; k < std::max<size_t>(1, r.folders.values().size()); ++k)
      r.ids.refuse(k == 0 ? kSchemaId : kSchemaId + ("-" + std::to_string(k + 1)), "a schema's");
  r.styles.for_each([&](int32_t number, uint32_t) {
    for (const std::string& suffix : size_suffixes(r.sizes)) {
      r.ids.refuse(style_id(number) + suffix, "a style's");
      r.ids.refuse(style_map_id(number) + suffix, "a style map's");
    }
  });
  refuse_no_valid_row(r.counts);
  if (std::string warning = r.colours.repeat_warning(); !warning.empty()) r.status.note(warning);
  if (std::string warning = r.shapes.repeat_warning(); !warning.empty()) r.status.note(warning);
}

// The document's description: --description's, else the count of points where it is
// known before writing, then the legend as a table under the text (Earth shows it as HTML).
std::string description_for(const Run& r, const Plan& plan, const Legend& legend) {
  std::string description = r.o.description ? *r.o.description
                            : plan.counted  ? plural(*plan.counted, "point", "points")
                            : plan.check    ? plural(r.counts.points, "point", "points")
                            : r.input.name() == "stdin" ? "Points read from standard input"
                                                        : "Points read from a pipe";
  if (!legend.empty()) description += "\n" + legend.html();
  return description;
}

// Every style, and each of its sizes; their count.
uint64_t write_styles(Run& r, Document& document) {
  uint64_t count = 0;
  r.styles.for_each([&](int32_t number, uint32_t rgb) {
    document.style(number, rgb);
    ++count;
    for (size_t k = 0; k < r.sizes.scales().size(); ++k, ++count)
      document.style(number, rgb, r.sizes.scales()[k], size_suffixes(r.sizes)[k + 1]);
  });
  return count;
}

// The placemarks, folder by folder, as the plan and the first pass allow; the number of
// folders written.
uint64_t write_points(Run& r, const Plan& plan, Document& document) {
  const Writing writing = r.spools                     ? Writing::kFromSpools
                          : r.rules.folder_column >= 0 ? Writing::kPassPerFolder
                                                       : Writing::kOnePass;
  // Each pass over the input must see the rows the first one did.
  auto input_pass = [&](const std::string* folder) {
    r.status.start_pass("writing");
    const auto on_point = [&](const Point& p) {
      document.placemark(p, r.point_styles.id(p));
      if (!plan.check) r.bounds.add(p.longitude, p.latitude);
    };
    // The readers make the placemarks too, each choosing styles with its own copy of the
    // choices, which the first pass has fixed.
    const PointBatches batches{[&]() -> std::unique_ptr<PlacemarkBatch> {
                                 return document.batch([styles = r.point_styles](const Point& p, std::string_view) mutable
                                                       -> const std::string& { return styles.id(p); });
                               },
                               [&](const Point& p) {
                                 if (!plan.check) r.bounds.add(p.longitude, p.latitude);
                               }};
    PassCounts written = read_pass(r.input, r.reading, r.rules, r.status, on_point,
                                   plan.check && r.on_skip ? [](const InputError&) {} : r.on_skip, folder,
                                   nullptr, &batches);
    if (plan.check && written.rows != r.counts.rows) throw input_changed();
    if (plan.counted && written.rows != *plan.counted) throw input_changed();
    r.input.check_unchanged();
    if (!plan.check) r.counts = written;
  };
  uint64_t folder_count = 0;
  switch (writing) {
    case Writing::kFromSpools: {
      // The points the first pass checked, each folder's written from its own spool.
      r.status.start_pass("writing");
      const bool by_folder = r.rules.folder_column >= 0;
      for (size_t k = 0; k < (by_folder ? r.folders.values().size() : 1); ++k, ++folder_count) {
        document.begin_folder(by_folder ? r.folders.values()[k] : r.o.folder);
        // The points made into placemarks on the readers' threads, each with its own copy
        // of the style choices, which the first pass has fixed.
        const FolderSpools::OpenBatch open_batch = [&] {
          return document.batch([styles = r.point_styles](const Point&, std::string_view tail) mutable
                                -> const std::string& { return styles.id(tail); });
        };
        r.spools->write_pass(k, r.status, r.input.size().value_or(0), [&](const Point& p, std::string_view style) {
          document.placemark(p, r.point_styles.id(style));
        }, &open_batch, r.reading.row_threads);
        document.end_folder();
      }
      break;
    }
    case Writing::kPassPerFolder:
      for (size_t k = 0; k < r.folders.values().size(); ++k, ++folder_count) {
        if (k > 0) r.input.rewind();
        document.begin_folder(r.folders.values()[k]);
        input_pass(&r.folders.values()[k]);
        document.end_folder();
      }
      break;
    case Writing::kOnePass:
      document.begin_folder(r.o.folder);
      input_pass(nullptr);
      document.end_folder();
      folder_count = 1;
      break;
  }
  refuse_no_valid_row(r.counts);
  return folder_count;
}

// A flat KMZ's legend as an image in its corner, from the options: the overlay's x and
// y, or none.
std::optional<std::pair<double, double>> legend_corner(const DocumentSetup& setup) {
  const std::string& corner = setup.legend_corner;
  // Only the flat document of the C API shows an overlay: not the tiles, nor --classic.
  if (setup.classic || setup.pyramid || setup.max_points > 0) return std::nullopt;
  if (corner == "none" || !(setup.kmz || lower_ascii(setup.path).size() >= 4 && lower_ascii(setup.path).compare(lower_ascii(setup.path).size() - 4, 4, ".kmz") == 0)) return std::nullopt;
  return std::make_pair(corner.find("right") != std::string::npos ? 1.0 : 0.0,
                        corner.find("top") != std::string::npos ? 1.0 : 0.0);
}


// --typed-data's schema, after the styles.
void write_schema(Run& r, Document& document) {
  std::vector<Document::Field> fields;
  for (const ColumnTypes::Field& f : r.types.fields(r.rules.data_names))
    fields.push_back({f.name, f.type, f.form.empty() ? "" : f.name + " (" + f.form + ")"});
  std::vector<std::string> folders;
  if (!r.o.track_only) {
    if (r.rules.folder_column >= 0) {
      folders = r.folders.values();
    } else {
      folders.push_back(r.o.folder);
    }
  }
  document.schema(fields, folders);
}

// --track-by's paths in a folder of their own; a note for those of one point.
// The paths, in a folder Tracks: their count.
uint64_t write_tracks(Run& r, Document& document) {
  document.begin_folder("Tracks");
  const uint64_t short_ones = r.tracks->write(document, r.status, [&](std::string_view tail) {
    return r.point_styles.id(tail);
  });
  document.end_folder();
  if (short_ones > 0)
    r.status.note("--track-by: " + plural(short_ones, "value has", "values have") +
                  " one point only, and no path");
  return r.tracks->count() - short_ones;
}

// What the wrapper's link loads: a pyramid's folder by its doc.kml; a file, a KMZ pyramid
// too, by its name.
std::string live_href(const Options& o) {
  const std::string path = without_closing_slash(o.document.path);
  const bool folder = o.document.pyramid && !o.document.kmz && !named_kmz(path);
  return base_name(path) + (folder ? "/doc.kml" : "");
}

// --refresh's wrapper beside the output: FILE-live.kml, whose link reloads FILE, or a
// pyramid folder's doc.kml.
void write_live(const Options& o, const std::string& name) {
  DocumentSetup setup;
  setup.path = live_path(o.document.path);
  setup.compact = o.document.compact;
  auto document = open_document(setup);
  document->begin(name + " (live)", "");
  document->network_link(name, live_href(o), o.refresh);
  document->close();
}

// A run: the table and its rules, the plan of passes, then the passes as planned.
int run(const Options& o, std::string& input_name) {
  const std::string& output = o.document.path;
  Reading reading = reading_for(o);
  check_icon_file(o);
  Styles styles(parse_styles(o.styles), o.default_style);
  std::vector<std::string> geodata_notes;
  const std::unique_ptr<Input> opened = open_input(o, reading, geodata_notes);
  Input& input = *opened;
  input.expect_utf8(reading.encoding.empty());
  input_name = input.name();
  refuse_output_over_input(o, input);
  const bool to_terminal = output.empty() && isatty(STDOUT_FILENO);
  Status status(o.quiet || document_on_standard_error(output), isatty(STDERR_FILENO) && !to_terminal, input.size());
  for (const std::string& note : geodata_notes) status.note(note);
  if (detect_whitespace(input, reading))
    status.note("reading cells separated by spaces (the first lines have no other separator); "
                "--delimiter whitespace says so outright");
  const Peek peeked = peek(input, reading);
  const RowRules rules = rules_for(o, peeked, styles, status);
  const int ranked_by = rank_column(rules.columns.header, o.rank_by);
  const Plan plan = plan_passes(o, peeked, rules, input, reading);

  Run r(o, input, status, reading, rules, styles);
  r.rank_column = ranked_by;
  if (o.skip_invalid)
    r.on_skip = [&r](const InputError& e) {
      if (++r.noted <= kSkipNotes) r.status.note(located(r.input.name(), e) + " (skipped)");
    };
  if (plan.check) first_pass(r);
  const Legend legend(&r.colours, &r.sizes, &r.shapes);
  if (o.verbose || isatty(STDERR_FILENO))
    for (const std::string& line : legend.lines()) status.note(line);
  const std::string description = description_for(r, plan, legend);

  // Checked before the output is touched, in the words of the option that gave them.
  const std::string name = o.name ? *o.name : base_name(input.name());
  xml_text_or_throw(name, o.name ? "--name" : "the input's file name (name the document with --name)");
  xml_text_or_throw(description, "--description");
  xml_text_or_throw(o.folder, "--folder");
  if (o.refresh > 0) xml_text_or_throw(live_href(o), "-o's file name, which --refresh's link names");

  // The setup as the options gave it, with what only the run knows.
  DocumentSetup setup = o.document;
  setup.rank_column = ranked_by, setup.status = &status;
  setup.shapes = &r.shapes, setup.files_folder = files_folder(o), setup.view_later = view_later(o);
  setup.decimal_comma = rules.decimal_comma;
  if (rules.track_column >= 0) setup.line_width = o.document.track_width.empty() ? 3 : *parse_number(o.document.track_width);
  // The image on screen: the colours and sizes (--legend-corner); the shapes are on the map.
  const Legend on_screen(&r.colours, &r.sizes);
  const auto corner = on_screen.empty() ? std::nullopt : legend_corner(setup);
  std::string legend_image;
  if (corner) {
    legend_image = legend_png(on_screen);
    if (legend_image.empty()) status.note(legend_png_missing());
  }
  auto document = open_document(setup);
  if (!legend_image.empty()) document->add_entry(kLegendImage, legend_image);
  document->begin(name, description);
  auto frame = [&] {
    if (!r.bounds.empty())
      document->look_at(r.bounds.west(), r.bounds.south(), r.bounds.east(), r.bounds.north());
  };
  if (frames_points(o) && plan.check) frame();
  const uint64_t style_count = write_styles(r, *document);
  if (o.document.typed_data) write_schema(r, *document);
  if (!legend_image.empty()) document->screen_overlay("Legend", kLegendImage, corner->first, corner->second);
  const uint64_t folder_count = o.track_only ? 0 : write_points(r, plan, *document);
  if (frames_points(o) && !plan.check) frame();
  const uint64_t paths = r.tracks ? write_tracks(r, *document) : 0;
  document->close();
  if (o.refresh > 0) write_live(o, name);
  // Only beside a document put in place.
  if (!o.legend.empty()) legend.write_csv(o.legend);
  status.clear();
  PassCounts& counts = r.counts;
  const uint64_t cut = o.document.max_points;
  if (cut > 0 && counts.points > cut) counts.points = cut;  // the flat cut's
  // --track-only writes the points as paths, not as points of their own.
  const std::string written = o.track_only ? plural(paths, "path", "paths") + " from " +
                                                 plural(counts.points, "point", "points")
                                           : plural(counts.points, "point", "points");
  if (counts.skipped > 0)
    status.note("skipped " + plural(counts.skipped, "invalid row", "invalid rows") + " of " + input.name() +
                "; wrote " + written);
  status.note("wrote " + written + " (" + plural(style_count, "style", "styles") +
              ", " + plural(folder_count, "folder", "folders") + ") to " + output_name(output) + document->written());
  // Past this, desktop globes slow down over a flat document: the pyramid is the way.
  constexpr uint64_t kManyPoints = 100000;
  if (!o.document.pyramid && o.document.max_points == 0 && counts.points > kManyPoints)
    status.note("readers slow down past 100,000 points in one document; --pyramid writes them as tiles "
                "that open at any zoom");
  return 0;
}

void report(const std::string& message) { std::fprintf(stderr, "pinscribe: %s\n", message.c_str()); }

}  // namespace
}  // namespace cli

int main(int argc, char** argv) {
  using namespace cli;
  sys::start();
  catch_fatal_signals();

  Options options;
  if (auto status = parse_options(argc, argv, options)) return *status;
  std::string input_name = options.input;
  int status = kExitIo;
  std::string message;
  try {
    status = run(options, input_name);
  } catch (const Interrupted&) {
  } catch (const UsageError& e) {
    status = kExitUsage, message = e.what();
  } catch (const InputError& e) {
    status = kExitBadInput, message = located(input_name, e);
  } catch (const IoError& e) {
    message = e.what();
  } catch (const std::bad_alloc&) {
    message = "out of memory";
  }
  // Once the document is in place the run has succeeded, whatever came since: a signal,
  // or standard error closed under the last note.
  if (status == 0) return 0;
  // A signal that made a write fail ends the process as it would have, unreported.
  die_if_interrupted();
  if (status != 0) report(message);
  // Or one that came with the last words (a closed pipe on standard error).
  die_if_interrupted();
  return status;
}
