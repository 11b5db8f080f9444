// Any text as an angle or a position: never a crash, and whatever is read is finite and
// in range, and written in each display mode reads back to within that mode's precision.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pinscribe/coords.h"

namespace {

void Fail(const std::string& text, const char* what) {
  std::fprintf(stderr, "\"%s\": %s\n", text.c_str(), what);
  std::abort();
}

// Written in the mode with the fewest decimals it has, read back: within half a unit.
void RoundTrip(const std::string& text, double lon, double lat) {
  const double units[] = {1, 3600, 60};  // decimal, DMS, DDM: units of the last field per degree
  for (int show = PINSCRIBE_SHOW_DECIMAL; show <= PINSCRIBE_SHOW_DDM; ++show) {
    char shown[96];
    if (pinscribe_format_position(lon, lat, show, 0, shown, sizeof shown) != 0)
      Fail(text, "read, but not written");
    pinscribe_position back{};
    if (pinscribe_parse_position(shown, &back) != 0) Fail(text, "written, but not read back");
    const double slack = 0.5 / units[show] + 1e-9;
    if (std::fabs(back.latitude - lat) > slack || std::fabs(back.longitude - lon) > slack)
      Fail(text, "read back elsewhere");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;
  for (int axis : {PINSCRIBE_AXIS_LATITUDE, PINSCRIBE_AXIS_LONGITUDE}) {
    double degrees = 0;
    if (pinscribe_parse_angle(text.c_str(), axis, &degrees) != 0) continue;
    if (!std::isfinite(degrees) || std::fabs(degrees) > (axis == PINSCRIBE_AXIS_LATITUDE ? 90 : 180))
      Fail(text, "an angle out of range");
  }
  pinscribe_position p{};
  if (pinscribe_parse_position(text.c_str(), &p) == 0) {
    if (!std::isfinite(p.latitude) || !std::isfinite(p.longitude) || std::fabs(p.latitude) > 90 ||
        std::fabs(p.longitude) > 180)
      Fail(text, "a position out of range");
    RoundTrip(text, p.longitude, p.latitude);
  }
  return 0;
}
