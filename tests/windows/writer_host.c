/* A Windows C host of the pinscribe_* API: loads pinscribe.dll, finds the functions by
   name (and their ordinals), and checks what only Windows (or wine) can show: the bytes
   on disk under UTF-8 paths with non-ASCII characters, the codes of the wide file
   functions, the share mode that holds off a second writer, and replacement under a
   temporary name that never outlives the writer.
     windows_writer_host PINSCRIBE_DLL GOLDEN_DIR */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "pinscribe/pyramid.h"
#include "pinscribe/writer.h"

/* Types a member from the header's own declaration, so that a call through the pointer carries the
   right parameters and calling convention. __typeof__ does not evaluate its operand, so the host
   needs no import library for the names it uses here. */
#define API_SLOT(name) __typeof__(&pinscribe_##name) name

/* The DLL's functions, found by name. */
typedef struct {
  /* The order of the slots is free: Load fills them by name, and nothing reads the table by
     position. */
  API_SLOT(open);
  API_SLOT(document);
  API_SLOT(add_style);
  API_SLOT(add_style_map);
  API_SLOT(add_raw);
  API_SLOT(begin_folder);
  API_SLOT(end_folder);
  API_SLOT(add_placemark);
  API_SLOT(add_placemarks);
  API_SLOT(close);
  API_SLOT(discard);
  API_SLOT(errcode);
  API_SLOT(errmsg);
  API_SLOT(strerror);
  API_SLOT(version);
} WriterApi;

/* The pyramid's functions, found by name. */
typedef struct {
  /* Just the calls WritePyramid makes; the other pyramid functions are checked by Exports for
     their presence alone. */
  API_SLOT(pyramid_open);
  API_SLOT(pyramid_add_style);
  API_SLOT(pyramid_add);
  API_SLOT(pyramid_close);
} PyramidApi;

#undef API_SLOT

/* tests/api/writer_golden.c: the calls of tests/golden/writer.kml. */
int writer_golden_document(pinscribe_writer* w);

/* An enum constant, so that it can size arrays in C. It counts bytes in a Path and wide characters
   in a WidePath; UTF-16 never needs more units than UTF-8 needs bytes, so a path that fits the
   first fits the second. */
enum { kPathSize = 1024 };

/* The array is wrapped in a struct so that a function can return it by value, and several paths
   can be in use at once without a shared buffer. */
typedef struct {
  char text[kPathSize];
} Path;

/* Mostly used as Wide(x).text inside a call. That temporary lives until the end of the full
   expression, so the pointer must not be kept beyond it. */
typedef struct {
  wchar_t text[kPathSize];
} WidePath;

/* A file's bytes; found is false when it could not be opened. */
typedef struct {
  /* Owned by whoever receives the struct, until CheckBytes frees it. An empty file gives NULL and
     size 0 with found true, which sets it apart from a missing one. */
  char* data;
  size_t size;
  bool found;
} Bytes;

/* Counted as well as the failures because main demands at least one passed check: a run that
   checked nothing must not end as a success. */
static int g_passed;
static int g_failed;
static const char* g_case = "";
/* Stays loaded for the whole run, since the pointers in g_api and g_pyramid lead into it. */
static HMODULE g_dll;
static WriterApi g_api;
static PyramidApi g_pyramid;
static char g_golden[kPathSize];
static char g_dir[kPathSize]; /* scratch folder of this run, UTF-8; its name holds a "ü" */

/* ---- checks: the output ends with "N passed, N failed", like the C++ host's ---- */

static bool Check(bool ok, int line, const char* format, ...) {
  /* The result is handed back so that a caller can branch on it, as main does after Load. The
     message is printed on failure alone and describes what was expected, not what went wrong. */
  if (ok) {
    ++g_passed;
    return true;
  }
  ++g_failed;
  printf("FAILED [%s] line %d: ", g_case, line);
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  printf("\n");
  return false;
}

/* Takes the line of the caller. The message arguments are evaluated even when the check passes. A
   buffer such as names may be filled by the condition itself, because the pointer is passed and
   the text is read later, inside Check. */
#define CHECK(ok, ...) Check((ok), __LINE__, __VA_ARGS__)

static void Case(const char* name, void (*body)(void)) {
  /* Set before the body runs, so that a failed check can say which case it belongs to. */
  g_case = name;
  /* Comparing the count before and after turns several failed checks into one FAIL line for the
     case. */
  const int failed_before = g_failed;
  body();
  printf("%s %s\n", g_failed == failed_before ? "ok  " : "FAIL", name);
  /* Pushed out now, so that the results so far are not lost in the buffer if a later case brings
     the process down. */
  fflush(stdout);
}

/* ---- files, named in UTF-8 as the library names them ---- */

static Path InDir(const char* name) {
  /* The name may itself lead through a subfolder, as in "replace\\Ünterlage.kml"; the folder has
     to exist already, since nothing is created here. */
  Path p;
  snprintf(p.text, sizeof p.text, "%s\\%s", g_dir, name);
  return p;
}

static WidePath Wide(const char* utf8) {
  WidePath w = {{0}};
  /* The length of -1 has the terminator converted along with the text. With no flags set, bytes
     that are not UTF-8 do not make the call fail, so strictness about names is tested on the
     library's side, by passing it the raw bytes. */
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w.text, kPathSize);
  return w;
}

/* Reads while the library may still hold the file open for writing. */
static Bytes ReadBytes(const char* path) {
  Bytes b = {NULL, 0, false};
  /* Sharing must allow the access that others already hold: without FILE_SHARE_WRITE this open
     would fail while an in-place writer has the file, which is when SecondWriter reads it. */
  const HANDLE h = CreateFileW(Wide(path).text, GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return b;
  b.found = true;
  char chunk[65536];
  DWORD n = 0;
  /* The end of the file is a successful read of 0 bytes. A file of 70,000 bytes comes as 65,536,
     then 4,464, then 0. A failed read ends the loop too, and the short size then shows up in the
     comparison. */
  while (ReadFile(h, chunk, sizeof chunk, &n, NULL) && n > 0) {
    b.data = realloc(b.data, b.size + n);
    memcpy(b.data + b.size, chunk, n);
    b.size += n;
  }
  CloseHandle(h);
  return b;
}

/* Copied to the heap because CheckBytes frees both sides. The extra byte keeps the request above
   zero for an empty text; the terminator is neither copied nor counted in size. */
static Bytes Text(const char* text) {
  Bytes b = {malloc(strlen(text) + 1), strlen(text), true};
  memcpy(b.data, text, b.size);
  return b;
}

static void WriteBytes(const char* path, const char* data, size_t size) {
  /* CREATE_ALWAYS empties a file that is already there. The handle is closed before returning,
     which matters because share mode 0 would keep the library from opening the same file. */
  const HANDLE h = CreateFileW(Wide(path).text, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, NULL);
  DWORD n = 0;
  WriteFile(h, data, (DWORD)size, &n, NULL);
  CloseHandle(h);
}

/* Takes over both buffers and frees them, so a caller must not use them afterwards. It takes the
   line as a parameter so that a failure points to the case and not to this helper. */
static bool CheckBytes(Bytes actual, Bytes expected, int line, const char* what) {
  size_t i = 0;
  while (i < actual.size && i < expected.size && actual.data[i] == expected.data[i]) ++i;
  /* Both files must have been found: two missing ones have size 0 each and would otherwise count
     as equal. For "abc" against "abcd" the loop stops at 3, and the sizes 3 and 4 decide. */
  const bool ok = actual.found && expected.found && actual.size == expected.size &&
                  i == actual.size;
  Check(ok, line, "%s: %s%s%zu bytes for %zu, first difference at byte %zu", what,
        actual.found ? "" : "(no file) ", expected.found ? "" : "(no expected file) ",
        actual.size, expected.size, i);
  free(actual.data);
  free(expected.data);
  return ok;
}

/* Each argument appears once, so a ReadBytes call written straight into it runs once, and its
   buffer passes to CheckBytes. */
#define CHECK_BYTES(actual, expected, what) CheckBytes((actual), (expected), __LINE__, (what))

/* The entries of g_dir's subfolder folder ("" for g_dir itself) but "." and "..";
   their names, joined, go to names. */
static int Entries(const char* folder, char* names, size_t size) {
  Path pattern;
  /* With "" the pattern is g_dir\\*, with "replace" it is g_dir\\replace\\*; the second separator
     is added just for a named subfolder. */
  snprintf(pattern.text, sizeof pattern.text, "%s\\%s%s*", g_dir, folder, folder[0] ? "\\" : "");
  names[0] = '\0';
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW(Wide(pattern.text).text, &found);
  /* -1 tells a folder that cannot be listed from an empty one, which gives 0. */
  if (find == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  do {
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
    ++count;
    char name[kPathSize];
    WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, NULL, NULL);
    /* Each name is added after the text so far, with a comma from the second on: "a", "b". used
       stays below size, so the room left is at least one byte; if names is full the text is cut,
       but the count remains right. */
    const size_t used = strlen(names);
    snprintf(names + used, size - used, "%s\"%s\"", used ? ", " : "", name);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return count;
}

static void RemoveTree(const wchar_t* folder) {
  wchar_t pattern[kPathSize];
  swprintf(pattern, kPathSize, L"%ls\\*", folder);
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW(pattern, &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      /* Must be skipped: following ".." would take the deletion up into the parent folder. */
      if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
      wchar_t path[kPathSize];
      swprintf(path, kPathSize, L"%ls\\%ls", folder, found.cFileName);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        /* Depth first, because RemoveDirectoryW removes none but empty folders. */
        RemoveTree(path);
      } else {
        DeleteFileW(path);
      }
    } while (FindNextFileW(find, &found));
    /* Closed before the folder is removed, since an open search handle can hold on to it. */
    FindClose(find);
  }
  RemoveDirectoryW(folder);
}

/* ---- the golden document, and small ones whose bytes are compared with each other ---- */

/* writer_golden.c names the functions as a linked host does: here they go to the DLL. */
int PINSCRIBE_CALL pinscribe_document(pinscribe_writer* w, const char* name, const char* description,
                       int open) {
  return g_api.document(w, name, description, open);
}
/* These forwarders cover the calls made on an open writer. Opening, closing and discarding have
   none, as WriteGolden does those through g_api around writer_golden_document. */
int PINSCRIBE_CALL pinscribe_add_style(pinscribe_writer* w, const pinscribe_style* style) {
  return g_api.add_style(w, style);
}
int PINSCRIBE_CALL pinscribe_add_style_map(pinscribe_writer* w, const char* id, const char* normal,
                            const char* highlight) {
  return g_api.add_style_map(w, id, normal, highlight);
}
int PINSCRIBE_CALL pinscribe_add_raw(pinscribe_writer* w, const char* kml) { return g_api.add_raw(w, kml); }
int PINSCRIBE_CALL pinscribe_begin_folder(pinscribe_writer* w, const char* name) {
  return g_api.begin_folder(w, name);
}
int PINSCRIBE_CALL pinscribe_end_folder(pinscribe_writer* w) { return g_api.end_folder(w); }
int PINSCRIBE_CALL pinscribe_add_placemark(pinscribe_writer* w, const pinscribe_placemark* placemark) {
  return g_api.add_placemark(w, placemark);
}
int PINSCRIBE_CALL pinscribe_add_placemarks(pinscribe_writer* w, const pinscribe_placemark* placemarks,
                             size_t count, size_t* written) {
  return g_api.add_placemarks(w, placemarks, count, written);
}

/* The golden document through the smallest buffer, so that it reaches the system in many
   writes; 0 or the first failure's code. */
static int WriteGolden(const char* path, uint32_t flags) {
  const pinscribe_options options = {sizeof options, flags, 512};
  pinscribe_writer* w = NULL;
  int code = g_api.open(&w, path, &options);
  if (code != 0) return code;
  /* The writer stays with this function: on failure it is discarded here, so
     writer_golden_document must hand it back still open. */
  code = writer_golden_document(w);
  if (code != 0) {
    g_api.discard(w);
    return code;
  }
  return g_api.close(w);
}

/* Shared by WriteSmallBody and by the cases that build the same document by hand; their bytes are
   compared with Small(), so a change here reaches both sides. */
static const pinscribe_placemark kPoint = {.size = sizeof(pinscribe_placemark), .name = "p",
                                           .longitude = 1.5, .latitude = -2.25};

/* Everything after pinscribe_open; closes on success, discards on failure. */
static int WriteSmallBody(pinscribe_writer* w) {
  /* The first code other than 0 skips the remaining calls and reaches the discard. Either way the
     writer is finished when this returns, and the caller must not touch it. */
  int code = g_api.document(w, "small", NULL, 0);
  if (code == 0) code = g_api.begin_folder(w, "f");
  if (code == 0) code = g_api.add_placemark(w, &kPoint);
  if (code == 0) code = g_api.end_folder(w);
  if (code != 0) {
    g_api.discard(w);
    return code;
  }
  return g_api.close(w);
}

static int WriteSmall(const char* path, uint32_t flags) {
  const pinscribe_options options = {sizeof options, flags, 0};
  pinscribe_writer* w = NULL;
  const int code = g_api.open(&w, path, &options);
  /* After a failed open there is no writer, so the body is not entered. */
  return code != 0 ? code : WriteSmallBody(w);
}

/* The reference bytes of WriteSmall, written once to a fresh path. */
static Bytes Small(void) {
  const Path fresh = InDir("small.kml");
  static bool written = false;
  /* The flag is set on success alone, so a failed attempt is repeated at the next call. The first
     call adds small.kml to g_dir, so it must not fall between two listings of that folder that are
     meant to agree. */
  if (!written) written = WriteSmall(fresh.text, 0) == 0;
  return ReadBytes(fresh.text);
}

/* ---- the cases ---- */

/* By name, in the ordinals' order from 9 (the eight operations hold 1 to 8), as
   pinscribe.def lists them. */
static const char* const kExports[] = {
#include "exports.inc"
};

static void Exports(void) {
  const int count = (int)(sizeof kExports / sizeof kExports[0]);
  for (int i = 0; i < count; ++i) {
    const FARPROC by_name = GetProcAddress(g_dll, kExports[i]);
    CHECK(by_name != NULL, "%s is found by name", kExports[i]);
    /* MAKEINTRESOURCEA passes a number in place of a name. Entry 0 must be ordinal 9 and the last
       of the 35 entries ordinal 43. A new function belongs at the end: inserted earlier, it would
       shift the ordinals behind it and break hosts that import by number. */
    CHECK(GetProcAddress(g_dll, MAKEINTRESOURCEA(9 + i)) == by_name, "%s is ordinal %d",
          kExports[i], 9 + i);
  }
  /* With 35 entries this asks for ordinal 44, so a function exported next in line but not added to
     kExports is noticed. */
  CHECK(GetProcAddress(g_dll, MAKEINTRESOURCEA(9 + count)) == NULL, "ordinal %d is not exported",
        9 + count);
  CHECK(strcmp(g_api.version(), PINSCRIBE_EXPECTED_VERSION) == 0, "version \"%s\"",
        g_api.version());
}

/* Written under a temporary name and renamed (the default), or written in place: the same
   bytes either way, found under the name the host meant. */
static void GoldenDocument(void) {
  const struct {
    const char* name;
    uint32_t flags;
  } cases[] = {{"Zürich ü.kml", 0}, {"in place ü.kml", PINSCRIBE_IN_PLACE}};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Path path = InDir(cases[i].name);
    const int code = WriteGolden(path.text, cases[i].flags);
    CHECK(code == 0, "%s: code %d", cases[i].name, code);
    /* Both sides are read afresh for each case, because CheckBytes frees them. */
    CHECK_BYTES(ReadBytes(path.text), ReadBytes(g_golden), cases[i].name);
  }
}

/* A device takes the bytes as they come: no temporary name beside it, nothing to rename. */
static void Device(void) {
  /* The code goes into the message: a failure here once left no cause behind. */
  int code = WriteGolden("NUL", 0);
  CHECK(code == 0, "the document written to NUL (code %d)", code);
  /* Lower case this time, since Windows reads device names without regard to case, and as an
     archive, so that the compressed path writes to a device too. */
  code = WriteGolden("nul", PINSCRIBE_KMZ);
  CHECK(code == 0, "a KMZ written to nul (code %d)", code);
}

/* An earlier file stays as it was until close puts the new one in its place, and no
   temporary file is left behind, whether the writer is closed, discarded or fails. */
static void Replacement(void) {
  /* The non-ASCII letter and the CR LF would show any conversion of the text on its way to disk or
     back. */
  static const char kEarlier[] = "earlier ü\r\n";
  const Path folder = InDir("replace");
  CreateDirectoryW(Wide(folder.text).text, NULL);
  const Path target = InDir("replace\\Ünterlage.kml");
  char names[4096];
  WriteBytes(target.text, kEarlier, strlen(kEarlier));

  pinscribe_writer* w = NULL;
  CHECK(g_api.open(&w, target.text, NULL) == 0, "open over an earlier file");
  CHECK(g_api.document(w, "new", NULL, 0) == 0 && g_api.add_placemark(w, &kPoint) == 0,
        "document written");
  /* Two entries: the earlier file and the temporary one being written. After discard, a failed
     close or a good close the count must be back to 1. */
  CHECK(Entries("replace", names, sizeof names) == 2, "while open, beside the target: %s",
        names);
  /* Read while the writer is open: nothing of the new document may show under the target's name
     before close. */
  CHECK_BYTES(ReadBytes(target.text), Text(kEarlier), "target while the writer is open");
  CHECK(g_api.discard(w) == 0, "discard");
  CHECK_BYTES(ReadBytes(target.text), Text(kEarlier), "target after discard");
  CHECK(Entries("replace", names, sizeof names) == 1, "after discard: %s", names);

  /* A reader that does not share deletion holds the name: the rename fails. */
  const HANDLE reader = CreateFileW(Wide(target.text).text, GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, NULL);
  CHECK(reader != INVALID_HANDLE_VALUE, "reader opens the target");
  const int held = WriteSmall(target.text, 0);
  /* Closed before the checks, as the last step of this case replaces the same file and needs the
     name free. */
  CloseHandle(reader);
  /* Codes from the system are positive and the library's own are negative, so this asks for a
     system error without fixing which one. */
  CHECK(held > 0, "close fails while the target is held: code %d", held);
  CHECK_BYTES(ReadBytes(target.text), Text(kEarlier), "target after the failed close");
  CHECK(Entries("replace", names, sizeof names) == 1, "after the failed close: %s", names);

  /* The same call as the one that failed, now with no reader in the way, so the open handle was
     the sole cause. */
  CHECK(WriteSmall(target.text, 0) == 0, "close over the earlier file");
  CHECK_BYTES(ReadBytes(target.text), Small(), "target after close");
  CHECK(Entries("replace", names, sizeof names) == 1, "after close: %s", names);
}

static void OpenFailures(void) {
  const Path missing = InDir("no-such-folder\\x.kml");
  /* The byte 0xFF never occurs in UTF-8, so this name must be refused before any file function
     sees it. */
  const Path invalid = InDir("bad\xff.kml");
  /* A read-only file is refused, as MakeKMLFileBegin refuses it, not replaced. */
  const Path readonly = InDir("read-only.kml");
  WriteBytes(readonly.text, "earlier", 7);
  SetFileAttributesW(Wide(readonly.text).text, FILE_ATTRIBUTE_READONLY);
  /* The small positive codes are Windows error codes handed through unchanged: 3 is
     ERROR_PATH_NOT_FOUND, for a folder missing along the way. The negative one comes from the
     library. */
  const struct {
    const char* name;
    const char* path;
    uint32_t flags;
    int code;
  } cases[] = {
      {"folder that does not exist", missing.text, 0, 3},
      {"folder that does not exist, in place", missing.text, PINSCRIBE_IN_PLACE, 3},
      /* CreateFile gives ERROR_ACCESS_DENIED for a folder opened for writing. */
      {"the path is a folder", g_dir, 0, 5},
      {"the path is a folder, in place", g_dir, PINSCRIBE_IN_PLACE, 5},
      {"path that is not UTF-8", invalid.text, 0, PINSCRIBE_E_PATH_NOT_UTF8},
      {"a read-only file", readonly.text, 0, 5},
      {"a read-only file, as KMZ", readonly.text, PINSCRIBE_KMZ, 5},
      {"a read-only file, in place", readonly.text, PINSCRIBE_IN_PLACE, 5},
  };
  char before[4096];
  /* Taken after the read-only file is made, so that the later listing should match it exactly in
     count and in names. */
  const int count = Entries("", before, sizeof before);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    static int anything;
    /* Starts as a pointer that is not NULL, and is never followed: finding NULL afterwards proves
       that a failed open clears it. */
    pinscribe_writer* w = (pinscribe_writer*)&anything;
    const int code = g_api.open(&w, cases[i].path, &(pinscribe_options){0, cases[i].flags, 0});
    CHECK(code == cases[i].code && w == NULL, "%s: code %d (%s)", cases[i].name, code,
          g_api.strerror(code));
  }
  char after[4096];
  CHECK(Entries("", after, sizeof after) == count && strcmp(after, before) == 0,
        "nothing left in the folder: %s", after);
  CHECK_BYTES(ReadBytes(readonly.text), Text("earlier"), "the read-only file");
  /* DeleteFileW refuses a read-only file, so without this RemoveTree would leave it, and the
     scratch folder with it. */
  SetFileAttributesW(Wide(readonly.text).text, FILE_ATTRIBUTE_NORMAL);
}

/* Written in place, the file is held against a second writer before it is emptied. */
static void SecondWriter(void) {
  const Path path = InDir("held ü.kml");
  /* There must be something in the file first, or the next reading could not show that open
     emptied it. */
  WriteBytes(path.text, "x", 1);
  pinscribe_writer* first = NULL;
  /* The struct gives its size as 0, and the flag must still take effect: the checks below depend
     on the file being written in place. */
  CHECK(g_api.open(&first, path.text, &(pinscribe_options){0, PINSCRIBE_IN_PLACE, 0}) == 0,
        "first writer opens");
  CHECK_BYTES(ReadBytes(path.text), Text(""), "the first writer empties the file");
  CHECK(g_api.document(first, "small", NULL, 0) == 0, "first writer writes");
  pinscribe_writer* second = NULL;
  const int code = g_api.open(&second, path.text, &(pinscribe_options){0, PINSCRIBE_IN_PLACE, 0});
  /* 32 is ERROR_SHARING_VIOLATION: the first writer's handle does not share writing. */
  CHECK(code == 32 && second == NULL, "a second in-place writer: code %d", code);
  /* If the check above failed and a writer did open, it is dropped so that it does not disturb the
     rest of the case. */
  if (second != NULL) g_api.discard(second);
  /* The document was begun above: the rest of WriteSmallBody, by hand. */
  CHECK(g_api.begin_folder(first, "f") == 0 && g_api.add_placemark(first, &kPoint) == 0 &&
            g_api.end_folder(first) == 0 && g_api.close(first) == 0,
        "first writer finishes");
  /* Also shows that the refused second open did not empty the file under the first writer. */
  CHECK_BYTES(ReadBytes(path.text), Small(), "the first writer's document, whole");

  /* An earlier, longer file is emptied, not overwritten from the start. */
  char longer[1000];
  /* Had the file been overwritten from the start, the tail of x would remain and its size would
     still be 1000. */
  memset(longer, 'x', sizeof longer);
  WriteBytes(path.text, longer, sizeof longer);
  CHECK(WriteSmall(path.text, PINSCRIBE_IN_PLACE) == 0, "in place over a longer file");
  CHECK_BYTES(ReadBytes(path.text), Small(), "the longer file, emptied first");
}

/* Refused calls write nothing and leave the writer as it was. */
/* A host of an older header passes a shorter struct. On 32-bit the one that ended at
   decimals is offsetof threads long: shorter than the one with threads. */
static void OlderOptions(void) {
  /* Three lengths: up to decimals, up to threads, and the whole struct. The object passed is
     complete each time; size alone tells the library how much of it the host knows. */
  const size_t sizes[] = {offsetof(pinscribe_options, decimals),
                          offsetof(pinscribe_options, threads), sizeof(pinscribe_options)};
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    const Path path = InDir("older.kml");
    const pinscribe_options options = {sizes[i], 0, 0};
    pinscribe_writer* w = NULL;
    const int code = g_api.open(&w, path.text, &options);
    CHECK(code == 0, "a struct of %u bytes: code %d", (unsigned)sizes[i], code);
    /* No writer exists after a failed open, so there is nothing to write or compare. */
    if (code != 0) continue;
    CHECK(WriteSmallBody(w) == 0, "a struct of %u bytes: written", (unsigned)sizes[i]);
    CHECK_BYTES(ReadBytes(path.text), Small(), "the document of an older struct");
  }
}

static void Misuse(void) {
  const Path path = InDir("misuse ü.kml");
  CHECK(g_api.open(NULL, path.text, NULL) == -1, "open without a place for the writer");
  /* Read by hand instead of through CHECK_BYTES, because here the file has to be missing. */
  Bytes none = ReadBytes(path.text);
  CHECK(!none.found, "nothing created by a refused open");
  free(none.data);

  const pinscribe_style style = {.size = sizeof style, .id = "s"};
  /* Starts at 7, so that 0 afterwards proves the call stored a count even though it was refused. */
  size_t written = 7;
  /* The calls run while the table is being initialised, in no fixed order. That does no harm: they
     share no writer, and add_placemarks alone touches written. */
  const struct {
    const char* name;
    int code;
  } null_writer[] = {
      {"document", g_api.document(NULL, "a", NULL, 0)},
      {"add_style", g_api.add_style(NULL, &style)},
      {"add_style_map", g_api.add_style_map(NULL, "a", "b", "c")},
      {"add_raw", g_api.add_raw(NULL, "<a/>")},
      {"begin_folder", g_api.begin_folder(NULL, "f")},
      {"end_folder", g_api.end_folder(NULL)},
      {"add_placemark", g_api.add_placemark(NULL, &kPoint)},
      {"add_placemarks", g_api.add_placemarks(NULL, &kPoint, 1, &written)},
  };
  for (size_t i = 0; i < sizeof null_writer / sizeof null_writer[0]; ++i) {
    CHECK(null_writer[i].code == -1, "%s with a null writer: %d", null_writer[i].name,
          null_writer[i].code);
  }
  CHECK(written == 0, "add_placemarks with a null writer counts %zu written", written);
  /* Like free, these accept NULL and report success, so a host can clean up without testing the
     pointer. */
  CHECK(g_api.close(NULL) == 0 && g_api.discard(NULL) == 0, "close and discard a null writer");
  CHECK(g_api.errcode(NULL) == 0 && strcmp(g_api.errmsg(NULL), "") == 0,
        "a null writer has no failure");

  pinscribe_writer* w = NULL;
  CHECK(g_api.open(&w, path.text, NULL) == 0, "open");
  CHECK(g_api.errcode(w) == 0 && strcmp(g_api.errmsg(w), "") == 0, "no failure yet");
  /* From here on refused calls are mixed with good ones on a single writer. The good ones must go
     on returning 0, so a call out of order may not leave the writer in a failed state. */
  CHECK(g_api.add_placemark(w, &kPoint) == -4, "placemark before the document");
  CHECK(g_api.begin_folder(w, "f") == -4, "folder before the document");
  CHECK(g_api.add_raw(w, "<a/>") == -4, "raw KML before the document");
  char message[kPathSize];
  /* The expected message is the text of the code, a colon and the path as the host gave it, in
     UTF-8. */
  snprintf(message, sizeof message, "%s: %s", g_api.strerror(-4), path.text);
  CHECK(g_api.errcode(w) == -4 && strcmp(g_api.errmsg(w), message) == 0,
        "errcode %d, errmsg \"%s\"", g_api.errcode(w), g_api.errmsg(w));
  CHECK(g_api.document(w, "small", NULL, 0) == 0, "document");
  CHECK(g_api.end_folder(w) == -4, "end_folder with no folder open");
  CHECK(g_api.document(w, "again", NULL, 0) == -4, "a second document");
  CHECK(g_api.begin_folder(w, "f") == 0, "folder");
  CHECK(g_api.add_style(w, &style) == -4, "style after a folder");
  CHECK(g_api.add_style_map(w, "m", "a", "b") == -4, "style map after a folder");
  /* With the document's name and the folder, this completes what WriteSmallBody writes; the final
     comparison depends on the two staying the same. */
  CHECK(g_api.add_placemark(w, &kPoint) == 0 && g_api.end_folder(w) == 0, "placemark");
  CHECK(g_api.end_folder(w) == -4, "end_folder once more than begun");
  CHECK(g_api.close(w) == 0, "close");
  /* Equal bytes prove that none of the refused calls left anything in the output. */
  CHECK_BYTES(ReadBytes(path.text), Small(), "the document without the refused calls");
}

/* Every code of the one list has its text across the DLL boundary. */
static void ErrorTexts(void) {
  /* The list is built by defining PINSCRIBE_ERROR before the include, so each entry of errors.inc
     becomes one row with its code and text. A code added there is tested without a change here. */
  static const struct {
    int code;
    const char* text;
  } kTexts[] = {
#define PINSCRIBE_ERROR(code, name, message, text) {(code), (text)},
#include "pinscribe/errors.inc"
#undef PINSCRIBE_ERROR
      {0, "success"},
      {12345, "unknown status code"},
  };
  for (size_t i = 0; i < sizeof kTexts / sizeof kTexts[0]; ++i) {
    const char* text = g_api.strerror(kTexts[i].code);
    CHECK(text != NULL && strcmp(text, kTexts[i].text) == 0, "strerror(%d) is \"%s\"",
          kTexts[i].code, text ? text : "(null)");
  }
  /* Compares the pointers, not the texts: an unknown code must give one shared string, not one
     composed for the number. */
  CHECK(g_api.strerror(12345) == g_api.strerror(-12345), "one text for every unknown code");
}

/* The deflated bytes of the first entry of a ZIP archive. */
static Bytes Inflated(Bytes zip) {
  Bytes out = {NULL, 0, false};
  /* 30 bytes is the fixed part of a ZIP local header; the name and the extra field follow it. */
  if (zip.size < 30) return out;
  /* Little-endian 16-bit lengths, at 26 for the name and 28 for the extra field. Bytes 7 and 0
     give 7 | 0 << 8 = 7, so with no extra field the data starts at 37. The casts keep bytes from
     0x80 up from turning negative. */
  const size_t name_size = (unsigned char)zip.data[26] | (unsigned char)zip.data[27] << 8;
  const size_t extra_size = (unsigned char)zip.data[28] | (unsigned char)zip.data[29] << 8;
  z_stream s;
  memset(&s, 0, sizeof s);
  /* Negative window bits select raw deflate, without the zlib header and checksum, which is how
     ZIP stores an entry. */
  if (inflateInit2(&s, -15) != Z_OK) return out;
  s.next_in = (Bytef*)zip.data + 30 + name_size + extra_size;
  /* Reaches to the end of the archive, past the entry. inflate stops by itself at the end of the
     stream, so the compressed size is not needed. */
  s.avail_in = (uInt)(zip.size - 30 - name_size - extra_size);
  int result = Z_OK;
  while (result == Z_OK) {
    /* Room for another 65,536 bytes each round. next_out is set again afterwards because realloc
       may move the block. */
    out.data = realloc(out.data, out.size + 65536);
    s.next_out = (Bytef*)out.data + out.size;
    s.avail_out = 65536;
    result = inflate(&s, Z_NO_FLUSH);
    /* What was left unused is taken off: with 65,000 bytes of room left, 536 were written. */
    out.size = 65536 - s.avail_out + out.size;
  }
  inflateEnd(&s);
  /* True for a complete stream alone, so cut or damaged data fails in CheckBytes even where its
     first bytes agree. The archive itself is not freed and stays with the caller. */
  out.found = result == Z_STREAM_END;
  return out;
}

static void Kmz(void) {
  /* Here the ending alone asks for an archive, in upper case and with no flag; by_flag has the
     ending .kml and relies on PINSCRIBE_KMZ. */
  const Path by_name = InDir("Karte ü.KMZ");
  const Path by_flag = InDir("Karte ü.kml");
  CHECK(WriteGolden(by_name.text, 0) == 0, "written as .KMZ");
  CHECK(WriteGolden(by_flag.text, PINSCRIBE_KMZ) == 0,
        "written with PINSCRIBE_KMZ");
  Bytes zip = ReadBytes(by_name.text);
  CHECK(zip.size > 30 && memcmp(zip.data, "PK\3\4", 4) == 0, "a ZIP local header first");
  /* 37 is the 30-byte header plus the 7 letters of doc.kml; the size is tested first so that
     memcmp stays inside the buffer. */
  CHECK(zip.size > 37 && memcmp(zip.data + 26, "\7\0", 2) == 0 &&
            memcmp(zip.data + 30, "doc.kml", 7) == 0,
        "its entry is doc.kml");
  /* 22 bytes is an end record without a comment, so finding its mark there also shows that nothing
     follows it. */
  CHECK(zip.size > 22 && memcmp(zip.data + zip.size - 22, "PK\5\6", 4) == 0,
        "the end record last");
  CHECK_BYTES(Inflated(zip), ReadBytes(g_golden), "the entry holds the KML document");
  /* Comes last because CheckBytes frees zip, which Inflated merely read. Equal bytes also mean
     that the file's own name does not go into the archive. */
  CHECK_BYTES(zip, ReadBytes(by_flag.text), "by name and by flag, the same archive");
}

/* A pyramid of rows spread over the world, under a non-ASCII name. */
static int WritePyramid(const char* path) {
  pinscribe_pyramid_options options = {0};
  options.size = sizeof options;
  options.tile_points = 10;
  pinscribe_pyramid* p = NULL;
  int code = g_pyramid.pyramid_open(&p, path, &options);
  if (code != 0) return code;
  const pinscribe_style style = {sizeof style, "dot", 0xFF0000FF, 1.0, NULL, 0, 0};
  code = g_pyramid.pyramid_add_style(p, &style);
  for (int i = 0; i < 500 && code == 0; ++i) {
    pinscribe_placemark m = {0};
    m.size = sizeof m;
    m.name = "Ort ü";
    m.style = "dot";
    /* Spreads the rows without random numbers, so that each run is the same. Longitude runs from
       -179.5 to 178.5 and latitude from -89.5 to 88.5. For i = 10, 370 % 359 = 11 gives -168.5 and
       530 % 179 = 172 gives 82.5. */
    m.longitude = -179.5 + (i * 37 % 359);
    m.latitude = -89.5 + (i * 53 % 179);
    code = g_pyramid.pyramid_add(p, &m, (double)(i % 97));
  }
  /* Called even after a failed add, so that the pyramid is finished in either case; the earlier
     failure is the one reported. */
  const int closed = g_pyramid.pyramid_close(p, NULL, NULL);
  return code != 0 ? code : closed;
}

static void Pyramid(void) {
  CHECK(WritePyramid(InDir("Pyramide ü").text) == 0, "a folder of tiles written");
  Bytes root = ReadBytes(InDir("Pyramide ü\\doc.kml").text);
  CHECK(root.found && root.size > 5 && memcmp(root.data, "<?xml", 5) == 0, "its doc.kml");
  char names[4096];
  CHECK(Entries("Pyramide ü\\tiles", names, sizeof names) > 4, "its tiles: %s", names);
  /* The same name again, so that this time a filled folder stands in the way. */
  CHECK(WritePyramid(InDir("Pyramide ü").text) == 0, "the folder replaced by another");
  CHECK(WritePyramid(InDir("Pyramide ü.kmz").text) == 0, "a KMZ written");
  Bytes zip = ReadBytes(InDir("Pyramide ü.kmz").text);
  CHECK(zip.size > 37 && memcmp(zip.data, "PK\3\4", 4) == 0 && memcmp(zip.data + 30, "doc.kml", 7) == 0,
        "doc.kml first in the KMZ");
  /* This case runs last, so the listing also shows anything temporary that earlier cases left
     directly in g_dir. */
  const int left = Entries("", names, sizeof names);
  CHECK(strstr(names, ".tmp") == NULL && strstr(names, "pinscribe-run") == NULL,
        "nothing temporary left (%d entries: %s)", left, names);
}

static bool Load(const char* dll) {
  g_dll = LoadLibraryA(dll);
  if (g_dll == NULL) return false;
/* #name turns the slot into text, so pyramid_open looks up "pinscribe_pyramid_open". The step
   through void (*)(void) keeps compilers from warning about a cast between unlike function types. */
#define RESOLVE_PYRAMID(name) \
  (g_pyramid.name = (__typeof__(g_pyramid.name))(void (*)(void))GetProcAddress(g_dll, "pinscribe_" #name))
#define RESOLVE(name) \
  (g_api.name = (__typeof__(g_api.name))(void (*)(void))GetProcAddress(g_dll, "pinscribe_" #name))
  /* Each assignment yields the pointer it stored, so the chain stops at the first name the DLL
     lacks and leaves the later slots NULL. main runs no case then. */
  return RESOLVE(open) && RESOLVE(document) && RESOLVE(add_style) && RESOLVE(add_style_map) &&
         RESOLVE(add_raw) && RESOLVE(begin_folder) && RESOLVE(end_folder) &&
         RESOLVE(add_placemark) && RESOLVE(add_placemarks) && RESOLVE(close) &&
         RESOLVE(discard) && RESOLVE(errcode) && RESOLVE(errmsg) && RESOLVE(strerror) &&
         RESOLVE(version) && RESOLVE_PYRAMID(pyramid_open) && RESOLVE_PYRAMID(pyramid_add_style) &&
         RESOLVE_PYRAMID(pyramid_add) && RESOLVE_PYRAMID(pyramid_close);
#undef RESOLVE
#undef RESOLVE_PYRAMID
}

/* A path past MAX_PATH, absolute or relative with "..": the library puts it in the \\?\
   form, so that no setting of the system is needed. The golden bytes arrive, by
   replacement and in place, and no temporary file is left beside them. The host's own
   calls name the files in that form too. */
static void LongPaths(void) {
  char deep[kPathSize];
  char relative[kPathSize] = "no-such-folder\\..";
  snprintf(deep, sizeof deep, "\\\\?\\%s", g_dir);
  /* Each level adds 42 bytes, so six make 252. The relative path starts with 17 and ends with a
     separator and a 15-byte name: 285 in all, past the 260 of MAX_PATH. The folders are made one
     at a time, as CreateDirectoryW needs the parent to exist. */
  for (int level = 0; level < 6; ++level) {
    char folder[64];
    snprintf(folder, sizeof folder, "\\a folder of forty-odd characters, level %d", level);
    strncat(deep, folder, sizeof deep - strlen(deep) - 1);
    strncat(relative, folder, sizeof relative - strlen(relative) - 1);
    CHECK(CreateDirectoryW(Wide(deep).text, NULL), "folder %d made", level);
  }
  const struct {
    const char* name;
    uint32_t flags;
    bool relative;
  } cases[] = {{"Zürich ü.kml", 0, false},
               {"in place ü.kml", PINSCRIBE_IN_PLACE, false},
               {"relative ü.kml", 0, true}};
  wchar_t saved[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, saved);
  /* The relative case counts from the current folder, so that has to be g_dir during the loop. */
  SetCurrentDirectoryW(Wide(g_dir).text);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char path[kPathSize];
    snprintf(path, sizeof path, "%s\\%s", cases[i].relative ? relative : deep + 4, cases[i].name);
    const int code = WriteGolden(path, cases[i].flags);
    /* The length is checked too, or a shorter path would pass without testing anything. */
    CHECK(code == 0 && strlen(path) > MAX_PATH, "%s, %u bytes: code %d (%s)", cases[i].name,
          (unsigned)strlen(path), code, g_api.strerror(code));
    char found[kPathSize];
    /* Read back under deep for the relative case as well, which proves that both spellings reach
       the same folder. */
    snprintf(found, sizeof found, "%s\\%s", deep, cases[i].name);
    CHECK_BYTES(ReadBytes(found), ReadBytes(g_golden), cases[i].name);
  }
  /* Put back before the end, since a folder that is some process's current one cannot be removed
     by RemoveTree. */
  SetCurrentDirectoryW(saved);
  char pattern[kPathSize];
  snprintf(pattern, sizeof pattern, "%s\\*", deep);
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW(Wide(pattern).text, &entry);
  int files = 0;
  if (find != INVALID_HANDLE_VALUE) {
    /* Adds 1 for an entry that is not a folder, which also drops "." and "..". A temporary file
       left behind would make the sum 4. */
    do files += (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  CHECK(files == 3, "the three documents and nothing else in the folder: %d files", files);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s PINSCRIBE_DLL GOLDEN_DIR\n", argv[0]);
    return 2;
  }
  snprintf(g_golden, sizeof g_golden, "%s/writer.kml", argv[2]);
  /* Without a full table the cases would call through null pointers, so a failed load ends the run
     at once, still with the summary line. */
  if (!CHECK(Load(argv[1]), "LoadLibraryA(%s) and every pinscribe_* function by name, error %lu",
             argv[1], GetLastError())) {
    printf("%d passed, %d failed\n", g_passed, g_failed);
    return 1;
  }
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  char temp_utf8[kPathSize];
  WideCharToMultiByte(CP_UTF8, 0, temp, -1, temp_utf8, sizeof temp_utf8, NULL, NULL);
  /* The path from GetTempPathW already ends with a backslash, so none is added. The process id
     keeps two runs at the same time out of each other's folder. */
  snprintf(g_dir, sizeof g_dir, "%spinscribe-ü-%lu", temp_utf8, GetCurrentProcessId());
  CreateDirectoryW(Wide(g_dir).text, NULL);

  Case("exports by name and by ordinal", Exports);
  Case("golden document", GoldenDocument);
  Case("device", Device);
  Case("replacement", Replacement);
  Case("open failures", OpenFailures);
  Case("second writer", SecondWriter);
  Case("older options", OlderOptions);
  Case("misuse", Misuse);
  Case("error texts", ErrorTexts);
  Case("kmz", Kmz);
  Case("long paths", LongPaths);
  Case("pyramid", Pyramid);

  RemoveTree(Wide(g_dir).text);
  printf("%d passed, %d failed\n", g_passed, g_failed);
  fflush(stdout);
  return g_failed == 0 && g_passed > 0 ? 0 : 1;
}
