// A file API that records what the channel hands it and misbehaves on request.
#ifndef PINSCRIBE_TESTS_FAKE_FILE_API_H
#define PINSCRIBE_TESTS_FAKE_FILE_API_H

#include <cstring>
#include <string>
#include <vector>

#include "platform/file_api.h"

namespace fake {

using pinscribe::platform::FileType;
using pinscribe::platform::Handle;

class FileApi : public pinscribe::platform::FileApi {
 public:
  // What the next Create / StdOutput / Close return, and the type every handle has.
  int32_t create_code = 0;
  int32_t std_output_code = 0;
  int32_t close_code = 0;
  FileType type = FileType::kDisk;

  // Write number fail_at (1-based) returns fail_code; 0 never fails.
  int fail_at = 0;
  int32_t fail_code = 0;
  // Write number interrupt_at is interrupted before it writes anything.
  int interrupt_at = 0;
  // Every write takes at most this many bytes; 0 takes everything.
  uint32_t short_by = 0;
  // Every write after this many takes nothing.
  int stall_after = -1;

  int writes = 0;                  // calls of Write, the refused ones too
  std::vector<uint32_t> sizes;     // size asked by each call of Write
  std::string bytes;               // what the OS took
  std::vector<Handle> closed;
  std::vector<std::string> created;

  int32_t Create(const char* path, Handle* out) override {
    created.emplace_back(path);
    if (create_code != 0) return create_code;
    *out = 7;
    return 0;
  }
  int32_t StdOutput(Handle* out) override {
    if (std_output_code != 0) return std_output_code;
    *out = 1;
    return 0;
  }
  FileType Type(Handle) override { return type; }
  bool IsConsole(Handle) override { return type == FileType::kCharacter; }
  int32_t Write(Handle, const char* data, uint32_t size, uint32_t* written) override {
    ++writes;
    sizes.push_back(size);
    if (writes == fail_at) return fail_code;
    if (writes == interrupt_at) return pinscribe::platform::kInterrupted;
    uint32_t n = short_by != 0 && size > short_by ? short_by : size;
    if (stall_after >= 0 && writes > stall_after) n = 0;
    bytes.append(data, n);
    *written = n;
    return 0;
  }
  int32_t Close(Handle handle) override {
    closed.push_back(handle);
    return close_code;
  }

  // The writers' side: a file system of names only. What each call returns, and a log.
  pinscribe::platform::PathKind kind = pinscribe::platform::PathKind::kMissing;
  int32_t inspect_code = 0;
  int32_t create_new_code = 0;
  int32_t in_place_code = 0;
  int32_t sync_code = 0;
  int32_t replace_code = 0;
  int32_t sync_folder_code = 0;
  std::vector<std::string> log;  // "new PATH", "in-place PATH", "sync", "replace A B", ...

  int32_t Inspect(const char*, pinscribe::platform::PathKind* out) override {
    *out = kind;
    return inspect_code;
  }
  bool NamedDescriptor(const char*, Handle*) override { return false; }
  int32_t CreateNew(const char* path, Handle* out) override {
    log.push_back(std::string("new ") + path);
    if (create_new_code != 0) return create_new_code;
    *out = 8;
    return 0;
  }
  int32_t copy_permissions_code = 0;
  int32_t CopyPermissions(const char* path, Handle) override {
    log.push_back(std::string("permissions ") + path);
    return copy_permissions_code;
  }
  int32_t OpenInPlace(const char* path, Handle* out) override {
    log.push_back(std::string("in-place ") + path);
    if (in_place_code != 0) return in_place_code;
    *out = 9;
    return 0;
  }
  int32_t Sync(Handle) override {
    log.emplace_back("sync");
    return sync_code;
  }
  int32_t Replace(const char* from, const char* to) override {
    log.push_back(std::string("replace ") + from + " " + to);
    return replace_code;
  }
  int32_t Remove(const char* path) override {
    log.push_back(std::string("remove ") + path);
    return 0;
  }
  int32_t SyncFolder(const char* path) override {
    log.push_back(std::string("sync-folder ") + path);
    return sync_folder_code;
  }
};

}  // namespace fake

#endif
