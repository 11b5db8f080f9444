// POSIX backend: file descriptors stand in for Windows handles.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/file_api.h"
#include "platform/posix.h"
#include "platform/thread.h"

namespace pinscribe::platform {
namespace {


struct ErrnoCode {
  int error;
  int32_t code;
};

// Errnos whose number would otherwise read as a different entry of the table (EIO is 5,
// EPIPE is 32) get the Windows code of the same failure too.
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, E_INVALID_FILENAME},   {ENOTDIR, E_INVALID_FILENAME}, {ENAMETOOLONG, E_INVALID_FILENAME},
    {EACCES, E_ACCESS_DENIED},      {EPERM, E_ACCESS_DENIED},      {EISDIR, E_ACCESS_DENIED},
    {EROFS, E_ACCESS_DENIED},       {EMFILE, E_TOO_MANY_OPEN_FILES}, {ENFILE, E_TOO_MANY_OPEN_FILES},
    {ENOSPC, E_DISK_FULL},          {EDQUOT, E_DISK_FULL},         {EIO, E_DEVICE_ERROR},
    {EPIPE, E_PIPE_CLOSING},     {EEXIST, E_FILE_EXISTS},     {ENOTEMPTY, E_FILE_EXISTS},
    {EFBIG, E_SIZE_LIMIT},
};

int32_t LastError() { return CodeFromErrno(errno); }

// Opens path for writing without emptying it, then, for a regular file, takes the lock
// and empties it: a second writer must not wipe the first's work. Only a file with bytes
// in it is emptied, since ext4 writes a file out in full when it is closed after a
// truncation, which a file just created would pay for nothing.
int32_t OpenLocked(const char* path, int extra_flags, Handle* out) {
  int fd;
  do {
    fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | extra_flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return LastError();
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    int32_t code = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      code = errno == EWOULDBLOCK ? E_SHARING_VIOLATION : LastError();
    } else if (::fstat(fd, &st) != 0 || (st.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
      code = LastError();
    }
    if (code != 0) {
      ::close(fd);
      return code;
    }
  }
  *out = fd;
  return 0;
}

// The descriptor that "/dev/stdout", "/dev/stderr" or "/dev/fd/N" names, or -1.
int DescriptorNamed(const char* path) {
  if (std::strcmp(path, "/dev/stdout") == 0) return STDOUT_FILENO;
  if (std::strcmp(path, "/dev/stderr") == 0) return STDERR_FILENO;
  static constexpr char kPrefix[] = "/dev/fd/";
  if (std::strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) return -1;
  const char* digits = path + sizeof kPrefix - 1;
  if (*digits < '0' || *digits > '9') return -1;
  char* end = nullptr;
  errno = 0;
  const long fd = std::strtol(digits, &end, 10);
  if (*end != '\0' || errno != 0 || fd > 1 << 20) return -1;
  return static_cast<int>(fd);
}

// Linux starts write-back of a range without waiting for it; elsewhere the final sync
// does it all.
#if defined(__linux__)
void StartWriteBackOf(int fd, uint64_t offset, uint64_t size) {
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
}
#else
void StartWriteBackOf(int, uint64_t, uint64_t) {}
#endif

class PosixFileApi final : public FileApi {
 public:
  int32_t Create(const char* path, Handle* out) override {
    return OpenLocked(path, O_CREAT, out);
  }

  int32_t StdOutput(Handle* out) override {
    *out = STDOUT_FILENO;
    return 0;
  }

  FileType Type(Handle handle) override {
    struct stat st;
    if (::fstat(static_cast<int>(handle), &st) != 0) return FileType::kUnknown;
    if (S_ISCHR(st.st_mode)) return FileType::kCharacter;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FileType::kPipe;
    return FileType::kDisk;
  }

  bool IsConsole(Handle handle) override { return ::isatty(static_cast<int>(handle)) == 1; }

  int32_t Write(Handle handle, const char* data, uint32_t size, uint32_t* written) override {
    const ssize_t n = ::write(static_cast<int>(handle), data, size);
    if (n < 0) return errno == EINTR ? kInterrupted : LastError();
    *written = static_cast<uint32_t>(n);
    return 0;
  }

  int32_t WriteAt(Handle handle, uint64_t offset, const char* data, size_t size) override {
    while (size > 0) {
      const ssize_t n = ::pwrite(static_cast<int>(handle), data, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? LastError() : E_INTERNAL;
      data += n, size -= static_cast<size_t>(n), offset += static_cast<uint64_t>(n);
    }
    return 0;
  }

  // Linux releases the descriptor even when close is interrupted: nothing to retry.
  int32_t Close(Handle handle) override {
    return ::close(static_cast<int>(handle)) == 0 || errno == EINTR ? 0 : LastError();
  }

  int32_t Inspect(const char* path, PathKind* kind) override {
    struct stat st;
    if (::stat(path, &st) != 0) {
      if (errno != ENOENT) return LastError();
      *kind = PathKind::kMissing;
      return 0;
    }
    *kind = S_ISREG(st.st_mode) ? PathKind::kRegular : PathKind::kOther;
    // Renaming over a file needs only the folder's permission: the file's own is asked.
    if (*kind == PathKind::kRegular && ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) {
      return LastError();
    }
    return 0;
  }

  bool NamedDescriptor(const char* path, Handle* out) override {
    const int fd = DescriptorNamed(path);
    if (fd < 0) return false;
    *out = fd;
    return true;
  }

  int32_t CreateNew(const char* path, Handle* out) override {
    int fd;
    do {
      fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return LastError();
    *out = fd;
    return 0;
  }

  // Owner and group stay the writer's: only root could give them away.
  int32_t CopyPermissions(const char* path, Handle handle) override {
    struct stat st;
    if (::stat(path, &st) != 0) return LastError();
    return ::fchmod(static_cast<int>(handle), st.st_mode & 07777) == 0 ? 0 : LastError();
  }

  int32_t OpenInPlace(const char* path, Handle* out) override {
    return OpenLocked(path, O_CREAT, out);
  }

  int32_t Sync(Handle handle) override {
    int result;
    do {
      result = ::fsync(static_cast<int>(handle));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : LastError();
  }

  void StartWriteBack(Handle handle, uint64_t offset, uint64_t size) override {
    StartWriteBackOf(static_cast<int>(handle), offset, size);
  }

  int32_t Replace(const char* from, const char* to) override {
    return ::rename(from, to) == 0 ? 0 : LastError();
  }

  int32_t Remove(const char* path) override { return ::unlink(path) == 0 ? 0 : LastError(); }

  // A file system that cannot sync a folder (EINVAL) has nothing to make durable.
  int32_t SyncFolder(const char* path) override {
    std::string folder(path);
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    int result;
    do {
      result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    const int32_t code = result == 0 || errno == EINVAL ? 0 : LastError();
    ::close(fd);
    return code;
  }
};

PosixFileApi g_system;

}  // namespace

int32_t CodeFromErrno(int error) {
  for (const ErrnoCode& e : kErrnoCodes) {
    if (e.error == error) return e.code;
  }
  return error;
}

FileApi& SystemFileApi() { return g_system; }

size_t TextLength(const char* text) { return std::strlen(text); }

uint64_t ProcessId() { return static_cast<uint64_t>(::getpid()); }

int32_t ReadWholeFile(const char* path, std::string* content) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastError();
  struct stat st;
  int32_t code = ::fstat(fd, &st) != 0 ? LastError() : S_ISREG(st.st_mode) ? 0 : E_ACCESS_DENIED;
  if (code == 0 && content != nullptr) {
    content->clear();
    char block[65536];
    for (;;) {
      const ssize_t n = ::read(fd, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        code = LastError();
        break;
      }
      if (n == 0) break;
      content->append(block, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return code;
}

// The new thread inherits the mask it is started under: all blocked, for it alone.
std::thread StartThread(std::function<void()> body) {
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  try {
    std::thread t(std::move(body));
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return t;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    throw;
  }
}

}  // namespace pinscribe::platform
