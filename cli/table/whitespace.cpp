/*
 * Rewrites blank-separated lines as tab-separated ones byte by byte, and runs the same rewriting
 * over a table's first lines to judge whether they have that form. The state lives in the object,
 * so a piece may end anywhere, but pieces must come in order. A line end outside quotes starts
 * cells and comments afresh.
 */
#include "table/whitespace.h"

namespace cli {

void WhitespaceCells::convert(const char* data, size_t size, std::string& out) {
  for (const char* p = data; p < data + size; ++p) {
    const char c = *p;
    if (quoted_) {
      out += c;
      if (c == '"') quoted_ = false, closed_ = true;
      continue;
    }
    if (c == '\n' || c == '\r') {
      gap_ = in_cell_ = closed_ = in_comment_ = false;
      cells_ = 0;
      out += c;
      continue;
    }
    if (in_comment_) continue;
    // Only where no cell is open does the mark count: with '#', "a #b" leaves one cell, while
    // "a#b" stays whole.
    if (comment_ && c == comment_ && !in_cell_) {
      in_comment_ = true;
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (in_cell_) gap_ = true, in_cell_ = false;
      closed_ = false;
      continue;
    }
    // Written only once another cell begins, so blanks at a line's end leave no tab.
    if (gap_) out += '\t', gap_ = false;
    if (!in_cell_) ++cells_;
    // In "a""b" the third quote directly follows a closing one and reopens the same cell.
    if (c == '"' && (closed_ || !in_cell_)) quoted_ = true;
    closed_ = false;
    in_cell_ = true;
    out += c;
  }
}

bool looks_whitespace_separated(std::string_view head, char comment) {
  constexpr int kLines = 10;
  WhitespaceCells cells(comment);
  std::string converted;
  size_t count = 0;
  int lines = 0;
  while (lines < kLines) {
    const size_t end = head.find('\n');
    if (end == std::string_view::npos) break;  // a line cut off by the block's end is not judged
    std::string_view line = head.substr(0, end);
    head.remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos || (comment && line[0] == comment)) continue;
    if (line.substr(0, 4) == "sep=") return false;
    converted.clear();
    cells.convert(line.data(), line.size(), converted);
    bool quoted = false;
    for (char c : converted) {
      if (c == '"') quoted = !quoted;
      if (!quoted && (c == ',' || c == ';' || c == '|')) return false;
    }
    if (lines == 0 && line.find('\t') != std::string_view::npos) return false;
    if (quoted || cells.cells() < 2 || (lines > 0 && cells.cells() != count)) return false;
    count = cells.cells();
    ++lines;
    // Feeds the line end cut off above, so that the next line's cells count from zero.
    cells.convert("\n", 1, converted);
  }
  return lines >= 2;
}

}  // namespace cli
