#include "writer/text_channel.h"

#include <cstring>

#include "platform/errors.h"
#include "writer/pending.h"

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
  const bool failed = Write(line_end_, sizeof line_end_);
  if (!open_) return NotOpen();
  return pass_on_each_line_ ? PassLine() || failed : failed;
}

bool TextChannel::NotOpen() {
  SetPending(E_NOT_OPEN);  // where Write then WriteLineEnd would end
  return true;
}

bool TextChannel::Failed(int32_t code, bool line_end_follows) {
  SetPending(code);
  if (line_end_follows) Write(line_end_, sizeof line_end_);
  return true;
}

bool TextChannel::PassLine() {
  const int32_t code = bytes_.Flush();
  if (code != 0) SetPending(code);
  return code != 0;
}

// The OS took part of the buffer, or none, or was interrupted: on as WriteWhole goes on
// after its first call.
int32_t TextChannel::PassRest(int32_t code, uint32_t written) {
  if (code == platform::kInterrupted) return WriteWhole(api(), bytes_.handle(), buffer_, kBufferSize);
  if (code != 0) return code;
  if (written == 0 || written > kBufferSize) return E_DISK_FULL;
  return WriteWhole(api(), bytes_.handle(), buffer_ + written, kBufferSize - written);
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
