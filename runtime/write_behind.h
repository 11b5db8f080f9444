// Where a writer's full buffers go when its output is a file: to the OS at once, or to a
// thread of their own, so that the next buffer is filled while the OS copies the last
// (asked for: on some machines the copy on another core costs the caller more than it
// saves). Either way every write_back bytes the OS is asked to start writing them to
// the storage, so that the final sync finds little left. A few buffers only: memory
// stays bounded however fast the caller is.
// Where the toolchain has no threads (MinGW's win32 thread model), every buffer is
// written at once (write_behind_sync.cpp); CMake picks the file.
#ifndef PINSCRIBE_RUNTIME_WRITE_BEHIND_H
#define PINSCRIBE_RUNTIME_WRITE_BEHIND_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_api.h"

namespace pinscribe::rt {

class WriteBehind {
 public:
  // Buffers of size bytes for handle; threaded: written by a thread; write_back: 0 never.
  WriteBehind(platform::FileApi* api, platform::Handle handle, size_t size, bool threaded,
              uint64_t write_back);
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  // Stops the thread; what it has not written yet is dropped. The buffers it gave out
  // go with it.
  ~WriteBehind();

  // Writes the first size bytes of *buffer, or, threaded, queues them and puts a free
  // buffer in its place, waiting while all are in flight (the thread starts with the
  // first). Returns the first failure of a write so far, if any; from then on nothing
  // more is written.
  int32_t Hand(char** buffer, size_t size);
  // Waits until every queued byte is written; the first failure, or 0.
  int32_t Drain();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pinscribe::rt

#endif
