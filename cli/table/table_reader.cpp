#include "table/table_reader.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "errors.h"
#include "kml/plain_scan.h"
#include "text.h"

namespace cli {
namespace {

// Longer than any real cell: a cell this long is a quote left open, which would
// otherwise read the rest of the input into memory.
constexpr size_t kMaxCell = size_t{1} << 20;
constexpr char kBom[] = "\xEF\xBB\xBF";

}  // namespace

// Runs between quotes and line ends are found with memchr, not byte by byte; the next
// quote and the next CR are looked for again only once passed, so that a block without
// either costs one search for each, not one a line.
void RecordCounter::feed(const char* data, size_t size) {
  const char* p = data;
  const char* end = data + size;
  if (!started_ && size > 0) {
    started_ = true;
    if (size >= 3 && std::memcmp(data, kBom, 3) == 0) p += 3;
  }
  auto next = [end](const char* from, char c) {
    return static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(end - from)));
  };
  const char* quote = next(p, '"');
  const char* cr = next(p, '\r');
  while (p < end) {
    if (quote && quote < p) quote = next(p, '"');
    if (quoted_) {
      if (!quote) return;
      quoted_ = false;
      p = quote + 1;
      continue;
    }
    if (cr && cr < p) cr = next(p, '\r');
    const char* stop = next(p, '\n');
    if (!stop) stop = end;
    if (quote && quote < stop) stop = quote;
    if (cr && cr < stop) stop = cr;
    for (const char* c = p; blank_ && c < stop; ++c) blank_ = (*c == ' ' || *c == '\t') && *c != delimiter_;
    if (stop == end) return;
    if (*stop == '"') {
      quoted_ = true;
      blank_ = false;
    } else {
      if (!blank_) ++records_;
      blank_ = true;
    }
    p = stop + 1;
  }
}

uint64_t RecordCounter::finish() {
  if (!blank_) ++records_;
  blank_ = true;
  return records_;
}

TableReader::TableReader(char delimiter, const std::string& encoding, HeaderFn on_header,
                         RowFn on_row)
    : encoding_(encoding), on_header_(std::move(on_header)), on_row_(std::move(on_row)) {
  // Strict: a stray quote is reported rather than guessed at. Every line end is
  // reported, so that blank lines can be counted.
  if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0)
    throw std::bad_alloc();
  csv_set_delim(&parser_, static_cast<unsigned char>(delimiter));
  if (!encoding_.empty()) {
    first_bytes_ = false;
    converter_ = iconv_open("UTF-8", encoding_.c_str());
    if (converter_ == reinterpret_cast<iconv_t>(-1))
      throw UsageError("unknown encoding \"" + encoding_ + "\" (see iconv --list)");
  }
}

TableReader::~TableReader() {
  csv_free(&parser_);
  if (converter_ != reinterpret_cast<iconv_t>(-1)) iconv_close(converter_);
}

// A UTF-16 or UTF-32 byte-order mark on input taken for UTF-8 can only be that: it is
// converted.
void TableReader::start_unicode(const char* encoding) {
  encoding_ = encoding;
  converter_ = iconv_open("UTF-8", encoding);
  if (converter_ == reinterpret_cast<iconv_t>(-1))
    throw InputError(1, "the input starts with a " + encoding_ + " byte-order mark; convert it, or read it with --encoding " +
                            encoding_);
}

void TableReader::feed(const char* data, size_t size) {
  if (first_bytes_) {
    // Held back until four bytes have come, to tell a mark: FF FE 00 00 is UTF-32's.
    head_.append(data, size);
    if (head_.size() < 4) return;
    first_bytes_ = false;
    start_by_mark();
    std::string held = std::exchange(head_, std::string());
    take(held.data(), held.size());
    return;
  }
  take(data, size);
}

void TableReader::start_by_mark() {
  if (head_.compare(0, 4, std::string("\xFF\xFE\0\0", 4)) == 0 || head_.compare(0, 4, std::string("\0\0\xFE\xFF", 4)) == 0)
    start_unicode("UTF-32");
  else if (head_.size() >= 2 && ((head_[0] == '\xFF' && head_[1] == '\xFE') || (head_[0] == '\xFE' && head_[1] == '\xFF')))
    start_unicode("UTF-16");
}

void TableReader::take(const char* data, size_t size) {
  if (converter_ == reinterpret_cast<iconv_t>(-1)) {
    skip_bom(data, size);
  } else {
    convert(data, size);
  }
}

void TableReader::convert(const char* data, size_t size) {
  unconverted_.append(data, size);
  char* in = unconverted_.data();
  size_t in_left = unconverted_.size();
  for (;;) {
    char out[16384];
    char* out_next = out;
    size_t out_left = sizeof out;
    size_t result = iconv(converter_, &in, &in_left, &out_next, &out_left);
    int error = errno;
    skip_bom(out, static_cast<size_t>(out_next - out));
    if (!on_row_ && header_done_) return;  // the rest is for the real pass to judge
    if (result != static_cast<size_t>(-1) || error == EINVAL) break;  // done, or mid-character
    if (error == EILSEQ) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " (byte 0x%02X)", static_cast<unsigned char>(*in));
      throw InputError(line_, "not valid " + encoding_ + " text" + buf);
    }
    if (error != E2BIG) throw InputError(line_, "cannot convert from " + encoding_);
  }
  unconverted_.erase(0, unconverted_.size() - in_left);
}

void TableReader::skip_bom(const char* data, size_t size) {
  while (bom_matched_ < 3 && size > 0) {
    if (*data != kBom[bom_matched_]) {
      split_lines(kBom, static_cast<size_t>(bom_matched_));  // it was text after all
      bom_matched_ = 3;
      break;
    }
    ++bom_matched_, ++data, --size;
  }
  split_lines(data, size);
}

// The parser is fed one line at a time, so that whatever it reports belongs to the line
// being fed. A line ends with LF, CR LF or a lone CR.
void TableReader::split_lines(const char* data, size_t size) {
  const char* end = data + size;
  // The next CR is looked for again only once passed: a file of LF lines has none, and
  // costs one search of its block.
  const char* cr = static_cast<const char*>(std::memchr(data, '\r', size));
  while (data < end && (on_row_ || !header_done_)) {
    if (pending_cr_) {
      pending_cr_ = false;
      if (*data != '\n') ++line_;
    }
    if (cr && cr < data) cr = static_cast<const char*>(std::memchr(data, '\r', static_cast<size_t>(end - data)));
    const char* stop = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
    if (!stop) stop = end;
    if (cr && cr < stop) stop = cr;
    if (stop == end) {
      line_piece(data, static_cast<size_t>(end - data));
      return;
    }
    if (*stop == '\r' && stop + 1 == end) {
      line_piece(data, static_cast<size_t>(end - data));
      pending_cr_ = true;
      return;
    }
    if (*stop == '\r' && stop[1] == '\n') ++stop;
    line_piece(data, static_cast<size_t>(stop + 1 - data));
    ++line_;
    data = stop + 1;
  }
}

void TableReader::name_columns(const std::vector<std::string>& names, bool no_header) {
  names_ = names;
  if (!no_header) return;
  header_ = names_;
  on_header_(header_);
  row_.cells.resize(header_.size());
  header_done_ = true;
}

void TableReader::split_on_whitespace() {
  whitespace_ = true;
  whitespace_cells_ = WhitespaceCells(comment_);
  csv_set_delim(&parser_, '\t');
}

void TableReader::continue_rows(const std::vector<std::string>& header, long first_line) {
  first_bytes_ = false;
  bom_matched_ = 3;
  first_line_done_ = true;
  header_ = header;
  row_.cells.resize(header_.size());
  header_done_ = true;
  line_ = record_line_ = first_line;
}

bool TableReader::at_record_start() const {
  return header_done_ && !first_bytes_ && bom_matched_ == 3 && first_line_done_ && parser_.pstate == 0 &&
         column_ == 0 && awaiting_record_ && !pending_cr_ && at_line_start_ && !in_comment_ && !converting();
}

// A piece of one line: the first line is held whole to tell a "sep=" line; comment
// lines, met where a row would begin, are dropped.
void TableReader::line_piece(const char* data, size_t size) {
  if (size == 0) return;
  const bool line_ends = data[size - 1] == '\n' || data[size - 1] == '\r';
  if (!first_line_done_) {
    first_line_.append(data, size);
    if (line_ends || first_line_.size() > 16) first_line(false);
    return;
  }
  if (at_line_start_ && comment_ != 0 && parser_.pstate == 0 && column_ == 0 && data[0] == comment_)
    in_comment_ = true;
  at_line_start_ = line_ends;
  if (in_comment_) {
    in_comment_ = !line_ends;
    return;
  }
  if (whitespace_) {
    spaced_.clear();
    whitespace_cells_.convert(data, size, spaced_);
    if (!spaced_.empty()) parse(spaced_.data(), spaced_.size());
    return;
  }
  parse(data, size);
}

void TableReader::first_line(bool at_end) {
  first_line_done_ = true;
  std::string line = std::exchange(first_line_, std::string());
  std::string_view text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const bool whole = at_end || text.size() < line.size();
  if (whole && text.size() == 5 && text.compare(0, 4, "sep=") == 0 && text[4] != '"' && text[4] != '\n') {
    csv_set_delim(&parser_, static_cast<unsigned char>(text[4]));
    return;
  }
  line_piece(line.data(), line.size());
}

// A whole line without a quote, met at the start of a row (the parser's state 0), is
// split here as the parser would split it: cells between delimiters, spaces and tabs
// around them dropped, a line of nothing else blank. It is most lines, at a third of the
// parser's cost.
bool TableReader::split_plain_line(const char* data, size_t size) {
  if (parser_.pstate != 0 || size == 0 || (data[size - 1] != '\n' && data[size - 1] != '\r')) return false;
  const char* end = data + size;
  while (end > data && (end[-1] == '\n' || end[-1] == '\r')) --end;
  // One scan finds a quote, which is the parser's to read, and tells whether the cells
  // are all printable ASCII or tabs, text that then needs no check of its own.
  const auto* const stop = reinterpret_cast<const unsigned char*>(end);
  bool plain_text = true;
  for (auto* p = reinterpret_cast<const unsigned char*>(data); (p = pinscribe::rt::SkipPlain(p, stop)) < stop; ++p) {
    if (*p == '"') return false;
    if (*p == '\t' || *p == '&' || *p == '<' || *p == '>') continue;
    plain_text = false;
    if (std::memchr(p, '"', static_cast<size_t>(stop - p))) return false;
    break;
  }
  row_.plain_text = plain_text;
  const char delimiter = static_cast<char>(parser_.delim_char);
  auto space = [delimiter](char c) { return (c == ' ' || c == '\t') && c != delimiter; };
  if (awaiting_record_) {
    record_line_ = line_;
    awaiting_record_ = false;
  }
  const char* p = data;
  while (p < end && space(*p)) ++p;
  if (p < end) {
    for (;;) {
      const char* stop = static_cast<const char*>(std::memchr(p, delimiter, static_cast<size_t>(end - p)));
      if (!stop) stop = end;
      const char* a = p;
      const char* b = stop;
      while (a < b && space(*a)) ++a;
      while (b > a && space(b[-1])) --b;
      // Most cells fill a column of the header: they go straight to the row. No C parser
      // to unwind through: what a cell throws goes straight on.
      const size_t n = static_cast<size_t>(b - a);
      if (header_done_ && column_ < row_.cells.size() && n <= kMaxCell) {
        row_.cells[column_].assign(a, n);
        row_.count = column_ + 1;
      } else {
        take_cell(a, n);
      }
      ++column_;
      if (stop == end) break;
      p = stop + 1;
    }
  }
  on_record('\n', this);
  rethrow_failure();
  return true;
}

void TableReader::parse(const char* data, size_t size) {
  if (split_plain_line(data, size)) return;
  if (awaiting_record_) {
    record_line_ = line_;
    awaiting_record_ = false;
  }
  size_t used = csv_parse(&parser_, data, size, on_field, on_record, this);
  rethrow_failure();
  if (used != size && csv_error(&parser_) == CSV_ENOMEM) throw std::bad_alloc();
  if (used != size) {
    line_text_.append(data, std::min<size_t>(size, 200));
    while (!line_text_.empty() && (line_text_.back() == '\n' || line_text_.back() == '\r')) line_text_.pop_back();
    throw InputError(line_, "stray quote in " + quoted_excerpt(line_text_) +
                                ": a cell that holds a quote must be quoted as a whole, with the quote doubled");
  }
  if (line_text_.size() < 200) line_text_.append(data, std::min<size_t>(size, 200 - line_text_.size()));
  if (size > 0 && (data[size - 1] == '\n' || data[size - 1] == '\r')) line_text_.clear();
  // The cell still open; one that ended in this piece is caught as it ends.
  if (parser_.entry_pos > kMaxCell) cell_too_long();
}

void TableReader::cell_too_long() {
  std::string column = header_done_ && column_ < header_.size()
                             ? "column " + quoted_excerpt(std::string(trim(header_[column_])))
                             : "column " + std::to_string(column_ + 1);
  throw InputError(record_line_, "a cell of " + column + " is longer than the limit of 1 MiB: is a quote left open?");
}

void TableReader::finish() {
  if (first_bytes_) {
    first_bytes_ = false;
    start_by_mark();
    std::string held = std::exchange(head_, std::string());
    take(held.data(), held.size());
  }
  if (converter_ != reinterpret_cast<iconv_t>(-1)) {
    char out[64];
    char* out_next = out;
    size_t out_left = sizeof out;
    iconv(converter_, nullptr, nullptr, &out_next, &out_left);  // a stateful encoding's end
    skip_bom(out, static_cast<size_t>(out_next - out));
    if (!unconverted_.empty())
      throw InputError(line_, "the input ends inside a " + encoding_ + " character");
  }
  if (bom_matched_ < 3) split_lines(kBom, static_cast<size_t>(bom_matched_));
  if (!first_line_done_) first_line(true);
  if (!on_row_ && header_done_) return;
  int result = csv_fini(&parser_, on_field, on_record, this);
  rethrow_failure();
  if (result != 0) throw InputError(record_line_, "a quoted cell is not closed by the end of the input");
}

void TableReader::trade_cells(std::vector<std::string>& cells) {
  cells.resize(row_.cells.size());
  row_.cells.swap(cells);
}

void TableReader::rethrow_failure() {
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

// A cell of the header or of the row being read.
void TableReader::take_cell(const char* text, size_t size) {
  if (size > kMaxCell) cell_too_long();
  if (!header_done_) {
    header_.emplace_back(text, size);
  } else if (column_ < row_.cells.size()) {
    row_.cells[column_].assign(text, size);
    row_.count = column_ + 1;
  } else if (text + size != std::find_if(text, text + size, [](char c) { return c != ' ' && c != '\t'; })) {
    row_.past = column_ + 1;
  }
}

// The two callbacks run inside the C parser: nothing may be thrown through it.
void TableReader::on_field(void* data, size_t size, void* context) {
  auto& self = *static_cast<TableReader*>(context);
  if (self.failure_) return;
  try {
    self.take_cell(size ? static_cast<const char*>(data) : "", size);
  } catch (...) {
    self.failure_ = std::current_exception();
  }
  ++self.column_;
}

void TableReader::on_record(int, void* context) {
  auto& self = *static_cast<TableReader*>(context);
  self.awaiting_record_ = true;
  if (self.failure_ || self.column_ == 0) return;  // a blank line
  try {
    if (!self.header_done_) {
      if (!self.names_.empty()) self.header_ = self.names_;
      self.on_header_(self.header_);
      self.row_.cells.resize(self.header_.size());
      self.header_done_ = true;
    } else if (self.on_row_) {
      self.row_.line = self.record_line_;
      self.on_row_(self.row_);
    }
  } catch (...) {
    self.failure_ = std::current_exception();
  }
  self.column_ = 0;
  self.row_.count = 0;
  self.row_.past = 0;
  self.row_.plain_text = false;
}

}  // namespace cli
