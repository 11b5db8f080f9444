// The narrow door between the output channel and the operating system.
// One backend per platform implements it; tests put fakes behind it.
#ifndef PINSCRIBE_PLATFORM_FILE_API_H
#define PINSCRIBE_PLATFORM_FILE_API_H

#include <cstddef>
#include <cstdint>

namespace pinscribe::platform {

using Handle = intptr_t;

enum class FileType : int32_t { kUnknown = 0, kDisk = 1, kCharacter = 2, kPipe = 3 };

// Returned by Write when the call was interrupted before it wrote anything.
inline constexpr int32_t kInterrupted = -1;

// Every int32_t result is 0 on success or an error code of the library's table.
class FileApi {
 public:
  // Creates or empties path for writing, others may read; *out is the new handle.
  virtual int32_t Create(const char* path, Handle* out) = 0;
  // The process's standard output, not to be closed by the caller.
  virtual int32_t StdOutput(Handle* out) = 0;
  // kUnknown when the handle is unusable.
  virtual FileType Type(Handle handle) = 0;
  // One write; *written may be less than size.
  virtual int32_t Write(Handle handle, const char* data, uint32_t size, uint32_t* written) = 0;
  virtual int32_t Close(Handle handle) = 0;

 protected:
  ~FileApi() = default;
};

// The running platform's backend.
FileApi& SystemFileApi();

// Length of a NUL-terminated text, measured the platform's own way.
size_t TextLength(const char* text);

}  // namespace pinscribe::platform

#endif
