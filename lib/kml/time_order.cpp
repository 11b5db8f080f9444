#include "kml/time_order.h"

#include <cstdint>
#include <cstring>

namespace pinscribe::rt {
namespace {

enum Precision { kYear = 1, kMonth, kDay, kDateTime };

// A time IsIsoTime took: YYYY[-MM[-DD[Thh:mm:ss[.s+][Z|(+|-)hh:mm]]]].
struct IsoTime {
  int precision = kYear;
  int year = 0, month = 1, day = 1;
  int64_t second = 0;            // of the day, as written
  const char* fraction = "";     // the digits after the seconds' point
  size_t fraction_size = 0;
  bool zoned = false;
  int64_t offset = 0;            // seconds east of UTC
};

int Number(const char* text, size_t at, size_t digits) {
  int n = 0;
  for (size_t i = 0; i < digits; ++i) n = n * 10 + (text[at + i] - '0');
  return n;
}

IsoTime Read(const char* text) {
  IsoTime t;
  const size_t size = std::strlen(text);
  t.year = Number(text, 0, 4);
  if (size >= 7) t.precision = kMonth, t.month = Number(text, 5, 2);
  if (size >= 10) t.precision = kDay, t.day = Number(text, 8, 2);
  if (size <= 10) return t;
  t.precision = kDateTime;
  t.second = Number(text, 11, 2) * 3600 + Number(text, 14, 2) * 60 + Number(text, 17, 2);
  const char* p = text + 19;
  if (*p == '.') {
    t.fraction = ++p;
    while (*p >= '0' && *p <= '9') ++p;
    t.fraction_size = static_cast<size_t>(p - t.fraction);
  }
  if (*p == 'Z') {
    t.zoned = true;
  } else if (*p == '+' || *p == '-') {
    t.zoned = true;
    t.offset = (*p == '-' ? -1 : 1) * (Number(p, 1, 2) * 3600 + Number(p, 4, 2) * 60);
  }
  return t;
}

// Days since 1970-01-01 of a day of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The seconds of a date-time: as an instant where it has a zone, else as written.
int64_t Seconds(const IsoTime& t) {
  return DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 + t.second -
         t.offset;
}

// Fractions of a second digit by digit, the shorter filled with zeros.
int CompareFractions(const IsoTime& a, const IsoTime& b) {
  for (size_t i = 0; i < a.fraction_size || i < b.fraction_size; ++i) {
    const char x = i < a.fraction_size ? a.fraction[i] : '0', y = i < b.fraction_size ? b.fraction[i] : '0';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

bool EndsBeforeBegin(const char* begin, const char* end) {
  const IsoTime b = Read(begin), e = Read(end);
  if (b.zoned != e.zoned) return false;
  if (b.precision == kDateTime && e.precision == kDateTime) {
    const int64_t bs = Seconds(b), es = Seconds(e);
    return es != bs ? es < bs : CompareFractions(e, b) < 0;
  }
  // A calendar part against a time without a zone, on the coarser of the two: a year, a
  // month or a day holds every finer time within it.
  const int common = b.precision < e.precision ? b.precision : e.precision;
  const int bk[] = {b.year, b.month, b.day}, ek[] = {e.year, e.month, e.day};
  for (int i = 0; i < common && i < 3; ++i) {
    if (ek[i] != bk[i]) return ek[i] < bk[i];
  }
  return false;
}

}  // namespace pinscribe::rt
