// pinscribe: turns a CSV or TSV table of points into a KML or KMZ file for Google Earth.
// The rooms, in the order a run goes through them: the options, the table (table/), its
// rows to points (points/), their styles (styling/), the document (output/). This file
// plans a run's passes over the input and carries the plan out.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "errors.h"
#include "interrupt.h"
#include "options.h"
#include "output/document.h"
#include "output/spool.h"
#include "points/bounds.h"
#include "points/local_files.h"
#include "points/rows.h"
#include "status.h"
#include "styling/category_table.h"
#include "styling/legend.h"
#include "styling/placemark_ids.h"
#include "styling/point_styles.h"
#include "styling/shapes.h"
#include "styling/styles.h"
#include "table/peek.h"
#include "system.h"
#include "table/header_names.h"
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

// Written over, the input would be gone before it is read.
void refuse_output_over_input(const std::string& output, const Input& input) {
  sys::FileInfo st;
  if (!output.empty() && sys::file_info(output, st) && input.is_file(st))
    throw UsageError("-o " + output + " names the input file " + input.name() + ": write the document elsewhere");
  if (output.empty() && sys::file_info(STDOUT_FILENO, st) && input.is_file(st))
    throw UsageError("standard output is the input file " + input.name() + ": write the document elsewhere");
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
  ColourKey colours{o.rows.colour_by};
  SizeKey sizes{o.rows.scale_by};
  PointStyles point_styles{styles, colours, sizes};
  PlacemarkIds ids;
  ShapeKey shapes{o.rows.icon_by};
  Bounds bounds;  // of every point, for the first view
  PassCounts counts;
  std::unique_ptr<FolderSpools> spools;  // the first pass's points, for writing without a second parse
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
  RowRules rules = make_rules(peeked.columns, row_options, styles, o.document.classic);
  refuse_swapped_columns(peeked, row_options.decimal_comma);
  if (std::string hint = name_column_hint(peeked.columns, peeked.first ? &*peeked.first : nullptr); !hint.empty())
    status.note(hint);
  return rules;
}

Plan plan_passes(const Options& o, const Peek& peeked, const RowRules& rules, Input& input, const Reading& reading) {
  Plan plan;
  plan.gather = peeked.columns.has(kColour) || rules.folder_column >= 0 || rules.colour_by_column >= 0 ||
                peeked.columns.has(kId) || rules.scale_by_column >= 0 || rules.icon_by_column >= 0;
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
  // --rank-by's cell, which the document reads from each point's row; a column the
  // header lacks is refused once the first pass is done.
  int kept = -1;
  try {
    kept = rank_column(r.rules.columns.header, r.o.rank_by);
  } catch (const InputError&) {
  }
  r.spools = std::make_unique<FolderSpools>(r.rules, r.input.rewindable(), kept);
  const RowRules& rules = r.rules;
  const PointEncoder set_aside = [&rules, kept](const Point& p, std::string& block, size_t used) {
    return FolderSpools::encode(rules, kept, p, block, used);
  };
  r.counts = read_pass(r.input, r.reading, r.rules, r.status, [&](const Point& p) {
    const int folder = p.folder ? r.folders.add(*p.folder, "--folder-column") : 0;
    const std::string_view style = r.point_styles.add(p);
    if (r.spools && !r.spools->add(static_cast<size_t>(folder), p, style)) r.spools.reset();
    if (p.id) r.ids.add(p.id, p.row->line);
    if (p.shape_category) r.shapes.add(*p.shape_category);
    r.bounds.add(p.longitude, p.latitude);
  }, r.on_skip, nullptr, &set_aside);
  r.input.rewind();
  r.styles.number_colours();
  r.styles.number_categories(r.colours.finish());
  r.sizes.finish(r.o.document.icon_scale > 0 ? r.o.document.icon_scale : 0.5);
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
    PassCounts written = read_pass(r.input, r.reading, r.rules, r.status, on_point,
                                   plan.check && r.on_skip ? [](const InputError&) {} : r.on_skip, folder);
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
        r.spools->write_pass(k, r.status, r.input.size().value_or(0), [&](const Point& p, std::string_view style) {
          document.placemark(p, r.point_styles.id(style));
        });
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

// A run: the table and its rules, the plan of passes, then the passes as planned.
int run(const Options& o, std::string& input_name) {
  const std::string& output = o.document.path;
  const Reading reading = reading_for(o);
  check_icon_file(o);
  Styles styles(parse_styles(o.styles), o.default_style);
  Input input(o.input);
  input.expect_utf8(reading.encoding.empty());
  input_name = input.name();
  refuse_output_over_input(output, input);
  const bool to_terminal = output.empty() && isatty(STDOUT_FILENO);
  Status status(o.quiet || document_on_standard_error(output), isatty(STDERR_FILENO) && !to_terminal, input.size());
  const Peek peeked = peek(input, reading);
  const RowRules rules = rules_for(o, peeked, styles, status);
  const Plan plan = plan_passes(o, peeked, rules, input, reading);

  Run r(o, input, status, reading, rules, styles);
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

  // The setup as the options gave it, with what only the run knows.
  DocumentSetup setup = o.document;
  setup.rank_column = rank_column(rules.columns.header, o.rank_by), setup.status = &status;
  setup.shapes = &r.shapes, setup.files_folder = files_folder(o), setup.view_later = view_later(o);
  auto document = open_document(setup);
  document->begin(name, description);
  auto frame = [&] {
    if (!r.bounds.empty())
      document->look_at(r.bounds.west(), r.bounds.south(), r.bounds.east(), r.bounds.north());
  };
  if (frames_points(o) && plan.check) frame();
  const uint64_t style_count = write_styles(r, *document);
  const uint64_t folder_count = write_points(r, plan, *document);
  if (frames_points(o) && !plan.check) frame();
  document->close();
  // Only beside a document put in place.
  if (!o.legend.empty()) legend.write_csv(o.legend);
  status.clear();
  PassCounts& counts = r.counts;
  if (counts.skipped > 0)
    status.note("skipped " + plural(counts.skipped, "invalid row", "invalid rows") + " of " + input.name() +
                "; wrote " + plural(counts.points, "point", "points"));
  const uint64_t cut = o.document.max_points;
  if (cut > 0 && counts.points > cut) counts.points = cut;  // the flat cut's
  status.note("wrote " + plural(counts.points, "point", "points") + " (" + plural(style_count, "style", "styles") +
              ", " + plural(folder_count, "folder", "folders") + ") to " + output_name(output));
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
