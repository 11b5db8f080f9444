// The process runs with UTF-8 as its code page (win32/pinscribe.manifest), so the C
// runtime's narrow calls and the -A functions take and give UTF-8 paths as they are.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>

#include "platform/win32_path.h"
#include "system.h"

namespace cli::sys {
namespace {

// GetLastError's code as the nearest errno, for the messages of strerror.
bool failed_with_last_error() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      errno = EACCES;
      break;
    default:
      errno = EIO;
  }
  return false;
}

bool fill(HANDLE handle, FileInfo& info) {
  BY_HANDLE_FILE_INFORMATION data;
  const DWORD type = GetFileType(handle);
  info = FileInfo{};
  if (type != FILE_TYPE_DISK) return true;  // a console or pipe: no file to name
  if (!GetFileInformationByHandle(handle, &data)) return failed_with_last_error();
  info.device = data.dwVolumeSerialNumber;
  info.file = (uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
  info.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.regular = !info.directory;
  info.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  info.modified = static_cast<int64_t>((uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                       data.ftLastWriteTime.dwLowDateTime);
  info.identified = true;
  return true;
}

// A handle that will not name its file (wine's for a redirected standard stream): what
// the C runtime knows of it, with no identity.
bool fill_from_runtime(int fd, FileInfo& info) {
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0) return false;
  info = FileInfo{};
  info.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  info.directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
  info.size = static_cast<uint64_t>(st.st_size);
  info.modified = st.st_mtime;
  return true;
}

// path for the wide file functions: a long one in the \\?\ form, which needs no
// longPathAware setting of the system; on failure errno says why.
bool wide(const std::string& path, std::wstring& out) {
  if (pinscribe::platform::WidePath(path.c_str(), out) == 0) return true;
  errno = ENOENT;
  return false;
}

}  // namespace

const char* const kPathSeparators = "\\/:";

void start() {
  // Messages are UTF-8; the console shows them as such only when told.
  SetConsoleOutputCP(CP_UTF8);
  // The table is read as bytes: no CR LF made LF, no end at a Ctrl-Z.
  _setmode(0, _O_BINARY);
}

void catch_fatal_signals(void (*handler)(int)) {
  for (int signal_number : {SIGINT, SIGTERM, SIGBREAK}) {
    if (std::signal(signal_number, handler) == SIG_IGN) std::signal(signal_number, SIG_IGN);
  }
}

bool file_info(int fd, FileInfo& info) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return errno = EBADF, false;
  return fill(handle, info) || fill_from_runtime(fd, info);
}

bool file_info(const std::string& path, FileInfo& info) {
  // Backup semantics let a folder be opened too; no access is asked, so that a file
  // open elsewhere, the input among them, can still be looked at.
  std::wstring name;
  if (!wide(path, name)) return false;
  const HANDLE handle = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failed_with_last_error();
  const bool ok = fill(handle, info);
  CloseHandle(handle);
  return ok;
}

int open_for_reading(const std::string& path) {
  std::wstring name;
  return wide(path, name) ? _wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT) : -1;
}

std::string temporary_folder() {
  char folder[MAX_PATH + 1];
  const DWORD size = GetTempPathA(sizeof folder, folder);
  return size > 0 && size <= MAX_PATH ? std::string(folder, size) : ".\\";
}

int unnamed_temporary_file() {
  char path[MAX_PATH + 1];
  if (GetTempFileNameA(temporary_folder().c_str(), "psc", 0, path) == 0) return failed_with_last_error(), -1;
  // Deleted by the system when closed, or when the process ends however it ends.
  return _open(path, _O_RDWR | _O_BINARY | _O_TEMPORARY | _O_NOINHERIT);
}

// The C runtime's own limit of descriptors open at once (msvcrt: 2048), not the system's.
unsigned usable_cores() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) {
    return std::max(std::thread::hardware_concurrency(), 1u);
  }
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

bool can_open_at_once(size_t count) { return count <= 2048; }

// Symbolic links are rare on Windows and need rights to make; the path is written as it is.
std::string resolved(const std::string& path) { return path; }

bool create_beside(const std::string& target, std::string& temporary) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temporary = target + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
    std::wstring name;
    if (!wide(temporary, name)) return false;
    const int fd = _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) return _close(fd), true;
    if (errno != EEXIST) return false;
  }
  return false;
}

bool sync_file(const std::string& path) {
  std::wstring name;
  if (!wide(path, name)) return false;
  const int fd = _wopen(name.c_str(), _O_RDWR | _O_BINARY);
  if (fd < 0) return false;
  const bool ok = _commit(fd) == 0;
  _close(fd);
  return ok;
}

bool replace(const std::string& from, const std::string& to) {
  std::wstring wide_from;
  std::wstring wide_to;
  if (!wide(from, wide_from) || !wide(to, wide_to)) return false;
  return MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
         failed_with_last_error();
}

// MOVEFILE_WRITE_THROUGH has made the new name last.
bool sync_folder_of(const std::string&) { return true; }

// Windows files have no mode bits to keep.
std::optional<unsigned> permissions(const std::string&) { return std::nullopt; }
void set_permissions(const std::string&, unsigned) {}

}  // namespace cli::sys
