#include "runtime/text_channel.h"

#include <cstring>

#include "runtime/errors.h"

namespace pinscribe::rt {

using platform::FileType;

TextChannel::~TextChannel() {
  if (!open_) return;
  // A host that unloads us with the file still open would otherwise lose its tail.
  if (held_ > 0) WriteAll(buffer_, held_);
  held_ = 0;
  if (owns_handle_) api_->Close(handle_);
  open_ = false;
}

void TextChannel::Open(const char* path) {
  open_ = false;
  handle_ = 0;
  held_ = 0;
  line_end_[0] = '\r';
  line_end_[1] = '\n';
  pass_on_each_line_ = false;
  owns_handle_ = true;
  const size_t length = path == nullptr ? 0 : std::strlen(path);
  if (length > kPathMax) {
    // Cutting the path would open some other file.
    path_[0] = '\0';
    SetPending(kInvalidFilename);
    return;
  }
  std::memcpy(path_, path == nullptr ? "" : path, length);
  path_[length] = '\0';

  platform::Handle handle = 0;
  if (length > 0) {
    if (const int32_t code = api_->Create(path_, &handle)) {
      SetPending(code);
      return;
    }
  } else {
    owns_handle_ = false;
    if (const int32_t code = api_->StdOutput(&handle)) {
      SetPending(code);
      return;
    }
  }
  const FileType type = api_->Type(handle);
  if (type == FileType::kUnknown) {
    if (owns_handle_) api_->Close(handle);
    SetPending(kNoStdOutput);
    return;
  }
  pass_on_each_line_ = type == FileType::kCharacter;
  handle_ = handle;
  open_ = true;
}

void TextChannel::Write(const char* data, size_t size) {
  if (!open_) {
    SetPending(kNoStdOutput);
    return;
  }
  while (size >= kBufferSize - held_) {
    const size_t room = kBufferSize - held_;
    std::memcpy(buffer_ + held_, data, room);
    data += room;
    size -= room;
    held_ = 0;
    if (const int32_t code = WriteAll(buffer_, kBufferSize)) {
      SetPending(code);
      return;
    }
  }
  std::memcpy(buffer_ + held_, data, size);
  held_ += size;
}

void TextChannel::WriteLineEnd() {
  Write(line_end_, sizeof line_end_);
  if (!open_) {
    SetPending(kNotOpen);
    return;
  }
  if (pass_on_each_line_) {
    if (const int32_t code = Flush()) SetPending(code);
  }
}

void TextChannel::Close() {
  if (!open_) {
    SetPending(kNotOpen);
    return;
  }
  if (const int32_t code = Flush()) {
    SetPending(code);
    return;
  }
  if (!owns_handle_) return;
  open_ = false;
  if (const int32_t code = api_->Close(handle_)) SetPending(code);
}

int32_t TextChannel::Flush() {
  const size_t size = held_;
  held_ = 0;
  return size == 0 ? 0 : WriteAll(buffer_, size);
}

// The OS may take part of a write, or be interrupted before taking any; neither is a
// failure. A write that takes nothing at all would loop for ever, so it counts as a full
// device.
int32_t TextChannel::WriteAll(const char* data, size_t size) {
  while (size > 0) {
    uint32_t written = 0;
    const int32_t code = api_->Write(handle_, data, static_cast<uint32_t>(size), &written);
    if (code == platform::kInterrupted) continue;
    if (code != 0) return code;
    if (written == 0 || written > size) return kDiskFull;
    data += written;
    size -= written;
  }
  return 0;
}

}  // namespace pinscribe::rt
