/*
 * Turns a cell's date or time into one ISO 8601 text, and that text into a key of UTC seconds plus
 * a fraction. read_time hands the cell to read_form, which tries a time of day beside a date cell,
 * then Unix seconds, then a date with an optional clock. The small readers take characters off the
 * front of a view and append the normalised form to the output, so they must run in the order the
 * text is written. time_key then relies on that normalised form, since it picks its numbers by
 * fixed position.
 */
#include "points/times.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "text.h"

namespace cli {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// `n` digits at the front of `text`, taken off it.
bool digits(std::string_view& text, size_t n, std::string& out) {
  // On failure neither `text` nor `out` has changed, as every digit is checked before the first is
  // taken.
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (!digit(text[i])) return false;
  out.append(text.substr(0, n));
  text.remove_prefix(n);
  return true;
}

// A mismatch leaves `text` as it was, so the result can be ignored where the mark is optional, as
// before a zone's minutes.
bool take(std::string_view& text, char c) {
  if (text.empty() || text[0] != c) return false;
  text.remove_prefix(1);
  return true;
}

// YYYY-MM-DD or YYYY/MM/DD, written YYYY-MM-DD.
bool read_date(std::string_view& text, std::string& out) {
  if (!digits(text, 4, out) || text.empty() || (text[0] != '-' && text[0] != '/')) return false;
  // The second mark must equal the first: 2024/05/06 passes, 2024/05-06 does not.
  const char mark = text[0];
  text.remove_prefix(1);
  out += '-';
  if (!digits(text, 2, out) || !take(text, mark)) return false;
  out += '-';
  return digits(text, 2, out);
}

// HH:MM[:SS[.fff]] and a zone: Z, UTC, +hh, +hhmm or +hh:mm, after spaces or not.
bool read_clock(std::string_view text, std::string& out) {
  // The hour is padded to two digits to keep the later fields at the positions time_key reads.
  if (text.size() > 1 && text[1] == ':') out += '0';  // 7:20:55
  if (!digits(text, text.size() > 1 && text[1] == ':' ? 1 : 2, out) || !take(text, ':')) return false;
  out += ':';
  if (!digits(text, 2, out)) return false;
  out += ':';
  if (take(text, ':')) {
    if (!digits(text, 2, out)) return false;
    if (!text.empty() && (text[0] == '.' || text[0] == ',')) {
      text.remove_prefix(1);
      out += '.';
      if (text.empty() || !digit(text[0])) return false;
      while (!text.empty() && digit(text[0])) out += text[0], text.remove_prefix(1);
    }
  } else {
    out += "00";
  }
  text = trim(text);
  // With no zone none is written, and time_key then counts the time as UTC.
  if (text.empty()) return true;
  if (text == "Z" || text == "z" || text == "UTC" || text == "GMT") return out += 'Z', true;
  if (text[0] != '+' && text[0] != '-') return false;
  out += text[0];
  text.remove_prefix(1);
  if (!digits(text, 2, out)) return false;
  out += ':';
  take(text, ':');
  if (text.empty()) return out += "00", true;
  return digits(text, 2, out) && text.empty();
}

// Days since 1970-01-01 as a civil date (the proleptic Gregorian calendar).
void civil_from_days(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  // Counts from 0000-03-01, so that a leap day ends its year, in eras of 400 years or 146097 days.
  // Day 0 becomes 719468: era 4, day of era 135080, year of era 369, day of year 306, which gives
  // January 1, and 1970 once January and February are moved to the next year.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
}

// Unix seconds, of five digits or more (four are a year), a fraction kept as written.
bool read_unix_seconds(std::string_view text, std::string& out) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  if (whole.size() < 5 || whole.size() > 12 || (point != std::string_view::npos && fraction.empty())) return false;
  for (char c : whole)
    if (!digit(c)) return false;
  for (char c : fraction)
    if (!digit(c)) return false;
  // At most 12 characters, all digits, are left here, so stoll can neither throw nor overflow, and
  // the value is never negative.
  const int64_t seconds = std::stoll(std::string(whole));
  int64_t year;
  unsigned month, day;
  civil_from_days(seconds / 86400, year, month, day);
  const int64_t of_day = seconds % 86400;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(year), month, day,
                static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60), static_cast<int>(of_day % 60));
  out = buf;
  if (!fraction.empty()) out += "." + std::string(fraction);
  out += 'Z';
  return true;
}

// Days since 1970-01-01 of a civil date.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  // The inverse of civil_from_days, with the year again starting in March: 1970-01-01 is taken as
  // year 1969, day of year 306, and comes to 0.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// A character that is no digit counts as 0, and reading stops at the end of the text.
int number(std::string_view text, size_t at, size_t n) {
  int v = 0;
  for (size_t i = at; i < at + n && i < text.size(); ++i) v = v * 10 + (digit(text[i]) ? text[i] - '0' : 0);
  return v;
}

bool read_form(std::string_view text, const std::string* date_cell, std::string& out) {
  out.clear();
  text = trim(text);
  if (text.empty()) return false;
  // A time of day, its date from the date column.
  if (date_cell && text.size() > 2 && (text[1] == ':' || text[2] == ':')) {
    std::string_view date = trim(*date_cell);
    if (!read_date(date, out) || !trim(date).empty()) return false;
    out += 'T';
    return read_clock(text, out);
  }
  // Comes before the date, so eight bare digits such as 20240506 are seconds, not a day.
  if (read_unix_seconds(text, out)) return true;
  out.clear();
  std::string_view rest = text;
  if (!read_date(rest, out)) return false;
  if (rest.empty()) return true;
  if (rest[0] != 'T' && rest[0] != 't' && rest[0] != ' ') return false;
  rest = trim(rest.substr(1));
  out += 'T';
  return read_clock(rest, out);
}

}  // namespace

TimeKey time_key(std::string_view iso) {
  // read_time's forms: YYYY-MM-DD[THH:MM:SS[.f...][Z|+hh:mm]]
  TimeKey key;
  // A year or a month alone as its first day.
  const unsigned month = iso.size() >= 7 ? static_cast<unsigned>(number(iso, 5, 2)) : 1;
  const unsigned day = iso.size() >= 10 ? static_cast<unsigned>(number(iso, 8, 2)) : 1;
  int64_t seconds = days_from_civil(number(iso, 0, 4), month, day) * 86400;
  if (iso.size() > 10) {
    seconds += number(iso, 11, 2) * 3600 + number(iso, 14, 2) * 60 + number(iso, 17, 2);
    // substr throws past the end, hence the min for a text shorter than 19.
    std::string_view rest = iso.substr(std::min<size_t>(19, iso.size()));
    if (!rest.empty() && rest[0] == '.') {
      size_t n = 1;
      while (n < rest.size() && digit(rest[n])) ++n;
      // Trailing zeros go, so that .5 and .50 give equal keys.
      key.fraction = std::string(rest.substr(1, n - 1));
      while (!key.fraction.empty() && key.fraction.back() == '0') key.fraction.pop_back();
      rest.remove_prefix(n);
    }
    if (rest.size() >= 6 && (rest[0] == '+' || rest[0] == '-')) {
      const int offset = number(rest, 1, 2) * 3600 + number(rest, 4, 2) * 60;
      // Local time less its offset is UTC: 12:00:00+02:00 counts as 10:00:00.
      seconds += rest[0] == '+' ? -offset : offset;
    }
  }
  key.seconds = seconds;
  return key;
}

bool read_time(std::string_view text, const std::string* date, std::string& iso) {
  // read_form checks digit counts, not ranges, so a month 13 gets as far as is_iso_time. After
  // false, `iso` may hold a partial text.
  return read_form(text, date, iso) && is_iso_time(iso.c_str());
}

}  // namespace cli
