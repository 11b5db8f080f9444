#include "points/rows.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "interrupt.h"
#include "points/rows_ahead.h"
#include "status.h"
#include "table/input.h"
#include "table/peek.h"
#include "table/table_reader.h"
#include "text.h"

namespace cli {
namespace {

constexpr size_t kBlock = 65536;

}  // namespace

std::optional<uint64_t> count_rows(Input& input, const Reading& reading) {
  if (!reading.encoding.empty() || reading.comment || !reading.names.empty() || reading.whitespace) return std::nullopt;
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
  return records > 0 ? records - 1 : 0;
}

PassCounts read_pass(Input& input, const Reading& reading, const RowRules& rules, Status& status,
                     const std::function<void(const Point&)>& on_point,
                     const std::function<void(const InputError&)>& on_skip, const std::string* folder,
                     const PointEncoder* encode, const PointBatches* batches, const WholePoints* whole) {
  PassCounts counts;
  static const std::string kEmpty;
  Point point;
  auto on_header = [&](const std::vector<std::string>& cells) {
    if (find_columns(cells, reading.columns, reading.classic, reading.grid).header != rules.columns.header)
      throw input_changed();
  };
  const TakeFn take = [&](const Row& row, const std::optional<Problem>& problem, const Point& read) {
    if (problem) {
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
    if (folder && *folder != (row.has(rules.folder_column) ? row.cells[rules.folder_column] : kEmpty)) return;
    take(row, read_point(row, rules, point), point);
  };
  TableReader reader(reading.delimiter, reading.encoding, on_header, on_row);
  shape(reader, reading);
  // Rows are read ahead on threads in a file of UTF-8 whose points convert without PROJ
  // (whose objects are not to be shared), once the table's start is read here: up to a
  // line end that ends a record, past the header.
  const bool ahead = reading.row_threads > 0 && input.rewindable() && reading.encoding.empty() && !rules.coordinates.crs &&
                     !reading.whitespace;
  std::vector<char> block(kBlock);
  try {
    std::string rest;  // the first block's bytes past the cut
    bool cut = false;
    while (!cut) {
      const size_t n = input.read(block.data(), ahead ? std::min(block.size(), reading.row_chunk) : block.size());
      if (n == 0) break;
      size_t fed = n;
      if (const size_t end = std::string_view(block.data(), n).rfind('\n'); ahead && end != std::string_view::npos)
        fed = end + 1;
      reader.feed(block.data(), fed);
      cut = ahead && reader.header_done() && reader.at_record_start();
      if (cut)
        rest.assign(block.data() + fed, n - fed);
      else if (fed < n)
        reader.feed(block.data() + fed, n - fed);
      check_interrupt();
      status.update(counts.rows, input.consumed());
    }
    if (!cut) {
      reader.finish();
      return counts;
    }

    read_rest_ahead(input, reading, rules, status, reader, std::move(rest), folder, encode, batches, counts, take,
                    on_row, whole);
  } catch (const InputError&) {
    // A file cut or rewritten under the command shows as a bad row: the change is the news.
    input.check_unchanged();
    throw;
  }
  return counts;
}

}  // namespace cli
