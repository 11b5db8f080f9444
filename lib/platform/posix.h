// POSIX-only parts of the platform layer that tests reach directly.
#ifndef PINSCRIBE_PLATFORM_POSIX_H
#define PINSCRIBE_PLATFORM_POSIX_H

#include <cstdint>

namespace pinscribe::platform {

// The library's code for an errno: the Windows code of the same failure where the
// message table has one, else the errno itself.
int32_t CodeFromErrno(int error);

}  // namespace pinscribe::platform

#endif
