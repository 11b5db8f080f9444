// Bytes gathered in a buffer and handed to the OS a whole buffer at a time. Both faces
// write through it: the eight operations with 128 bytes, the writers with 64 KiB.
#ifndef PINSCRIBE_IO_CHANNEL_H
#define PINSCRIBE_IO_CHANNEL_H

#include <cstddef>
#include <cstdint>

#include "platform/file_api.h"

namespace pinscribe::rt {

class WriteBehind;

// Hands bytes straight to the OS, going on after short and interrupted writes.
int32_t WriteWhole(platform::FileApi* api, platform::Handle handle, const char* data, size_t size);

class Channel {
 public:
  // buffer is the caller's, capacity bytes long, and outlives the channel.
  Channel(platform::FileApi* api, char* buffer, size_t capacity)
      : api_(api), buffer_(buffer), capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Writes go to handle from now on; nothing is held.
  void Attach(platform::Handle handle) {
    handle_ = handle;
    held_ = 0;
  }
  // Full buffers go to behind from now on, which then lends the buffer the channel fills;
  // null: to the OS at once. Nothing is to be written after behind is gone.
  void set_behind(WriteBehind* behind) { behind_ = behind; }

  // Queues bytes; each time the buffer fills, hands it over whole. On a failure the
  // buffer counts as empty and the rest of these bytes are dropped; *taken (if given)
  // counts the bytes before them.
  int32_t Write(const char* data, size_t size, size_t* taken = nullptr);
  // Hands over what is held and, behind a thread, waits until it is written; the buffer
  // counts as empty afterwards, even on failure.
  int32_t Flush();
  // Hands bytes straight to the OS, going on after short and interrupted writes.
  int32_t WriteAll(const char* data, size_t size);
  // Forgets what is held.
  void Drop() { held_ = 0; }
  // The free part of the buffer, to assemble bytes in place; Commit queues the first size
  // of them as Write would, handing the buffer over if they fill it.
  char* free_space() const { return buffer_ + held_; }
  size_t free_size() const { return capacity_ - held_; }
  int32_t Commit(size_t size) {
    held_ += size;
    if (held_ < capacity_) return 0;
    held_ = 0;
    return Pass(capacity_);
  }

  size_t held() const { return held_; }
  size_t capacity() const { return capacity_; }
  platform::Handle handle() const { return handle_; }
  platform::FileApi* file_api() const { return api_; }
  void set_file_api(platform::FileApi* api) { api_ = api; }

 private:
  // Hands the buffer's first size bytes on, to behind or to the OS.
  int32_t Pass(size_t size);

  platform::FileApi* api_;
  WriteBehind* behind_ = nullptr;
  char* buffer_;
  size_t capacity_;
  platform::Handle handle_ = 0;
  size_t held_ = 0;
};

}  // namespace pinscribe::rt

#endif
