#include "spool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "errors.h"
#include "system.h"

namespace cli {
namespace {

// What all the folders' buffers hold at most between writes: memory stays flat however
// many folders there are.
constexpr size_t kBuffersTotal = 256 * 1024;
constexpr size_t kDescriptorsSpare = 64;

// A cell is quoted only when it must be to read back as it is, so that most lines take
// the reader's quick way.
bool needs_quotes(const std::string& cell) {
  if (cell.empty()) return false;
  if (cell.front() == ' ' || cell.front() == '\t' || cell.back() == ' ' || cell.back() == '\t') return true;
  // At the start of the file, what begins a byte-order mark would be taken for one
  // (UTF-32's big-endian one begins with NUL).
  if (cell.front() == '\xEF' || cell.front() == '\xFE' || cell.front() == '\xFF' || cell.front() == '\0') return true;
  return cell.find_first_of(",\"\r\n") != std::string::npos;
}

void append_row(std::string& out, const std::vector<std::string>& cells, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    // A lone empty cell unquoted would be a blank line, which the reader passes over.
    if (!needs_quotes(cells[i]) && !(count == 1 && cells[i].empty())) {
      out += cells[i];
      continue;
    }
    out += '"';
    for (char c : cells[i]) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += '\n';
}

}  // namespace

std::unique_ptr<FolderSpools> FolderSpools::make(size_t count, const std::vector<std::string>& header) {
  if (!sys::can_open_at_once(count + kDescriptorsSpare)) return nullptr;
  std::unique_ptr<FolderSpools> spools(new FolderSpools);
  spools->buffer_size_ = std::clamp<size_t>(kBuffersTotal / std::max<size_t>(count, 1), 512, 65536);
  spools->buffers_.resize(count);
  for (size_t k = 0; k < count; ++k) {
    spools->fds_.push_back(Input::temporary_file());
    append_row(spools->buffers_[k], header, header.size());
  }
  return spools;
}

FolderSpools::~FolderSpools() {
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}

void FolderSpools::add(size_t folder, const Row& row) {
  append_row(buffers_[folder], row.cells, row.count);
  if (buffers_[folder].size() >= buffer_size_) flush(folder);
}

void FolderSpools::flush(size_t folder) {
  std::string& buffer = buffers_[folder];
  const char* data = buffer.data();
  size_t size = buffer.size();
  while (size > 0) {
    ssize_t n = ::write(fds_[folder], data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError(std::string("writing a folder's rows to a temporary file: ") + std::strerror(errno));
    data += n, size -= static_cast<size_t>(n);
  }
  buffer.clear();
  if (buffer.capacity() > buffer_size_ * 2) buffer.shrink_to_fit();  // a row longer than the rest
}

std::unique_ptr<Input> FolderSpools::take(size_t folder) {
  flush(folder);
  std::string().swap(buffers_[folder]);
  int fd = std::exchange(fds_[folder], -1);
  return std::make_unique<Input>(fd, "a folder's rows");
}

}  // namespace cli
