/*
 * Narrows down which types a column can have by what its cells read as. add() turns each non-empty
 * cell into a bit mask with kinds() and ANDs it into the column's entry in seen_, so a bit once
 * lost stays lost. fields() then takes the first bit left, numbers before bool before dates, and
 * is right only once the rows have all been through add().
 */
#include "table/column_types.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "text.h"

namespace cli {
namespace {

bool digits(const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// YYYY-MM-DD at text.
bool date_at(const char* text) {
  return std::strlen(text) >= 10 && digits(text, 4) && text[4] == '-' && digits(text + 5, 2) && text[7] == '-' &&
         digits(text + 8, 2);
}

// An integer that KML's int (32 bits) holds.
bool int32_text(const char* text) {
  const char* digits_at = text + (*text == '-' || *text == '+' ? 1 : 0);
  const size_t n = std::strlen(digits_at);
  // Ten digits at most keep strtoll far from overflow; the range check below then refuses
  // 2147483648.
  if (n == 0 || n > 10 || !digits(digits_at, n)) return false;
  const long long value = std::strtoll(text, nullptr, 10);
  return value >= INT32_MIN && value <= INT32_MAX;
}

}  // namespace

unsigned ColumnTypes::kinds(const char* text) {
  unsigned k = 0;
  // An int is a double too, so cells 1 and 2.5 leave 3 & 2 = 2, a double column.
  if (int32_text(text)) k |= kInt | kDouble;
  if (!(k & kDouble) && parse_number(text)) k |= kDouble;
  if (std::strcmp(text, "true") == 0 || std::strcmp(text, "false") == 0) k |= kBool;
  if (date_at(text)) {
    const char* rest = text + 10;
    if (*rest == '\0') {
      k |= kDate;
    } else if (*rest == 'T' && std::strlen(rest) >= 9 && digits(rest + 1, 2) && rest[3] == ':' &&
               digits(rest + 4, 2) && rest[6] == ':' && digits(rest + 7, 2)) {
      k |= rest[9] == '\0' ? kDateTime : kDateTimeZone;
    }
  }
  return k;
}

void ColumnTypes::add(const std::vector<std::pair<const char*, const char*>>& data) {
  for (const auto& [name, value] : data) {
    if (value == nullptr || value[0] == '\0') continue;
    // A new column starts with all bits set, so its first cell's mask is kept whole.
    auto it = seen_.try_emplace(name, ~0u).first;
    it->second &= kinds(value);
  }
}

std::vector<ColumnTypes::Field> ColumnTypes::fields(const std::vector<std::string>& names) const {
  std::vector<Field> out;
  for (const std::string& name : names) {
    const auto it = seen_.find(name);
    const unsigned k = it == seen_.end() ? 0 : it->second;
    Field f{name, "string", ""};
    if (k & kInt) {
      f.type = "int";
    } else if (k & kDouble) {
      f.type = "double";
    } else if (k & kBool) {
      f.type = "bool";
    } else if (k & kDate) {
      f.form = "YYYY-MM-DD";
    } else if (k & kDateTime) {
      f.form = "YYYY-MM-DDThh:mm:ss";
    } else if (k & kDateTimeZone) {
      f.form = "YYYY-MM-DDThh:mm:ss with a zone";
    }
    out.push_back(f);
  }
  return out;
}

}  // namespace cli
