// The eight operations' way of failing: a per-thread pending code, raised as EInOutError.
#ifndef PINSCRIBE_WRITER_PENDING_H
#define PINSCRIBE_WRITER_PENDING_H

#include <cstdint>

#include "platform/errors.h"

namespace pinscribe::rt {

// Replaces the calling thread's pending code (0 clears it).
void SetPending(int32_t code);

// Takes the pending code out, leaving 0.
int32_t TakePending();

// Throws EInOutError for the pending code, if there is one, leaving 0.
void RaisePending();

[[noreturn]] void Raise(int32_t code);

}  // namespace pinscribe::rt

#endif
