/* coords.h is clean, strict C for any host: this is compiled as C11 with warnings as
   errors (tests/CMakeLists.txt) and run as a test. */
#include "pinscribe/coords.h"

#include <stdio.h>
#include <string.h>

int main(void) {
  pinscribe_position p;
  char text[64];
  const pinscribe_unit* unit = NULL;
  double metres = 0;
  if (pinscribe_parse_position("40\xC2\xB0" "26'46\"N 79\xC2\xB0" "58'56\"W", &p) != PINSCRIBE_OK) return 1;
  if (pinscribe_format_position(p.longitude, p.latitude, PINSCRIBE_SHOW_DMS, 0, text, sizeof text) != 0)
    return 2;
  if (strcmp(text, "40\xC2\xB0" "26'46\"N 79\xC2\xB0" "58'56\"W") != 0) return 3;
  if (pinscribe_unit_find("feet", &unit) != 0 || strcmp(unit->symbol, "ft") != 0) return 4;
  if (pinscribe_unit_convert(1000, "ft", "m", &metres) != 0 || metres != 304.8) return 5;
  puts(text);
  return 0;
}
