/* writer.h -- the pinscribe_* C API: one writer per KML or KMZ file, status codes.

   A host writes one document with, in this order:
     pinscribe_open                           once; gives the writer
     pinscribe_document                       once
     pinscribe_add_style, _add_style_map      any number, before the first folder or placemark
     pinscribe_begin_folder, _end_folder      any number, nested to any depth
     pinscribe_add_schema                     any number, after the styles, before the first feature
     pinscribe_add_placemark, _add_placemarks any number, in the document or a folder
     pinscribe_add_batch                      any number: placemarks formatted on any thread
     pinscribe_begin_line, _line_point, _end_line  a path placemark, streamed point by point
     pinscribe_add_screen_overlay             any number, in the document or a folder
     pinscribe_add_file, _add_entry           any number, KMZ only: an entry beside doc.kml
     pinscribe_close                          once; ends what is open, puts the file in place
   or pinscribe_discard instead of pinscribe_close, to drop the output.

   Common to every function:
   - Valid C11 and C++; no function throws, aborts or exits.
   - Returns 0 (PINSCRIBE_OK) or a status code of errors.inc, below.
   - Codes above 0 are I/O failures, the very codes of pinscribe::EInOutError.
   - Codes below 0 are misuse: the call is refused and writes nothing.
   - After an I/O failure the writer is failed: later calls return that code, close discards.
   - With PINSCRIBE_WRITE_BEHIND a file (not a device, FIFO or console) is written by a
     thread of the writer's once its first buffer fills; an I/O failure then comes back
     from a later call or from close. It pays where the caller's core is the bottleneck.
   - A replacement file is handed to the storage as it grows (Linux), so close syncs fast.
   - A replacement file is also synced every 8 MiB by a thread of the writer's while the
     caller goes on (not with threads = 1), so close waits only for the last stretch.
   - After a misuse the writer carries on as if the call had not been made.
   - Texts are NUL-terminated UTF-8, read during the call only.
   - Texts are escaped for XML; invalid UTF-8 and characters XML 1.0 forbids are refused.
   - A null optional text, or an empty one, leaves its element out.
   - Numbers never depend on the process locale.
   - Coordinates are exact: the double rounded to 18 significant digits, then half up at
     the eighth decimal (or pinscribe_options.decimals), as MakeKMLPoint rounds them.
   - They are written without trailing zeros or a lone full stop: 52.52, 180, -0.5, 0.
   - What rounds to zero, of either sign, is 0; from 10^18 up, d.dddE<n>.
   - One writer is used by one thread at a time; any number may be open at once.
   - The eight operations of pinscribe.h and their channel are separate and unchanged.
   - Signals are the host's: one that ignores SIGPIPE and SIGXFSZ gets 232 and 27 back.

   The bytes: KML 2.2 in the OGC namespace http://www.opengis.net/kml/2.2, LF line ends,
   two spaces of indent per level, elements in the order of the OGC KML 2.2 schema.
   PINSCRIBE_COMPACT writes the same elements, values and order with no indent, and each
   style, style map, schema, screen overlay, first view and placemark (a path's, all its
   points too) on one line of its own: some 20% fewer bytes.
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

#include "pinscribe/call.h"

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
#define PINSCRIBE_WRITE_BEHIND 0x8u /* a file is written by a thread of the writer's */
#define PINSCRIBE_VIEW_LATER 0x10u  /* room for a first view given later (pinscribe_look_at) */
#define PINSCRIBE_COMPACT 0x40u     /* no indent; a style, schema or placemark a line */

typedef struct pinscribe_options {
  size_t size;          /* sizeof(pinscribe_options), or 0 for this version's */
  uint32_t flags;       /* PINSCRIBE_KMZ | _IN_PLACE | _RAW_MARKUP | _WRITE_BEHIND | _VIEW_LATER | _COMPACT */
  size_t buffer_size;   /* bytes held before a write to the OS; 0: 65536; at least 512 */
  int decimals;         /* of coordinates, at most: 1 to 8; 0: 8 */
  unsigned threads;     /* KMZ deflate threads; see below */
  int level;            /* KMZ deflate level: 1 (fastest) to 9 (smallest); 0: 6 */
} pinscribe_options;

/* pinscribe_options.threads:
   0: one per core the process may run on (its affinity mask) but the caller's, 2 to 16
      (1 on a single core).
   1: no thread started; the calling thread deflates.
   2 to 64: that many threads; above 64: -8.
   Threads start at open of a KMZ and end at close or discard; KML output starts none,
   but for the one that syncs a replacement file past 8 MiB (until close or discard).
   The bytes written are the same whatever the count.
   A struct of the size before decimals (offsetof decimals) is accepted: threads is 0;
   so is one that ends at decimals (offsetof threads: its size on 32-bit). */

/* pinscribe_options.level:
   as zlib counts them, deflated by libdeflate where it is built in (by zlib on Windows):
   on placemarks 1 deflates about twice as fast as 6 for a few percent more bytes, and 9
   makes some percent fewer, at less than half the pace.
   The bytes written depend on the level, never on the thread count.
   Below 0 or above 9: -8. A struct that ends before level (offsetof level) gives 0. */

/* Opens a writer on path; *writer is the new writer, or NULL on failure.
   Null or empty path: standard output, written in place.
   A path ending in ".kmz" (any case), or PINSCRIBE_KMZ: a ZIP with one entry doc.kml.
   KMZ has no size limit: ZIP64 records are written once the entry passes 4 GiB.
   A regular file or a new path is written under a temporary name in the same folder,
   which close renames over the target: until then an earlier file stays as it was.
   The replacement takes the earlier file's permissions (on POSIX).
   A symbolic link is written through, as a shell's redirection writes: the file it points
   to (hop by hop, a relative link from its own folder) is the one replaced, or created if
   not there yet, and the link stays; the same for a pyramid (pyramid.h) and the command.
   A target the caller may not write (no write permission, the read-only attribute) is
   refused with 5, as MakeKMLFileBegin refuses it; root may write any file.
   Devices, FIFOs and "/dev/stdout", "/dev/stderr", "/dev/fd/N" (which name a descriptor
   already open) are written in place as they are, never truncated.
   PINSCRIBE_IN_PLACE writes the target itself: a regular file is created, or emptied
   once held against other writers; an earlier file is then lost on a failure.
   On POSIX a path is bytes: one that is not UTF-8 names its file as it is.
   On Windows a path is UTF-8: one that is not is refused with -11.
   A terminal (a console) gets each call's bytes at once; other devices are buffered.
   options may be NULL for the defaults.
   options->size may be that of the struct without decimals (older hosts): then 8.
   3: the folder does not exist; 5: no permission or the path is a folder; 32: another
   writer holds the target (written in place).
   Windows: a path may pass 260 characters; it needs no longPathAware setting. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_open(pinscribe_writer** writer, const char* path,
                                  const pinscribe_options* options) PINSCRIBE_NOEXCEPT;

/* Begins <kml> and <Document> with name and description; open 1 writes <open>1</open>. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_document(pinscribe_writer* writer, const char* name,
                                      const char* description, int open) PINSCRIBE_NOEXCEPT;

typedef struct pinscribe_style {
  size_t size;              /* sizeof(pinscribe_style), or 0 for this version's */
  const char* id;           /* required: an XML name without ':'; unique (not checked) */
  uint32_t icon_color;      /* 0xAABBGGRR as KML writes it (a COLORREF with alpha); 0: none */
  double icon_scale;        /* 0: none; else finite and above 0 */
  const char* icon_href;    /* null or empty: the icon of MakeKMLStyle */
  uint32_t label_color;     /* 0xAABBGGRR; 0: none */
  double label_scale;       /* finite and at least 0; 0 without has_label_scale: none */
  int has_label_scale;      /* non-zero: label_scale is written, 0 too (0 hides labels) */
  double line_width;        /* a path's width in pixels; 0: none; else finite and above 0 */
  uint32_t line_color;      /* a path's colour, 0xAABBGGRR; 0: none */
  /* A size that ends before line_width (an older header's) reads both as 0. */
} pinscribe_style;

/* Writes <Style id> with an IconStyle (color, scale, Icon) and, if label_color,
   has_label_scale or a label_scale other than 0 is given, a LabelStyle (color, scale);
   then, if line_color or line_width is given, a LineStyle (color, width) for paths.
   A size of offsetof(pinscribe_style, has_label_scale), an earlier header's, is taken too:
   has_label_scale is then 0.
   Only after pinscribe_document and before the first folder or placemark. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_add_style(pinscribe_writer* writer,
                                   const pinscribe_style* style) PINSCRIBE_NOEXCEPT;

/* Writes the document's first view, a <LookAt> that frames the box west, south, east,
   north (degrees): its middle, seen from straight above at a range that shows it whole.
   A box with west above east crosses the antimeridian. Only after pinscribe_document and
   before anything else; -4 otherwise. Out of range or not finite: -21 or -7.
   With PINSCRIBE_VIEW_LATER, a file (KML or KMZ; not standard output, a device or a
   pipe) gets room for the view at its place, blank until given, and the view may come
   any time before close, once: the host that learns the box as it writes the points
   needs no pass over them before. The view takes the same bytes either way; in a KMZ it
   is a deflate block of its own, stored as it is, whenever it comes. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_look_at(pinscribe_writer* writer, double west, double south,
                                 double east, double north) PINSCRIBE_NOEXCEPT;

/* Writes <StyleMap id> with the pairs normal -> #normal and highlight -> #highlight.
   All three are style identifiers, required. Only where pinscribe_add_style may be. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_add_style_map(pinscribe_writer* writer, const char* id,
                                       const char* normal,
                                       const char* highlight) PINSCRIBE_NOEXCEPT;

/* Writes kml unchanged, then a line end: ready-made KML of the host's, for instance
   styles. Checked for UTF-8 only; the host answers for its markup.
   Anywhere after pinscribe_document and before close. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_add_raw(pinscribe_writer* writer, const char* kml) PINSCRIBE_NOEXCEPT;

/* Begins a <Folder> with an optional name, inside the document or the open folder. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_begin_folder(pinscribe_writer* writer,
                                          const char* name) PINSCRIBE_NOEXCEPT;

/* Ends the innermost open folder; -4 when none is open. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_end_folder(pinscribe_writer* writer) PINSCRIBE_NOEXCEPT;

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
  const char* style;          /* a style id, written "#id"; "#id" as it is; else a URL with '#' */
  double longitude;           /* finite, -180 to 180 (else -21) */
  double latitude;            /* finite, -90 to 90 (else -21) */
  int has_altitude;           /* non-zero: altitude is the third coordinate */
  double altitude;            /* finite; metres */
  int altitude_mode;          /* enum pinscribe_altitude_mode; only with has_altitude */
  const char* description;    /* the balloon text; markup with PINSCRIBE_RAW_MARKUP */
  const char* snippet;        /* the short text in lists */
  const char* when;           /* TimeStamp: YYYY, YYYY-MM, YYYY-MM-DD or an xsd:dateTime */
  const pinscribe_data* data; /* ExtendedData, in this order */
  size_t data_count;
  const char* id;             /* the Placemark's id: an XML name without ':' (else -8);
                                 unique in the document (not checked); null or empty: none. */
  const char* const* data_display_names; /* null, or data_count texts (null: none): displayName */
  /* A size that ends before id (an older header's) reads id and data_display_names as null. */
  const char* schema;         /* null or empty: data as <Data>; else the id of a schema
                                 (pinscribe_add_schema), and data as its <SimpleData> */
  /* A size that ends before schema reads it as null. */
  const char* time_begin;     /* TimeSpan begin, in the forms of when; with when: -8 */
  const char* time_end;       /* TimeSpan end; either of the two may be left out; an end
                                 before the begin: -15 (see below) */
  const char* icon_href;      /* the placemark's own icon: a URL, or a path in the KMZ */
  double heading;             /* the icon turned by so many degrees clockwise from north,
                                 finite, -360 to 360; 0: upright, none written */
  double icon_scale;          /* of the placemark's own icon; 0: none; else finite, above 0 */
  int extrude;                /* non-zero: a line from the point down to the ground */
  uint32_t icon_color;        /* 0xAABBGGRR of the placemark's own icon; 0: none */
  /* A TimeSpan's end is compared with its begin only where their order is certain:
     two date-times with a zone as instants (fractions of a second too); two without a
     zone as written; a date, year-month or year with a time without a zone on the
     coarser of the two (end 2024 before begin 2025-01 is -15; 2024-05 and 2024-05-31
     stand). A date-time with a zone and a time without one are never compared: the
     reader's zone decides. Equal ends are a span of one instant. */
  /* icon_href, heading, icon_color or icon_scale give the placemark a Style of its
     own, written inside it, with those of them given; a reader takes it over styleUrl's.
     A size that ends before time_begin (an older header's) reads these as none. */
} pinscribe_placemark;

/* Writes one <Placemark> with its <Point>. Without an altitude the coordinates are
   "lon,lat". After pinscribe_document; the first one ends the place for styles. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_add_placemark(pinscribe_writer* writer,
                                       const pinscribe_placemark* placemark) PINSCRIBE_NOEXCEPT;

/* Writes count placemarks of one array, as count calls of pinscribe_add_placemark would.
   The array's stride is placemarks[0].size (0: this version's size).
   Stops at the first that fails; *written (may be NULL) counts those written. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_add_placemarks(pinscribe_writer* writer,
                                        const pinscribe_placemark* placemarks, size_t count,
                                        size_t* written) PINSCRIBE_NOEXCEPT;

/* Batches: placemarks checked and formatted on any thread, appended on the writer's.
   - pinscribe_batch_open makes an empty batch for writer, on the writer's thread, after
     pinscribe_document and outside a line (else -4); *batch is NULL on failure.
   - The batch takes the writer's settings then: decimals, PINSCRIBE_COMPACT,
     PINSCRIBE_RAW_MARKUP, and the folder open, whose level the placemarks are laid out at.
   - pinscribe_batch_add_placemark checks and formats one placemark into the batch,
     with the checks and bytes of pinscribe_add_placemark: 0, or its code (the batch is
     then as it was, and may take more). It reads nothing of the writer.
   - pinscribe_batch_count: the placemarks the batch holds (0 for a null batch).
   - pinscribe_add_batch appends the batch's placemarks first to first + count - 1 to the
     writer, on its thread, in one write: the same bytes, and the same state of the
     writer after, as pinscribe_add_placemark of each of them there.
   - It refuses, writing nothing: a batch of another writer (-8, a closed one's too),
     first + count past the batch's count (-8), a line open or a folder other than the
     batch's (-4); an I/O failure is the writer's, as for any call.
   - The batch stays as it was: a part may be appended, another part later.
   - pinscribe_batch_clear empties a batch for reuse; it keeps its memory and its writer.
   - pinscribe_batch_free frees it (a null batch is 0); it may outlive its writer, and
     then only be filled, counted, cleared or freed.
   - Threads: a batch is used by one thread at a time; different batches may be filled at
     once on different threads, while the writer's thread makes any call of the writer
     (pinscribe_close too), appends other batches, or opens new ones.
   - Texts are read during pinscribe_batch_add_placemark only; styles and schemas are
     named, not looked up, as pinscribe_add_placemark names them. */
typedef struct pinscribe_batch pinscribe_batch;

PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_batch_open(pinscribe_writer* writer,
                                    pinscribe_batch** batch) PINSCRIBE_NOEXCEPT;
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_batch_add_placemark(
    pinscribe_batch* batch, const pinscribe_placemark* placemark) PINSCRIBE_NOEXCEPT;
PINSCRIBE_CAPI size_t PINSCRIBE_CALL pinscribe_batch_count(const pinscribe_batch* batch) PINSCRIBE_NOEXCEPT;
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_add_batch(pinscribe_writer* writer,
                                   const pinscribe_batch* batch, size_t first,
                                   size_t count) PINSCRIBE_NOEXCEPT;
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_batch_clear(pinscribe_batch* batch) PINSCRIBE_NOEXCEPT;
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_batch_free(pinscribe_batch* batch) PINSCRIBE_NOEXCEPT;

/* Typed data: a <Schema> of fields, which placemarks name in pinscribe_placemark.schema.
   - type is KML's: "string", "int", "uint", "short", "ushort", "float", "double", "bool".
   - GIS readers take the values as that type: integers, reals, text.
   - display_name (may be null) is what readers show for the field.
   - Names are required, not empty; the id an XML name without ':', and not that of an
     earlier schema of the document (else -8).
   - A placemark with the schema writes <SchemaData schemaUrl="#id"> and one
     <SimpleData name> per datum, in place of <Data>; display names then come from here.
   - After the styles and before the first folder, placemark or overlay: a style after
     a schema is refused with -4, as the order of KML's Document has it. */
typedef struct pinscribe_field {
  const char* name;
  const char* type;
  const char* display_name;
} pinscribe_field;

typedef struct pinscribe_schema {
  size_t size;                   /* sizeof(pinscribe_schema), or 0 for this version's */
  const char* id;                /* required */
  const char* name;              /* may be null */
  const pinscribe_field* fields;
  size_t field_count;
} pinscribe_schema;

PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_add_schema(pinscribe_writer* writer,
                                    const pinscribe_schema* schema) PINSCRIBE_NOEXCEPT;

/* A path: one placemark whose geometry is the points given one call each.
   - pinscribe_begin_line writes the placemark's head from head (its name, style, id,
     description, snippet, when, data, schema); its longitude and latitude are not read.
   - head->has_altitude: every point's altitude is its third coordinate, in
     head->altitude_mode; else altitudes are not read.
   - kind PINSCRIBE_LINE_STRING: a <LineString>, tessellated when clamped to the ground;
     a point's when is not read.
   - kind PINSCRIBE_LINE_TRACK: a gx:Track, one <when> and one <gx:coord> per point, for
     a reader's time slider; every point needs a when (else -6; null: -1).
   - A track of more than 1024 points is a gx:MultiTrack of gx:Tracks of up to 1024,
     joined (gx:interpolate 1): whens and coords of one track stay in their own order.
   - The gx: namespace is declared on the track's element; the document stays KML 2.2.
   - Memory is bounded: a line string streams; a track holds up to 1024 points.
   - Points are checked as a placemark's coordinates are (-7, -21) and refused alone.
   - A line of fewer than 2 points is written; readers may not draw it.
   - Between begin and end only pinscribe_line_point is taken: any other call is -4,
     but close and discard, which end or drop the line with the document.
   - pinscribe_end_line with no line begun is -4. */
#define PINSCRIBE_LINE_STRING 0
#define PINSCRIBE_LINE_TRACK 1

PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_begin_line(pinscribe_writer* writer,
                                    const pinscribe_placemark* head, int kind) PINSCRIBE_NOEXCEPT;
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_line_point(pinscribe_writer* writer, double longitude,
                                    double latitude, double altitude,
                                    const char* when) PINSCRIBE_NOEXCEPT;
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_end_line(pinscribe_writer* writer) PINSCRIBE_NOEXCEPT;

/* An image fixed on the screen, over the map: a <ScreenOverlay>, such as a legend.
   - href: the image, required; a relative one is read beside the document (in a KMZ,
     an entry of pinscribe_add_file).
   - x, y: fractions of the image and of the screen (0 to 1, else -7) that coincide:
     0, 0 puts the image in the lower left corner, 1, 1 in the upper right.
   - width, height: the size on screen in pixels, finite, 0 or above.
   - Both 0: the image's own size; one 0: that side keeps the image's proportions.
   - After the styles (and schemas); ends their place, as a placemark does. */
typedef struct pinscribe_screen_overlay {
  size_t size;       /* sizeof(pinscribe_screen_overlay), or 0 for this version's */
  const char* name;  /* may be null */
  const char* href;
  double x;
  double y;
  double width;
  double height;
} pinscribe_screen_overlay;

PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_add_screen_overlay(
    pinscribe_writer* writer, const pinscribe_screen_overlay* overlay) PINSCRIBE_NOEXCEPT;

/* Adds a file to the KMZ as an entry of its own, beside doc.kml, which the document
   refers to by its name, relative: an icon, a photo, a legend ("files/legend.png").
   - Only for a KMZ: a KML writer answers -12.
   - name: printable ASCII, '/' between parts; not absolute, no empty, "." or ".." part,
     no space, '\' or ':', not doc.kml in any case, not under tiles/ (else -8).
   - One entry per name, whichever of the two gave it, and whatever its case, so that
     it unpacks alike where case is ignored (a second one: -13).
   - pinscribe_add_file packs the file at path: it must be readable now (else -14, the
     writer carries on).
   - pinscribe_add_entry packs size bytes of data (may be NULL with size 0), read during
     the call only.
   - Before pinscribe_document: written at once, ahead of doc.kml (a file read then).
   - After it: written after doc.kml at close (a file read then; a failure is close's).
   - Deflated like doc.kml, at the writer's level. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_add_file(pinscribe_writer* writer, const char* name,
                                  const char* path) PINSCRIBE_NOEXCEPT;
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_add_entry(pinscribe_writer* writer, const char* name,
                                   const void* data, size_t size) PINSCRIBE_NOEXCEPT;

/* Ends every open folder, the document and kml (a document is begun if none was),
   writes everything out and, for a replacement, syncs the file, renames it over the
   target and syncs the folder. Frees the writer, whatever the result.
   On failure the temporary file is removed and an earlier file stays as it was;
   a failed folder sync is reported after the rename. A null writer is 0. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_close(pinscribe_writer* writer) PINSCRIBE_NOEXCEPT;

/* Drops the output: removes the temporary file, leaves the target as it was, frees the
   writer. Written in place, what was written stays. A null writer is 0. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_discard(pinscribe_writer* writer) PINSCRIBE_NOEXCEPT;

/* The checks of pinscribe_add_placemark, without a writer: 0 when it would write the
   placemark, else the code it would refuse it with. Texts are checked as element content.
   For a host that checks its values where it reads them, before any output. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_check_placemark(
    const pinscribe_placemark* placemark) PINSCRIBE_NOEXCEPT;

/* The checks of pinscribe_add_style, without a writer, as pinscribe_check_placemark. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_check_style(const pinscribe_style* style) PINSCRIBE_NOEXCEPT;

/* Checks size bytes of text (NUL bytes included) as every text of a writer is checked:
   0, -2 (not UTF-8: overlong forms, surrogates and code points past U+10FFFF included)
   or -3 (a character XML 1.0 forbids: controls but TAB LF CR, U+FFFE, U+FFFF).
   offset (may be NULL) gets where the first fault starts, or size. Null text: -1. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_check_text(const char* text, size_t size,
                                                      size_t* offset) PINSCRIBE_NOEXCEPT;

/* The code of the writer's latest failure, 0 if none. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_errcode(const pinscribe_writer* writer) PINSCRIBE_NOEXCEPT;

/* The writer's latest failure for people: "<text>: <path>", "" if none; the path of
   standard output is "standard output".
   Valid until the writer's next call. */
PINSCRIBE_CAPI const char* PINSCRIBE_CALL pinscribe_errmsg(const pinscribe_writer* writer) PINSCRIBE_NOEXCEPT;

/* The text of errors.inc for code; "success" for 0; for any other code one and the same
   static "unknown status code".
   Never null. */
PINSCRIBE_CAPI const char* PINSCRIBE_CALL pinscribe_strerror(int code) PINSCRIBE_NOEXCEPT;

/* The library's version, "MAJOR.MINOR.PATCH". */
PINSCRIBE_CAPI const char* PINSCRIBE_CALL pinscribe_version(void) PINSCRIBE_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PINSCRIBE_WRITER_H */
