// The eight operations' channel: a 128-byte Channel with their path, line end and
// states. Failures are not thrown here: they become the calling thread's pending code.
#ifndef PINSCRIBE_WRITER_TEXT_CHANNEL_H
#define PINSCRIBE_WRITER_TEXT_CHANNEL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/channel.h"
#include "kml/block.h"
#include "platform/file_api.h"

namespace pinscribe::rt {

class TextChannel {
 public:
  static constexpr size_t kBufferSize = 128;
  // Room past the buffer where a line may be assembled in place; see line_room().
  static constexpr size_t kLineRoom = 512;
  static constexpr size_t kPathMax = 259;

  explicit TextChannel(platform::FileApi* api) : bytes_(api, buffer_, kBufferSize) {}
  TextChannel(const TextChannel&) = delete;
  TextChannel& operator=(const TextChannel&) = delete;
  // Writes out what is held and closes an owned handle, reporting nothing; in a child
  // made by fork, leaves the parent's bytes and file alone.
  ~TextChannel();

  // Resets the channel, then opens it on path, or on standard output for an empty path.
  void Open(const char* path);
  // Queues bytes; hands the buffer to the OS each time it fills.
  // These three return true when they failed (a code is pending), so that a caller need
  // not look at the pending code after every success.
  bool Write(const char* data, size_t size);
  // Queues CR LF; on a character device also hands over what is held.
  bool WriteLineEnd();
  // Write of the block, then WriteLineEnd, in one step: the line end is appended to the
  // block. The same bytes and the same failures as the two calls.
  // Inline, and handing full buffers to the file API itself, so that a write returns
  // straight into the caller: after a system call the processor no longer predicts where
  // the returns go, and each level of call between the caller and the OS costs one
  // mispredicted return per write, several times the cost of the block's assembly.
  bool WriteLine(Block& block) {
    if (!open_) return NotOpen();
    const size_t size = block.size();
    block.Bytes(line_end_, sizeof line_end_);
    size_t taken = 0;
    const int32_t code = Queue(block.data(), block.size(), &taken);
    // A failure inside the block dropped its rest only: the line end still follows.
    const bool failed = code != 0 && Failed(code, taken <= size);
    return pass_on_each_line_ ? PassLine() || failed : failed;
  }
  // Hands over what is held; closes the handle if the channel owns it.
  void Close();

  // Where to assemble the next line in place: a Block over this room that WriteLine is
  // then given is not copied into the buffer; only what is left after the full buffers
  // are handed over moves to its start. The room is lost at the next write.
  char* line_room() { return bytes_.free_space(); }
  size_t line_room_size() const { return kLineRoom + bytes_.free_size(); }

  bool is_open() const { return open_; }
  bool owns_handle() const { return owns_handle_; }
  bool passes_each_line() const { return pass_on_each_line_; }
  size_t held() const { return bytes_.held(); }
  const char* path() const { return path_; }

  void set_file_api(platform::FileApi* api) { bytes_.set_file_api(api); }

 private:
  platform::FileApi* api() const { return bytes_.file_api(); }

  // As bytes_.Write: the same writes, the same failures and *taken.
  int32_t Queue(const char* data, size_t size, size_t* taken) {
    const size_t total = size;
    while (size >= bytes_.free_size()) {
      const size_t room = bytes_.free_size();
      if (data != bytes_.free_space()) std::memcpy(bytes_.free_space(), data, room);  // in place
      data += room;
      size -= room;
      bytes_.Drop();  // the buffer counts as empty, even if the write fails
      if (const int32_t code = PassBuffer()) {
        *taken = total - size;
        return code;
      }
    }
    // From the room of a line in place, at least a buffer further on: no overlap.
    if (data != bytes_.free_space()) std::memcpy(bytes_.free_space(), data, size);
    bytes_.Commit(size);  // less than the free room: nothing is handed over
    *taken = total;
    return 0;
  }
  // The full buffer to the OS, as WriteWhole: mostly in one call that takes it all.
  int32_t PassBuffer() {
    uint32_t written = 0;
    const int32_t code = api()->Write(bytes_.handle(), buffer_, kBufferSize, &written);
    return code == 0 && written == kBufferSize ? 0 : PassRest(code, written);
  }
  int32_t PassRest(int32_t code, uint32_t written);
  bool NotOpen();
  bool Failed(int32_t code, bool line_end_follows);
  bool PassLine();

  Channel bytes_;
  bool open_ = false;
  bool owns_handle_ = true;
  bool pass_on_each_line_ = false;
  uint64_t opener_ = 0;  // the process that opened the channel
  char line_end_[2] = {'\r', '\n'};
  char path_[kPathMax + 1] = {};
  char buffer_[kBufferSize + kLineRoom] = {};
};

}  // namespace pinscribe::rt

#endif
