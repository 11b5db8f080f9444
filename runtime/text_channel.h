// The buffered text channel that every operation writes through.
// Failures are not thrown here: they become the calling thread's pending code.
#ifndef PINSCRIBE_RUNTIME_TEXT_CHANNEL_H
#define PINSCRIBE_RUNTIME_TEXT_CHANNEL_H

#include <cstddef>
#include <cstdint>

#include "platform/file_api.h"

namespace pinscribe::rt {

class TextChannel {
 public:
  static constexpr size_t kBufferSize = 128;
  static constexpr size_t kPathMax = 259;

  explicit TextChannel(platform::FileApi* api) : api_(api) {}
  TextChannel(const TextChannel&) = delete;
  TextChannel& operator=(const TextChannel&) = delete;
  // Writes out what is held and closes an owned handle, reporting nothing.
  ~TextChannel();

  // Resets the channel, then opens it on path, or on standard output for an empty path.
  void Open(const char* path);
  // Queues bytes; hands the buffer to the OS each time it fills.
  void Write(const char* data, size_t size);
  // Queues CR LF; on a character device also hands over what is held.
  void WriteLineEnd();
  // Hands over what is held; closes the handle if the channel owns it.
  void Close();

  bool is_open() const { return open_; }
  bool owns_handle() const { return owns_handle_; }
  bool passes_each_line() const { return pass_on_each_line_; }
  size_t held() const { return held_; }
  const char* path() const { return path_; }

  void set_file_api(platform::FileApi* api) { api_ = api; }

 private:
  int32_t Flush();
  int32_t WriteAll(const char* data, size_t size);

  platform::FileApi* api_;
  bool open_ = false;
  bool owns_handle_ = true;
  bool pass_on_each_line_ = false;
  platform::Handle handle_ = 0;
  size_t held_ = 0;
  char line_end_[2] = {'\r', '\n'};
  char path_[kPathMax + 1] = {};
  char buffer_[kBufferSize] = {};
};

}  // namespace pinscribe::rt

#endif
