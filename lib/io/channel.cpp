#include "io/channel.h"

#include <cstring>

#include "io/write_behind.h"
#include "platform/errors.h"

namespace pinscribe::rt {

int32_t Channel::Write(const char* data, size_t size, size_t* taken) {
  const size_t total = size;
  while (size >= capacity_ - held_) {
    const size_t room = capacity_ - held_;
    std::memcpy(buffer_ + held_, data, room);
    data += room;
    size -= room;
    held_ = 0;
    if (const int32_t code = Pass(capacity_)) {
      if (taken != nullptr) *taken = total - size;
      return code;
    }
  }
  if (taken != nullptr) *taken = total;
  std::memcpy(buffer_ + held_, data, size);
  held_ += size;
  return 0;
}

int32_t Channel::Flush() {
  const size_t size = held_;
  held_ = 0;
  const int32_t code = size == 0 ? 0 : Pass(size);
  if (behind_ == nullptr) return code;
  const int32_t drained = behind_->Drain();
  return code != 0 ? code : drained;
}

int32_t Channel::Pass(size_t size) {
  return behind_ != nullptr ? behind_->Hand(&buffer_, size) : WriteAll(buffer_, size);
}

int32_t Channel::WriteAll(const char* data, size_t size) {
  return WriteWhole(api_, handle_, data, size);
}

// The OS may take part of a write, or be interrupted before taking any; neither is a
// failure. A write that takes nothing at all would loop for ever, so it counts as a full
// device.
int32_t WriteWhole(platform::FileApi* api, platform::Handle handle, const char* data, size_t size) {
  while (size > 0) {
    const uint32_t chunk = size > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(size);
    uint32_t written = 0;
    const int32_t code = api->Write(handle, data, chunk, &written);
    if (code == platform::kInterrupted) continue;
    if (code != 0) return code;
    if (written == 0 || written > chunk) return E_DISK_FULL;
    data += written;
    size -= written;
  }
  return 0;
}

}  // namespace pinscribe::rt
