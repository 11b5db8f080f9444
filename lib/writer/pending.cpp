/*
 * Holds one failure code per thread, the latest one set winning, until RaisePending throws it.
 */
#include "writer/pending.h"

#include "pinscribe/pinscribe.h"

namespace pinscribe::rt {
namespace {

thread_local int32_t t_pending = 0;

}  // namespace

void SetPending(int32_t code) { t_pending = code; }

int32_t TakePending() {
  const int32_t code = t_pending;
  t_pending = 0;
  return code;
}

void RaisePending() {
  // The code is cleared before the throw, so a caught failure is not raised again.
  if (t_pending != 0) Raise(TakePending());
}

void Raise(int32_t code) {
  char message[kMessageSize];
  throw EInOutError(code, ErrorMessage(code, message));
}

}  // namespace pinscribe::rt
