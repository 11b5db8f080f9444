// The status codes as the library's own code names them, from the one list. They sit at
// the bottom of the library, so that every layer above may speak of them.
#ifndef PINSCRIBE_PLATFORM_ERRORS_H
#define PINSCRIBE_PLATFORM_ERRORS_H

#include <cstddef>
#include <cstdint>

namespace pinscribe {

enum Error : int32_t {
  E_OK = 0,
#define PINSCRIBE_ERROR(code, name, message, text) E_##name = (code),
#include "pinscribe/errors.inc"
#undef PINSCRIBE_ERROR
};

inline constexpr size_t kMessageSize = 32;

// The EInOutError message for code, NUL-terminated in out; returns out.
char* ErrorMessage(int32_t code, char (&out)[kMessageSize]);

// The text for people; static, never null.
const char* ErrorText(int32_t code);

}  // namespace pinscribe

#endif
