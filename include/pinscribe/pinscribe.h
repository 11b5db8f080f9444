/* pinscribe.h -- streaming writer of KML 2.2 point files.

   One output channel per loaded library, shared by every operation.
   A host writes one file with, in this order:
     MakeKMLFileBegin                       once
     MakeKMLHeader                          once
     MakeKMLStyle and/or MakeKMLStyles      any number of times
     MakeKMLDataBegin                       once
     MakeKMLPoint                           once per point
     MakeKMLDataEnd                         once
     MakeKMLFileEnd                         once
   The library does not enforce the order: each call appends its block.

   Common to every operation:
   - Texts are NUL-terminated bytes, read during the call only.
   - Texts are written unchanged: no XML escaping, no character-set conversion.
   - A null text counts as an empty text.
   - Numbers never depend on the process locale.
   - Failures are thrown, never returned: a result is always true.
   - The thrown type is pinscribe::EInOutError (C++ only, below).
   - A C host cannot catch it: there, any failure terminates the process.
   - Calls must not overlap; calls from several threads one after another are fine.
   - A file or pipe gets writes of exactly 128 bytes; the rest at MakeKMLFileEnd.
   - A console gets each block as it is written, line end included.
   - For status codes instead of exceptions, and a writer per file, see writer.h.

   Error codes (EInOutError::code()) and their messages (what()):
     2    "File not found"
     3    "Invalid filename"      a folder of the path does not exist; path over 259 bytes
     4    "Too many open files"
     5    "File access denied"    no permission, read-only, the path is a folder
     32   "I/O error 32"          another writer holds the file
     101  "Disk full"
     103  "I/O error 103"         the channel is not open
     105  "I/O error 105"         no usable standard output
     other                       "I/O error <code>", the OS error number
*/
#ifndef PINSCRIBE_PINSCRIBE_H
#define PINSCRIBE_PINSCRIBE_H

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdbool.h>
#include <stdint.h>
#endif

#if defined(_WIN32)
#define PINSCRIBE_API
#else
#define PINSCRIBE_API __attribute__((visibility("default")))
#endif

#include "pinscribe/call.h"

/* Red in bits 0-7, green in 8-15, blue in 16-23; bits 24-31 are ignored.
   On Windows the very type of <windows.h>, so that a host may include both. */
#if defined(_WIN32)
typedef unsigned long COLORREF;
#else
typedef uint32_t COLORREF;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the channel on fileName, created or emptied; others may read it, not write it.
   Null or empty fileName: the channel writes to standard output and never closes it.
   A file still open from an earlier call is written out and closed first.
   Throws the OS error code; 3 for a path over 259 bytes, before any file is touched. */
PINSCRIBE_API bool PINSCRIBE_CALL MakeKMLFileBegin(const char* fileName);

/* Appends the XML declaration, <kml> and <Document> with name, description, open 1. */
PINSCRIBE_API bool PINSCRIBE_CALL MakeKMLHeader(const char* documentName, const char* description);

/* Appends Style "L<n>" (icon, scale 0.5, opaque colour) and StyleMap "smL<n>" to it. */
PINSCRIBE_API bool PINSCRIBE_CALL MakeKMLStyle(int32_t styleNumber, COLORREF colour);

/* Appends stylesText unchanged, then a line end. */
PINSCRIBE_API bool PINSCRIBE_CALL MakeKMLStyles(const char* stylesText);

/* Appends the start of a <Folder> with its name, open 0. */
PINSCRIBE_API bool PINSCRIBE_CALL MakeKMLDataBegin(const char* folderName);

/* Appends a <Placemark> with name, styleUrl "#<styleId>" and a Point at lon,lat,0.
   Coordinates: eight decimals and a full stop; NAN, INF, -INF; 1E18 and up in E form. */
PINSCRIBE_API void PINSCRIBE_CALL MakeKMLPoint(const char* placemarkName, const char* styleId,
                                               double longitude, double latitude);

/* Appends the end tags of the Folder, the Document and kml. */
PINSCRIBE_API bool PINSCRIBE_CALL MakeKMLDataEnd(void);

/* Hands the held bytes to the OS and closes the file.
   On standard output: hands the held bytes over and stays open.
   If that last write fails: throws, the channel stays open, nothing is held. */
PINSCRIBE_API bool PINSCRIBE_CALL MakeKMLFileEnd(void);

#ifdef __cplusplus
} /* extern "C" */

#include <exception>

namespace pinscribe {

/* Base of every exception the library throws; what() is the message. */
class PINSCRIBE_API Exception : public std::exception {
 public:
  /* Keeps at most 63 bytes of message. */
  explicit Exception(const char* message) noexcept {
    int i = 0;
    for (; message && message[i] && i < kMaxMessage; ++i) message_[i] = message[i];
    message_[i] = '\0';
  }
  const char* what() const noexcept override { return message_; }

 private:
  static constexpr int kMaxMessage = 63;
  char message_[kMaxMessage + 1];
};

/* A failure of the output channel: code() is the error code listed above. */
class PINSCRIBE_API EInOutError : public Exception {
 public:
  EInOutError(int32_t code, const char* message) noexcept : Exception(message), code_(code) {}
  int32_t code() const noexcept { return code_; }

 private:
  int32_t code_;
};

}  // namespace pinscribe
#endif /* __cplusplus */

#endif /* PINSCRIBE_PINSCRIBE_H */
