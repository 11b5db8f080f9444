// What the command asks of the operating system beyond standard C++ and the descriptor
// calls (read, write, lseek, close, isatty) that both systems have: one file for each,
// system_posix.cpp and system_win32.cpp, chosen by CMake. Paths are UTF-8 on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace cli::sys {

// What ends a folder's name in a path: "/"; on Windows "\\", "/" and a drive's ":".
extern const char* const kPathSeparators;

// Enough of a file to tell it from any other and to see that it changed.
struct FileInfo {
  uint64_t device = 0;  // Windows: the volume's serial number
  uint64_t file = 0;    // Windows: the file index
  bool regular = false;
  bool directory = false;
  uint64_t size = 0;
  int64_t modified = 0;  // in the system's own unit
  unsigned permissions = 0;  // POSIX mode bits; 0 on Windows
  bool identified = false;   // device and file are known (not so for every Windows handle)

  bool same_file(const FileInfo& other) const {
    return identified && other.identified && regular && other.regular && device == other.device &&
           file == other.file;
  }
  // Of one file seen twice: unchanged.
  bool same_state(const FileInfo& other) const {
    const bool same = identified ? same_file(other) : !other.identified;
    return same && size == other.size && modified == other.modified;
  }
};

// Before anything else in main: a closed standard descriptor held, so that no file
// opened later takes its number; no death by a file-size limit (POSIX); standard input
// read as bytes and the console's code page UTF-8 (Windows).
void start();
// Catches the signals that would end the process, but those it was started with
// ignored; `handler` only records the signal.
void catch_fatal_signals(void (*handler)(int));

// Fills `info` and returns true, or returns false with errno set.
bool file_info(int fd, FileInfo& info);
bool file_info(const std::string& path, FileInfo& info);  // through symbolic links

// A descriptor for reading the file's bytes as they are, or -1 with errno set.
int open_for_reading(const std::string& path);
// A new file with no name in temporary_folder(), gone when closed; -1 with errno set.
int unnamed_temporary_file();
std::string temporary_folder();  // TMPDIR, else /tmp; Windows: GetTempPath's
// The cores the process may run on, at least 1: on Linux its affinity mask's (taskset, a
// container's cpuset), which std::thread::hardware_concurrency ignores.
unsigned usable_cores();
// Whether `count` files can be open at once, the process's limit raised if need be.
bool can_open_at_once(size_t count);
// The file a symbolic link points to, also one that does not exist yet; any other path
// as it is.
std::string resolved(const std::string& path);

// For --classic's own replacement of a file: a new file beside `target` under a free
// name (returned in `temporary`, with `target`'s permissions where the system has them),
// made durable, then put in `target`'s place. Each returns false with errno set.
bool create_beside(const std::string& target, std::string& temporary);
bool sync_file(const std::string& path);
bool replace(const std::string& from, const std::string& to);
// The target's folder, after the replacement, so that the new name lasts.
bool sync_folder_of(const std::string& path);

// The permissions of an existing file, kept on the new one that replaces it.
std::optional<unsigned> permissions(const std::string& path);
void set_permissions(const std::string& path, unsigned permissions);

}  // namespace cli::sys
