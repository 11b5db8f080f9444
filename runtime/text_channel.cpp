#include "runtime/text_channel.h"

#include <cstring>

#include "platform/errors.h"
#include "runtime/errors.h"

namespace pinscribe::rt {

using platform::FileType;

TextChannel::~TextChannel() {
  if (!open_) return;
  // A forked child exits with a copy of our buffer: writing it would put the parent's
  // bytes into the file twice.
  if (opener_ != platform::ProcessId()) return;
  // A host that unloads us with the file still open would otherwise lose its tail.
  bytes_.Flush();
  if (owns_handle_) api()->Close(bytes_.handle());
  open_ = false;
}

void TextChannel::Open(const char* path) {
  open_ = false;
  bytes_.Attach(0);
  line_end_[0] = '\r';
  line_end_[1] = '\n';
  pass_on_each_line_ = false;
  owns_handle_ = true;
  const size_t length = path == nullptr ? 0 : std::strlen(path);
  if (length > kPathMax) {
    // Cutting the path would open some other file.
    path_[0] = '\0';
    SetPending(E_INVALID_FILENAME);
    return;
  }
  std::memcpy(path_, path == nullptr ? "" : path, length);
  path_[length] = '\0';

  platform::Handle handle = 0;
  if (length > 0) {
    if (const int32_t code = api()->Create(path_, &handle)) {
      SetPending(code);
      return;
    }
  } else {
    owns_handle_ = false;
    if (const int32_t code = api()->StdOutput(&handle)) {
      SetPending(code);
      return;
    }
  }
  const FileType type = api()->Type(handle);
  if (type == FileType::kUnknown) {
    if (owns_handle_) api()->Close(handle);
    SetPending(E_NO_STD_OUTPUT);
    return;
  }
  pass_on_each_line_ = type == FileType::kCharacter;
  bytes_.Attach(handle);
  opener_ = platform::ProcessId();
  open_ = true;
}

bool TextChannel::Write(const char* data, size_t size) {
  if (!open_) {
    SetPending(E_NO_STD_OUTPUT);
    return true;
  }
  const int32_t code = bytes_.Write(data, size);
  if (code != 0) SetPending(code);
  return code != 0;
}

bool TextChannel::WriteLineEnd() {
  bool failed = Write(line_end_, sizeof line_end_);
  if (!open_) {
    SetPending(E_NOT_OPEN);
    return true;
  }
  if (pass_on_each_line_) {
    if (const int32_t code = bytes_.Flush()) {
      SetPending(code);
      failed = true;
    }
  }
  return failed;
}

bool TextChannel::WriteLine(Block& block) {
  if (!open_) {
    SetPending(E_NOT_OPEN);  // where the two calls would end
    return true;
  }
  const size_t size = block.size();
  block.Bytes(line_end_, sizeof line_end_);
  size_t taken = 0;
  bool failed = false;
  if (const int32_t code = bytes_.Write(block.data(), block.size(), &taken)) {
    SetPending(code);
    failed = true;
    // A failure inside the block dropped its rest only: the line end still follows.
    if (taken <= size) Write(line_end_, sizeof line_end_);
  }
  if (pass_on_each_line_) {
    if (const int32_t code = bytes_.Flush()) {
      SetPending(code);
      failed = true;
    }
  }
  return failed;
}

void TextChannel::Close() {
  if (!open_) {
    SetPending(E_NOT_OPEN);
    return;
  }
  if (const int32_t code = bytes_.Flush()) {
    SetPending(code);
    return;
  }
  if (!owns_handle_) return;
  open_ = false;
  if (const int32_t code = api()->Close(bytes_.handle())) SetPending(code);
}

}  // namespace pinscribe::rt
