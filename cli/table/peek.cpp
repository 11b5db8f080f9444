#include "table/peek.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "errors.h"
#include "table/header_names.h"
#include "table/input.h"
#include "table/whitespace.h"
#include "text.h"

namespace cli {
namespace {

constexpr size_t kBlock = 65536;

// "52,52": one comma between digits and no full stop.
bool decimal_comma_number(std::string_view text) {
  text = trim(text);
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  size_t comma = text.find(',');
  if (comma == std::string_view::npos || comma == 0 || comma + 1 == text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != comma && (text[i] < '0' || text[i] > '9')) return false;
  return true;
}

}  // namespace

// The table's form beyond its separator and encoding, the same in every pass.
void shape(TableReader& reader, const Reading& reading) {
  reader.skip_comments(reading.comment);
  if (reading.whitespace) reader.split_on_whitespace();
  if (!reading.names.empty()) reader.name_columns(reading.names, reading.no_header);
}

Peek peek(Input& input, const Reading& reading) {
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

bool detect_whitespace(Input& input, Reading& reading) {
  if (!reading.may_be_whitespace || !reading.encoding.empty()) return false;
  input.keep();
  std::string head(kBlock, '\0');
  size_t got = 0;
  // A pipe may be a live feed: its first two lines are judged, the rest not waited for.
  size_t lines = 0;
  while (got < head.size() && (input.rewindable() || lines < 2)) {
    const size_t n = input.read(head.data() + got, head.size() - got);
    if (n == 0) break;
    lines += static_cast<size_t>(std::count(head.data() + got, head.data() + got + n, '\n'));
    got += n;
  }
  head.resize(got);
  input.rewind();
  if (head.compare(0, 3, "\xEF\xBB\xBF") == 0) head.erase(0, 3);
  if (!looks_whitespace_separated(head, reading.comment)) return false;
  reading.whitespace = true;
  reading.delimiter = '\t';
  return true;
}

bool looks_decimal_comma(const Peek& peeked) {
  if (!peeked.first) return false;
  for (Slot slot : {kLongitude, kLatitude}) {
    int column = peeked.columns.index[slot];
    if (!peeked.first->has(column) || !decimal_comma_number(peeked.first->cells[column])) return false;
  }
  return true;
}

}  // namespace cli
