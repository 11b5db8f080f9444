/* A Windows C host of coords.h: loads pinscribe.dll, finds the functions by name, and
   checks that coordinates and units read and write there as on Linux, grids included when
   the DLL has them (PINSCRIBE_EXPECT_GRIDS).
     windows_coords_host PINSCRIBE_DLL [GOLDEN_DIR] */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "pinscribe/coords.h"

#define API_SLOT(name) __typeof__(&pinscribe_##name) name
typedef struct {
  API_SLOT(parse_angle);
  API_SLOT(parse_position);
  API_SLOT(grid_to_position);
  API_SLOT(format_position);
  API_SLOT(unit_convert);
} CoordsApi;
#undef API_SLOT

static int g_failures = 0;

static void Check(int ok, const char* what) {
  printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++g_failures;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;  /* a second argument, the golden folder, is not used */
  HMODULE dll = LoadLibraryA(argv[1]);
  if (dll == NULL) return 3;
  CoordsApi api;
  FARPROC found;
#define FIND(name)                                            \
  if ((found = GetProcAddress(dll, "pinscribe_" #name)) == NULL) return 4; \
  memcpy(&api.name, &found, sizeof found)
  FIND(parse_angle);
  FIND(parse_position);
  FIND(grid_to_position);
  FIND(format_position);
  FIND(unit_convert);
#undef FIND
  /* A decimal comma in the process's locale changes nothing. */
  setlocale(LC_ALL, "German_Germany.1252");

  double degrees = 0;
  Check(api.parse_angle("52\xC2\xB0" "31'12.5\"N", PINSCRIBE_AXIS_LATITUDE, &degrees) == 0 &&
            fabs(degrees - (52 + 31 / 60.0 + 12.5 / 3600)) < 1e-12,
        "a DMS angle");
  pinscribe_position p;
  /* Exact results are compared as doubles: the 32-bit build's x87 would otherwise hold
     the literal in its wider precision, and no double equals that. */
  Check(api.parse_position("+27.5916+086.5640+8850CRS_WGS_84/", &p) == 0 && p.has_altitude &&
            p.altitude == 8850 && p.longitude == (double)86.564,
        "ISO 6709 with an altitude");
  char text[64];
  Check(api.format_position(13.405, 52.52, PINSCRIBE_SHOW_DMS, 1, text, sizeof text) == 0 &&
            strcmp(text, "52\xC2\xB0" "31'12.0\"N 13\xC2\xB0" "24'18.0\"E") == 0,
        "DMS written");
  double metres = 0;
  Check(api.unit_convert(1000, "ft", "m", &metres) == 0 && metres == (double)304.8,
        "feet to metres");

  const int mgrs = api.parse_position("33UUU9103521094", &p);
  const int utm = api.format_position(-77, 38.9, PINSCRIBE_SHOW_UTM, 0, text, sizeof text);
#if PINSCRIBE_EXPECT_GRIDS
  Check(mgrs == 0 && fabs(p.latitude - 52.5290391864) < 1e-9, "MGRS read");
  Check(utm == 0 && strcmp(text, "18N 326565 4307581") == 0, "UTM written");
#else
  Check(mgrs == PINSCRIBE_E_GRIDS_NOT_BUILT_IN && utm == PINSCRIBE_E_GRIDS_NOT_BUILT_IN,
        "grids say they are not built in");
#endif
  printf("%d failed\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
