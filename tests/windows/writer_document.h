/* The document of tests/golden/writer.kml: every element the pinscribe_* writer knows,
   written through a table of its functions, so that a host that links them and one that
   loads them by name write the same bytes. Plain C11. */
#ifndef PINSCRIBE_TESTS_WRITER_DOCUMENT_H
#define PINSCRIBE_TESTS_WRITER_DOCUMENT_H

#include <stdint.h>

#include "pinscribe/writer.h"

/* Makes a member called name with the type of a pointer to pinscribe_name, read from the
   declaration in writer.h, so a changed signature changes the slot with it. The operand of
   __typeof__ is not evaluated, so naming the function here needs nothing at link time. */
#define WRITER_API_SLOT(name) __typeof__(&pinscribe_##name) name

/* The host fills the table. writer_document_write calls through the slots from open to discard, so
   these must be set before it runs; it leaves the last four alone. */
typedef struct writer_api {
  WRITER_API_SLOT(open);
  WRITER_API_SLOT(document);
  WRITER_API_SLOT(add_style);
  WRITER_API_SLOT(add_style_map);
  WRITER_API_SLOT(add_raw);
  WRITER_API_SLOT(begin_folder);
  WRITER_API_SLOT(end_folder);
  WRITER_API_SLOT(add_placemark);
  WRITER_API_SLOT(add_placemarks);
  WRITER_API_SLOT(close);
  WRITER_API_SLOT(discard);
  WRITER_API_SLOT(errcode);
  WRITER_API_SLOT(errmsg);
  WRITER_API_SLOT(strerror);
  WRITER_API_SLOT(version);
} writer_api;

#undef WRITER_API_SLOT

/* Stops at the first call that fails, drops the output and returns its code. */
#define WRITER_DOCUMENT_TRY(call)   \
  do {                              \
    const int code_ = (call);       \
    if (code_ != 0) {               \
      api->discard(w);              \
      return code_;                 \
    }                               \
  } while (0)

/* Writes the whole document to path; 0 or the first failure's code. The smallest buffer,
   so that the document reaches the system in many writes. */
static inline int writer_document_write(const writer_api* api, const char* path,
                                        uint32_t flags) {
  const pinscribe_options options = {sizeof(pinscribe_options), flags, 512};
  /* Both styles are added before anything names them: the style map joins the two ids, and the
     placemarks point at them. The ampersand in the icon address of the second has to be escaped in
     XML. */
  const pinscribe_style red = {sizeof(pinscribe_style), "pin-red", 0xFF0000FFu, 1.5, NULL,
                               0, 0};
  const pinscribe_style big = {sizeof(pinscribe_style), "pin.big_2", 0x7F00FF00u, 0,
                               "https://example.com/icons/pin.png?a=1&b=2", 0xFFFFFFFFu,
                               0.75};
  /* The placemarks keep pointers to these arrays, so the arrays must live as long as the calls
     that write them. The values hold markup characters and quotes, and one in peak_data is NULL. */
  const pinscribe_data berlin_data[] = {{"population", "3 850 809"},
                                        {"note", "<none> & \"quoted\""}};
  const pinscribe_data peak_data[] = {{"first ascent", "1865"}, {"empty", NULL}};
  /* The style named here is the id of the style map, not of a style. data_count has to follow the
     length of berlin_data by hand. */
  const pinscribe_placemark berlin = {
      .size = sizeof(pinscribe_placemark), .name = "Berlin", .style = "pin",
      .longitude = 13.405, .latitude = 52.52, .description = "Capital & largest city",
      .snippet = "DE", .when = "2024-05-01", .data = berlin_data, .data_count = 2};
  const pinscribe_placemark zurich = {
      .size = sizeof(pinscribe_placemark), .name = "Zürich", .style = "pin-red",
      .longitude = 8.5417, .latitude = 47.3769, .has_altitude = 1, .altitude = 408,
      .altitude_mode = PINSCRIBE_RELATIVE_TO_GROUND, .when = "2024-05-01T12:30:00Z"};
  /* The leading # is another way to name a style: zurich gives its id bare, so both spellings are
     covered. */
  const pinscribe_placemark peak = {
      .size = sizeof(pinscribe_placemark), .name = "Matterhorn", .style = "#pin.big_2",
      .longitude = 7.658333, .latitude = 45.976389, .has_altitude = 1, .altitude = 4478.5,
      .altitude_mode = PINSCRIBE_ABSOLUTE, .description = "日本語 — ü", .data = peak_data,
      .data_count = 2};
  /* Positions at or close to the ends of the range and close to zero, an altitude below zero, a
     placemark without a name, and times from a bare year to a fraction of a second with an offset. */
  const pinscribe_placemark edges[] = {
      {.size = sizeof(pinscribe_placemark), .name = "South pole", .longitude = -180,
       .latitude = -90, .has_altitude = 1, .altitude = -0.5, .when = "1999"},
      {.size = sizeof(pinscribe_placemark), .name = "It's <here>", .longitude = 0.000000004,
       .latitude = -0.000000005, .snippet = "tiny", .when = "1999-12-31T23:59:59.5+01:00"},
      {.size = sizeof(pinscribe_placemark), .longitude = 179.999999999,
       .latitude = 89.999999995, .when = "1999-12"},
  };
  pinscribe_writer* w = NULL;
  const int opened = api->open(&w, path, &options);
  /* Returned without WRITER_DOCUMENT_TRY, since a failed open leaves no writer to discard. */
  if (opened != 0) return opened;
  WRITER_DOCUMENT_TRY(api->document(w, "Cities & <friends>", "A tour of \"everything\"", 1));
  WRITER_DOCUMENT_TRY(api->add_style(w, &red));
  WRITER_DOCUMENT_TRY(api->add_style(w, &big));
  /* Styles, map and raw style come before the first begin_folder; the Misuse case in writer_host.c
     expects a style after a folder to be refused. */
  WRITER_DOCUMENT_TRY(api->add_style_map(w, "pin", "pin-red", "pin.big_2"));
  WRITER_DOCUMENT_TRY(api->add_raw(
      w, "    <Style id=\"host\"><IconStyle><scale>2</scale></IconStyle></Style>"));
  WRITER_DOCUMENT_TRY(api->begin_folder(w, "Europe"));
  WRITER_DOCUMENT_TRY(api->add_placemark(w, &berlin));
  /* Begun while Europe is still open, so the folders nest and two end_folder calls follow. */
  WRITER_DOCUMENT_TRY(api->begin_folder(w, "Switzerland — Schweiz"));
  WRITER_DOCUMENT_TRY(api->add_placemark(w, &zurich));
  WRITER_DOCUMENT_TRY(api->add_placemark(w, &peak));
  WRITER_DOCUMENT_TRY(api->end_folder(w));
  WRITER_DOCUMENT_TRY(api->end_folder(w));
  /* Left open: close ends it. */
  WRITER_DOCUMENT_TRY(api->begin_folder(w, NULL));
  size_t written = 0;
  WRITER_DOCUMENT_TRY(api->add_placemarks(w, edges, sizeof edges / sizeof edges[0], &written));
  /* add_placemarks has answered 0 here, so there is no failure code to pass on if the count
     disagrees. */
  if (written != sizeof edges / sizeof edges[0]) {
    api->discard(w);
    return PINSCRIBE_E_INTERNAL;
  }
  return api->close(w);
}

#undef WRITER_DOCUMENT_TRY

#endif
