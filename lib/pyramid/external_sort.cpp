#include "pyramid/external_sort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <memory>
#include <queue>

#include "io/channel.h"
#include "io/output_file.h"
#include "platform/errors.h"
#include "pyramid/tile_output.h"

namespace pinscribe::pyramid {
namespace {

constexpr size_t kHeader = 4 + ExternalSort::kKeySize;
constexpr size_t kIoBuffer = 1 << 15;
// Runs merged at once: each costs one read buffer, so this bounds the merge's memory.
constexpr size_t kFanIn = 192;

uint32_t ReadU32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint64_t BigEndian64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Keys as three big-endian words: the same order as the bytes, fewer steps.
bool KeyLess(const unsigned char* a, const unsigned char* b) {
  for (size_t i = 0; i < ExternalSort::kKeySize; i += 8) {
    const uint64_t x = BigEndian64(a + i), y = BigEndian64(b + i);
    if (x != y) return x < y;
  }
  return false;
}

const unsigned char* KeyAt(const char* record) {
  return reinterpret_cast<const unsigned char*>(record + 4);
}

// The held records in key order: the index carries each key as three words, so that
// sorting touches the index alone, never the records (keys often share their first word:
// the rows of one tile).
void SortHeld(const std::vector<char>& held, std::vector<size_t>& offsets) {
  struct Entry {
    uint64_t key[3];
    size_t offset;
  };
  static_assert(ExternalSort::kKeySize == sizeof Entry::key);
  std::vector<Entry> entries(offsets.size());
  for (size_t i = 0; i < offsets.size(); ++i) {
    const unsigned char* key = KeyAt(&held[offsets[i]]);
    for (size_t w = 0; w < 3; ++w) entries[i].key[w] = BigEndian64(key + 8 * w);
    entries[i].offset = offsets[i];
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.key[0] != b.key[0]) return a.key[0] < b.key[0];
    if (a.key[1] != b.key[1]) return a.key[1] < b.key[1];
    return a.key[2] < b.key[2];
  });
  for (size_t i = 0; i < entries.size(); ++i) offsets[i] = entries[i].offset;
}

// One run read back a buffer at a time; a record is read in place where it fits.
class RunReader {
 public:
  int32_t Open(const std::string& path) {
    file_.open(Utf8Path(path), std::ios::binary);
    if (!file_.is_open()) return E_FILE_NOT_FOUND;
    buffer_.resize(kIoBuffer);
    return Next();
  }
  // Reads the next record; at the end, done() is true.
  int32_t Next() {
    start_ += record_;
    record_ = 0;
    if (const int32_t code = Have(kHeader)) return code;
    if (end_ == start_) {
      done_ = true;
      return 0;
    }
    const size_t size = kHeader + ReadU32(&buffer_[start_]);
    if (const int32_t code = Have(size)) return code;
    record_ = size;
    return 0;
  }
  bool done() const { return done_; }
  const unsigned char* key() const { return KeyAt(&buffer_[start_]); }
  const char* payload() const { return &buffer_[start_ + kHeader]; }
  size_t payload_size() const { return record_ - kHeader; }

 private:
  // At least n bytes from start_ in the buffer, unless the file ends first (none: fine;
  // some: a short record).
  int32_t Have(size_t n) {
    if (end_ - start_ >= n) return 0;
    std::memmove(buffer_.data(), &buffer_[start_], end_ - start_);
    end_ -= start_;
    start_ = 0;
    if (buffer_.size() < n) buffer_.resize(n);
    file_.read(&buffer_[end_], static_cast<std::streamsize>(buffer_.size() - end_));
    end_ += static_cast<size_t>(file_.gcount());
    if (file_.bad()) return E_DEVICE_ERROR;
    return end_ >= n || end_ == 0 ? 0 : E_READ_BEYOND_END;
  }

  std::ifstream file_;
  bool done_ = false;
  std::vector<char> buffer_;
  size_t start_ = 0;   // the current record
  size_t end_ = 0;     // the end of what was read
  size_t record_ = 0;  // the current record's size
};

}  // namespace

// A run written through the platform layer, so that a full disk is the usual code.
class RunFile {
 public:
  explicit RunFile(platform::FileApi* api)
      : api_(api), buffer_(new char[kIoBuffer]), channel_(api, buffer_.get(), kIoBuffer) {}
  ~RunFile() {
    if (open_) api_->Close(channel_.handle());
  }
  int32_t Open(const std::string& path) {
    platform::Handle handle = 0;
    if (const int32_t code = api_->CreateNew(path.c_str(), &handle)) return code;
    channel_.Attach(handle);
    open_ = true;
    return 0;
  }
  int32_t Put(const unsigned char* key, const char* payload, size_t size) {
    char header[kHeader];
    const auto n = static_cast<uint32_t>(size);
    std::memcpy(header, &n, 4);
    std::memcpy(header + 4, key, ExternalSort::kKeySize);
    if (const int32_t code = channel_.Write(header, kHeader)) return code;
    return size == 0 ? 0 : channel_.Write(payload, size);
  }
  int32_t Close() {
    if (!open_) return 0;
    const int32_t code = channel_.Flush();
    open_ = false;
    const int32_t closed = api_->Close(channel_.handle());
    return code != 0 ? code : closed;
  }

 private:
  platform::FileApi* api_;
  std::unique_ptr<char[]> buffer_;
  rt::Channel channel_;
  bool open_ = false;
};

ExternalSort::ExternalSort(platform::FileApi* api, std::string folder, size_t budget)
    : api_(api), folder_(std::move(folder)), budget_(budget) {
  if (!folder_.empty() && folder_.back() != '/' && folder_.back() != '\\') folder_ += '/';
}

ExternalSort::~ExternalSort() { Clear(); }

void ExternalSort::Clear() {
  for (const std::string& run : runs_) api_->Remove(run.c_str());
  runs_.clear();
  held_.clear();
  held_.shrink_to_fit();
  offsets_.clear();
  offsets_.shrink_to_fit();
}

// A new empty run in file, its name kept for removal.
int32_t ExternalSort::NewRun(RunFile* file) {
  for (uint64_t attempt = 0; attempt < 64; ++attempt) {
    std::string path = rt::TemporaryName(folder_ + "pinscribe-run", attempt);
    const int32_t code = file->Open(path);
    if (code == E_FILE_EXISTS) continue;
    if (code == 0) runs_.push_back(std::move(path));
    return code;
  }
  return E_FILE_EXISTS;
}

int32_t ExternalSort::Add(const unsigned char* key, const char* payload, size_t size) {
  if (size > UINT32_MAX) return E_TOO_LARGE;
  if (!held_.empty() && held_.size() + kHeader + size > budget_) {
    if (const int32_t code = Spill()) return code;
  }
  if (held_.capacity() < budget_) held_.reserve(budget_);  // no doubling past the budget
  const size_t at = held_.size();
  offsets_.push_back(at);
  held_.resize(at + kHeader + size);
  const auto n = static_cast<uint32_t>(size);
  std::memcpy(&held_[at], &n, 4);
  std::memcpy(&held_[at + 4], key, kKeySize);
  if (size > 0) std::memcpy(&held_[at + kHeader], payload, size);
  ++count_;
  return 0;
}

int32_t ExternalSort::Spill() {
  SortHeld(held_, offsets_);
  const char* base = held_.data();
  RunFile writer(api_);
  int32_t code = NewRun(&writer);
  if (code != 0) return code;
  for (size_t offset : offsets_) {
    const char* r = base + offset;
    if ((code = writer.Put(reinterpret_cast<const unsigned char*>(r + 4), r + kHeader,
                           ReadU32(r)))) {
      break;
    }
  }
  const int32_t closed = writer.Close();
  held_.clear();
  offsets_.clear();
  return code != 0 ? code : closed;
}

int32_t ExternalSort::MergeRuns(const std::vector<std::string>& runs, const Each& each) {
  std::vector<std::unique_ptr<RunReader>> readers;
  for (const std::string& run : runs) {
    readers.push_back(std::make_unique<RunReader>());
    if (const int32_t code = readers.back()->Open(run)) return code;
  }
  auto later = [&](size_t a, size_t b) { return KeyLess(readers[b]->key(), readers[a]->key()); };
  std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heap(later);
  for (size_t i = 0; i < readers.size(); ++i) {
    if (!readers[i]->done()) heap.push(i);
  }
  while (!heap.empty()) {
    const size_t i = heap.top();
    heap.pop();
    RunReader& r = *readers[i];
    if (const int32_t code = each(r.key(), r.payload(), r.payload_size())) return code;
    if (const int32_t code = r.Next()) return code;
    if (!r.done()) heap.push(i);
  }
  return 0;
}

int32_t ExternalSort::Merge(const Each& each) {
  const int32_t code = Scan(each);
  Clear();
  return code;
}

int32_t ExternalSort::Scan(const Each& each) {
  if (runs_.empty()) {
    // Everything fits: sorted and handed over from memory.
    SortHeld(held_, offsets_);
    const char* base = held_.data();
    for (size_t offset : offsets_) {
      const char* r = base + offset;
      if (const int32_t code =
              each(reinterpret_cast<const unsigned char*>(r + 4), r + kHeader, ReadU32(r))) {
        return code;
      }
    }
    return 0;
  }
  if (!held_.empty()) {
    if (const int32_t code = Spill()) return code;
  }
  held_.shrink_to_fit();
  offsets_.shrink_to_fit();
  // Too many runs for one merge: the oldest are merged into new runs first.
  while (runs_.size() > kFanIn) {
    std::vector<std::string> group(runs_.begin(), runs_.begin() + kFanIn);
    RunFile writer(api_);
    int32_t code = NewRun(&writer);
    if (code == 0) {
      code = MergeRuns(group, [&](const unsigned char* key, const char* payload, size_t size) {
        return writer.Put(key, payload, size);
      });
    }
    const int32_t closed = writer.Close();
    if (code == 0) code = closed;
    if (code != 0) return code;
    for (const std::string& run : group) api_->Remove(run.c_str());
    runs_.erase(runs_.begin(), runs_.begin() + kFanIn);
  }
  return MergeRuns(runs_, each);
}

}  // namespace pinscribe::pyramid
