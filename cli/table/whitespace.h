// Tables whose cells are separated by runs of spaces and tabs, a cell that holds spaces
// quoted: marker files and the fixed-width listings of older programs. Their lines are
// turned into tab-separated ones for the CSV parser, and such a table is told from its
// first lines where nothing else could be meant.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// Turns the pieces of such a table, in order, into tab-separated text: a run of spaces and
// tabs outside quotes between two cells is one tab, one at either end of a line none.
// Quoted cells go through as they are, line ends inside them too.
// With a comment mark, a cell that begins with it (after a blank) begins a comment that
// ends with the line, as marker files write them: 52.52 13.405 "Berlin"  # capital.
class WhitespaceCells {
 public:
  explicit WhitespaceCells(char comment = 0) : comment_(comment) {}
  void convert(const char* data, size_t size, std::string& out);
  // The cells the converted lines had so far on the current line.
  size_t cells() const { return cells_; }

 private:
  char comment_;
  bool in_comment_ = false;
  bool quoted_ = false;   // inside a quoted cell
  bool closed_ = false;   // just past a quote that closed one: another is a doubled quote
  bool in_cell_ = false;  // a cell of this line has begun and not ended
  bool gap_ = false;      // blanks after a cell: a tab before the next one
  size_t cells_ = 0;
};

// The first lines of a table (`head`, as read; lines beginning with `comment` and blank
// ones passed over, comments at their ends too) have no comma, semicolon or bar outside
// quotes, the first no tab either, and at least two
// of them split at runs of spaces into the same number of cells, two or more, with none
// that does not: a whitespace-separated table, which nothing else reads.
bool looks_whitespace_separated(std::string_view head, char comment);

}  // namespace cli
