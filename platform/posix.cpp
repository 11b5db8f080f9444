// POSIX backend: file descriptors stand in for Windows handles.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_api.h"
#include "platform/posix.h"
#include "runtime/errors.h"

namespace pinscribe::platform {
namespace {

using namespace pinscribe::rt;

struct ErrnoCode {
  int error;
  int32_t code;
};

// Errnos whose number would otherwise read as a different entry of the table (EIO is 5,
// EPIPE is 32) get the Windows code of the same failure too.
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, kInvalidFilename},   {ENOTDIR, kInvalidFilename}, {ENAMETOOLONG, kInvalidFilename},
    {EACCES, kAccessDenied},      {EPERM, kAccessDenied},      {EISDIR, kAccessDenied},
    {EROFS, kAccessDenied},       {EMFILE, kTooManyOpenFiles}, {ENFILE, kTooManyOpenFiles},
    {ENOSPC, kDiskFull},          {EDQUOT, kDiskFull},         {EIO, kDeviceError},
    {EPIPE, kPipeClosing},
};

int32_t LastError() { return CodeFromErrno(errno); }

class PosixFileApi final : public FileApi {
 public:
  int32_t Create(const char* path, Handle* out) override {
    int fd;
    do {
      fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return LastError();
    // Empty the file only once we hold it: a second writer must not wipe the first's work.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      int32_t code = 0;
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        code = errno == EWOULDBLOCK ? kSharingViolation : LastError();
      } else if (::ftruncate(fd, 0) != 0) {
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

  int32_t Write(Handle handle, const char* data, uint32_t size, uint32_t* written) override {
    const ssize_t n = ::write(static_cast<int>(handle), data, size);
    if (n < 0) return errno == EINTR ? kInterrupted : LastError();
    *written = static_cast<uint32_t>(n);
    return 0;
  }

  // Linux releases the descriptor even when close is interrupted: nothing to retry.
  int32_t Close(Handle handle) override {
    return ::close(static_cast<int>(handle)) == 0 || errno == EINTR ? 0 : LastError();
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

}  // namespace pinscribe::platform
