/* writer.h -- the pinscribe_* C API: one writer per KML or KMZ file, status codes.

   A host writes one document with, in this order:
     pinscribe_open                           once; gives the writer
     pinscribe_document                       once
     pinscribe_add_style, _add_style_map      any number, before the first folder or placemark
     pinscribe_begin_folder, _end_folder      any number, nested to any depth
     pinscribe_add_placemark, _add_placemarks any number, in the document or a folder
     pinscribe_close                          once; ends what is open, puts the file in place
   or pinscribe_discard instead of pinscribe_close, to drop the output.

   Common to every function:
   - Valid C11 and C++; no function throws, aborts or exits.
   - Returns 0 (PINSCRIBE_OK) or a status code of errors.inc, below.
   - Codes above 0 are I/O failures, the very codes of pinscribe::EInOutError.
   - Codes below 0 are misuse: the call is refused and writes nothing.
   - After an I/O failure the writer is failed: later calls return that code, close discards.
   - After a misuse the writer carries on as if the call had not been made.
   - Texts are NUL-terminated UTF-8, read during the call only.
   - Texts are escaped for XML; invalid UTF-8 and characters XML 1.0 forbids are refused.
   - A null optional text, or an empty one, leaves its element out.
   - Numbers never depend on the process locale.
   - Coordinates are written as by MakeKMLPoint: eight decimals and a full stop.
   - One writer is used by one thread at a time; any number may be open at once.
   - The eight operations of pinscribe.h and their channel are separate and unchanged.
   - Signals are the host's: one that ignores SIGPIPE and SIGXFSZ gets 232 and 27 back.

   The bytes: KML 2.2 in the OGC namespace http://www.opengis.net/kml/2.2, LF line ends,
   two spaces of indent per level, elements in the order of the OGC KML 2.2 schema.
*/
#ifndef PINSCRIBE_WRITER_H
#define PINSCRIBE_WRITER_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define PINSCRIBE_CAPI
#else
#define PINSCRIBE_CAPI __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define PINSCRIBE_NOEXCEPT noexcept
extern "C" {
#else
#define PINSCRIBE_NOEXCEPT
#endif

/* Status codes: PINSCRIBE_OK, then PINSCRIBE_E_<NAME> for every line of errors.inc. */
enum pinscribe_status {
  PINSCRIBE_OK = 0,
#define PINSCRIBE_ERROR(code, name, message, text) PINSCRIBE_E_##name = (code),
#include "pinscribe/errors.inc"
#undef PINSCRIBE_ERROR
};

typedef struct pinscribe_writer pinscribe_writer;

/* Flags of pinscribe_options.flags. */
#define PINSCRIBE_KMZ 0x1u          /* write KMZ whatever the path's ending */
#define PINSCRIBE_IN_PLACE 0x2u     /* write the target itself, not a replacement */
#define PINSCRIBE_RAW_MARKUP 0x4u   /* descriptions are markup: not escaped, put in CDATA */

typedef struct pinscribe_options {
  size_t size;          /* sizeof(pinscribe_options), or 0 for this version's */
  uint32_t flags;       /* PINSCRIBE_KMZ | PINSCRIBE_IN_PLACE | PINSCRIBE_RAW_MARKUP */
  size_t buffer_size;   /* bytes held before a write to the OS; 0: 65536; at least 512 */
} pinscribe_options;

/* Opens a writer on path; *writer is the new writer, or NULL on failure.
   Null or empty path: standard output, written in place.
   A path ending in ".kmz" (any case), or PINSCRIBE_KMZ: a ZIP with one entry doc.kml.
   A regular file or a new path is written under a temporary name in the same folder,
   which close renames over the target: until then an earlier file stays as it was.
   The replacement takes the earlier file's permissions (on POSIX).
   Devices, FIFOs, PINSCRIBE_IN_PLACE, and "/dev/stdout", "/dev/stderr", "/dev/fd/N"
   (which name a descriptor already open) are written in place, never truncated.
   A terminal (a console) gets each call's bytes at once; other devices are buffered.
   options may be NULL for the defaults.
   3: the folder does not exist; 5: no permission or the path is a folder; 32: another
   writer holds the target (written in place). */
PINSCRIBE_CAPI int pinscribe_open(pinscribe_writer** writer, const char* path,
                                  const pinscribe_options* options) PINSCRIBE_NOEXCEPT;

/* Begins <kml> and <Document> with name and description; open 1 writes <open>1</open>. */
PINSCRIBE_CAPI int pinscribe_document(pinscribe_writer* writer, const char* name,
                                      const char* description, int open) PINSCRIBE_NOEXCEPT;

typedef struct pinscribe_style {
  size_t size;              /* sizeof(pinscribe_style), or 0 for this version's */
  const char* id;           /* required: an XML name without ':'; unique (not checked) */
  uint32_t icon_color;      /* 0xAABBGGRR as KML writes it (a COLORREF with alpha); 0: none */
  double icon_scale;        /* 0: none; else finite and above 0 */
  const char* icon_href;    /* null or empty: the icon of MakeKMLStyle */
  uint32_t label_color;     /* 0xAABBGGRR; 0: none */
  double label_scale;       /* 0: none; else finite and at least 0 */
} pinscribe_style;

/* Writes <Style id> with an IconStyle (color, scale, Icon) and, if label_color or
   label_scale is given, a LabelStyle (color, scale).
   Only after pinscribe_document and before the first folder or placemark. */
PINSCRIBE_CAPI int pinscribe_add_style(pinscribe_writer* writer,
                                   const pinscribe_style* style) PINSCRIBE_NOEXCEPT;

/* Writes <StyleMap id> with the pairs normal -> #normal and highlight -> #highlight.
   All three are style identifiers, required. Only where pinscribe_add_style may be. */
PINSCRIBE_CAPI int pinscribe_add_style_map(pinscribe_writer* writer, const char* id,
                                       const char* normal,
                                       const char* highlight) PINSCRIBE_NOEXCEPT;

/* Writes kml unchanged, then a line end: ready-made KML of the host's, for instance
   styles. Checked for UTF-8 only; the host answers for its markup.
   Anywhere after pinscribe_document and before close. */
PINSCRIBE_CAPI int pinscribe_add_raw(pinscribe_writer* writer, const char* kml) PINSCRIBE_NOEXCEPT;

/* Begins a <Folder> with an optional name, inside the document or the open folder. */
PINSCRIBE_CAPI int pinscribe_begin_folder(pinscribe_writer* writer,
                                          const char* name) PINSCRIBE_NOEXCEPT;

/* Ends the innermost open folder; -4 when none is open. */
PINSCRIBE_CAPI int pinscribe_end_folder(pinscribe_writer* writer) PINSCRIBE_NOEXCEPT;

/* altitudeMode of a placemark with an altitude. */
enum pinscribe_altitude_mode {
  PINSCRIBE_CLAMP_TO_GROUND = 0,    /* KML's default: no altitudeMode element */
  PINSCRIBE_RELATIVE_TO_GROUND = 1,
  PINSCRIBE_ABSOLUTE = 2
};

typedef struct pinscribe_data {
  const char* name;   /* required, not empty: the Data element's name attribute */
  const char* value;  /* null counts as empty */
} pinscribe_data;

typedef struct pinscribe_placemark {
  size_t size;                /* sizeof(pinscribe_placemark), or 0 for this version's */
  const char* name;
  const char* style;          /* a style id, written "#id"; with a '#' in it, as it stands */
  double longitude;           /* finite */
  double latitude;            /* finite */
  int has_altitude;           /* non-zero: altitude is the third coordinate */
  double altitude;            /* finite; metres */
  int altitude_mode;          /* enum pinscribe_altitude_mode; only with has_altitude */
  const char* description;    /* the balloon text; markup with PINSCRIBE_RAW_MARKUP */
  const char* snippet;        /* the short text in lists */
  const char* when;           /* TimeStamp: YYYY, YYYY-MM, YYYY-MM-DD or an xsd:dateTime */
  const pinscribe_data* data; /* ExtendedData, in this order */
  size_t data_count;
  /* Since 1.1; a size that ends before it (1.0's) means null. */
  const char* const* data_display_names; /* null, or data_count texts (null: none): displayName */
} pinscribe_placemark;

/* Writes one <Placemark> with its <Point>. Without an altitude the coordinates are
   "lon,lat". After pinscribe_document; the first one ends the place for styles. */
PINSCRIBE_CAPI int pinscribe_add_placemark(pinscribe_writer* writer,
                                       const pinscribe_placemark* placemark) PINSCRIBE_NOEXCEPT;

/* Writes count placemarks of one array, as count calls of pinscribe_add_placemark would.
   The array's stride is placemarks[0].size (0: this version's size).
   Stops at the first that fails; *written (may be NULL) counts those written. */
PINSCRIBE_CAPI int pinscribe_add_placemarks(pinscribe_writer* writer,
                                        const pinscribe_placemark* placemarks, size_t count,
                                        size_t* written) PINSCRIBE_NOEXCEPT;

/* Ends every open folder, the document and kml (a document is begun if none was),
   writes everything out and, for a replacement, syncs the file, renames it over the
   target and syncs the folder. Frees the writer, whatever the result.
   On failure the temporary file is removed and an earlier file stays as it was;
   a failed folder sync is reported after the rename. A null writer is 0. */
PINSCRIBE_CAPI int pinscribe_close(pinscribe_writer* writer) PINSCRIBE_NOEXCEPT;

/* Drops the output: removes the temporary file, leaves the target as it was, frees the
   writer. Written in place, what was written stays. A null writer is 0. */
PINSCRIBE_CAPI int pinscribe_discard(pinscribe_writer* writer) PINSCRIBE_NOEXCEPT;

/* The code of the writer's latest failure, 0 if none. */
PINSCRIBE_CAPI int pinscribe_errcode(const pinscribe_writer* writer) PINSCRIBE_NOEXCEPT;

/* The writer's latest failure for people: "<text>: <path>", "" if none; the path of
   standard output is "standard output".
   Valid until the writer's next call. */
PINSCRIBE_CAPI const char* pinscribe_errmsg(const pinscribe_writer* writer) PINSCRIBE_NOEXCEPT;

/* The text of errors.inc for code; "success" for 0; for any other code one and the same
   static "unknown status code".
   Never null. */
PINSCRIBE_CAPI const char* pinscribe_strerror(int code) PINSCRIBE_NOEXCEPT;

/* The library's version, "MAJOR.MINOR.PATCH". */
PINSCRIBE_CAPI const char* pinscribe_version(void) PINSCRIBE_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PINSCRIBE_WRITER_H */
