// Paths for the wide file functions of Windows, shared by the library's backend and the
// command's: the library's paths are UTF-8, which the narrow functions would read in
// the ANSI code page.
#ifndef PINSCRIBE_PLATFORM_WIN32_PATH_H
#define PINSCRIBE_PLATFORM_WIN32_PATH_H

#include <cstdint>
#include <string>

namespace pinscribe::platform {

// path (UTF-8) as a NUL-terminated wide path in out; 0 or a Windows error code
// (E_INVALID_FILENAME for text that is not UTF-8). A path too long for MAX_PATH is made
// absolute and put in the \\?\ form, which has no such limit on any Windows; shorter
// ones are left as they are, so that NUL, CON and \\.\pipe\ names keep their meaning.
int32_t WidePath(const char* path, std::wstring& out);

}  // namespace pinscribe::platform

#endif
