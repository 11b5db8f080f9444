/* A plain C11 host of the pinscribe_* API, linked to the shared library as any C program
   would be. It checks that every misuse is refused with its code and leaves the document
   exactly as if the call had not been made, that every I/O failure comes with its code
   and leaves the process able to go on, and that the full document matches the golden.

   writer_c_host GOLDEN SCHEMA_DIR
   Exit status: 0 all passed; 1 a check failed; 77 all passed but the KML schema was not
   there, so no document was validated against it. UPDATE_GOLDEN=1 rewrites GOLDEN from
   the output instead of comparing (check the difference before keeping it). */
#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <math.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pinscribe/writer.h"

/* Gets a writer that has just been opened, so it has to begin the document itself. It must leave
   the writer open, because check_golden closes it. Zero means every step went through. */
int writer_golden_document(pinscribe_writer* w);

/* Counted by CHECK in this process only. The child forked by check_size_limit would count in its
   own copy, which is why it reports through its exit status instead. */
static int g_checks;
static int g_failures;
/* Made once in main, before any path is built. Every document written here goes into it, and main
   removes the whole folder at the end. */
static char g_dir[512];
static const char* g_schema_dir;
/* Set in main before make_references, since validate reads it from the first document on. It also
   decides between exit status 0 and 77. */
static int g_schema_present;

/* A failed check is counted and printed but does not stop the function, so callers guard what
   follows themselves, such as returning when a writer is still null. The condition is evaluated
   exactly once and may therefore be the call under test. The message arguments are evaluated only
   on failure. */
#define CHECK(cond, ...)                                   \
  do {                                                     \
    ++g_checks;                                            \
    if (!(cond)) {                                         \
      ++g_failures;                                        \
      fprintf(stderr, "%s:%d: FAIL: ", __FILE__, __LINE__); \
      fprintf(stderr, __VA_ARGS__);                        \
      fputc('\n', stderr);                                 \
    }                                                      \
  } while (0)

/* ---- files ---- */

static void path_in(char* out, size_t size, const char* name) {
  snprintf(out, size, "%s/%s", g_dir, name);
}

/* The whole file, NUL-terminated; *size its length. NULL if it cannot be read. */
static char* slurp(const char* path, size_t* size) {
  /* When the file cannot be opened, *size is left untouched, so callers start it at zero. */
  FILE* f = fopen(path, "rb");
  char* bytes = NULL;
  size_t used = 0;
  size_t capacity = 0;
  if (f == NULL) return NULL;
  for (;;) {
    size_t n;
    /* Keeps at least 4096 bytes free, so fread is never asked for zero bytes and a return of 0
       means the end of the file or a read error. A file of 61440 bytes leaves exactly 4096 of the
       first 65536 free and needs no growth; one byte more brings a second block. */
    if (capacity - used < 4096) {
      /* The extra byte is not counted in capacity. It holds the terminator even when the data
         fills the buffer to the last byte. */
      char* bigger = realloc(bytes, capacity + 65536 + 1);
      if (bigger == NULL) break;
      bytes = bigger;
      capacity += 65536;
    }
    n = fread(bytes + used, 1, capacity - used, f);
    used += n;
    if (n == 0) break;
  }
  fclose(f);
  if (bytes == NULL) bytes = malloc(1);
  if (bytes != NULL) bytes[used] = '\0';
  *size = used;
  return bytes;
}

/* Takes text, not arbitrary bytes: fputs stops at the first NUL. That is enough for KML, since XML
   cannot contain that character, and slurp supplies the terminator. */
static void spill(const char* path, const char* bytes) {
  FILE* f = fopen(path, "wb");
  if (f == NULL) return;
  fputs(bytes, f);
  fclose(f);
}

/* 1 when the file at path holds exactly these bytes. */
static int holds(const char* path, const char* bytes, size_t size) {
  size_t got_size = 0;
  char* got = slurp(path, &got_size);
  /* The length is compared before the contents, so memcmp never reads past either buffer and a
     file that is merely a prefix of the expected bytes does not match. An unreadable file counts
     as different. */
  const int same = got != NULL && got_size == size && memcmp(got, bytes, size) == 0;
  free(got);
  return same;
}

/* Temporary files ("*.tmp") left in our folder. */
static int temporaries(void) {
  int count = 0;
  struct dirent* e;
  DIR* d = opendir(g_dir);
  /* Not a possible count, so a folder that cannot be listed fails the callers' comparison with 0
     instead of passing as empty. */
  if (d == NULL) return -1;
  while ((e = readdir(d)) != NULL) {
    const size_t n = strlen(e->d_name);
    /* The length test comes first because a name shorter than four characters would put the
       compared pointer before its start. */
    if (n >= 4 && strcmp(e->d_name + n - 4, ".tmp") == 0) ++count;
  }
  closedir(d);
  return count;
}

/* Well-formed XML, and valid against the OGC KML 2.2 schema where it is there. */
static void validate(const char* path) {
  char command[2048];
  snprintf(command, sizeof command, "xmllint --noout '%s'", path);
  CHECK(system(command) == 0, "%s is not well-formed", path);
  if (!g_schema_present) return;
  /* The catalog lets xmllint resolve what the schema refers to through the schema folder. Its
     complaints go to a log that is shown only on failure. The explicit exit 1 is needed because
     the status of a successful cat would otherwise become that of the whole command, and an
     invalid document would pass. */
  snprintf(command, sizeof command,
           "XML_CATALOG_FILES='%s/catalog.xml' xmllint --noout --schema '%s/ogckml22.xsd' "
           "'%s' 2>'%s.schema.log' || { cat '%s.schema.log' >&2; exit 1; }",
           g_schema_dir, g_schema_dir, path, path, path);
  CHECK(system(command) == 0, "%s does not validate against the KML 2.2 schema", path);
}

/* errmsg says "<text of code>: <path>". */
static void check_message(const pinscribe_writer* w, int code, const char* path,
                          const char* what) {
  /* The message is compared whole, so path must be spelled exactly as it was given to
     pinscribe_open. This has to run before another call on the writer can change the recorded
     failure. */
  char expected[1024];
  snprintf(expected, sizeof expected, "%s: %s", pinscribe_strerror(code), path);
  CHECK(pinscribe_errcode(w) == code, "%s: errcode %d, expected %d", what,
        pinscribe_errcode(w), code);
  CHECK(strcmp(pinscribe_errmsg(w), expected) == 0, "%s: errmsg \"%s\", expected \"%s\"",
        what, pinscribe_errmsg(w), expected);
}

/* ---- the script: a small document, with a place for a refused call at each stage ---- */

enum hook { BEFORE_DOCUMENT, AMONG_STYLES, FIRST_BODY, AT_END, NO_HOOK };

/* Which document: folder or placemark first after the styles; descriptions as markup. */
enum variant { FOLDER_FIRST, PLACEMARK_FIRST, RAW_MARKUP, VARIANTS };

/* One value for each API call that perform can make. PLACEMARKS is the call taking an array, tried
   with two elements. */
enum op { DOCUMENT, STYLE, STYLE_MAP, RAW, BEGIN_FOLDER, END_FOLDER, PLACEMARK, PLACEMARKS };

/* Which argument of an otherwise valid call is spoilt. */
enum field {
  NOTHING,   /* the call is valid; its place is wrong */
  WRITER,    /* a null writer */
  ARGUMENT,  /* the required pointer (style, placemark, array, raw text, map id) is null */
  NAME, DESCRIPTION, SNIPPET, STYLE_URL, WHEN, DATA_NAME, DATA_VALUE, DATA_ARRAY,
  ID, MAP_NORMAL, HREF, RAW_TEXT,
  LONGITUDE, LATITUDE, ALTITUDE, MODE, SIZE, ICON_SCALE, LABEL_SCALE
};

/* One refused call: where it is made, which call it is, what is wrong with it and the code it must
   return. Only one of text and number matters, depending on field. A null text is itself the fault
   for fields such as ID or MAP_NORMAL, where a required string goes missing. */
struct misuse {
  int code;
  enum variant variant;
  enum hook at;
  enum op op;
  enum field field;
  const char* text;  /* the spoilt text */
  double number;     /* the spoilt number, size or mode */
};

/* The valid arguments of every call, spoilt in one place by a case. */
struct args {
  pinscribe_writer* w;
  const char* name;
  const char* description;
  pinscribe_style style;
  const char* map_id;
  const char* map_normal;
  const char* raw;
  pinscribe_data data[2];
  pinscribe_placemark placemarks[2];
};

static void valid_args(struct args* a, pinscribe_writer* w) {
  memset(a, 0, sizeof *a);
  a->w = w;
  a->name = "Name";
  a->description = "Description";
  a->style.size = sizeof a->style;
  a->style.id = "extra";
  a->style.icon_scale = 2;
  a->style.label_scale = 1;
  a->map_id = "extra_map";
  a->map_normal = "s1";
  a->raw = "<!-- raw -->";
  a->data[0].name = "key";
  a->data[0].value = "value";
  a->data[1].name = "other";
  a->data[1].value = "value";
  a->placemarks[0].size = sizeof a->placemarks[0];
  a->placemarks[0].name = "Refused";
  a->placemarks[0].longitude = 1.5;
  a->placemarks[0].latitude = 2.5;
  a->placemarks[0].has_altitude = 1;
  a->placemarks[0].altitude = 3;
  a->placemarks[0].altitude_mode = PINSCRIBE_ABSOLUTE;
  a->placemarks[0].snippet = "Snippet";
  a->placemarks[0].description = "Description";
  a->placemarks[0].style = "s1";
  a->placemarks[0].when = "2024-01-01";
  a->placemarks[0].data = a->data;
  a->placemarks[0].data_count = 2;
  /* Copied before spoil runs, so the second placemark keeps its own fields valid while the first
     is spoilt. Both share a->data, however, so a bad data name or value reaches both. */
  a->placemarks[1] = a->placemarks[0];
}

/* Changes a field wherever it occurs, whichever call is about to be made: NAME, for instance,
   alters both the document or folder name and the placemark name. That does no harm, as perform
   passes on only the arguments of one call. */
static void spoil(struct args* a, const struct misuse* m) {
  pinscribe_placemark* p = &a->placemarks[0];
  switch (m->field) {
    case NOTHING: break;
    case WRITER: a->w = NULL; break;
    case ARGUMENT: a->raw = NULL; a->map_id = NULL; break; /* the others: at the call */
    case NAME: a->name = m->text; p->name = m->text; break;
    case DESCRIPTION: a->description = m->text; p->description = m->text; break;
    case SNIPPET: p->snippet = m->text; break;
    case STYLE_URL: p->style = m->text; break;
    case WHEN: p->when = m->text; break;
    case DATA_NAME: a->data[1].name = m->text; break;
    case DATA_VALUE: a->data[1].value = m->text; break;
    case DATA_ARRAY: p->data = NULL; break;
    case ID: a->style.id = m->text; a->map_id = m->text; break;
    case MAP_NORMAL: a->map_normal = m->text; break;
    case HREF: a->style.icon_href = m->text; break;
    case RAW_TEXT: a->raw = m->text; break;
    case LONGITUDE: p->longitude = m->number; break;
    case LATITUDE: p->latitude = m->number; break;
    case ALTITUDE: p->altitude = m->number; break;
    case MODE: p->altitude_mode = (int)m->number; break;
    /* Sizes travel through the table as doubles, which hold struct sizes and offsets exactly, so
       the cast gives back the intended number. */
    case SIZE: a->style.size = (size_t)m->number; p->size = (size_t)m->number; break;
    case ICON_SCALE: a->style.icon_scale = m->number; break;
    case LABEL_SCALE: a->style.label_scale = m->number; break;
  }
}

static int perform(pinscribe_writer* w, const struct misuse* m) {
  struct args a;
  /* Starts at a value the call cannot legitimately produce for two placemarks, so a call that
     fails without setting the counter is noticed too. */
  size_t written = 99;
  int code = 0;
  valid_args(&a, w);
  spoil(&a, m);
  switch (m->op) {
    case DOCUMENT: return pinscribe_document(a.w, a.name, a.description, 1);
    case STYLE: return pinscribe_add_style(a.w, m->field == ARGUMENT ? NULL : &a.style);
    case STYLE_MAP: return pinscribe_add_style_map(a.w, a.map_id, a.map_normal, "s1");
    case RAW: return pinscribe_add_raw(a.w, a.raw);
    case BEGIN_FOLDER: return pinscribe_begin_folder(a.w, a.name);
    case END_FOLDER: return pinscribe_end_folder(a.w);
    case PLACEMARK:
      return pinscribe_add_placemark(a.w, m->field == ARGUMENT ? NULL : &a.placemarks[0]);
    case PLACEMARKS:
      /* The first element is the spoilt one, or the whole call is misplaced, so nothing may have
         been written. The expected count is 0, not 1 for the valid second element. */
      code = pinscribe_add_placemarks(a.w, m->field == ARGUMENT ? NULL : a.placemarks, 2,
                                      &written);
      CHECK(written == 0, "add_placemarks refused the first, yet counts %zu written", written);
      return code;
  }
  return 0;
}

/* Writes the variant's document; at hook, makes the refused call first. Returns the
   first failure of the valid calls. */
static int script(pinscribe_writer* w, enum variant v, enum hook at, const struct misuse* m,
                  const char* path) {
  static const pinscribe_data data[] = {{"k", "v"}};
  /* The size field stays zero in both structs, and the calls using them are expected to succeed.
     These steps thus also rely on zero being accepted as a struct size. */
  pinscribe_style s1 = {0};
  pinscribe_placemark p = {0};
  int code = 0;
  char what[160];
  s1.id = "s1";
  s1.icon_color = 0xFF00FF00u;
  p.name = "Kept";
  p.description = v == RAW_MARKUP ? "<b>kept</b>" : "kept";
  p.style = "s1";
  p.longitude = -70.25;
  p.latitude = 12.5;
  p.data = data;
  p.data_count = 1;

/* The result of the refused call goes only to CHECK, never into code, so script still returns just
   the outcome of the valid calls. m may be null because it is read only when the place matches.
   With a null writer there is nowhere to record a failure, so the message is checked only for the
   other fields. */
#define HOOK(where)                                                                   \
  do {                                                                                \
    if (at == (where)) {                                                              \
      const int got = perform(w, m);                                                  \
      snprintf(what, sizeof what, "code %d, variant %d, hook %d, op %d, field %d",    \
               m->code, (int)m->variant, (int)m->at, (int)m->op, (int)m->field);      \
      CHECK(got == m->code, "%s: returned %d", what, got);                            \
      if (m->field != WRITER) check_message(w, m->code, path, what);                  \
    }                                                                                 \
  } while (0)
/* After the first failure the remaining valid calls are skipped, which keeps the first code and
   leaves the writer's recorded error as that call set it. */
#define STEP(call) \
  if (code == 0) code = (call)

  HOOK(BEFORE_DOCUMENT);
  STEP(pinscribe_document(w, "Script", v == RAW_MARKUP ? "<i>raw</i>" : "plain", 0));
  HOOK(AMONG_STYLES);
  STEP(pinscribe_add_style(w, &s1));
  STEP(pinscribe_add_style_map(w, "m1", "s1", "s1"));
  /* The two orders end the style section in different ways, by a placemark or by a folder. Misuse
     cases for late styles use both, since either must close that section. */
  if (v == PLACEMARK_FIRST) {
    STEP(pinscribe_add_placemark(w, &p));
    HOOK(FIRST_BODY);
    STEP(pinscribe_begin_folder(w, "Folder"));
  } else {
    STEP(pinscribe_begin_folder(w, "Folder"));
    HOOK(FIRST_BODY);
    STEP(pinscribe_add_placemark(w, &p));
  }
  STEP(pinscribe_end_folder(w));
  HOOK(AT_END);
  return code;
#undef HOOK
#undef STEP
}

static unsigned variant_flags(enum variant v) { return v == RAW_MARKUP ? PINSCRIBE_RAW_MARKUP : 0; }

/* Opens a writer on path, writes the variant with a refused call at hook, closes. */
static int write_script(const char* path, enum variant v, enum hook at, const struct misuse* m) {
  pinscribe_writer* w = NULL;
  pinscribe_options options = {0};
  int code;
  options.size = sizeof options;
  options.flags = variant_flags(v);
  code = pinscribe_open(&w, path, &options);
  if (code != 0) return code;
  CHECK(pinscribe_errcode(w) == 0 && strcmp(pinscribe_errmsg(w), "") == 0,
        "a fresh writer reports a failure");
  code = script(w, v, at, m, path);
  if (code != 0) {
    pinscribe_discard(w);
    return code;
  }
  return pinscribe_close(w);
}

/* Documents written without a refused call, one for each variant, owned here until main frees
   them. They come from the same library in the same run, so comparing against them shows whether a
   call disturbed the output, not whether the output is right; validate and the golden comparison
   cover that. */
static char* g_reference[VARIANTS];
static size_t g_reference_size[VARIANTS];

/* Must run before the other checks, as they compare against these bytes. An unreadable reference
   ends the program at once, because nothing could be compared without it. */
static void make_references(void) {
  int v;
  for (v = 0; v < VARIANTS; ++v) {
    char path[600];
    char name[64];
    snprintf(name, sizeof name, "reference-%d.kml", v);
    path_in(path, sizeof path, name);
    CHECK(write_script(path, (enum variant)v, NO_HOOK, NULL) == 0, "reference %d", v);
    validate(path);
    g_reference[v] = slurp(path, &g_reference_size[v]);
    if (g_reference[v] == NULL) {
      fprintf(stderr, "cannot read %s\n", path);
      exit(1);
    }
  }
}

/* After a failure: a new writer in this process still writes the reference. */
static void carry_on(const char* after) {
  /* Numbers the files, so each call writes a fresh target and cannot pass by finding the document
     an earlier call left behind. */
  static int n;
  char path[600];
  char name[64];
  snprintf(name, sizeof name, "carry-on-%d.kml", ++n);
  path_in(path, sizeof path, name);
  CHECK(write_script(path, FOLDER_FIRST, NO_HOOK, NULL) == 0, "after %s: no new writer", after);
  CHECK(holds(path, g_reference[FOLDER_FIRST], g_reference_size[FOLDER_FIRST]),
        "after %s: a new writer writes different bytes", after);
}

/* ---- misuse ---- */

#define BAD_OVERLONG "\xC0\xAF"
/* Ends in the middle of a multi-byte sequence, so the string's terminator stands where the next
   continuation byte should be. */
#define BAD_TRUNCATED "ab\xE2\x82"
#define BAD_SURROGATE "\xED\xA0\x80"
#define BAD_BEYOND "\xF4\x90\x80\x80"
#define BAD_CONTINUATION "x\x80y"
/* Unlike the strings above, this and the next are well-formed UTF-8. XML 1.0 excludes the
   characters themselves, so the expected code is -3 and not -2. */
#define U_FFFE "\xEF\xBF\xBE"
#define U_FFFF "\xEF\xBF\xBF"

/* Each row spoils one thing and picks a place where the call would otherwise be valid, so that
   only the intended fault can explain the code: styles are tried at AMONG_STYLES, placemarks at
   FIRST_BODY. The -4 rows do the reverse, with valid arguments at a wrong place. Sizes are built
   from offsetof and sizeof so they follow the struct's layout. */
static const struct misuse kMisuses[] = {
    /* -1: a null writer, a null required argument */
    {-1, FOLDER_FIRST, BEFORE_DOCUMENT, DOCUMENT, WRITER, NULL, 0},
    {-1, FOLDER_FIRST, FIRST_BODY, PLACEMARK, WRITER, NULL, 0},
    {-1, FOLDER_FIRST, FIRST_BODY, END_FOLDER, WRITER, NULL, 0},
    {-1, FOLDER_FIRST, AMONG_STYLES, STYLE, ARGUMENT, NULL, 0},
    {-1, FOLDER_FIRST, AMONG_STYLES, STYLE, ID, NULL, 0},
    {-1, FOLDER_FIRST, AMONG_STYLES, STYLE_MAP, ARGUMENT, NULL, 0},
    {-1, FOLDER_FIRST, AMONG_STYLES, STYLE_MAP, MAP_NORMAL, NULL, 0},
    {-1, FOLDER_FIRST, FIRST_BODY, RAW, ARGUMENT, NULL, 0},
    {-1, FOLDER_FIRST, FIRST_BODY, PLACEMARK, ARGUMENT, NULL, 0},
    {-1, FOLDER_FIRST, FIRST_BODY, PLACEMARKS, ARGUMENT, NULL, 0},
    {-1, FOLDER_FIRST, FIRST_BODY, PLACEMARK, DATA_NAME, NULL, 0},
    {-1, FOLDER_FIRST, FIRST_BODY, PLACEMARK, DATA_ARRAY, NULL, 0},
    /* -2: invalid UTF-8 in every kind of text */
    {-2, FOLDER_FIRST, BEFORE_DOCUMENT, DOCUMENT, NAME, BAD_OVERLONG, 0},
    {-2, FOLDER_FIRST, BEFORE_DOCUMENT, DOCUMENT, DESCRIPTION, BAD_TRUNCATED, 0},
    {-2, FOLDER_FIRST, AMONG_STYLES, STYLE, HREF, BAD_SURROGATE, 0},
    {-2, FOLDER_FIRST, FIRST_BODY, BEGIN_FOLDER, NAME, BAD_CONTINUATION, 0},
    {-2, FOLDER_FIRST, FIRST_BODY, RAW, RAW_TEXT, BAD_BEYOND, 0},
    {-2, FOLDER_FIRST, FIRST_BODY, PLACEMARK, NAME, BAD_BEYOND, 0},
    {-2, FOLDER_FIRST, FIRST_BODY, PLACEMARK, DESCRIPTION, BAD_OVERLONG, 0},
    {-2, FOLDER_FIRST, FIRST_BODY, PLACEMARK, SNIPPET, BAD_SURROGATE, 0},
    {-2, FOLDER_FIRST, FIRST_BODY, PLACEMARK, STYLE_URL, BAD_TRUNCATED, 0},
    {-2, FOLDER_FIRST, FIRST_BODY, PLACEMARK, DATA_NAME, BAD_CONTINUATION, 0},
    {-2, FOLDER_FIRST, FIRST_BODY, PLACEMARK, DATA_VALUE, BAD_TRUNCATED, 0},
    {-2, RAW_MARKUP, FIRST_BODY, PLACEMARK, DESCRIPTION, BAD_SURROGATE, 0},
    {-2, RAW_MARKUP, BEFORE_DOCUMENT, DOCUMENT, DESCRIPTION, BAD_BEYOND, 0},
    /* -3: characters XML 1.0 forbids */
    {-3, FOLDER_FIRST, BEFORE_DOCUMENT, DOCUMENT, NAME, "a\x01", 0},
    {-3, FOLDER_FIRST, AMONG_STYLES, STYLE, HREF, "http://x/\x08", 0},
    {-3, FOLDER_FIRST, FIRST_BODY, BEGIN_FOLDER, NAME, "f" U_FFFE, 0},
    {-3, FOLDER_FIRST, FIRST_BODY, PLACEMARK, NAME, "\x1F", 0},
    {-3, FOLDER_FIRST, FIRST_BODY, PLACEMARK, DESCRIPTION, U_FFFE, 0},
    {-3, FOLDER_FIRST, FIRST_BODY, PLACEMARK, SNIPPET, "form\x0C" "feed", 0},
    {-3, FOLDER_FIRST, FIRST_BODY, PLACEMARK, STYLE_URL, "s\x1B", 0},
    {-3, FOLDER_FIRST, FIRST_BODY, PLACEMARK, DATA_NAME, "vertical\x0Btab", 0},
    {-3, FOLDER_FIRST, FIRST_BODY, PLACEMARK, DATA_VALUE, U_FFFF, 0},
    {-3, RAW_MARKUP, FIRST_BODY, PLACEMARK, DESCRIPTION, "<p>\x02</p>", 0},
    {-3, RAW_MARKUP, BEFORE_DOCUMENT, DOCUMENT, DESCRIPTION, "<p>" U_FFFE "</p>", 0},
    /* -4: out of order */
    {-4, FOLDER_FIRST, BEFORE_DOCUMENT, PLACEMARK, NOTHING, NULL, 0},
    {-4, FOLDER_FIRST, BEFORE_DOCUMENT, PLACEMARKS, NOTHING, NULL, 0},
    {-4, FOLDER_FIRST, BEFORE_DOCUMENT, STYLE, NOTHING, NULL, 0},
    {-4, FOLDER_FIRST, BEFORE_DOCUMENT, STYLE_MAP, NOTHING, NULL, 0},
    {-4, FOLDER_FIRST, BEFORE_DOCUMENT, BEGIN_FOLDER, NOTHING, NULL, 0},
    {-4, FOLDER_FIRST, BEFORE_DOCUMENT, RAW, NOTHING, NULL, 0},
    {-4, FOLDER_FIRST, BEFORE_DOCUMENT, END_FOLDER, NOTHING, NULL, 0},
    {-4, FOLDER_FIRST, AMONG_STYLES, DOCUMENT, NOTHING, NULL, 0},
    {-4, FOLDER_FIRST, AT_END, DOCUMENT, NOTHING, NULL, 0},
    {-4, FOLDER_FIRST, AMONG_STYLES, END_FOLDER, NOTHING, NULL, 0},
    {-4, FOLDER_FIRST, AT_END, END_FOLDER, NOTHING, NULL, 0},
    {-4, FOLDER_FIRST, FIRST_BODY, STYLE, NOTHING, NULL, 0},
    {-4, FOLDER_FIRST, FIRST_BODY, STYLE_MAP, NOTHING, NULL, 0},
    {-4, PLACEMARK_FIRST, FIRST_BODY, STYLE, NOTHING, NULL, 0},
    {-4, PLACEMARK_FIRST, FIRST_BODY, STYLE_MAP, NOTHING, NULL, 0},
    {-4, FOLDER_FIRST, AT_END, STYLE, NOTHING, NULL, 0},
    /* -6: not an ISO 8601 date or date-time */
    {-6, FOLDER_FIRST, FIRST_BODY, PLACEMARK, WHEN, "2024-13-01", 0},
    {-6, FOLDER_FIRST, FIRST_BODY, PLACEMARK, WHEN, "2024-01-01 12:00:00", 0},
    {-6, FOLDER_FIRST, FIRST_BODY, PLACEMARK, WHEN, "yesterday", 0},
    {-6, FOLDER_FIRST, FIRST_BODY, PLACEMARKS, WHEN, "2024-01-01T24:00:00Z", 0},
    /* -7: numbers that are not finite or out of range */
    {-7, FOLDER_FIRST, FIRST_BODY, PLACEMARK, LONGITUDE, NULL, NAN},
    {-7, FOLDER_FIRST, FIRST_BODY, PLACEMARK, LATITUDE, NULL, INFINITY},
    {-7, FOLDER_FIRST, FIRST_BODY, PLACEMARK, ALTITUDE, NULL, -INFINITY},
    {-7, FOLDER_FIRST, FIRST_BODY, PLACEMARKS, LATITUDE, NULL, NAN},
    {-7, FOLDER_FIRST, AMONG_STYLES, STYLE, ICON_SCALE, NULL, NAN},
    {-7, FOLDER_FIRST, AMONG_STYLES, STYLE, ICON_SCALE, NULL, -1},
    {-7, FOLDER_FIRST, AMONG_STYLES, STYLE, LABEL_SCALE, NULL, INFINITY},
    /* -8: struct sizes, modes, identifiers, empty data names */
    {-8, FOLDER_FIRST, FIRST_BODY, PLACEMARK, SIZE, NULL, (double)(offsetof(pinscribe_placemark, id) - 1)},
    {-8, FOLDER_FIRST, FIRST_BODY, PLACEMARK, SIZE, NULL, 8},
    {-8, FOLDER_FIRST, FIRST_BODY, PLACEMARKS, SIZE, NULL, (double)(offsetof(pinscribe_placemark, id) - 8)},
    {-8, FOLDER_FIRST, FIRST_BODY, PLACEMARKS, SIZE, NULL, (double)(sizeof(pinscribe_placemark) - 4)},
    {-8, FOLDER_FIRST, FIRST_BODY, PLACEMARKS, SIZE, NULL, (double)offsetof(pinscribe_placemark, data_display_names)},
    {-8, FOLDER_FIRST, AMONG_STYLES, STYLE, SIZE, NULL, (double)(sizeof(pinscribe_style) - 6)},
    {-8, FOLDER_FIRST, FIRST_BODY, PLACEMARK, MODE, NULL, 3},
    {-8, FOLDER_FIRST, FIRST_BODY, PLACEMARK, MODE, NULL, -1},
    {-8, FOLDER_FIRST, FIRST_BODY, PLACEMARK, DATA_NAME, "", 0},
    {-8, FOLDER_FIRST, AMONG_STYLES, STYLE, ID, "", 0},
    {-8, FOLDER_FIRST, AMONG_STYLES, STYLE, ID, "1st", 0},
    {-8, FOLDER_FIRST, AMONG_STYLES, STYLE, ID, "two words", 0},
    {-8, FOLDER_FIRST, AMONG_STYLES, STYLE, ID, "#hash", 0},
    {-8, FOLDER_FIRST, AMONG_STYLES, STYLE, ID, "a\"b", 0},
    {-8, FOLDER_FIRST, AMONG_STYLES, STYLE_MAP, ID, "ns:map", 0},
    {-8, FOLDER_FIRST, AMONG_STYLES, STYLE_MAP, MAP_NORMAL, "-dash", 0},
};

static void check_misuse(void) {
  size_t i;
  for (i = 0; i < sizeof kMisuses / sizeof kMisuses[0]; ++i) {
    const struct misuse* m = &kMisuses[i];
    char path[600];
    char name[64];
    snprintf(name, sizeof name, "misuse-%zu.kml", i);
    path_in(path, sizeof path, name);
    /* Two separate demands: the calls after the refused one still succeed, and the finished file
       equals the variant's reference byte for byte. A stray newline, an unclosed element or a lost
       style would show only in the second. */
    CHECK(write_script(path, m->variant, m->at, m) == 0,
          "case %zu: a valid call failed after the refused one", i);
    CHECK(holds(path, g_reference[m->variant], g_reference_size[m->variant]),
          "case %zu (code %d): the document differs from the one without the refused call",
          i, m->code);
  }
}

/* Options are checked before anything is opened: no file, no writer. */
static void check_bad_options(void) {
  /* Columns are size, flags, buffer_size and decimals. A row with size 0 passes the size check, as
     the accepted 512-byte case below shows, so its refusal comes from the other column. The 511
     row is one below that accepted buffer size. */
  const struct {
    size_t size;
    unsigned flags;
    size_t buffer_size;
    int decimals;
  } cases[] = {
      {1, 0, 0, 0},
      {offsetof(pinscribe_options, decimals) - 1, 0, 0, 0}, /* short of the oldest struct */
      {0, 0x20u, 0, 0},
      {0, 0x80000000u, 0, 0},
      {0, 0, 511, 0},
      {0, 0, (size_t)1 << 31, 0},
      {0, 0, 0, -1},
      {0, 0, 0, 9},
  };
  size_t i;
  char path[600];
  pinscribe_writer* w = NULL;
  /* One path serves all refused cases and then the accepted one. The refused cases must come
     first, because they check that no file exists there. */
  path_in(path, sizeof path, "options.kml");
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    pinscribe_options o;
    struct stat st;
    memset(&o, 0, sizeof o);
    o.size = cases[i].size;
    o.flags = cases[i].flags;
    o.buffer_size = cases[i].buffer_size;
    o.decimals = cases[i].decimals;
    w = (pinscribe_writer*)&o; /* must be reset */
    CHECK(pinscribe_open(&w, path, &o) == -8, "options case %zu accepted", i);
    CHECK(w == NULL, "options case %zu: writer not reset", i);
    CHECK(stat(path, &st) != 0, "options case %zu: a file was made", i);
  }
  CHECK(pinscribe_open(NULL, path, NULL) == -1, "open with a null writer pointer");
  /* Writers from the earlier checks have been closed or discarded by now, so a temporary file
     found here would come from one of the refused opens. */
  CHECK(temporaries() == 0, "a refused open left a temporary file");
  /* The smallest buffer is allowed, and changes nothing in the bytes. */
  {
    pinscribe_options o = {0};
    o.buffer_size = 512;
    CHECK(pinscribe_open(&w, path, &o) == 0, "a 512-byte buffer is refused");
    if (w != NULL) {
      CHECK(script(w, FOLDER_FIRST, NO_HOOK, NULL, path) == 0, "512-byte buffer script");
      CHECK(pinscribe_close(w) == 0, "512-byte buffer close");
      /* The reference was written with buffer_size left at zero, so equal bytes show that the
         point where the buffer is flushed does not reach the output. */
      CHECK(holds(path, g_reference[FOLDER_FIRST], g_reference_size[FOLDER_FIRST]),
            "a 512-byte buffer changes the bytes");
    }
  }
  CHECK(pinscribe_close(NULL) == 0 && pinscribe_discard(NULL) == 0, "null close/discard");
  CHECK(pinscribe_errcode(NULL) == 0 && strcmp(pinscribe_errmsg(NULL), "") == 0,
        "errcode/errmsg of a null writer");
  CHECK(strcmp(pinscribe_strerror(0), "success") == 0, "strerror(0)");
  CHECK(strcmp(pinscribe_strerror(12345), "unknown status code") == 0, "strerror(12345)");
}

/* ---- I/O failures ---- */

static void check_open_failures(void) {
  const struct {
    const char* name; /* in our folder; "" is the folder itself */
    int code;
  } cases[] = {
      {"no/such/folder.kml", PINSCRIBE_E_INVALID_FILENAME},
      {"", PINSCRIBE_E_ACCESS_DENIED},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char path[600];
    pinscribe_writer* w = NULL;
    int code;
    /* An empty name gives the temporary folder's own path with a slash at the end, so that case
       tries to open an existing directory for writing. */
    path_in(path, sizeof path, cases[i].name);
    code = pinscribe_open(&w, path, NULL);
    CHECK(code == cases[i].code, "open %s: %d, expected %d", path, code, cases[i].code);
    CHECK(w == NULL, "open %s failed, yet gave a writer", path);
    if (w != NULL) pinscribe_discard(w);
    carry_on(path);
  }
  CHECK(temporaries() == 0, "a failed open left a temporary file");
}

static void check_held_target(void) {
  char path[600];
  pinscribe_writer* first = NULL;
  /* Any non-null address will do here. It makes visible whether the refused open sets the pointer
     back to null. */
  pinscribe_writer* second = (pinscribe_writer*)path;
  pinscribe_options in_place = {0};
  in_place.flags = PINSCRIBE_IN_PLACE;
  path_in(path, sizeof path, "held.kml");
  spill(path, "an earlier file");
  CHECK(pinscribe_open(&first, path, &in_place) == 0, "first in-place writer");
  if (first == NULL) return;
  CHECK(pinscribe_open(&second, path, &in_place) == PINSCRIBE_E_SHARING_VIOLATION,
        "a second in-place writer on a held target");
  CHECK(second == NULL, "the refused second writer is not reset");
  CHECK(script(first, FOLDER_FIRST, NO_HOOK, NULL, path) == 0, "the holder writes on");
  CHECK(pinscribe_close(first) == 0, "the holder closes");
  /* Compared before the target is opened once more below, so nothing a new in-place writer does to
     the file can affect the result. */
  CHECK(holds(path, g_reference[FOLDER_FIRST], g_reference_size[FOLDER_FIRST]),
        "the holder's document was disturbed");
  /* Shows that closing released the hold, not merely that the bytes were finished. */
  CHECK(pinscribe_open(&second, path, &in_place) == 0, "the target is still held after the holder closed");
  if (second != NULL) pinscribe_discard(second);
  carry_on("a held target");
}

/* /dev/full is a device: written in place, and every call's bytes go to it at once. */
static void check_full_device(void) {
  const unsigned flags[] = {0, PINSCRIBE_KMZ};
  size_t i;
  for (i = 0; i < sizeof flags / sizeof flags[0]; ++i) {
    pinscribe_writer* w = NULL;
    pinscribe_options o = {0};
    int code;
    o.flags = flags[i];
    CHECK(pinscribe_open(&w, "/dev/full", &o) == 0, "open /dev/full (flags %u)", flags[i]);
    if (w == NULL) continue;
    /* The device opens normally and fails on writing, so the failure may surface during the script
       or only at the close. Both are accepted, provided the code is PINSCRIBE_E_DISK_FULL. */
    code = script(w, FOLDER_FIRST, NO_HOOK, NULL, "/dev/full");
    if (code == 0) {
      code = pinscribe_close(w);
    } else {
      CHECK(code == PINSCRIBE_E_DISK_FULL, "/dev/full: %d", code);
      check_message(w, PINSCRIBE_E_DISK_FULL, "/dev/full", "/dev/full");
      /* Unlike a refused call, an I/O failure stays with the writer: a call that would otherwise
         be valid returns the same code, and so does the close. No discard follows, as close ends
         the writer even when it reports a failure. */
      CHECK(pinscribe_begin_folder(w, "more") == PINSCRIBE_E_DISK_FULL,
            "a failed writer takes more");
      code = pinscribe_close(w);
    }
    CHECK(code == PINSCRIBE_E_DISK_FULL, "/dev/full closes with %d (flags %u)", code, flags[i]);
    carry_on("/dev/full");
  }
}

/* A file-size limit in a child process; the earlier file must come through whole. */
static void check_size_limit(void) {
  char path[600];
  size_t earlier_size = 0;
  char* earlier;
  pid_t pid;
  int status = 0;
  path_in(path, sizeof path, "limited.kml");
  CHECK(write_script(path, PLACEMARK_FIRST, NO_HOOK, NULL) == 0, "the earlier file");
  earlier = slurp(path, &earlier_size);
  /* Empties the stdio buffers before the fork, so the child does not inherit a copy of pending
     output. */
  fflush(NULL);
  /* The limit applies to a whole process, and a lowered hard limit cannot be raised again without
     privileges. Setting it in a child leaves this process able to write the later documents. */
  pid = fork();
  if (pid == 0) {
    struct rlimit limit;
    pinscribe_writer* w = NULL;
    pinscribe_placemark p = {0};
    int code = 0;
    int n;
    /* By default this signal ends the process when a write goes past the limit. Ignored, it lets
       the write fail with an error that the writer can report. */
    signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = limit.rlim_max = 8192;
    /* Each step has its own exit status from 20 to 26, which the parent prints to tell where the
       child stopped. _exit skips the exit handlers and the flushing of stdio that belong to the
       parent. */
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(20);
    if (pinscribe_open(&w, path, NULL) != 0) _exit(21);
    if (pinscribe_document(w, "Too big", NULL, 0) != 0) _exit(22);
    p.name = "A placemark of some length, repeated until the limit stops it";
    p.longitude = 1;
    p.latitude = 2;
    /* The count is only a ceiling. The name alone has 61 characters, so 135 placemarks carry 8235
       bytes of names, already past the limit of 8192; buffering may delay the failure somewhat
       beyond that. */
    for (n = 0; n < 100000 && code == 0; ++n) code = pinscribe_add_placemark(w, &p);
    if (code != PINSCRIBE_E_SIZE_LIMIT) _exit(23);
    if (pinscribe_errcode(w) != PINSCRIBE_E_SIZE_LIMIT) _exit(24);
    if (pinscribe_add_placemark(w, &p) != PINSCRIBE_E_SIZE_LIMIT) _exit(25);
    _exit(pinscribe_close(w) == PINSCRIBE_E_SIZE_LIMIT ? 0 : 26);
  }
  waitpid(pid, &status, 0);
  CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0, "size limit child: status %d",
        WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  /* The child opened the same path with default options, so its document was to replace this one.
     A failed replacement must leave the earlier bytes in place, and these are the PLACEMARK_FIRST
     document, which differs from what the child wrote. */
  CHECK(earlier != NULL && holds(path, earlier, earlier_size),
        "the earlier file changed after a failed replacement");
  CHECK(temporaries() == 0, "the failed replacement left its temporary file");
  free(earlier);
  carry_on("a file-size limit");
}

/* ---- the golden document ---- */

static void check_golden(const char* golden) {
  char path[600];
  pinscribe_writer* w = NULL;
  size_t size = 0;
  char* bytes;
  path_in(path, sizeof path, "writer.kml");
  CHECK(pinscribe_open(&w, path, NULL) == 0, "open the golden document");
  if (w == NULL) return;
  CHECK(writer_golden_document(w) == 0, "writing the golden document");
  CHECK(pinscribe_close(w) == 0, "closing the golden document");
  validate(path);
  bytes = slurp(path, &size);
  if (bytes == NULL) return;
  /* Only the exact value 1 rewrites the file; any other value, including an empty one, still
     compares. The document has been through validate by then, and a failure there is counted even
     when the golden is updated. */
  if (getenv("UPDATE_GOLDEN") != NULL && strcmp(getenv("UPDATE_GOLDEN"), "1") == 0) {
    spill(golden, bytes);
    printf("updated %s\n", golden);
  } else {
    CHECK(holds(golden, bytes, size), "%s differs from %s", path, golden);
  }
  free(bytes);
}

int main(int argc, char** argv) {
  struct stat st;
  char command[700];
  int v;
  if (argc != 3) {
    fprintf(stderr, "usage: %s GOLDEN SCHEMA_DIR\n", argv[0]);
    /* Status 2 means the checks never started, which keeps a wrong call or a missing temporary
       folder apart from a failed check (1) and a skipped validation (77). */
    return 2;
  }
  snprintf(g_dir, sizeof g_dir, "%s/pinscribe-c-host-XXXXXX",
           getenv("TMPDIR") != NULL ? getenv("TMPDIR") : "/tmp");
  /* Replaces the X's in g_dir itself, so from here on g_dir names a folder of this run alone and
     parallel runs do not meet. */
  if (mkdtemp(g_dir) == NULL) {
    perror("mkdtemp");
    return 2;
  }
  g_schema_dir = argv[2];
  {
    char xsd[600];
    snprintf(xsd, sizeof xsd, "%s/ogckml22.xsd", g_schema_dir);
    /* Only the main schema file is looked for. When it is absent, validate still checks that
       documents are well-formed. */
    g_schema_present = stat(xsd, &st) == 0;
  }

  make_references();
  check_misuse();
  check_bad_options();
  check_open_failures();
  check_held_target();
  check_full_device();
  check_size_limit();
  check_golden(argv[1]);

  for (v = 0; v < VARIANTS; ++v) free(g_reference[v]);
  snprintf(command, sizeof command, "rm -rf '%s'", g_dir);
  system(command);
  printf("%d checks, %d failed\n", g_checks, g_failures);
  /* Failures are reported before the missing schema is considered, so a skipped validation can
     never hide a failed check behind status 77. */
  if (g_failures != 0) return 1;
  if (!g_schema_present) {
    printf("SKIPPED: no KML schema at %s; documents were not validated\n", g_schema_dir);
    return 77;
  }
  return 0;
}
