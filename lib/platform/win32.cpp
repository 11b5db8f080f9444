// Win32 backend. The library's error codes are Windows error codes, so GetLastError
// goes to the channel unchanged.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/errors.h"
#include "platform/file_api.h"
#include "platform/thread.h"
#include "platform/win32_path.h"

namespace pinscribe::platform {
namespace {

HANDLE ToWin(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

Handle FromWin(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

int32_t LastError() { return static_cast<int32_t>(GetLastError()); }


int32_t Opened(HANDLE handle, Handle* out) {
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  *out = FromWin(handle);
  return 0;
}

// A name that opens as something other than a disk file (NUL, CON, a named pipe) must be
// written in place: a temporary name beside it may name the same device.
bool IsDiskFile(const wchar_t* path) {
  const HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;  // the open that follows reports why
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  return disk;
}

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

  bool IsConsole(Handle handle) override {
    DWORD mode = 0;
    return GetConsoleMode(ToWin(handle), &mode) != 0;
  }

  int32_t Write(Handle handle, const char* data, uint32_t size, uint32_t* written) override {
    DWORD n = 0;
    if (!WriteFile(ToWin(handle), data, size, &n, nullptr)) return LastError();
    *written = n;
    return 0;
  }

  int32_t WriteAt(Handle handle, uint64_t offset, const char* data, size_t size) override {
    while (size > 0) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD n = 0;
      const DWORD part = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
      if (!WriteFile(ToWin(handle), data, part, &n, &at)) return LastError();
      if (n == 0) return E_INTERNAL;
      data += n, size -= n, offset += n;
    }
    return 0;
  }

  int32_t Close(Handle handle) override { return CloseHandle(ToWin(handle)) ? 0 : LastError(); }

  int32_t Inspect(const char* path, PathKind* kind) override {
    std::wstring wide;
    if (const int32_t code = WidePath(path, wide)) return code;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (GetLastError() != ERROR_FILE_NOT_FOUND) return LastError();
      *kind = PathKind::kMissing;
      return 0;
    }
    const bool other = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0 ||
                       !IsDiskFile(wide.c_str());
    *kind = other ? PathKind::kOther : PathKind::kRegular;
    return !other && (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? E_ACCESS_DENIED : 0;
  }

  // Windows has no paths that name an open handle.
  bool NamedDescriptor(const char*, Handle*) override { return false; }

  int32_t CreateNew(const char* path, Handle* out) override {
    std::wstring wide;
    if (const int32_t code = WidePath(path, wide)) return code;
    return Opened(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                  out);
  }

  // A new file inherits its folder's access rights, as the earlier file most likely did;
  // rights set on that file alone are not carried over.
  int32_t CopyPermissions(const char*, Handle) override { return 0; }

  // The share mode holds off a second writer before anything is emptied.
  int32_t OpenInPlace(const char* path, Handle* out) override {
    std::wstring wide;
    if (const int32_t code = WidePath(path, wide)) return code;
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    if (GetFileType(handle) == FILE_TYPE_DISK && !SetEndOfFile(handle)) {
      const int32_t code = LastError();
      CloseHandle(handle);
      return code;
    }
    *out = FromWin(handle);
    return 0;
  }

  int32_t Sync(Handle handle) override {
    return FlushFileBuffers(ToWin(handle)) ? 0 : LastError();
  }

  int32_t Replace(const char* from, const char* to) override {
    std::wstring wide_from;
    std::wstring wide_to;
    if (const int32_t code = WidePath(from, wide_from)) return code;
    if (const int32_t code = WidePath(to, wide_to)) return code;
    return MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : LastError();
  }

  int32_t Remove(const char* path) override {
    std::wstring wide;
    if (const int32_t code = WidePath(path, wide)) return code;
    return DeleteFileW(wide.c_str()) ? 0 : LastError();
  }

  // MOVEFILE_WRITE_THROUGH has made the rename durable already.
  int32_t SyncFolder(const char*) override { return 0; }
};

Win32FileApi g_system;

// Below this length every file function takes a path as it is; a folder's limit is 12
// less than a file's, to leave room for a name in it.
constexpr size_t kShortPath = MAX_PATH - 12;

}  // namespace

int32_t WidePath(const char* path, std::wstring& out) {
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (size <= 0) return E_PATH_NOT_UTF8;
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), size);
  wide.pop_back();  // the NUL: c_str() has its own
  if (wide.size() < kShortPath || wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) {
    out = std::move(wide);
    return 0;
  }
  // The \\?\ form is taken literally: "..", "." and "/" are resolved here first.
  const DWORD full_size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (full_size == 0) return LastError();
  std::wstring full(full_size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), full_size, full.data(), nullptr);
  if (length == 0 || length >= full_size) return LastError();
  full.resize(length);
  out = full.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
  return 0;
}

FileApi& SystemFileApi() { return g_system; }

size_t TextLength(const char* text) { return static_cast<size_t>(lstrlenA(text)); }

uint64_t ProcessId() { return GetCurrentProcessId(); }

int32_t ReadWholeFile(const char* path, std::string* content) {
  std::wstring wide;
  if (const int32_t code = WidePath(path, wide)) return code;
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  int32_t code = GetFileType(handle) == FILE_TYPE_DISK ? 0 : E_ACCESS_DENIED;
  if (code == 0 && content != nullptr) {
    content->clear();
    char block[65536];
    DWORD n = 0;
    while ((code = ReadFile(handle, block, sizeof block, &n, nullptr) ? 0 : LastError()) == 0 && n > 0) {
      content->append(block, n);
    }
  }
  CloseHandle(handle);
  return code;
}

// Windows has no asynchronous signals to keep from it.
std::thread StartThread(std::function<void()> body) { return std::thread(std::move(body)); }

unsigned UsableCores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace pinscribe::platform
