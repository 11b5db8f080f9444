/* A host linked the way Visual C++ links one: an MSVC-target object and pinscribe.lib,
   by lld-link. It has no C runtime (there is none for that target on this machine),
   so it takes no arguments, writes "msvc host ü.kml" in the current folder, and says
   how it went by its exit status alone. */
#include <pinscribe/writer.h>

/* What the C runtime would define: the compiler asks for it once floating point is used. */
int _fltused = 0;

static int same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

int entry(void) {
  if (!same(pinscribe_version(), PINSCRIBE_EXPECTED_VERSION)) return 10;
  pinscribe_writer* w = 0;
  if (pinscribe_open(&w, "msvc host \xc3\xbc.kml", 0) != 0) return 11;
  /* Static, so zeroed without a call to memset. */
  static pinscribe_placemark rome;
  rome.name = "Rome";
  rome.longitude = 12.4964;
  rome.latitude = 41.9028;
  if (pinscribe_document(w, "Capitals", 0, 0) != 0 || pinscribe_add_placemark(w, &rome) != 0) {
    pinscribe_discard(w);
    return 12;
  }
  return pinscribe_close(w) == 0 ? 0 : 13;
}
