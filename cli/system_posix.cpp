#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "system.h"

namespace cli::sys {
namespace {

void fill(const struct stat& st, FileInfo& info) {
  info.device = st.st_dev;
  info.file = st.st_ino;
  info.regular = S_ISREG(st.st_mode);
  info.directory = S_ISDIR(st.st_mode);
  info.size = static_cast<uint64_t>(st.st_size);
  info.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info.permissions = st.st_mode & 07777;
  info.identified = true;
}

// Synced, so that a write-back failure is reported, not left as an emptied file after
// exit 0.
bool sync_path(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  bool ok = result == 0 || errno == EINVAL;
  int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

}  // namespace

const char* const kPathSeparators = "/";

void start() {
  // Past a file-size limit a write then fails, and is reported, instead of killing the
  // process before it can remove its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  // A closed standard descriptor would be handed to the next file opened, and a document
  // meant for standard output written into that file. Held by /dev/null, read-only,
  // writing to a closed standard output fails as it should.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1) ::open("/dev/null", O_RDONLY);
}

void catch_fatal_signals(void (*handler)(int)) {
  for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                            SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU}) {
    struct sigaction action {};
    if (::sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(signal_number, &action, nullptr);
  }
}

bool file_info(int fd, FileInfo& info) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  fill(st, info);
  return true;
}

bool file_info(const std::string& path, FileInfo& info) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  fill(st, info);
  return true;
}

int open_for_reading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? folder : "/tmp";
}

int unnamed_temporary_file() {
  std::string path = temporary_folder() + "/pinscribe-spool.XXXXXX";
  int fd = ::mkstemp(path.data());
  if (fd >= 0) ::unlink(path.c_str());  // unnamed from now on: it goes away with the process
  return fd;
}

bool can_open_at_once(size_t count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  const rlim_t need = static_cast<rlim_t>(count);
  if (limit.rlim_cur >= need) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < need) return false;
  limit.rlim_cur = need;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

std::string resolved(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real) {
    std::string result = real;
    std::free(real);
    return result;
  }
  // A link to nothing yet: the file it names is created, as writing through it would.
  std::string link = path;
  for (int hops = 0; hops < 40 && ::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return path;
    target.resize(static_cast<size_t>(n));
    const size_t slash = link.rfind('/');
    link = target[0] == '/' || slash == std::string::npos ? target : link.substr(0, slash + 1) + target;
  }
  return link;
}

bool create_beside(const std::string& target, std::string& temporary) {
  temporary = target + ".tmpXXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  // The new file gets the mode an existing target has, else what a new file would get.
  mode_t mode;
  if (auto kept = permissions(target)) {
    mode = static_cast<mode_t>(*kept);
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  ::close(fd);
  return true;
}

bool sync_file(const std::string& path) { return sync_path(path, O_RDONLY); }

bool replace(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool sync_folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return sync_path(folder, O_RDONLY | O_DIRECTORY);
}

std::optional<unsigned> permissions(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_mode & 07777;
}

void set_permissions(const std::string& path, unsigned permissions) {
  ::chmod(path.c_str(), static_cast<mode_t>(permissions));
}

}  // namespace cli::sys
