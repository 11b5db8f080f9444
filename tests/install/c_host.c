/* A C11 host of the installed writer.h: one document with one placemark into argv[1]. */
#include <pinscribe/writer.h>
#include <stdio.h>

/* Passes the status through, so that a call can be reported and tested in one condition; any
   non-zero value counts as failure there. */
static int check(int status, const char* what) {
  if (status != PINSCRIBE_OK) {
    fprintf(stderr, "%s: %d %s\n", what, status, pinscribe_strerror(status));
  }
  return status;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: c_host OUTPUT.kml\n");
    return 2;
  }
  pinscribe_writer* writer = NULL;
  if (check(pinscribe_open(&writer, argv[1], NULL), "pinscribe_open")) return 1;

  pinscribe_placemark rome = {0};
  rome.name = "Rome";
  rome.longitude = 12.4964;
  rome.latitude = 41.9028;
  /* The || stops at the first failure, so no placemark is added after a failed document. The
     writer is then discarded instead of closed. */
  if (check(pinscribe_document(writer, "Capitals", NULL, 0), "pinscribe_document") ||
      check(pinscribe_add_placemark(writer, &rome), "pinscribe_add_placemark")) {
    pinscribe_discard(writer);
    return 1;
  }
  return check(pinscribe_close(writer), "pinscribe_close") ? 1 : 0;
}
