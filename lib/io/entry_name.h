// A name for a file that goes beside a document, in a KMZ or a pyramid's folder, and that
// the document refers to relatively: printable ASCII without space, '\' or ':', parts
// between '/' that are neither empty, "." nor "..", not absolute, not the document's own.
#ifndef PINSCRIBE_IO_ENTRY_NAME_H
#define PINSCRIBE_IO_ENTRY_NAME_H

#include <string>

namespace pinscribe::rt {

// A name as a file system that ignores case sees it: two names the same in it would be
// one file unpacked on Windows or macOS, and "DOC.KML" is the document to a reader. Names
// are told apart, and the document's own refused, by it.
inline std::string FoldedEntryName(const std::string& n) {
  std::string folded = n;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

inline bool IsRelativeEntryName(const std::string& name) {
  const std::string n = FoldedEntryName(name);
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
