// Eight bytes as a double: both routes of the coordinate formatter, and the short form at
// a number of decimals taken from the double's last bits, must give the exact reference's
// text, within the promised length.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decimal_reference.h"
#include "kml/coordinate.h"
#include "kml/format.h"

namespace {

void Check(const char* route, double x, const char* begin, const char* end,
           const std::string& want) {
  const std::string got(begin, end);
  if (end - begin <= static_cast<ptrdiff_t>(pinscribe::rt::kCoordinateMax) && got == want) return;
  std::fprintf(stderr, "%a: %s route wrote \"%s\", exact is \"%s\"\n", x, route, got.c_str(),
               want.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(double)) return 0;
  double x;
  std::memcpy(&x, data, sizeof x);
  const std::string want = reference::CoordinateText(x);
  // Exactly the promised room, so that AddressSanitizer sees any byte beyond it.
  char out[pinscribe::rt::kCoordinateMax];
  Check("main", x, out, pinscribe::rt::FormatCoordinate(x, out), want);
  Check("general", x, out, pinscribe::rt::FormatCoordinateGeneral(x, out), want);
  const int decimals = data[0] % 9;
  Check("short", x, out, pinscribe::rt::ShortCoordinateFormat(decimals)(x, out),
        reference::CoordinateText(x, decimals, true));
  return 0;
}
