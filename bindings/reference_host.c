/* The files the bindings' programs write, made from C: the bindings' tests compare
   theirs with these byte for byte, which a wrong field offset, size, ordinal or text
   conversion in a binding cannot pass.
     reference_host OUTPUT.kml                the examples' document, through writer.h
     reference_host --operations OUTPUT.kml   the eight operations, as operations.pas calls them */
#include <stdio.h>
#include <string.h>

#include "pinscribe/pinscribe.h"
#include "pinscribe/writer.h"

static int fail(pinscribe_writer* w, int code) {
  fprintf(stderr, "reference host: error %d: %s\n", code, pinscribe_errmsg(w));
  pinscribe_discard(w);
  return 1;
}

/* Texts are spelled in UTF-8 bytes, so that this file's own encoding does not matter. */

/* Success only: from C, a failure of these ends the process. */
static void write_operations(const char* path) {
  MakeKMLFileBegin(path);
  MakeKMLHeader("Cities", "Two cities");
  MakeKMLStyle(1, 0x0000FF);
  MakeKMLStyle(2, 0xFF0000);
  MakeKMLStyles("<!-- the host's styles -->");
  MakeKMLDataBegin("Europe");
  MakeKMLPoint("Z\xC3\xBCrich", "smL1", 8.5417, 47.3769);
  MakeKMLPoint("K\xC3\xB8" "benhavn", "smL2", 12.5683, 55.6761);
  MakeKMLDataEnd();
  MakeKMLFileEnd();
}

static int write_document(const char* path) {
  pinscribe_writer* w = NULL;
  int code = pinscribe_open(&w, path, NULL);
  if (code != 0) {
    fprintf(stderr, "reference host: error %d: %s: %s\n", code, pinscribe_strerror(code), path);
    return 1;
  }
  code = pinscribe_document(w, "Cities", "Z\xC3\xBCrich & <friends>", 1);
  if (code != 0) return fail(w, code);

  pinscribe_style red = {0, "red", 0xff0000ffu, 1.1, NULL, 0, 0};
  pinscribe_style blue = {0, "blue", 0xffff0000u, 0,
                          "http://maps.google.com/mapfiles/kml/paddle/blu-circle.png",
                          0xffffffffu, 0.9};
  if ((code = pinscribe_add_style(w, &red))) return fail(w, code);
  if ((code = pinscribe_add_style(w, &blue))) return fail(w, code);
  if ((code = pinscribe_add_style_map(w, "pin", "red", "blue"))) return fail(w, code);

  if ((code = pinscribe_begin_folder(w, "Europe"))) return fail(w, code);
  const pinscribe_data zurich_data[] = {{"population", "421878"}, {"canton", "Z\xC3\xBCrich"}};
  pinscribe_placemark zurich = {0};
  zurich.name = "Z\xC3\xBCrich";
  zurich.style = "pin";
  zurich.longitude = 8.5417;
  zurich.latitude = 47.3769;
  zurich.has_altitude = 1;
  zurich.altitude = 408;
  zurich.altitude_mode = PINSCRIBE_ABSOLUTE;
  zurich.description = "Gr\xC3\xB6\xC3\x9Fte Stadt der Schweiz";
  zurich.snippet = "ZH";
  zurich.when = "2024-05-01";
  zurich.data = zurich_data;
  zurich.data_count = 2;
  if ((code = pinscribe_add_placemark(w, &zurich))) return fail(w, code);
  pinscribe_placemark copenhagen = {0};
  copenhagen.name = "K\xC3\xB8" "benhavn";
  copenhagen.style = "red";
  copenhagen.longitude = 12.5683;
  copenhagen.latitude = 55.6761;
  if ((code = pinscribe_add_placemark(w, &copenhagen))) return fail(w, code);
  if ((code = pinscribe_end_folder(w))) return fail(w, code);

  if ((code = pinscribe_begin_folder(w, "Asia"))) return fail(w, code);
  const pinscribe_data tokyo_data[] = {{"note", "\xE9\xA6\x96\xE9\x83\xBD"}};
  pinscribe_placemark asia[2] = {{0}, {0}};
  asia[0].name = "\xE6\x9D\xB1\xE4\xBA\xAC";
  asia[0].style = "blue";
  asia[0].longitude = 139.6917;
  asia[0].latitude = 35.6895;
  asia[0].data = tokyo_data;
  asia[0].data_count = 1;
  asia[1].name = "\xEC\x84\x9C\xEC\x9A\xB8";
  asia[1].longitude = 126.978;
  asia[1].latitude = 37.5665;
  asia[1].has_altitude = 1;
  asia[1].altitude = 38;
  asia[1].altitude_mode = PINSCRIBE_RELATIVE_TO_GROUND;
  if ((code = pinscribe_add_placemarks(w, asia, 2, NULL))) return fail(w, code);

  /* close ends the open folder and the document */
  if ((code = pinscribe_close(w))) {
    fprintf(stderr, "reference host: error %d: %s: %s\n", code, pinscribe_strerror(code), path);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2) return write_document(argv[1]);
  if (argc == 3 && strcmp(argv[1], "--operations") == 0) {
    write_operations(argv[2]);
    return 0;
  }
  fprintf(stderr, "usage: reference_host [--operations] OUTPUT.kml\n");
  return 2;
}
