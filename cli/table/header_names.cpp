/*
 * Compares column names by a folded form and words the messages that steer a user to the right
 * column. When a named column is absent, missing_column asks nearest_names for titles that
 * resemble it, and both sides of that comparison go through fold_header_name, so case, punctuation
 * and trailing units don't count. Separately, name_column_hint looks at the cells to suggest
 * columns that could name the placemarks. Titles are printed as the header has them; the folded
 * form serves only for matching.
 */
#include "table/header_names.h"

#include <algorithm>

#include "text.h"

#include <optional>

namespace cli {
namespace {

// Knows lower-case ASCII only, so callers fold capitals first; a byte of a non-ASCII letter counts
// as a separator.
bool alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Words a coordinate column's name ends with that say its unit or form, not what it is.
constexpr std::string_view kUnitWords[] = {
#define PINSCRIBE_UNIT_WORDS(...) __VA_ARGS__
#include "table/columns.inc"
};

bool unit_word(std::string_view word) {
  return std::find(std::begin(kUnitWords), std::end(kUnitWords), word) != std::end(kUnitWords);
}

// Insertions, deletions, substitutions and swaps of neighbours, each one edit.
size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i characters of a into the first j of b; row and
  // column 0 compare with nothing, hence the extra one in each size.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap costs one edit, not two substitutions: "lta" is 1 away from "lat".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// One name inside the other, the shorter at least half the longer: "Population" in
// "population_count", not "lat" in it.
bool inside(const std::string& a, const std::string& b) {
  const std::string& shorter = a.size() < b.size() ? a : b;
  const std::string& longer = a.size() < b.size() ? b : a;
  return shorter.size() >= 3 && shorter.size() * 2 >= longer.size() && longer.find(shorter) != std::string::npos;
}

}  // namespace

// "Start Lat (deg)" folds to "startlat": bracketed text is dropped and the words are joined
// without a separator. A name with no ASCII letter or digit outside brackets folds to "".
std::string fold_header_name(std::string_view name) {
  std::vector<std::string> words(1);
  int depth = 0;
  for (char c : name) {
    if (c == '(' || c == '[') ++depth;
    // Clamped at 0, so a stray closing bracket can't make a later opening one go unnoticed.
    if (c == ')' || c == ']') depth = std::max(0, depth - 1);
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (depth > 0 || !alphanumeric(c)) {
      if (!words.back().empty()) words.emplace_back();
      continue;
    }
    words.back() += c;
  }
  // A separator at the end leaves an empty last word, which would hide a unit word from the loop
  // below. That loop stops at one word, so a column named only by a unit keeps its name.
  if (words.back().empty()) words.pop_back();
  while (words.size() > 1 && unit_word(words.back())) words.pop_back();
  std::string folded;
  for (const std::string& word : words) folded += word;
  return folded;
}

std::string nearest_names(std::string_view name, const std::vector<std::string>& header) {
  const std::string wanted = fold_header_name(name);
  if (wanted.empty()) return "";
  // One edit up to five characters, then a third of the length: 2 for six, 3 for nine.
  const size_t allowed = std::max<size_t>(1, wanted.size() / 3);
  std::string list;
  for (const std::string& title : header) {
    const std::string folded = fold_header_name(title);
    if (folded.empty()) continue;
    // Containment catches what edits miss: "population" and "populationcount" are 5 edits apart
    // where 3 are allowed.
    if (inside(wanted, folded) || edit_distance(wanted, folded) <= allowed)
      list += (list.empty() ? "" : " or ") + quoted_excerpt(title);
  }
  return list;
}

std::string missing_column(const std::string& name, const std::string& option,
                           const std::vector<std::string>& header) {
  std::string message = option + ": the header has no column " + quoted_excerpt(name);
  const std::string nearest = nearest_names(name, header);
  message += nearest.empty() ? "; its columns are " : "; did you mean " + nearest + "? Its columns are ";
  for (size_t i = 0; i < header.size(); ++i) message += (i ? ", " : "") + quoted_excerpt(header[i]);
  return message;
}

std::string shell_word(const std::string& name) {
  for (char c : name)
    if (!alphanumeric(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)) && c != '_' && c != '-' && c != '.')
      return "'" + name + "'";
  return name;
}

namespace {

// 2024-05-31, 2024/05/31, 31.05.2024, 07:20:55: the start of a date or a time.
bool looks_like_date(std::string_view cell) {
  // Both lambdas check the index, so short cells simply fail to match.
  auto digit = [&](size_t i) { return i < cell.size() && cell[i] >= '0' && cell[i] <= '9'; };
  auto mark = [&](size_t i, std::string_view marks) { return i < cell.size() && marks.find(cell[i]) != marks.npos; };
  if (digit(0) && digit(1) && digit(2) && digit(3) && mark(4, "-/")) return true;
  for (size_t first : {size_t{1}, size_t{2}})
    if (digit(0) && digit(first - 1) && mark(first, "./-:") && digit(first + 1) && digit(first + 2)) return true;
  return false;
}

// Setting bit 0x20 turns an ASCII capital into its small letter, so one range test serves both.
bool has_letter(std::string_view cell) {
  for (unsigned char c : cell)
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return false;
}

}  // namespace

std::string name_column_hint(const Columns& columns, const std::vector<Row>& rows) {
  if (columns.has(kName) || rows.empty()) return "";
  std::vector<std::pair<size_t, size_t>> candidates;  // distinct values, column
  for (size_t i = 0; i < columns.header.size(); ++i) {
    bool taken = false;
    for (int index : columns.index) taken = taken || index == static_cast<int>(i);
    if (taken || columns.header[i].empty()) continue;
    std::vector<std::string_view> values;
    bool names = true;
    for (const Row& row : rows) {
      if (!row.has(static_cast<int>(i)) || trim(row.cells[i]).empty()) continue;
      const std::string_view cell = trim(row.cells[i]);
      // One such cell rules out the whole column. The date test matters for cells that do have a
      // letter, such as 2024-05-31T07:20:55Z.
      if (!has_letter(cell) || parse_number(cell) || parse_number(cell, true) || looks_like_date(cell)) {
        names = false;
        break;
      }
      values.push_back(cell);
    }
    const size_t filled = values.size();
    // Sorted because std::unique drops only adjacent repeats.
    std::sort(values.begin(), values.end());
    const size_t distinct = static_cast<size_t>(std::unique(values.begin(), values.end()) - values.begin());
    // More than half the filled cells must differ: of 10, 6 distinct values pass and 5 don't.
    // Below three cells repetition proves little, so two equal ones still pass.
    if (names && filled > 0 && (filled < 3 || 2 * distinct > filled)) candidates.emplace_back(distinct, i);
  }
  // Most distinct values first; the stable sort leaves ties in header order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string list;
  for (const auto& [distinct, i] : candidates)
    list += (list.empty() ? "try --name-column " : ", or --name-column ") + shell_word(columns.header[i]);
  return list.empty() ? "" : "no name column: the placemarks have no names; " + list;
}

}  // namespace cli
