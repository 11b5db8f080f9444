// A name for a file that goes beside a document, in a KMZ or a pyramid's folder, and that
// the document refers to relatively: printable ASCII without space, '\' or ':', parts
// between '/' that are neither empty, "." nor "..", not absolute, not the document's own.
#ifndef PINSCRIBE_IO_ENTRY_NAME_H
#define PINSCRIBE_IO_ENTRY_NAME_H

#include <string>

namespace pinscribe::rt {

inline bool IsRelativeEntryName(const std::string& n) {
  if (n.empty() || n.size() > 1024 || n == "doc.kml" || n.rfind("tiles/", 0) == 0) return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = n.find('/', start);
    const std::string part = n.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (const char c : n) {
    if (c <= ' ' || c > '~' || c == '\\' || c == ':') return false;
  }
  return true;
}

}  // namespace pinscribe::rt

#endif
