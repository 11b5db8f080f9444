#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "errors.h"

namespace cli {
namespace {

// The temporary file's name, for a signal handler to remove it on the way out.
char g_temporary[4096];
volatile sig_atomic_t g_have_temporary = 0;

void remove_temporary_and_die(int signal_number) {
  if (g_have_temporary) ::unlink(g_temporary);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void remove_temporary_on_signals() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action {};
    if (::sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
      continue;  // started with it ignored (nohup): keep it so
    action.sa_handler = remove_temporary_and_die;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(signal_number, &action, nullptr);
  }
}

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
  if (temporary.size() >= sizeof g_temporary) throw IoError(target + ": path too long");
  int fd = ::mkstemp(temporary.data());
  if (fd < 0)
    throw IoError(target + ": cannot create a file beside it: " + std::strerror(errno));
  ::fchmod(fd, mode_for(target_));
  ::close(fd);  // the library opens the file itself, by name
  temporary_ = path_ = temporary;
  std::memcpy(g_temporary, temporary_.c_str(), temporary_.size() + 1);
  g_have_temporary = 1;
  remove_temporary_on_signals();
}

Output::~Output() {
  if (temporary_.empty()) return;
  ::unlink(temporary_.c_str());
  g_have_temporary = 0;
}

void Output::commit() {
  if (temporary_.empty()) return;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0)
    throw IoError(name_ + ": cannot put the new file in place: " + std::strerror(errno));
  g_have_temporary = 0;
  temporary_.clear();
}

}  // namespace cli
