// The whole document of the golden test, written through a table of the eight
// operations so that every host (linked, or loaded by name or ordinal) writes the same.
#ifndef PINSCRIBE_TESTS_GOLDEN_DOCUMENT_H
#define PINSCRIBE_TESTS_GOLDEN_DOCUMENT_H

#include <cmath>
#include <cstdint>
#include <limits>

#include "pinscribe/pinscribe.h"

namespace golden {

struct Operations {
  bool (PINSCRIBE_CALL* file_begin)(const char*);
  bool (PINSCRIBE_CALL* header)(const char*, const char*);
  bool (PINSCRIBE_CALL* style)(int32_t, COLORREF);
  bool (PINSCRIBE_CALL* styles)(const char*);
  bool (PINSCRIBE_CALL* data_begin)(const char*);
  void (PINSCRIBE_CALL* point)(const char*, const char*, double, double);
  bool (PINSCRIBE_CALL* data_end)();
  bool (PINSCRIBE_CALL* file_end)();
};

inline Operations Linked() {
  return {MakeKMLFileBegin, MakeKMLHeader,  MakeKMLStyle,   MakeKMLStyles,
          MakeKMLDataBegin, MakeKMLPoint,   MakeKMLDataEnd, MakeKMLFileEnd};
}

// Matches tests/golden/document.kml byte for byte.
inline void WriteDocument(const Operations& op, const char* path) {
  const double inf = std::numeric_limits<double>::infinity();
  op.file_begin(path);
  op.header("Cities & <tricky> numbers", "100% of the cases");
  op.style(3, 0x0000FF00u);          // pure green
  op.style(-7, 0x80000005u);         // top byte ignored
  op.styles(" \t<Style id=\"plain\">\r\n\t</Style>\r\n");
  op.data_begin("Points");
  op.point("Berlin", "smL3", 13.405, 52.52);
  op.point("Corner", "smL-7", 180.0, -90.0);
  op.point("Zeros", "#smL3", -0.0, 0.000000004);
  op.point("Halves", "L3", 45.001953125, -0.000000005);
  op.point("Carry", "smL3", 9.999999999, -179.999999999);
  op.point("", "", 35.743451125, -45.001953125);
  op.point("Big", "smL3", 123456789012.123, 1000000000.001953125);
  op.point("Huge", "smL3", 1e18, -2.5e20);
  op.point("Odd", "smL3", std::nan(""), -inf);
  op.data_end();
  op.file_end();
}

}  // namespace golden

#endif
