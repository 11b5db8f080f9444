// Turns the bytes of a CSV or TSV table into a header and rows, each row with the input
// line it starts on. Bytes go through, in this order: conversion to UTF-8 (when the input
// is in another encoding, or starts with a UTF-16 byte-order mark), removal of a leading
// byte-order mark, the count of lines, and the CSV parser. One row is held at a time, so
// memory stays small however long the table is.
#pragma once

#include <csv.h>
#include <iconv.h>

#include <array>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "table/whitespace.h"

namespace cli {

struct Row {
  long line = 0;                   // where the row starts
  std::vector<std::string> cells;  // one per header column; cells past the header dropped
  size_t count = 0;                // cells the row has: it may end before the header does
  size_t past = 0;                 // past the header: cells up to its last not blank one, else 0
  bool plain_text = false;         // every cell printable ASCII or tab: valid text, nothing to check

  bool has(int column) const { return column >= 0 && static_cast<size_t>(column) < count; }
};

// Counts the records of UTF-8 CSV as the reader would find them in a table that reads
// without error: lines ended outside quotes, blank ones (nothing but spaces and tabs)
// passed over. Many times cheaper than reading the rows.
class RecordCounter {
 public:
  // A line of spaces and tabs is blank, but for the delimiter: a line of tabs in a
  // tab-separated table is a row of empty cells, as the reader reads it.
  explicit RecordCounter(char delimiter) : delimiter_(delimiter) {}
  void feed(const char* data, size_t size);
  uint64_t finish();

 private:
  char delimiter_;
  uint64_t records_ = 0;
  bool started_ = false;  // past a leading byte-order mark, which the reader drops
  bool quoted_ = false;
  bool blank_ = true;
};

class TableReader {
 public:
  using HeaderFn = std::function<void(const std::vector<std::string>&)>;
  using RowFn = std::function<void(const Row&)>;

  // `encoding` empty: the input is UTF-8 already. A null `on_row` reads the header only:
  // feeding stops once it is complete.
  TableReader(char delimiter, const std::string& encoding, HeaderFn on_header, RowFn on_row);
  ~TableReader();
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;

  // Both throw InputError for a malformed table, and pass on whatever the two callbacks
  // throw.
  void feed(const char* data, size_t size);
  void finish();

  bool header_done() const { return header_done_; }
  const std::vector<std::string>& header() const { return header_; }

  // The bytes to come are the rest of a table read elsewhere, from the start of one of
  // its records on: no mark, no "sep=" line and no header in them; rows have `header`'s
  // columns and lines are numbered from `first_line`.
  void continue_rows(const std::vector<std::string>& header, long first_line);
  // Past the end of a record, with nothing of the next one fed: where a table can be cut
  // and the rest read by another reader.
  bool at_record_start() const;
  // The line the next byte belongs to.
  long line() const { return line_; }
  // Within on_row: the row's cells swapped with `cells`, which take them without a copy
  // and give the reader theirs to fill next (resized to the header's count first).
  void trade_cells(std::vector<std::string>& cells);
  // The input is being converted to UTF-8 (another encoding, or a UTF-16 mark).
  bool converting() const { return converter_ != reinterpret_cast<iconv_t>(-1); }

  // These names instead of the input's header; `no_header`: the input has none, so its
  // first line is a row. Calls on_header at once when there is no header to read.
  void name_columns(const std::vector<std::string>& names, bool no_header);
  // Lines that begin with `mark` between rows are passed over (0: none).
  void skip_comments(char mark) { comment_ = mark; }
  // Cells are separated by runs of spaces and tabs, not by one delimiter (whitespace.h).
  void split_on_whitespace();
  // The separator: the one given, or that of a first line "sep=;" (a spreadsheet's).
  char delimiter() const { return static_cast<char>(parser_.delim_char); }

 private:
  void convert(const char* data, size_t size);
  void skip_bom(const char* data, size_t size);
  void split_lines(const char* data, size_t size);
  void parse(const char* data, size_t size);
  void line_piece(const char* data, size_t size);
  void first_line(bool at_end);
  bool split_plain_line(const char* data, size_t size);
  void rethrow_failure();
  void start_unicode(const char* encoding);  // UTF-16 or UTF-32
  void start_by_mark();                      // from the first bytes, held in head_
  void take(const char* data, size_t size);
  void take_cell(const char* text, size_t size);
  [[noreturn]] void cell_too_long();
  static void on_field(void* data, size_t size, void* self);
  static void on_record(int terminator, void* self);

  csv_parser parser_{};
  iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
  std::string encoding_;
  std::string unconverted_;  // the start of a character whose end has not come yet
  int bom_matched_ = 0;      // bytes of a byte-order mark seen; 3 when past it
  long line_ = 1;            // the line the bytes being parsed belong to
  bool pending_cr_ = false;  // the last byte was a CR: the line ends unless LF follows
  long record_line_ = 1;
  bool awaiting_record_ = true;
  size_t column_ = 0;
  bool header_done_ = false;
  std::vector<std::string> header_;
  Row row_;
  std::string line_text_;    // the start of the line being parsed, for messages
  bool first_bytes_ = true;  // a UTF-16 byte-order mark is looked for in them
  std::string head_;         // the first bytes, until there are two
  bool first_line_done_ = false;
  std::string first_line_;   // held until its end, to tell a "sep=" line
  std::vector<std::string> names_;  // given for the header's
  char comment_ = 0;
  bool whitespace_ = false;
  WhitespaceCells whitespace_cells_;
  std::string spaced_;  // a piece of a line, its blanks made tabs
  bool at_line_start_ = true;
  bool in_comment_ = false;
  HeaderFn on_header_;
  RowFn on_row_;
  std::exception_ptr failure_;  // thrown by a callback; held while the C parser unwinds
};

}  // namespace cli
