// The narrow door between the library and the operating system. One backend per
// platform implements it; tests put fakes behind it.
#ifndef PINSCRIBE_PLATFORM_FILE_API_H
#define PINSCRIBE_PLATFORM_FILE_API_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/errors.h"

namespace pinscribe::platform {

using Handle = intptr_t;

enum class FileType : int32_t { kUnknown = 0, kDisk = 1, kCharacter = 2, kPipe = 3 };

// What a path names now.
enum class PathKind : int32_t { kMissing = 0, kRegular = 1, kOther = 2 };

// Returned by Write when the call was interrupted before it wrote anything.
inline constexpr int32_t kInterrupted = -1;

// Every int32_t result is 0 on success or a code of the library's one list.
class FileApi {
 public:
  // -- The eight operations' channel; paths are the platform's narrow text.
  // Creates or empties path for writing, others may read; *out is the new handle.
  virtual int32_t Create(const char* path, Handle* out) = 0;
  // The process's standard output, not to be closed by the caller.
  virtual int32_t StdOutput(Handle* out) = 0;
  // kUnknown when the handle is unusable.
  virtual FileType Type(Handle handle) = 0;
  // True for a terminal someone reads as it is written; /dev/null and NUL are not.
  virtual bool IsConsole(Handle handle) = 0;
  // One write; *written may be less than size.
  virtual int32_t Write(Handle handle, const char* data, uint32_t size, uint32_t* written) = 0;
  virtual int32_t Close(Handle handle) = 0;

  // -- The writers; paths are UTF-8 on every platform.
  // What path names; a path whose folder is missing is an error, a missing file is not,
  // a regular file the caller may not write is E_ACCESS_DENIED.
  virtual int32_t Inspect(const char* path, PathKind* kind) = 0;
  // True when path names a descriptor ("/dev/stdout", "/dev/fd/3"): *out is that
  // descriptor, to be written as it is and never closed by the caller; Type tells
  // whether it is open.
  virtual bool NamedDescriptor(const char* path, Handle* out) = 0;
  // Creates path for writing; E_FILE_EXISTS when something is there already.
  virtual int32_t CreateNew(const char* path, Handle* out) = 0;
  // Gives the file of handle the access rights of the file at path.
  virtual int32_t CopyPermissions(const char* path, Handle handle) = 0;
  // Opens path for writing in place: a regular file is created or emptied once held
  // against other writers, as Create does; a device or FIFO is opened as it is.
  virtual int32_t OpenInPlace(const char* path, Handle* out) = 0;
  // Hands the file's data to the storage; a write-back failure is reported here.
  virtual int32_t Sync(Handle handle) = 0;
  // Renames from to to, replacing to if it exists.
  virtual int32_t Replace(const char* from, const char* to) = 0;
  virtual int32_t Remove(const char* path) = 0;
  // Makes a rename into path's folder durable; 0 where the platform needs nothing.
  virtual int32_t SyncFolder(const char* path) = 0;
  // Starts writing size bytes from offset to the storage without waiting, so that a
  // later Sync has less to do; a hint: nothing where the platform has no such call.
  virtual void StartWriteBack(Handle, uint64_t /*offset*/, uint64_t /*size*/) {}
  // Writes size bytes over the file's bytes from offset, all of them, once every Write
  // is done (where a later Write would go is the backend's); E_INTERNAL where it cannot.
  virtual int32_t WriteAt(Handle, uint64_t /*offset*/, const char* /*data*/, size_t /*size*/) {
    return E_INTERNAL;
  }

 protected:
  ~FileApi() = default;
};

// The running platform's backend.
FileApi& SystemFileApi();

// Length of a NUL-terminated text, measured the platform's own way.
size_t TextLength(const char* text);

// The whole of the regular file at path (UTF-8) into *content; with content null, only
// whether it opens for reading. 0, or the platform's code.
int32_t ReadWholeFile(const char* path, std::string* content);

// The calling process, to tell a forked child from its parent.
uint64_t ProcessId();

}  // namespace pinscribe::platform

#endif
