// A row's time in the forms tables hold it, as ISO 8601 for a TimeStamp: ISO 8601 with
// or without the T and with any zone, 2024/05/31 14:30:00, Unix seconds, and a time of
// day whose date is in a date column of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// The forms, for messages.
inline constexpr const char* kTimeForms =
    "2024-05-31, 2024-05-31T14:30:00Z, 2024-05-31 14:30:00+02:00, 2024/05/31 14:30:00, Unix seconds "
    "1717165800, or a time of day beside a date column";

// `text` (a time cell, or the date cell where there is no time cell) as ISO 8601 in
// `iso`; `date`: the date column's cell, or null, which a time of day takes its date
// from. False for none of the forms, or a time the library would not take.
bool read_time(std::string_view text, const std::string* date, std::string& iso);

// A time of read_time's (or any the library takes: a year or a month alone too) in time
// order: its instant in UTC, a time without a zone taken as UTC, a date alone as its
// midnight, a year or a month as its first day's. Keys compare by the instant, not the text, which
// orders times of other zones, and of a fraction and none, wrongly.
struct TimeKey {
  int64_t seconds = 0;   // since 1970-01-01T00:00:00Z
  std::string fraction;  // of the second, its digits without trailing zeros
  bool operator<(const TimeKey& o) const {
    return seconds != o.seconds ? seconds < o.seconds : fraction < o.fraction;
  }
};
TimeKey time_key(std::string_view iso);

}  // namespace cli
