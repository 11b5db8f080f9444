#include "points/local_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system.h"

namespace cli {

bool is_url(const std::string& text) {
  if (text.rfind("data:", 0) == 0 || text.rfind('#', 0) == 0) return true;
  const size_t colon = text.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
  }
  return true;
}

std::string local_path(const std::string& folder, const std::string& text) {
  const bool absolute = !text.empty() && (std::strchr(sys::kPathSeparators, text[0]) != nullptr ||
                                          (text.size() > 1 && text[1] == ':'));
  if (absolute || folder.empty()) return text;
  return folder + "/" + text;
}

std::optional<std::string> unreadable_file(const std::string& path) {
  sys::FileInfo info;
  if (!sys::file_info(path, info)) return std::string(std::strerror(errno));
  if (info.directory) return std::string("is a folder, not a file");
  const int fd = sys::open_for_reading(path);
  if (fd < 0) return std::string(std::strerror(errno));
  ::close(fd);
  return std::nullopt;
}

}  // namespace cli
