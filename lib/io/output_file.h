// Where a writer's bytes go. A regular file, or a path where nothing is yet, is written
// under a temporary name beside it and renamed over it only once finished and synced, so
// an earlier file is either kept whole or replaced whole. Anything else (a device, a FIFO,
// standard output, a descriptor named by path) is written in place. A symbolic link is
// written through: the file it points to is replaced, the link kept.
#ifndef PINSCRIBE_IO_OUTPUT_FILE_H
#define PINSCRIBE_IO_OUTPUT_FILE_H

#include <cstdint>
#include <string>

#include "platform/file_api.h"

namespace pinscribe::rt {

// A name beside target ("<target>.~<10 hex digits>.tmp", or a short one in the same
// folder where that would pass 255 bytes) that no other writer is likely to take; the
// next attempt gives another.
std::string TemporaryName(const std::string& target, uint64_t attempt);

// What a path names once its symbolic links are followed (the last part's, hop by hop, a
// relative one from the link's folder): the file or folder that writing through the link
// would reach, also one that does not exist yet. Any other path as it is.
std::string ThroughLinks(const std::string& path);

class OutputFile {
 public:
  explicit OutputFile(platform::FileApi* api) : api_(api) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Discard(); }

  // Null or empty path: standard output. in_place: write the target itself.
  int32_t Open(const char* path, bool in_place);
  // Syncs, closes and renames a replacement over its target, then syncs the folder;
  // closes a file written in place. On failure the replacement is removed.
  int32_t Commit();
  // Closes what is ours and removes a replacement; the target stays as it was.
  void Discard();

  platform::Handle handle() const { return handle_; }
  bool is_console() const { return api_->IsConsole(handle_); }
  const std::string& temporary() const { return temporary_; }
  platform::FileApi* api() const { return api_; }

 private:
  int32_t OpenReplacement(bool earlier_file);

  platform::FileApi* api_;
  std::string target_;
  std::string temporary_;  // empty unless writing a replacement
  platform::Handle handle_ = 0;
  bool open_ = false;
  bool owns_handle_ = false;
};

}  // namespace pinscribe::rt

#endif
