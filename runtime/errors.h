// Error codes, their messages, and the per-thread pending code that operations raise.
#ifndef PINSCRIBE_RUNTIME_ERRORS_H
#define PINSCRIBE_RUNTIME_ERRORS_H

#include <cstddef>
#include <cstdint>

namespace pinscribe::rt {

enum ErrorCode : int32_t {
#define PINSCRIBE_ERROR(code, name, message) name = (code),
#include "runtime/errors.inc"
#undef PINSCRIBE_ERROR
};

inline constexpr size_t kMessageSize = 32;

// Writes the message for code into out, NUL-terminated; returns out.
char* MessageFor(int32_t code, char (&out)[kMessageSize]);

// Replaces the calling thread's pending code (0 clears it).
void SetPending(int32_t code);

// Takes the pending code out, leaving 0.
int32_t TakePending();

// Throws EInOutError for the pending code, if there is one, leaving 0.
void RaisePending();

[[noreturn]] void Raise(int32_t code);

}  // namespace pinscribe::rt

#endif
