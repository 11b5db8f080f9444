// The floors' file work, shared by the benchmark programs: the bytes read back from a
// file, and written to one in write(2) calls of a fixed size and nothing else. A failure
// ends the program.
#ifndef PINSCRIBE_BENCH_FLOOR_FILES_H
#define PINSCRIBE_BENCH_FLOOR_FILES_H

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

[[noreturn]] inline void FileFailure(const char* what, const char* path) {
  std::fprintf(stderr, "%s: %s %s\n", program_invocation_short_name, what, path);
  std::exit(1);
}

inline void WriteInChunks(const char* path, const std::string& bytes, size_t chunk_size) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) FileFailure("cannot create", path);
  for (size_t at = 0; at < bytes.size(); at += chunk_size) {
    const size_t chunk = std::min(chunk_size, bytes.size() - at);
    if (::write(fd, bytes.data() + at, chunk) != static_cast<ssize_t>(chunk)) {
      FileFailure("write failed:", path);
    }
  }
  if (::close(fd) != 0) FileFailure("close failed:", path);
}

inline std::string ReadWhole(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) FileFailure("cannot read", path);
  std::string bytes;
  char chunk[65536];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, got);
  ::close(fd);
  return bytes;
}

}  // namespace bench

#endif
