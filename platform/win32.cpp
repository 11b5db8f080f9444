// Win32 backend. The library's error codes are Windows error codes, so GetLastError
// goes to the channel unchanged.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/file_api.h"

namespace pinscribe::platform {
namespace {

HANDLE ToWin(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

Handle FromWin(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

int32_t LastError() { return static_cast<int32_t>(GetLastError()); }

class Win32FileApi final : public FileApi {
 public:
  int32_t Create(const char* path, Handle* out) override {
    // Readers may look at the file while we write it; a second writer may not.
    const HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    *out = FromWin(handle);
    return 0;
  }

  int32_t StdOutput(Handle* out) override {
    // A process without standard output gets null here, not an error: Type sorts it out.
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    *out = FromWin(handle);
    return handle == INVALID_HANDLE_VALUE ? LastError() : 0;
  }

  FileType Type(Handle handle) override {
    switch (GetFileType(ToWin(handle))) {
      case FILE_TYPE_UNKNOWN:
        return FileType::kUnknown;
      case FILE_TYPE_CHAR:
        return FileType::kCharacter;
      case FILE_TYPE_PIPE:
        return FileType::kPipe;
      default:
        return FileType::kDisk;
    }
  }

  int32_t Write(Handle handle, const char* data, uint32_t size, uint32_t* written) override {
    DWORD n = 0;
    if (!WriteFile(ToWin(handle), data, size, &n, nullptr)) return LastError();
    *written = n;
    return 0;
  }

  int32_t Close(Handle handle) override { return CloseHandle(ToWin(handle)) ? 0 : LastError(); }
};

Win32FileApi g_system;

}  // namespace

FileApi& SystemFileApi() { return g_system; }

size_t TextLength(const char* text) { return static_cast<size_t>(lstrlenA(text)); }

}  // namespace pinscribe::platform
