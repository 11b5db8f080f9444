/*
 * Turns the command line's row options and the table's columns into one RowRules, then uses it to
 * fill a Point from each row. Column names are resolved to indexes once, in make_rules, so a bad
 * name stops the run as a usage error, while a bad cell comes back from read_point as a Problem
 * naming its column. A filled Point mostly holds pointers into the row's cells and the rules'
 * strings, so both must outlive its use. ids_or_data may drop the id column from the Columns,
 * which has effect only if it runs before make_rules copies them.
 */
#include "points/row_rules.h"

#include <algorithm>
#include <vector>

#include "errors.h"
#include "points/times.h"
#include "points/local_files.h"
#include "styling/styles.h"
#include "table/header_names.h"
#include "text.h"

namespace cli {
namespace {

// The items of a comma-separated list, each trimmed. Empty items are kept: "a, b," gives "a", "b"
// and "", and an empty list gives one empty item.
std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    // With no comma left, npos - start is still a huge count, which substr cuts to the end of the
    // list.
    items.emplace_back(trim(std::string_view(list).substr(start, comma - start)));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// The column's index, never negative: a name the header lacks throws, and the message names the
// option that asked for it.
int named_column(const Columns& columns, const std::string& name, const std::string& option) {
  int found = columns.find(name);
  if (found < 0) throw UsageError(missing_column(name, option, columns.header));
  return found;
}

// Splits the template into pieces in reading order: column -1 for literal text, kShownCoordinates
// for the point's coordinates, otherwise a column's index. "Depth: {depth} {{m}}" gives the
// literal "Depth: ", the column depth, and the literal " {m}". `shown` says that the coordinates
// are a data field too; {coordinates} then means them even where a column has that name.
std::vector<RowRules::Piece> parse_balloon(const std::string& text, const Columns& columns, bool shown) {
  std::vector<RowRules::Piece> pieces;
  std::string literal;
  for (size_t i = 0; i < text.size(); ++i) {
    // Tested before a single brace, so that a doubled one is never taken for a field's start or
    // end. The i++ skips its second half; "{{{name}}}" becomes a brace, the field and a brace.
    if ((text[i] == '{' || text[i] == '}') && i + 1 < text.size() && text[i + 1] == text[i]) {
      literal += text[i++];
      continue;
    }
    if (text[i] == '}') throw UsageError("--balloon: a '}' without its '{' (write }} for a brace)");
    if (text[i] != '{') {
      literal += text[i];
      continue;
    }
    size_t close = text.find('}', i);
    if (close == std::string::npos) throw UsageError("--balloon: a '{' without its '}' (write {{ for a brace)");
    // The text before a field goes out first, to keep the order; the exchange leaves `literal`
    // empty for what follows the field.
    if (!literal.empty()) pieces.push_back({std::exchange(literal, std::string()), -1});
    std::string name = text.substr(i + 1, close - i - 1);
    // {column|html}: the cell is markup of the user's, taken as it is, unless a column of
    // that whole name is meant.
    bool html = false;
    // The last bar counts: "a|b|html" is column "a|b" taken as markup, while "a|b" stays whole and
    // is looked up under that name.
    if (const size_t bar = name.rfind('|'); bar != std::string::npos && columns.find(name) < 0 &&
                                            equals_ignoring_case(trim(std::string_view(name).substr(bar + 1)), "html"))
      name.resize(bar), html = true;
    // The point's own coordinates, unless a column of that name is meant.
    if (equals_ignoring_case(trim(name), kCoordinatesField) && (shown || columns.find(name) < 0))
      pieces.push_back({"", RowRules::kShownCoordinates});
    else
      pieces.push_back({"", named_column(columns, name, "--balloon"), html});
    // The loop's own ++i then steps past the closing brace.
    i = close;
  }
  if (!literal.empty()) pieces.push_back({literal, -1});
  return pieces;
}

// What keeps the text out of XML, or "" when nothing does; no output is wanted, just the verdict.
std::string text_problem(std::string_view text) {
  auto problem = append_xml_text(text, nullptr);
  return problem ? *problem : "";
}

// A whole number, signed or not: one half of a decimal comma's split.
bool whole_number(std::string_view text) {
  text = trim(text);
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  // A blank cell or a lone sign has no digits and is not a number.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Cells past the header would be lost: a row longer than the header is an error, but
// for blank cells (a spreadsheet's trailing separators), which lose nothing.
std::optional<Problem> longer_than_header(const Row& row, const Columns& columns, bool named) {
  // Compares row.past rather than the number of cells, which is what lets trailing blanks through.
  if (row.past <= columns.header.size()) return std::nullopt;
  std::string message = "the row has " + std::to_string(row.past) + " cells, the header " +
                        std::to_string(columns.header.size()) + " columns";
  if (named)
    return Problem{kWholeRow, message + " (--columns names " + std::to_string(columns.header.size()) +
                                  "; give a name to each of the " + std::to_string(row.past) + ")"};
  // The usual cause: a coordinate's decimal comma, unquoted, split it in two.
  for (Slot slot : {kLongitude, kLatitude}) {
    if (columns.index[slot] < 0) continue;  // read from a position column
    const size_t at = static_cast<size_t>(columns.index[slot]);
    // With the header "lat,lon", the row 52,5,13,4 has four cells; the longitude's cell is "5" and
    // the next one "13", both whole numbers, so the hint is added. A cell such as "13.4" rules it
    // out for that slot.
    if (at + 1 < row.cells.size() && whole_number(row.cells[at]) && whole_number(row.cells[at + 1])) {
      message += " (if a number has a decimal comma, as 13,4 has, quote it, \"13,4\", or separate the cells "
                 "with ';' and give --delimiter ';')";
      break;
    }
  }
  return Problem{kWholeRow, message};
}

constexpr const char* kXmlNameRule = "a letter or _ first, then letters, digits, '.', '-', '_'";

// The cell itself, untrimmed, or null when the column is not in use (-1), the row is too short or
// the cell is blank. The pointer is into the row.
const std::string* filled_cell(const Row& row, int column) {
  return column >= 0 && row.has(column) && !trim(row.cells[column]).empty() ? &row.cells[column] : nullptr;
}

// A cell naming an icon or a photo: a URL as it is; a local file only where the document
// can carry it, and only one that can be read.
std::optional<Problem> file_cell(const Row& row, const RowRules& rules, int column, const char* what,
                                 const char*& out) {
  // Cleared first, so that a Point used for an earlier row does not keep that row's file when this
  // cell is blank.
  out = nullptr;
  const std::string* text = filled_cell(row, column);
  if (text == nullptr) return std::nullopt;
  if (!row.plain_text)
    if (std::string problem = text_problem(*text); !problem.empty()) return Problem{column, problem};
  if (!is_url(*text)) {
    if (!rules.packs_files)
      return Problem{column, "the " + std::string(what) + " " + quoted_excerpt(*text) + " is a local file, " +
                                 rules.no_files_why};
    if (auto why = unreadable_file(local_path(rules.files_folder, *text)))
      return Problem{column, "the " + std::string(what) + " " + quoted_excerpt(*text) + " cannot be read: " + *why};
  }
  // The cell's text as written, even for a local file: the path joined with files_folder was for
  // the check alone, so whoever opens the file must join it again.
  out = text->c_str();
  return std::nullopt;
}

// A time span's ends, an icon's heading, the row's own icon and photo.
std::optional<Problem> read_marks(const Row& row, const RowRules& rules, Point& point) {
  // The two arrays run in parallel, beginning then end. Either cell may be blank, which leaves
  // that end null and the span with one end.
  const int ends[] = {rules.begin_column, rules.end_column};
  const char** times[] = {&point.time_begin, &point.time_end};
  for (size_t i = 0; i < 2; ++i) {
    *times[i] = nullptr;
    if (const std::string* text = filled_cell(row, ends[i])) {
      if (!is_iso_time(text->c_str()))
        return Problem{ends[i], quoted_excerpt(*text) +
                                    " is not an ISO 8601 date or date-time (2024-05-31, 2024-05-31T14:30:00Z)"};
      *times[i] = text->c_str();
    }
  }
  // An end before the beginning, where the library is certain of it, is a span no reader
  // shows: its ends swapped, or a typo. The library would refuse it; this names the cells.
  if (point.time_begin && point.time_end && ends_before_begin(point.time_begin, point.time_end))
    return Problem{rules.end_column, quoted_excerpt(point.time_end) + " ends the time span before it begins (field \"" +
                                         rules.columns.header[rules.begin_column] + "\": " +
                                         quoted_excerpt(point.time_begin) + ")"};
  // Relies on point.when being this row's already, so read_point must settle the time before it
  // calls read_marks.
  if (point.when && (point.time_begin || point.time_end))
    return Problem{kWholeRow, "a time and a time span both: a placemark has one of them (leave out --time-column, "
                              "or --begin-column and --end-column)"};
  point.heading.reset();
  if (const std::string* text = filled_cell(row, rules.heading_column)) {
    point.heading = parse_number(*text, rules.decimal_comma);
    if (!point.heading || *point.heading < -360 || *point.heading > 360)
      return Problem{rules.heading_column, quoted_excerpt(*text) + " is not a heading in degrees (-360 to 360)"};
  }
  if (auto problem = file_cell(row, rules, rules.icon_column, "icon", point.icon)) return problem;
  if (auto problem = file_cell(row, rules, rules.photo_column, "photo", point.photo)) return problem;
  // An empty cell: the style's own icon.
  point.shape_category = filled_cell(row, rules.icon_by_column);
  return std::nullopt;
}

}  // namespace

// Looks at the first rows' ids and returns a note to show, or "" when nothing changes. A column
// that --id-column named is kept if at least one id is good, and fails if none is; a column not
// named is given up at the first bad id. With "a1" and "7", a named column stays and read_point
// refuses the row with "7"; an unnamed one loses its role.
std::string ids_or_data(Columns& columns, const std::vector<Row>& rows, bool named) {
  const int column = columns.index[kId];
  if (column < 0) return "";
  const std::string* first_bad = nullptr;
  size_t good = 0;
  for (const Row& row : rows) {
    // Blank ids count neither as good nor as bad, so a wholly blank column passes.
    if (!row.has(column) || trim(row.cells[column]).empty()) continue;
    if (is_xml_name(row.cells[column])) ++good;
    else if (!first_bad) first_bad = &row.cells[column];
  }
  if (!first_bad) return "";
  // Taken before the title is cleared below, as the note still needs it.
  const std::string title = quoted_excerpt(columns.title[kId]);
  if (named) {
    if (good > 0) return "";
    throw UsageError("--id-column " + columns.title[kId] + ": " + quoted_excerpt(*first_bad) +
                     " is not an XML name, nor is any id of the first rows (" + kXmlNameRule +
                     "); every row would be refused: --id-column none keeps the column as data");
  }
  // Without its role the column is no longer left out by --data all, which is how it becomes data.
  columns.index[kId] = -1;
  columns.title[kId].clear();
  return "column " + title + " holds " + quoted_excerpt(*first_bad) + ", not an XML name (" + kXmlNameRule +
         "): kept as data, and the placemarks have no id; --id-column none says so outright";
}

// Resolves the options against the header; throws UsageError for an unknown column. The rules keep
// a pointer to `styles`, which must outlive them.
RowRules make_rules(const Columns& columns, const RowOptions& options, const Styles& styles, bool classic) {
  RowRules rules;
  rules.columns = columns;
  rules.classic = classic;
  rules.decimal_comma = options.decimal_comma;
  rules.keep_empty = options.keep_empty;
  rules.styles = &styles;
  rules.coordinates = make_coordinate_rules(options.coordinates);
  // Classic output uses none of what follows, so those options are not even checked against the
  // header.
  if (classic) return rules;
  if (options.balloon) {
    rules.has_balloon = true;
    rules.balloon = parse_balloon(*options.balloon, columns, rules.coordinates.show_as_data);
    // A balloon may use {coordinates} without --show-coordinates; a form must then be set, or
    // there would be no text to put in.
    for (const auto& piece : rules.balloon)
      if (piece.column == RowRules::kShownCoordinates && rules.coordinates.show < 0) rules.coordinates.show = 0;
  }
  if (!options.folder_column.empty())
    rules.folder_column = named_column(columns, options.folder_column, "--folder-column");
  if (!options.colour_by.empty()) rules.colour_by_column = named_column(columns, options.colour_by, "--colour-by");
  if (!options.scale_by.empty()) rules.scale_by_column = named_column(columns, options.scale_by, "--scale-by");
  if (!options.track_by.empty()) rules.track_column = named_column(columns, options.track_by, "--track-by");
  // References, so that the loop below writes straight into `rules`. mark_options must keep the
  // same order, or an error would name the wrong option.
  const std::pair<const std::string&, int&> marks[] = {
      {options.icon_by, rules.icon_by_column},          {options.icon_column, rules.icon_column},
      {options.photo_column, rules.photo_column},       {options.heading_column, rules.heading_column},
      {options.begin_column, rules.begin_column},       {options.end_column, rules.end_column}};
  const char* const mark_options[] = {"--icon-by", "--icon-column", "--photo-column", "--heading-column",
                                      "--begin-column", "--end-column"};
  for (size_t i = 0; i < std::size(marks); ++i)
    if (!marks[i].first.empty()) marks[i].second = named_column(columns, marks[i].first, mark_options[i]);
  rules.files_folder = options.files_folder;
  rules.packs_files = options.packs_files;
  rules.no_files_why = options.no_files_why;
  // One flag per column, so the data follow the header's order and a name given twice counts once:
  // --data b,a,b on the header a,b gives a, b.
  std::vector<bool> data(columns.header.size(), false);
  if (options.data == "all") {
    data.assign(data.size(), true);
    // Columns with a slot of their own, such as the name or the latitude, are left out; those used
    // by --colour-by, --folder-column and the like stay data.
    for (int index : columns.index)
      if (index >= 0) data[index] = false;
  } else if (options.data != "none") {
    for (const std::string& name : split_list(options.data)) data[named_column(columns, name, "--data")] = true;
  }
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i]) {
      // The header's names become the data's names in the document.
      if (std::string problem = text_problem(columns.header[i]); !problem.empty())
        throw InputError(1, "the name of column " + std::to_string(i + 1) + ": " + problem);
      rules.data_columns.push_back(static_cast<int>(i));
      // data_names and data_columns grow together and share their places. An unnamed column is
      // counted from 1: index 2 becomes "column 3".
      rules.data_names.push_back(columns.header[i].empty() ? "column " + std::to_string(i + 1) : columns.header[i]);
    }
  // Must come after the loop, since a unit column is found by its place in the finished
  // data_columns.
  find_unit_columns(options.coordinates, columns, rules.data_columns, rules.coordinates);
  return rules;
}

// Fills `point` from the row and returns none, or stops at the first problem with the point half
// filled. With `coordinates_read` the caller has already set the coordinates, and their shown text
// where the rules want it. point.when and point.description may point into the point's own
// strings, which must then stay unchanged.
std::optional<Problem> read_point(const Row& row, const RowRules& rules, Point& point, bool coordinates_read) {
  const auto& index = rules.columns.index;
  auto cell = [&](int slot) -> const std::string* {
    return row.has(index[slot]) && !trim(row.cells[index[slot]]).empty() ? &row.cells[index[slot]] : nullptr;
  };

  // Comes before any cell is read: a split decimal comma shifts the cells after it, and a later
  // message would blame the wrong column.
  if (auto problem = longer_than_header(row, rules.columns, rules.columns_named)) return problem;
  point.row = &row;
  point.name = "";
  point.name_xml.clear();
  if (row.has(index[kName])) {
    const std::string& name = row.cells[index[kName]];
    // Classic output gets an escaped copy in name_xml; otherwise the name is just checked, and not
    // even that when the row is known to be plain text.
    if (rules.classic) {
      if (auto problem = append_xml_text(name, &point.name_xml)) return Problem{index[kName], *problem};
    } else if (!row.plain_text) {
      if (auto problem = append_xml_text(name, nullptr)) return Problem{index[kName], *problem};
    }
    point.name = name.c_str();
  }

  if (Problem problem; !coordinates_read && !read_coordinates(row, rules, point, problem)) return problem;
  point.when = nullptr;
  const std::string* date = cell(kDate);
  // The time cell leads and the date cell completes it; a date alone is read as the time.
  // time_date stays null in that case, so the date is not combined with itself.
  if (const std::string* text = cell(kTime) ? cell(kTime) : date) {
    const std::string* time_date = text == date ? nullptr : date;
    // A lone ISO time is pointed to where it stands. Any other form, or a time with a date beside
    // it, is rewritten by read_time into when_text.
    if (!time_date && is_iso_time(text->c_str())) {
      point.when = text->c_str();
    } else if (read_time(*text, time_date, point.when_text)) {
      point.when = point.when_text.c_str();
    } else {
      const int column = text == date ? index[kDate] : index[kTime];
      return Problem{column, (time_date ? quoted_excerpt(*text) + " on " + quoted_excerpt(*time_date)
                                        : quoted_excerpt(*text)) +
                                 " is not a date or a time (" + kTimeForms + "; --time-column none reads none)"};
    }
  }

  if (auto problem = read_marks(row, rules, point)) return problem;

  point.id = nullptr;
  if (const std::string* text = cell(kId)) {
    if (!is_xml_name(*text))
      return Problem{index[kId], quoted_excerpt(*text) + " is not an XML name (" + kXmlNameRule +
                                     "); --id-column none keeps the column as data"};
    point.id = text->c_str();
  }

  point.style_id = nullptr;
  point.rgb.reset();
  // A style number wins over a colour: when its cell is filled, the colour cell is not looked at.
  if (const std::string* text = cell(kStyle)) {
    auto number = parse_int32(*text);
    if (!number) return Problem{index[kStyle], quoted_excerpt(*text) + " is not a style number"};
    point.style_id = rules.styles->declared_id(*number);
    if (!point.style_id) {
      std::string n = std::to_string(*number);
      return Problem{index[kStyle], "style " + n + " is not defined (define it with --style " + n + "=#RRGGBB)"};
    }
  } else if (const std::string* text = cell(kColour)) {
    point.rgb = parse_colour(*text);
    if (!point.rgb) return Problem{index[kColour], quoted_excerpt(*text) + " is not a colour (#RRGGBB or a CSS name)"};
  }
  if (rules.classic) return std::nullopt;

  static const std::string kEmpty;
  // Null means that the option is not in use; a row too short for the column gives an empty string
  // instead. kEmpty is static because the point keeps its address after the return.
  auto category = [&](int column) { return column < 0 ? nullptr : row.has(column) ? &row.cells[column] : &kEmpty; };
  point.folder = category(rules.folder_column);
  point.category = category(rules.colour_by_column);
  if (point.category && trim(*point.category).empty()) point.category = nullptr;  // the default style
  point.scale_value.reset();
  if (const std::string* text = category(rules.scale_by_column); text && !trim(*text).empty()) {
    point.scale_value = parse_number(*text, rules.decimal_comma);
    if (!point.scale_value)
      return Problem{rules.scale_by_column, quoted_excerpt(*text) + " is not a number (given with --scale-by)"};
  }

  point.description = nullptr;
  if (rules.has_balloon) {
    // Clearing keeps earlier rows' text out. point.shown must be filled by now, which is why the
    // coordinates are read first.
    point.balloon.clear();
    // The template is HTML; a cell is text, unless it says it is HTML.
    for (const auto& piece : rules.balloon) {
      if (piece.column == RowRules::kShownCoordinates) point.balloon += point.shown;
      else if (piece.column < 0) point.balloon += piece.text;
      else if (!row.has(piece.column)) continue;
      else if (piece.html) point.balloon += row.cells[piece.column];
      else append_html_text(point.balloon, row.cells[piece.column]);
    }
    // Taken once the text is complete, since appending can move the string's buffer.
    point.description = point.balloon.c_str();
  } else if (const std::string* text = cell(kDescription)) {
    point.description = text->c_str();
  }
  // A balloon holds text of the command line's too; a row's cells may be known good.
  if (point.description && *point.description && (rules.has_balloon || !row.plain_text))
    if (std::string problem = text_problem(point.description); !problem.empty())
      return Problem{rules.has_balloon ? -1 : index[kDescription], problem};

  point.data.clear();
  for (size_t i = 0; i < rules.data_columns.size(); ++i) {
    const int column = rules.data_columns[i];
    const std::string& value = row.has(column) ? row.cells[column] : kEmpty;
    if (!row.plain_text)
      if (std::string problem = text_problem(value); !problem.empty()) return Problem{column, problem};
    // Every data column gets an entry here, blank or not, so that place i matches
    // rules.data_columns[i] until the units are converted.
    point.data.emplace_back(rules.data_names[i].c_str(), value.c_str());
  }
  // Units go by the data columns' places, so empty cells leave only after them.
  if (Problem problem; !convert_units(rules, point, problem)) return problem;
  point.display_names = rules.coordinates.display_names.empty() ? nullptr : &rules.coordinates.display_names;
  point.data_column.clear();
  // Closes the gaps in place; `kept` never passes i, so no entry is overwritten before it is read.
  // Values 5, blank, 7 leave 5 and 7, with data_column 0 and 2 leading back to their display
  // names.
  size_t kept = 0;
  for (size_t i = 0; i < point.data.size(); ++i) {
    // A blank cell is left blank by its unit: its cell tells, with its length known.
    const int column = rules.data_columns[i];
    if (!rules.keep_empty && (!row.has(column) || trim(row.cells[column]).empty())) continue;
    point.data[kept++] = point.data[i];
    if (point.display_names) point.data_column.push_back(i);
  }
  point.data.resize(kept);
  // Added after the blanks are dropped, so it is last and has no entry in data_column.
  if (rules.coordinates.show_as_data) point.data.emplace_back(kCoordinatesField, point.shown.c_str());
  return std::nullopt;
}

}  // namespace cli
