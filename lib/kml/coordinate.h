// The two routes to the coordinate number form, reachable apart so that tests can hold
// them against each other. FormatCoordinate (kml/format.h) picks between them.
#ifndef PINSCRIBE_KML_COORDINATE_H
#define PINSCRIBE_KML_COORDINATE_H

namespace pinscribe::rt {

// Any double: 18 digits from the standard library, then the cut on the digit text.
// Writes at most kCoordinateMax bytes and returns the end.
char* FormatCoordinateGeneral(double value, char* out);

}  // namespace pinscribe::rt

#endif
