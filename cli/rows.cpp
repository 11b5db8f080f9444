/*
 * Turns the table's rows into points and drives the passes over the input. A command peeks at the
 * header and first rows, builds its rules once from that header with make_rules, and then
 * read_pass applies read_point to the rows, handing points to one callback and faults to another.
 * The rules hold column numbers, so a pass checks that the header it meets is the one they were
 * built from. A point mostly borrows its texts from its row and from the rules, so both must
 * outlive its use. When the input allows it, read_pass reads only the table's start itself and
 * leaves the rest to worker threads, which call the same read_point.
 */
#include "rows.h"

#include <algorithm>
#include <vector>

#include "header_names.h"
#include "input.h"
#include "interrupt.h"
#include "rows_ahead.h"
#include "status.h"
#include "styles.h"
#include "text.h"

namespace cli {
namespace {

constexpr size_t kBlock = 65536;

// Keeps empty items: "a,,b" gives three, and an empty list gives one empty item, which the caller
// then looks up as a name like the others.
std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    // For the last item `comma` is npos, and npos - start is still at least what is left, so
    // substr takes the rest.
    items.emplace_back(trim(std::string_view(list).substr(start, comma - start)));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

int named_column(const Columns& columns, const std::string& name, const std::string& option) {
  int found = columns.find(name);
  if (found < 0) throw UsageError(missing_column(name, option, columns.header));
  return found;
}

// Splits the template into literal pieces and column references, so that read_point only joins
// them for each row. "{{a}} {pop}" becomes the literal "{a} " and then the column of pop. `shown`
// makes the coordinates' own name win over a column of that name.
std::vector<RowRules::Piece> parse_balloon(const std::string& text, const Columns& columns, bool shown) {
  std::vector<RowRules::Piece> pieces;
  std::string literal;
  for (size_t i = 0; i < text.size(); ++i) {
    // Doubled braces are tested before single ones, or "{{" would open a reference. The i++ here
    // and the loop's own step pass over both characters.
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
    // The exchange leaves `literal` empty for the text after this reference; an empty literal
    // makes no piece.
    if (!literal.empty()) pieces.push_back({std::exchange(literal, std::string()), -1});
    const std::string name = text.substr(i + 1, close - i - 1);
    // The point's own coordinates, unless a column of that name is meant.
    if (equals_ignoring_case(trim(name), kCoordinatesField) && (shown || columns.find(name) < 0))
      pieces.push_back({"", RowRules::kShownCoordinates});
    else
      pieces.push_back({"", named_column(columns, name, "--balloon")});
    // The loop's step then moves past the closing brace, which would otherwise be reported as one
    // without its '{'.
    i = close;
  }
  if (!literal.empty()) pieces.push_back({literal, -1});
  return pieces;
}

// Runs the XML conversion with nowhere to write, for its verdict alone; an empty string means no
// problem.
std::string text_problem(std::string_view text) {
  auto problem = append_xml_text(text, nullptr);
  return problem ? *problem : "";
}

// "52,52": one comma between digits and no full stop.
bool decimal_comma_number(std::string_view text) {
  // The view is trimmed and its sign dropped first, so the positions below count from the first
  // digit: " -0,12 " is tested as "0,12".
  text = trim(text);
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  size_t comma = text.find(',');
  // Digits are needed on both sides: ",5" and "5," are refused.
  if (comma == std::string_view::npos || comma == 0 || comma + 1 == text.size()) return false;
  // Only the first comma is let through, so "1,2,3" fails at its second one.
  for (size_t i = 0; i < text.size(); ++i)
    if (i != comma && (text[i] < '0' || text[i] > '9')) return false;
  return true;
}

// A whole number, signed or not: one half of a decimal comma's split.
bool whole_number(std::string_view text) {
  text = trim(text);
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  // A sign with nothing after it is no number; without this the loop below would accept it.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Cells past the header would be lost: a row longer than the header is an error, but
// for blank cells (a spreadsheet's trailing separators), which lose nothing.
std::optional<Problem> longer_than_header(const Row& row, const Columns& columns) {
  // `past` is compared rather than the number of cells, which is how trailing blanks are let off.
  if (row.past <= columns.header.size()) return std::nullopt;
  std::string message = "the row has " + std::to_string(row.past) + " cells, the header " +
                        std::to_string(columns.header.size()) + " columns";
  // The usual cause: a coordinate's decimal comma, unquoted, split it in two.
  for (Slot slot : {kLongitude, kLatitude}) {
    if (columns.index[slot] < 0) continue;  // read from a position column
    const size_t at = static_cast<size_t>(columns.index[slot]);
    // Under the header lon,lat the row 13,4,52,5 has four cells; cells 0 and 1 are "13" and "4",
    // both whole numbers, so the hint is added. It is a guess about the cause and changes only the
    // message, not the outcome.
    if (at + 1 < row.cells.size() && whole_number(row.cells[at]) && whole_number(row.cells[at + 1])) {
      message += " (if a number has a decimal comma, as 13,4 has, quote it, \"13,4\", or separate the cells "
                 "with ';' and give --delimiter ';')";
      break;
    }
  }
  return Problem{kWholeRow, message};
}

}  // namespace

// Both coordinates must have the form: one such cell alone is not enough to call it the table's
// habit. No first row, or a row without one of the cells, gives false.
bool looks_decimal_comma(const Peek& peeked) {
  if (!peeked.first) return false;
  for (Slot slot : {kLongitude, kLatitude}) {
    int column = peeked.columns.index[slot];
    if (!peeked.first->has(column) || !decimal_comma_number(peeked.first->cells[column])) return false;
  }
  return true;
}

InputError input_changed() { return InputError(0, "the input changed while it was read"); }

// Returns the value's number, its place in values(). The size before the insertion is the new
// value's number: the first gets 0, the next distinct one 1. A value seen before keeps its number,
// and is still accepted once the limit is reached.
int Categories::add(const std::string& value, const char* option) {
  auto [it, added] = index_.emplace(value, static_cast<int>(values_.size()));
  if (added) {
    if (values_.size() == kMaxCategories) {
      // Taken out again before the throw, so that the map and the vector keep the same values.
      index_.erase(it);
      throw UsageError(std::string(option) + ": the column has more than " + std::to_string(kMaxCategories) +
                       " distinct values; a category column has few");
    }
    values_.push_back(value);
  }
  return it->second;
}

int Categories::index(const std::string& value) const {
  auto found = index_.find(value);
  return found == index_.end() ? -1 : found->second;
}

// Looks up the named columns once, so that a wrong name fails before any row is read and the rows
// are then read by number. The rules keep a pointer to `styles`, which must outlive them.
RowRules make_rules(const Columns& columns, const RowOptions& options, const Styles& styles, bool classic) {
  RowRules rules;
  rules.columns = columns;
  rules.classic = classic;
  rules.decimal_comma = options.decimal_comma;
  rules.keep_empty = options.keep_empty;
  rules.styles = &styles;
  rules.coordinates = make_coordinate_rules(options.coordinates);
  // Classic points have no balloon, folder, category, scale or data, so those options are not even
  // looked up; read_point stops at the matching place.
  if (classic) return rules;
  if (options.balloon) {
    rules.has_balloon = true;
    // Needs the coordinate rules made above, whose show_as_data decides what the coordinates' name
    // means in the template.
    rules.balloon = parse_balloon(*options.balloon, columns, rules.coordinates.show_as_data);
    for (const auto& piece : rules.balloon)
      if (piece.column == RowRules::kShownCoordinates && rules.coordinates.show < 0) rules.coordinates.show = 0;
  }
  if (!options.folder_column.empty())
    rules.folder_column = named_column(columns, options.folder_column, "--folder-column");
  if (!options.colour_by.empty()) rules.colour_by_column = named_column(columns, options.colour_by, "--colour-by");
  if (!options.scale_by.empty()) rules.scale_by_column = named_column(columns, options.scale_by, "--scale-by");
  // One flag per column, not a list of numbers: --data b,a and --data a,b,a both give a and b
  // once, in the header's order.
  std::vector<bool> data(columns.header.size(), false);
  if (options.data == "all") {
    data.assign(data.size(), true);
    // Columns already used for a slot, such as the name or the time, are left out of "all"; they
    // can still be asked for by name below. Those of --folder-column, --colour-by and --scale-by
    // are not slots by that choice alone and stay in.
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
      // data_names runs in step with data_columns. A blank name in the third column becomes
      // "column 3", counted from 1.
      rules.data_names.push_back(columns.header[i].empty() ? "column " + std::to_string(i + 1) : columns.header[i]);
    }
  // Comes last since it is given data_columns, which must be complete by now.
  find_unit_columns(options.coordinates, columns, rules.data_columns, rules.coordinates);
  return rules;
}

// Fills `point` from one row and returns the first problem met, or nothing. The same Point may be
// used for row after row, so each optional field is reset before its cell is looked at. After a
// problem the later fields may still hold the previous row's values, so the point must not be
// used. Its pointers lead into the row's cells, the rules and its own strings: it is good only
// while those stay unchanged.
std::optional<Problem> read_point(const Row& row, const RowRules& rules, Point& point, bool coordinates_read) {
  const auto& index = rules.columns.index;
  // Null for a missing cell and for one of blanks alone, so the optional slots below treat both as
  // not given. A cell with text is returned untrimmed.
  auto cell = [&](int slot) -> const std::string* {
    return row.has(index[slot]) && !trim(row.cells[index[slot]]).empty() ? &row.cells[index[slot]] : nullptr;
  };

  // Tested before any cell is read: in a row split by a stray separator the later cells sit under
  // the wrong columns, and a complaint about one of them would mislead.
  if (auto problem = longer_than_header(row, rules.columns)) return problem;
  point.row = &row;
  point.name = "";
  point.name_xml.clear();
  // Classic output takes the name escaped, so the conversion is kept; otherwise it is only
  // checked, and not even that for a row already known to be plain text.
  if (row.has(index[kName])) {
    const std::string& name = row.cells[index[kName]];
    if (rules.classic) {
      if (auto problem = append_xml_text(name, &point.name_xml)) return Problem{index[kName], *problem};
    } else if (!row.plain_text) {
      if (auto problem = append_xml_text(name, nullptr)) return Problem{index[kName], *problem};
    }
    point.name = name.c_str();
  }

  if (Problem problem; !coordinates_read && !read_coordinates(row, rules, point, problem)) return problem;
  point.when = nullptr;
  if (const std::string* text = cell(kTime)) {
    if (!is_iso_time(text->c_str()))
      return Problem{index[kTime], quoted_excerpt(*text) +
                                       " is not an ISO 8601 date or date-time (2024-05-31, 2024-05-31T14:30:00Z)"};
    point.when = text->c_str();
  }

  point.id = nullptr;
  if (const std::string* text = cell(kId)) {
    if (!is_xml_name(*text))
      return Problem{index[kId], quoted_excerpt(*text) +
                                     " is not an XML name (a letter or _ first, then letters, digits, '.', '-', '_')"};
    point.id = text->c_str();
  }

  point.style_id = nullptr;
  point.rgb.reset();
  // A style cell with text wins over the colour cell, which is then not read at all, so a bad
  // colour beside a good style goes unreported.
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
  // Three outcomes: null when the option was not given, the empty text when the row is too short
  // to have the cell, else the cell. Rows without a folder cell thus share the folder "". `kEmpty`
  // is static because points keep its address.
  auto category = [&](int column) { return column < 0 ? nullptr : row.has(column) ? &row.cells[column] : &kEmpty; };
  point.folder = category(rules.folder_column);
  point.category = category(rules.colour_by_column);
  if (point.category && trim(*point.category).empty()) point.category = nullptr;  // the default style
  // Cleared first, so a blank cell leaves no value instead of the previous row's number.
  point.scale_value.reset();
  if (const std::string* text = category(rules.scale_by_column); text && !trim(*text).empty()) {
    point.scale_value = parse_number(*text, rules.decimal_comma);
    if (!point.scale_value)
      return Problem{rules.scale_by_column, quoted_excerpt(*text) + " is not a number (given with --scale-by)"};
  }

  point.description = nullptr;
  if (rules.has_balloon) {
    // Joins the pieces for this row. With "{name}: {pop}" and the cells Oslo and 700 it gives
    // "Oslo: 700"; a reference to a cell the row lacks adds nothing.
    point.balloon.clear();
    for (const auto& piece : rules.balloon)
      point.balloon += piece.column == RowRules::kShownCoordinates ? point.shown
                       : piece.column < 0                           ? piece.text
                       : row.has(piece.column)                      ? row.cells[piece.column]
                                                                    : kEmpty;
    // Taken only once the text is complete, since appending can move the string's buffer.
    point.description = point.balloon.c_str();
  } else if (const std::string* text = cell(kDescription)) {
    point.description = text->c_str();
  }
  // A balloon holds text of the command line's too; a row's cells may be known good.
  if (point.description && *point.description && (rules.has_balloon || !row.plain_text))
    if (std::string problem = text_problem(point.description); !problem.empty())
      return Problem{rules.has_balloon ? -1 : index[kDescription], problem};

  // At first one entry per data column, blank cells included, so that place i here means
  // data_columns[i]. The entries borrow the name from the rules and the value from the row.
  point.data.clear();
  for (size_t i = 0; i < rules.data_columns.size(); ++i) {
    const int column = rules.data_columns[i];
    const std::string& value = row.has(column) ? row.cells[column] : kEmpty;
    if (!row.plain_text)
      if (std::string problem = text_problem(value); !problem.empty()) return Problem{column, problem};
    point.data.emplace_back(rules.data_names[i].c_str(), value.c_str());
  }
  // Units go by the data columns' places, so empty cells leave only after them.
  if (Problem problem; !convert_units(rules, point, problem)) return problem;
  point.display_names = rules.coordinates.display_names.empty() ? nullptr : &rules.coordinates.display_names;
  point.data_column.clear();
  // Closes the gaps in place; `kept` never passes `i`, so no entry is overwritten before it is
  // read. With three data columns and the second blank, entry 2 moves to place 1, and with display
  // names data_column becomes 0, 2.
  size_t kept = 0;
  for (size_t i = 0; i < point.data.size(); ++i) {
    // A blank cell is left blank by its unit: its cell tells, with its length known.
    const int column = rules.data_columns[i];
    if (!rules.keep_empty && (!row.has(column) || trim(row.cells[column]).empty())) continue;
    point.data[kept++] = point.data[i];
    if (point.display_names) point.data_column.push_back(i);
  }
  point.data.resize(kept);
  // Added after the units and the closing of gaps, both of which go by column place. It belongs to
  // no data column, so data_column has no entry for it.
  if (rules.coordinates.show_as_data) point.data.emplace_back(kCoordinatesField, point.shown.c_str());
  return std::nullopt;
}

// The table's form beyond its separator and encoding, the same in every pass.
void shape(TableReader& reader, const Reading& reading) {
  reader.skip_comments(reading.comment);
  if (!reading.names.empty()) reader.name_columns(reading.names, reading.no_header);
}

// Reads just enough to learn the header, the delimiter and some rows, then rewinds so that the
// real pass starts from the first byte.
Peek peek(Input& input, const Reading& reading) {
  // The reader pushes rows at the callback, so throwing this is how the callback stops the reading
  // early; it is caught below and is no error.
  struct Enough {};
  Peek result;
  bool header = false;
  TableReader reader(
      reading.delimiter, reading.encoding,
      [&](const std::vector<std::string>& cells) {
        result.columns = find_columns(cells, reading.columns, reading.classic, reading.grid);
        header = true;
      },
      [&](const Row& row) {
        if (!result.first) result.first = row;
        result.rows.push_back(row);
        // A pipe may be a live feed: its first row must not wait for the next ones.
        if (result.rows.size() == kPeekRows || !input.rewindable()) throw Enough{};
      });
  // Asked for before the first read, so that the bytes taken here can be given again by the
  // rewind.
  input.keep();
  shape(reader, reading);
  std::vector<char> block(kBlock);
  try {
    while (size_t n = input.read(block.data(), block.size())) reader.feed(block.data(), n);
    reader.finish();
  } catch (const Enough&) {
  } catch (const InputError&) {
    // A fault past the header is for the real pass to report, with everything before it.
    if (!header) throw;
  }
  result.delimiter = reader.delimiter();
  input.rewind();
  if (!header) throw InputError(0, "the input is empty: it has no header row");
  return result;
}

// Counts records and takes off the header: 5 records are 4 rows. The input is rewound whether or
// not it can be counted, once reading has begun.
std::optional<uint64_t> count_rows(Input& input, const Reading& reading) {
  // Each of these changes which records are rows: another encoding must be converted, comment
  // lines are passed over, and given names may go with a table without a header. The counter is
  // told only the delimiter.
  if (!reading.encoding.empty() || reading.comment || !reading.names.empty()) return std::nullopt;
  RecordCounter counter(reading.delimiter);
  std::vector<char> block(kBlock);
  bool first = true;
  while (size_t n = input.read(block.data(), block.size())) {
    // A UTF-16 or UTF-32 mark: the reader converts such input, the counter cannot count it.
    // Nor a first line "sep=;", which the reader drops.
    const bool sep_line = n >= 4 && (std::string_view(block.data(), 4) == "sep=" ||
                                     (n >= 7 && std::string_view(block.data(), 7) == "\xEF\xBB\xBFsep="));
    if (first && (sep_line || (n >= 2 && ((block[0] == '\xFF' && block[1] == '\xFE') || (block[0] == '\xFE' && block[1] == '\xFF') ||
                                          (n >= 4 && block[0] == 0 && block[1] == 0 && block[2] == '\xFE' && block[3] == '\xFF'))))) {
      input.rewind();
      return std::nullopt;
    }
    first = false;
    counter.feed(block.data(), n);
    check_interrupt();
  }
  input.rewind();
  const uint64_t records = counter.finish();
  // An input without records stays at 0, as the unsigned subtraction would wrap round.
  return records > 0 ? records - 1 : 0;
}

// Feeds blocks to a reader that calls back for the header and for each row. One `take` settles a
// row's outcome for rows read here and for those read ahead, so counting, skipping and messages
// are the same on both ways.
PassCounts read_pass(Input& input, const Reading& reading, const RowRules& rules, Status& status,
                     const std::function<void(const Point&)>& on_point,
                     const std::function<void(const InputError&)>& on_skip, const std::string* folder,
                     const PointEncoder* encode) {
  PassCounts counts;
  static const std::string kEmpty;
  Point point;
  auto on_header = [&](const std::vector<std::string>& cells) {
    // The rules hold column numbers of the earlier header; with another one they would pick the
    // wrong cells.
    if (find_columns(cells, reading.columns, reading.classic, reading.grid).header != rules.columns.header)
      throw input_changed();
  };
  const TakeFn take = [&](const Row& row, const std::optional<Problem>& problem, const Point& read) {
    if (problem) {
      // kWholeRow names no field, -1 means the balloon's text, and 0 or more is a column of the
      // header. The two negative cases must be sorted out first, since the last one indexes the
      // header.
      std::string field = problem->column == kWholeRow ? ""
                          : problem->column < 0    ? "--balloon: "
                                                   : "field \"" + rules.columns.header[problem->column] + "\": ";
      InputError error(row.line, field + problem->message);
      if (!on_skip) throw error;
      ++counts.skipped;
      on_skip(error);
      return;
    }
    ++counts.points;
    on_point(read);
  };
  const TableReader::RowFn on_row = [&](const Row& row) {
    ++counts.rows;
    // Compared before read_point, so a fault in another folder's row is not reported by this pass.
    // The row is already in counts.rows.
    if (folder && *folder != (row.has(rules.folder_column) ? row.cells[rules.folder_column] : kEmpty)) return;
    take(row, read_point(row, rules, point), point);
  };
  TableReader reader(reading.delimiter, reading.encoding, on_header, on_row);
  shape(reader, reading);
  // Rows are read ahead on threads in a file of UTF-8 whose points convert without PROJ
  // (whose objects are not to be shared), once the table's start is read here: up to a
  // line end that ends a record, past the header.
  const bool ahead = reading.row_threads > 0 && input.rewindable() && reading.encoding.empty() && !rules.coordinates.crs;
  std::vector<char> block(kBlock);
  try {
    std::string rest;  // the first block's bytes past the cut
    bool cut = false;
    while (!cut) {
      // With threads to follow, smaller reads bring the hand-over sooner and leave less to be read
      // here.
      const size_t n = input.read(block.data(), ahead ? std::min(block.size(), reading.row_chunk) : block.size());
      if (n == 0) break;
      size_t fed = n;
      // Feeding stops after the last line end in the block, the one place where the hand-over can
      // be tried. Without a line end, or without threads, the whole block is fed.
      if (const size_t end = std::string_view(block.data(), n).rfind('\n'); ahead && end != std::string_view::npos)
        fed = end + 1;
      reader.feed(block.data(), fed);
      // The workers need the header and the delimiter, and must start on a whole record. A line
      // end inside a quoted cell fails the last test; the remaining bytes are then fed here and
      // the next block is tried.
      cut = ahead && reader.header_done() && reader.at_record_start();
      if (cut)
        rest.assign(block.data() + fed, n - fed);
      else if (fed < n)
        reader.feed(block.data() + fed, n - fed);
      check_interrupt();
      status.update(counts.rows, input.consumed());
    }
    // The input ended before a hand-over, so the last record, perhaps without a line end, is still
    // to be flushed here.
    if (!cut) {
      reader.finish();
      return counts;
    }

    read_rest_ahead(input, reading, rules, status, reader, std::move(rest), folder, encode, counts, take, on_row);
  } catch (const InputError&) {
    // A file cut or rewritten under the command shows as a bad row: the change is the news.
    input.check_unchanged();
    throw;
  }
  return counts;
}

}  // namespace cli
