// Locale-free number texts. Each writes at out and returns the end; nothing is NUL-terminated.
#ifndef PINSCRIBE_KML_FORMAT_H
#define PINSCRIBE_KML_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace pinscribe::rt {

inline constexpr size_t kInt32Max = 11;       // "-2147483648"
inline constexpr size_t kHex8Size = 8;
inline constexpr size_t kCoordinateMax = 32;  // longest coordinate text, with room to spare

// Signed decimal: minus sign for negatives, no leading zeros, 0 for zero.
char* FormatInt32(int32_t value, char* out);

// Exactly eight hexadecimal digits, upper-case letters.
char* FormatHex8(uint32_t value, char* out);

// The shortest text that reads back as value, for a finite value: "1", "0.5", "1e-07".
char* FormatShortest(double value, char* out);

// The coordinate number form: NAN, INF, -INF; 0.00000000 for zero and values that round
// to it; the value rounded to 18 significant digits, then half up at the eighth decimal,
// in fixed form with eight decimals, or as d.dddE<n> from 10^18 up.
char* FormatCoordinate(double value, char* out);

// Longitude, comma, latitude, each in the coordinate number form.
char* FormatCoordinates(double longitude, double latitude, char* out);

// The short coordinate form: as above with decimals (0 to 8; others count as 8) in place of
// eight, the half-up cut at that decimal, then without trailing zeros, and without the full
// stop if no decimal is left: "52.52", "180", "0" (for zero and for what rounds to it, of
// either sign). These may write past the end they return, never past kCoordinateMax bytes.
using CoordinateFormat = char* (*)(double value, char* out);
CoordinateFormat ShortCoordinateFormat(int decimals);

}  // namespace pinscribe::rt

#endif
