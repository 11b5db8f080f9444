#include "points/local_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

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

namespace {

// The first bytes of the image forms readers show, as an icon or in a balloon.
bool image_bytes(std::string_view head) {
  auto starts = [&](std::string_view mark) { return head.substr(0, mark.size()) == mark; };
  return starts("\x89PNG\r\n\x1a\n") || starts("\xFF\xD8\xFF") || starts("GIF87a") || starts("GIF89a") ||
         (starts("RIFF") && head.substr(8, 4) == "WEBP") || starts("BM") || starts(std::string_view("II*\0", 4)) ||
         starts(std::string_view("MM\0*", 4)) || starts(std::string_view("\0\0\1\0", 4));
}

}  // namespace

std::optional<std::string> unreadable_file(const std::string& path) {
  sys::FileInfo info;
  if (!sys::file_info(path, info)) return std::string(std::strerror(errno));
  if (info.directory) return std::string("is a folder, not a file");
  if (!info.regular) return std::string("is not a regular file");
  const int fd = sys::open_for_reading(path);
  if (fd < 0) return std::string(std::strerror(errno));
  // Only an image goes into the document: a table from elsewhere naming any other file
  // (a key, a configuration) would have it carried off in the KMZ.
  char head[12] = {};
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  if (got < 0) return std::string(std::strerror(errno));
  if (!image_bytes(std::string_view(head, static_cast<size_t>(got))))
    return std::string("is not an image (PNG, JPEG, GIF, WebP, BMP, TIFF or ICO)");
  return std::nullopt;
}

}  // namespace cli
