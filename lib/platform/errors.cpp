/*
 * Looks a status code up in a table built from the shared list, with a fallback where the search
 * finds nothing.
 */
#include "platform/errors.h"

#include <charconv>
#include <cstring>

namespace pinscribe {
namespace {

struct Entry {
  int32_t code;
  const char* message;
  const char* text;
};

constexpr Entry kEntries[] = {
#define PINSCRIBE_ERROR(code, name, message, text) {(code), (message), (text)},
#include "pinscribe/errors.inc"
#undef PINSCRIBE_ERROR
};

const Entry* Find(int32_t code) {
  for (const Entry& e : kEntries) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

}  // namespace

char* ErrorMessage(int32_t code, char (&out)[kMessageSize]) {
  const Entry* e = Find(code);
  // A listed code with an empty message takes the numbered form below too.
  if (e != nullptr && e->message[0] != '\0') {
    std::strncpy(out, e->message, kMessageSize - 1);
    out[kMessageSize - 1] = '\0';
    return out;
  }
  static constexpr char kPrefix[] = "I/O error ";
  // Ten bytes go in without a NUL; the longest code, -2147483648, adds eleven, so 21 of the 32
  // precede the terminator.
  std::memcpy(out, kPrefix, sizeof kPrefix - 1);
  *std::to_chars(out + sizeof kPrefix - 1, out + kMessageSize - 1, code).ptr = '\0';
  return out;
}

const char* ErrorText(int32_t code) {
  if (code == 0) return "success";
  const Entry* e = Find(code);
  return e != nullptr ? e->text : "unknown status code";
}

}  // namespace pinscribe
