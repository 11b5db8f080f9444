// A channel's full buffers written by a thread of their own, so that the next buffer is
// filled while the OS copies the last. For files only: a write to one seldom waits long,
// so a failure that surfaces a call later loses nothing the caller could have saved.
// A few buffers only: memory stays bounded however fast the caller is.
// Where the toolchain has no threads for it (MinGW's win32 thread model), each buffer is
// written at once instead (write_behind_sync.cpp); CMake picks the file.
#ifndef PINSCRIBE_RUNTIME_WRITE_BEHIND_H
#define PINSCRIBE_RUNTIME_WRITE_BEHIND_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_api.h"

namespace pinscribe::rt {

class WriteBehind {
 public:
  // Buffers of size bytes for handle; every write_back bytes (0: never) the OS is asked
  // to start writing them to the storage, so that a final sync finds little left.
  WriteBehind(platform::FileApi* api, platform::Handle handle, size_t size, uint64_t write_back);
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  // Stops the thread; what it has not written yet is dropped. The buffers it gave out
  // go with it.
  ~WriteBehind();

  // Queues the first size bytes of *buffer and puts a free buffer in its place, waiting
  // while all are in flight. The thread starts with the first. Returns the first failure
  // of a write so far, if any; from then on nothing more is queued or written.
  int32_t Hand(char** buffer, size_t size);
  // Waits until every queued byte is written; the first failure, or 0.
  int32_t Drain();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pinscribe::rt

#endif
