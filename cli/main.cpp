// pinscribe: turns a CSV or TSV table of points into a KML or KMZ file for Google Earth.
// The rooms, in the order a run goes through them: options, table reader, columns, rows
// to points, document; this file only leads the passes from one to the next.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>

#include "errors.h"
#include "interrupt.h"
#include "options.h"
#include "output/document.h"
#include "output/spool.h"
#include "points/rows.h"
#include "status.h"
#include "styling/category_table.h"
#include "styling/legend.h"
#include "styling/placemark_ids.h"
#include "styling/point_styles.h"
#include "styling/styles.h"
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

int run(const Options& o, std::string& input_name) {
  const std::string& output = o.document.path;
  const Reading reading = reading_for(o);
  Styles styles(parse_styles(o.styles), o.default_style);
  Input input(o.input);
  input.expect_utf8(reading.encoding.empty());
  input_name = input.name();
  refuse_output_over_input(output, input);
  const bool to_terminal = output.empty() && isatty(STDOUT_FILENO);
  Status status(o.quiet || document_on_standard_error(output), isatty(STDERR_FILENO) && !to_terminal, input.size());

  const Peek peeked = peek(input, reading);
  RowOptions row_options = o.rows;
  if (!row_options.decimal_comma && peeked.delimiter == ';' && looks_decimal_comma(peeked)) {
    row_options.decimal_comma = true;
    status.note("reading the coordinates' decimal commas (52,52); --decimal-comma says so outright");
  }
  const RowRules rules = make_rules(peeked.columns, row_options, styles, o.document.classic);
  refuse_swapped_columns(peeked, row_options.decimal_comma);
  if (std::string hint = name_column_hint(peeked.columns, peeked.first ? &*peeked.first : nullptr); !hint.empty())
    status.note(hint);
  const bool read_again = peeked.columns.has(kColour) || rules.folder_column >= 0 || rules.colour_by_column >= 0 ||
                          peeked.columns.has(kId) || rules.scale_by_column >= 0;
  // A pipe is read again only where the rows cannot all be set aside.
  if (read_again && !FolderSpools::always_room()) input.spool();
  bool scan = read_again || (!o.description && input.rewindable());
  // When the first pass would only count, the records are counted instead: a bad row
  // found while writing then fails the run before the temporary file replaces anything.
  std::optional<uint64_t> counted;
  if (scan && !read_again && !o.skip_invalid && output_is_replaced(output) && (counted = count_rows(input, reading)))
    scan = false;

  uint64_t noted = 0;
  std::function<void(const InputError&)> on_skip;
  if (o.skip_invalid)
    on_skip = [&](const InputError& e) {
      if (++noted <= kSkipNotes) status.note(located(input.name(), e) + " (skipped)");
    };
  CategoryTable folders;
  ColourKey colours(o.rows.colour_by);
  SizeKey sizes(o.rows.scale_by);
  PointStyles point_styles(styles, colours, sizes);
  PlacemarkIds ids;
  PassCounts counts;
  std::unique_ptr<FolderSpools> spools;  // the first pass's points, for writing without a second parse
  if (scan) {
    status.start_pass("checking");
    // --rank-by's cell, which the document reads from each point's row; a column the
    // header lacks is refused once the first pass is done.
    int kept = -1;
    try {
      kept = rank_column(rules.columns.header, o.rank_by);
    } catch (const InputError&) {
    }
    spools = std::make_unique<FolderSpools>(rules, input.rewindable(), kept);
    const PointEncoder set_aside = [&rules, kept](const Point& p, std::string& block, size_t used) {
      return FolderSpools::encode(rules, kept, p, block, used);
    };
    counts = read_pass(input, reading, rules, status, [&](const Point& p) {
      const int folder = p.folder ? folders.add(*p.folder, "--folder-column") : 0;
      const std::string_view style = point_styles.add(p);
      if (spools && !spools->add(static_cast<size_t>(folder), p, style)) spools.reset();
      if (p.id) ids.add(p.id, p.row->line);
    }, on_skip, nullptr, &set_aside);
    input.rewind();
    styles.number_colours();
    styles.number_categories(colours.finish());
    sizes.finish(o.document.icon_scale > 0 ? o.document.icon_scale : 0.5);
    styles.for_each([&](int32_t number, uint32_t) {
      for (const std::string& suffix : size_suffixes(sizes)) {
        ids.refuse(style_id(number) + suffix, "a style's");
        ids.refuse(style_map_id(number) + suffix, "a style map's");
      }
    });
    if (counts.points == 0 && counts.skipped > 0)
      throw InputError(0, "no valid row: all " + plural(counts.skipped, "row was", "rows were") + " skipped");
    if (std::string warning = colours.repeat_warning(); !warning.empty()) status.note(warning);
  }
  const Legend legend(&colours, &sizes);
  if (o.verbose || isatty(STDERR_FILENO))
    for (const std::string& line : legend.lines()) status.note(line);
  std::string description = o.description ? *o.description
                            : counted       ? plural(*counted, "point", "points")
                            : scan          ? plural(counts.points, "point", "points")
                            : input.name() == "stdin" ? "Points read from standard input"
                                                      : "Points read from a pipe";
  // Earth shows the description as HTML: the legend as a table under the text.
  if (!legend.empty()) description += "\n" + legend.html();

  // Checked before the output is touched, in the words of the option that gave them.
  const std::string name = o.name ? *o.name : base_name(input.name());
  xml_text_or_throw(name, o.name ? "--name" : "the input's file name (name the document with --name)");
  xml_text_or_throw(description, "--description");
  xml_text_or_throw(o.folder, "--folder");

  // The setup as the options gave it, with what only the run knows.
  DocumentSetup setup = o.document;
  setup.rank_column = rank_column(rules.columns.header, o.rank_by), setup.status = &status;
  auto document = open_document(setup);
  document->begin(name, description);
  uint64_t style_count = 0;
  styles.for_each([&](int32_t number, uint32_t rgb) {
    document->style(number, rgb);
    ++style_count;
    for (size_t k = 0; k < sizes.scales().size(); ++k, ++style_count)
      document->style(number, rgb, sizes.scales()[k], size_suffixes(sizes)[k + 1]);
  });

  // Each pass over the input must see the rows the first one did.
  auto input_pass = [&](const std::function<void(const Point&)>& on_point, const std::string* folder) {
    status.start_pass("writing");
    PassCounts written =
        read_pass(input, reading, rules, status, on_point, scan && on_skip ? [](const InputError&) {} : on_skip, folder);
    if (scan && written.rows != counts.rows) throw input_changed();
    if (counted && written.rows != *counted) throw input_changed();
    input.check_unchanged();
    if (!scan) counts = written;
  };
  auto place = [&](const Point& p) { document->placemark(p, point_styles.id(p)); };
  uint64_t folder_count = 0;
  if (spools) {
    // The points the first pass checked, each folder's written from its own spool.
    status.start_pass("writing");
    const bool by_folder = rules.folder_column >= 0;
    for (size_t k = 0; k < (by_folder ? folders.values().size() : 1); ++k, ++folder_count) {
      document->begin_folder(by_folder ? folders.values()[k] : o.folder);
      spools->write_pass(k, status, input.size().value_or(0),
                         [&](const Point& p, std::string_view style) { document->placemark(p, point_styles.id(style)); });
      document->end_folder();
    }
  } else if (rules.folder_column >= 0) {
    for (size_t k = 0; k < folders.values().size(); ++k, ++folder_count) {
      if (k > 0) input.rewind();
      document->begin_folder(folders.values()[k]);
      input_pass(place, &folders.values()[k]);
      document->end_folder();
    }
  } else {
    document->begin_folder(o.folder);
    input_pass(place, nullptr);
    document->end_folder();
    folder_count = 1;
  }
  if (counts.points == 0 && counts.skipped > 0)
    throw InputError(0, "no valid row: all " + plural(counts.skipped, "row was", "rows were") + " skipped");
  document->close();
  // Only beside a document put in place.
  if (!o.legend.empty()) legend.write_csv(o.legend);
  status.clear();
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
