#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "errors.h"

namespace cli {
namespace {

// The new file gets the mode an existing target has, else what a new file would get.
mode_t mode_for(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

Output::Output(const std::string& target) : target_(target), name_(target) {
  if (target.empty()) {
    name_ = "standard output";
    return;
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw IoError(target + ": is a folder");
    if (!S_ISREG(st.st_mode)) {
      path_ = target;
      return;
    }
  }
  // Through a symbolic link, the file it points to is replaced and the link kept.
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(target.c_str(), nullptr)) {
      target_ = resolved;
      std::free(resolved);
    }
  }
  std::string temporary = target_ + ".tmpXXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0)
    throw IoError(target + ": cannot create a file beside it: " + std::strerror(errno));
  ::fchmod(fd, mode_for(target_));
  ::close(fd);  // the library opens the file itself, by name
  temporary_ = path_ = temporary;
}

Output::~Output() {
  if (temporary_.empty()) return;
  ::unlink(temporary_.c_str());
}

namespace {

// Synced before the rename, so that a write-back failure is reported, not left as an
// emptied file after exit 0; the folder after, so that the rename itself lasts.
bool sync_path(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  bool ok = result == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

}  // namespace

void Output::commit() {
  if (temporary_.empty()) return;
  if (!sync_path(temporary_, O_RDONLY))
    throw IoError(name_ + ": cannot write the new file out: " + std::strerror(errno));
  if (::rename(temporary_.c_str(), target_.c_str()) != 0)
    throw IoError(name_ + ": cannot put the new file in place: " + std::strerror(errno));
  temporary_.clear();
  size_t slash = target_.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
  if (!sync_path(folder, O_RDONLY | O_DIRECTORY))
    throw IoError(name_ + ": cannot make the new file's name last: " + std::strerror(errno));
}

}  // namespace cli
