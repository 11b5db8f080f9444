/* The document of tests/golden/writer.kml, written through the C API. The C host, the
   KMZ tests and the thread tests all write it, so that one reviewed file holds every
   element the writer makes. Plain C: it is compiled into the C host too. */
#include "pinscribe/writer.h"

/* Writes one fixed document through the caller's writer and returns the first nonzero code, or 0.
   Styles go in before the placemarks that name them, and folders nest by paired begin and end
   calls, except the last. Each struct starts zeroed, so a field not set here is passed as zero or
   null. The writer stays the caller's, who has to close it to complete the document; a changed
   text, number or call order no longer matches the golden file. */
#define TRY(call)                \
  do {                           \
    const int code_ = (call);    \
    if (code_ != 0) return code_; \
  } while (0)

int writer_golden_document(pinscribe_writer* w) {
  static const pinscribe_data berlin_data[] = {
      {"population", "3 850 809"},
      {"founded", "1237"},
      {"twin towns", NULL},
  };
  pinscribe_style red = {0};
  pinscribe_style labelled = {0};
  pinscribe_placemark origin = {0};
  pinscribe_placemark berlin = {0};
  pinscribe_placemark gozo = {0};
  pinscribe_placemark batch[2] = {{0}, {0}};
  pinscribe_placemark after = {0};
  pinscribe_placemark open_end = {0};

  red.size = sizeof red;
  red.id = "red";
  red.icon_color = 0xFF0000FFu;
  red.icon_scale = 1.25;

  labelled.id = "labelled"; /* size 0: this version's */
  labelled.icon_color = 0x7F00FF00u;
  labelled.icon_href = "http://example.org/pins/green.png";
  labelled.label_color = 0xFFFFFFFFu;
  labelled.label_scale = 0.8;

  TRY(pinscribe_document(w, "Golden & <writer>", "Every element the C API writes", 1));
  TRY(pinscribe_add_style(w, &red));
  TRY(pinscribe_add_style(w, &labelled));
  /* Both ids were added by the two calls above; Berlin then uses the pair by its own id. */
  TRY(pinscribe_add_style_map(w, "pair", "red", "labelled"));

  origin.size = sizeof origin;
  origin.name = "Origin";
  origin.longitude = 0.0;
  origin.latitude = 0.0;
  TRY(pinscribe_add_placemark(w, &origin));

  TRY(pinscribe_begin_folder(w, "Europe"));
  berlin.size = sizeof berlin;
  berlin.name = "Berlin";
  berlin.style = "pair";
  berlin.longitude = 13.405;
  berlin.latitude = 52.52;
  berlin.has_altitude = 1;
  berlin.altitude = 34.5;
  berlin.altitude_mode = PINSCRIBE_RELATIVE_TO_GROUND;
  berlin.description = "Capital of Germany, <b>not</b> bold here";
  berlin.snippet = "Capital";
  /* Date and time here; the later placemarks give a bare year, a year with month, and a full date,
     so four precisions are covered. */
  berlin.when = "2024-05-01T12:30:00Z";
  berlin.data = berlin_data;
  berlin.data_count = sizeof berlin_data / sizeof berlin_data[0];
  TRY(pinscribe_add_placemark(w, &berlin));

  TRY(pinscribe_begin_folder(w, "Islands"));
  gozo.name = "Gozo";
  gozo.style = "red";
  gozo.longitude = 14.25;
  gozo.latitude = 36.0441;
  gozo.has_altitude = 1;
  gozo.altitude = -12.125;
  gozo.altitude_mode = PINSCRIBE_ABSOLUTE;
  gozo.when = "1530";
  TRY(pinscribe_add_placemark(w, &gozo));

  batch[0].size = sizeof batch[0];
  batch[0].name = "Ground";
  batch[0].longitude = -3.1;
  batch[0].latitude = 58.95;
  batch[0].has_altitude = 1;
  batch[0].altitude = 2.0;
  batch[0].altitude_mode = PINSCRIBE_CLAMP_TO_GROUND;
  batch[1].longitude = -180.0;
  batch[1].latitude = -90.0;
  batch[1].description = "no name, no style";
  TRY(pinscribe_add_placemarks(w, batch, 2, NULL));
  /* Ends Islands, then Europe, so the next placemark lies directly in the document. */
  TRY(pinscribe_end_folder(w));
  TRY(pinscribe_end_folder(w));

  after.name = "After the folders";
  /* Written with the leading #, where Gozo gives a bare id: both forms are accepted. */
  after.style = "#labelled";
  /* Nine decimals on purpose: rounded to eight, this longitude becomes 180 and the latitude below
     becomes a zero that came from a negative number. */
  after.longitude = 179.999999999;
  after.latitude = -0.000000004;
  after.when = "2024-05";
  TRY(pinscribe_add_placemark(w, &after));

  /* Left open: pinscribe_close ends it. */
  TRY(pinscribe_begin_folder(w, NULL));
  open_end.name = "Inside an unclosed folder";
  open_end.longitude = 2.5;
  open_end.latitude = 48.75;
  open_end.when = "2024-05-01";
  TRY(pinscribe_add_placemark(w, &open_end));
  return 0;
}
