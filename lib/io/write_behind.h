// Where a writer's full buffers go when its output is a file: to the OS at once, or to a
// thread of their own, so that the next buffer is filled while the OS copies the last
// (asked for: on some machines the copy on another core costs the caller more than it
// saves). Either way every write_back bytes the OS is asked to start writing them to
// the storage, and every sync_ahead bytes a thread of its own syncs what is written so
// far while the caller goes on: a storage that is durable only once synced (a virtual
// disk, whose sync reaches the host's) then costs the final sync only the last stretch.
// Threaded, some 2 MiB of buffers (32 of 64 KiB; 4 at least), handed over and taken back
// a batch at a time: memory stays bounded however fast the caller is.
// Where the toolchain has no threads (MinGW's win32 thread model), every buffer is
// written at once (write_behind_sync.cpp); CMake picks the file.
#ifndef PINSCRIBE_IO_WRITE_BEHIND_H
#define PINSCRIBE_IO_WRITE_BEHIND_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_api.h"

namespace pinscribe::rt {

class WriteBehind {
 public:
  // Buffers of size bytes for handle; threaded: written by a thread; write_back and
  // sync_ahead: 0 never.
  WriteBehind(platform::FileApi* api, platform::Handle handle, size_t size, bool threaded,
              uint64_t write_back, uint64_t sync_ahead = 0);
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  // Stops the threads; what is not written yet is dropped, a sync under way is waited
  // for. The buffers it gave out go with it.
  ~WriteBehind();

  // Writes the first size bytes of *buffer, or, threaded, queues them and puts a free
  // buffer in its place, waiting while all are in flight (the thread starts with the
  // first). Returns the first failure of a write so far, if any; from then on nothing
  // more is written.
  int32_t Hand(char** buffer, size_t size);
  // Waits until every queued byte is written and a sync under way is done; the first
  // failure of a write or a sync, or 0. (A failure a sync reported is not reported
  // again by a later sync of the same file.)
  int32_t Drain();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pinscribe::rt

#endif
