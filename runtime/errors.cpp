/*
 * Turns codes into messages and keeps one pending code per thread, which SetPending stores and
 * RaisePending later throws.
 */
#include "runtime/errors.h"

#include "pinscribe/pinscribe.h"
#include "runtime/format.h"

#include <cstring>

namespace pinscribe::rt {
namespace {

struct Entry {
  int32_t code;
  const char* message;
};

constexpr Entry kEntries[] = {
#define PINSCRIBE_ERROR(code, name, message) {(code), (message)},
#include "runtime/errors.inc"
#undef PINSCRIBE_ERROR
};

thread_local int32_t t_pending = 0;

}  // namespace

char* MessageFor(int32_t code, char (&out)[kMessageSize]) {
  for (const Entry& e : kEntries) {
    if (e.code == code && e.message[0] != '\0') {
      // strncpy adds no NUL when it cuts a message at 31 characters, hence the next line.
      std::strncpy(out, e.message, kMessageSize - 1);
      out[kMessageSize - 1] = '\0';
      return out;
    }
  }
  // Codes without a message show their number. The longest, -2147483648, takes 22 of the 32 bytes,
  // NUL included.
  static constexpr char kPrefix[] = "I/O error ";
  std::memcpy(out, kPrefix, sizeof kPrefix - 1);
  *FormatInt32(code, out + sizeof kPrefix - 1) = '\0';
  return out;
}

void SetPending(int32_t code) { t_pending = code; }

int32_t TakePending() {
  const int32_t code = t_pending;
  t_pending = 0;
  return code;
}

void RaisePending() {
  // Taken out before the throw, so a caught error is not raised again.
  if (t_pending != 0) Raise(TakePending());
}

void Raise(int32_t code) {
  char message[kMessageSize];
  throw EInOutError(code, MessageFor(code, message));
}

}  // namespace pinscribe::rt
