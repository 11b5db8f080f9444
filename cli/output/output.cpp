#include "output/output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "system.h"

namespace cli {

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
  target_ = sys::resolved(target);
  std::string temporary;
  if (!sys::create_beside(target_, temporary))
    throw IoError(target + ": cannot create a file beside it: " + std::strerror(errno));
  temporary_ = path_ = temporary;  // the library opens the file itself, by name
}

Output::~Output() {
  if (temporary_.empty()) return;
  std::remove(temporary_.c_str());
}

// Synced before the rename, so that a write-back failure is reported, not left as an
// emptied file after exit 0; the folder after, so that the rename itself lasts.
void Output::commit() {
  if (temporary_.empty()) return;
  if (!sys::sync_file(temporary_))
    throw IoError(name_ + ": cannot write the new file out: " + std::strerror(errno));
  if (!sys::replace(temporary_, target_))
    throw IoError(name_ + ": cannot put the new file in place: " + std::strerror(errno));
  temporary_.clear();
  if (!sys::sync_folder_of(target_))
    throw IoError(name_ + ": cannot make the new file's name last: " + std::strerror(errno));
}

}  // namespace cli
