// The order of two times in the forms IsIsoTime takes, as a TimeSpan's ends.
#ifndef PINSCRIBE_KML_TIME_ORDER_H
#define PINSCRIBE_KML_TIME_ORDER_H

namespace pinscribe::rt {

// True where end is certainly before begin (both as IsIsoTime takes them); false where it
// is not, or where the order depends on the reader's time zone:
//   - two date-times with a zone (Z or an offset): as instants, fractions of a second too;
//   - two date-times without one: as written, on one clock;
//   - a date, a year-month or a year against any time without a zone: on the coarser of
//     the two (2024 is before 2025-01, 2024-05 against 2024-05-31 is no order);
//   - a date-time with a zone against a time without one: not compared.
bool EndsBeforeBegin(const char* begin, const char* end);

}  // namespace pinscribe::rt

#endif
