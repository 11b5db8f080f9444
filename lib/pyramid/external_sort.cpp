#include "pyramid/external_sort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "io/channel.h"
#include "io/output_file.h"
#include "platform/errors.h"
#include "pyramid/tile_output.h"

namespace pinscribe::pyramid {
namespace {

constexpr size_t kHeader = 4 + ExternalSort::kKeySize;
constexpr size_t kIoBuffer = 1 << 15;
// The read buffers of one merge, all its runs together: with many runs each reads less at
// a time, down to kLeastBuffer, so that a merge takes every run of a sort as large as
// 10^7 rows in one pass in bounded memory.
constexpr size_t kMergeBuffers = size_t{4} << 20;
constexpr size_t kLeastBuffer = size_t{4} << 10;
// Runs merged at once; more are merged into fewer first.
constexpr size_t kFanIn = kMergeBuffers / kLeastBuffer;

// Each run's read buffer in a merge of runs.
size_t ReadBuffer(size_t runs) {
  return std::clamp(kMergeBuffers / std::max<size_t>(1, runs), kLeastBuffer, kIoBuffer);
}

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

const unsigned char* KeyAt(const char* record) {
  return reinterpret_cast<const unsigned char*>(record + 4);
}

// The key of each record as three words, and where it begins.
struct Entry {
  uint64_t key[3];
  uint64_t offset;
};
static_assert(ExternalSort::kKeySize == sizeof Entry::key);

// True if the entries, as added, are in order by their words from `from` on.
bool InOrderFrom(const Entry* e, size_t n, size_t from) {
  for (size_t i = 1; i < n; ++i) {
    for (size_t w = from; w < 3; ++w) {
      if (e[i - 1].key[w] != e[i].key[w]) {
        if (e[i - 1].key[w] > e[i].key[w]) return false;
        break;
      }
    }
  }
  return true;
}

// The held records in key order, by a radix sort of their keys, least significant byte
// first, each pass stable. A byte that every key shares takes no pass; nor do the last
// words when the records came in their order already (a sequence number, a record's
// place), as a stable sort by the words before them keeps it.
void SortHeld(const std::vector<char>& held, std::vector<size_t>& offsets,
              std::vector<uint64_t>& space) {
  const size_t n = offsets.size();
  constexpr size_t kWords = sizeof(Entry) / sizeof(uint64_t);
  space.resize(2 * n * kWords);
  Entry* from = reinterpret_cast<Entry*>(space.data());
  Entry* to = from + n;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char* key = KeyAt(&held[offsets[i]]);
    for (size_t w = 0; w < 3; ++w) from[i].key[w] = BigEndian64(key + 8 * w);
    from[i].offset = offsets[i];
  }
  size_t words = 3;  // the words to sort by, from the first
  while (words > 0 && InOrderFrom(from, n, words - 1)) --words;
  if (words > 0) {
    std::vector<size_t> counts(words * 8 * 256, 0);
    for (size_t i = 0; i < n; ++i) {
      for (size_t w = 0; w < words; ++w) {
        const uint64_t k = from[i].key[w];
        for (size_t b = 0; b < 8; ++b) ++counts[(w * 8 + b) * 256 + ((k >> (8 * b)) & 0xFF)];
      }
    }
    for (size_t w = words; w-- > 0;) {
      for (size_t b = 0; b < 8; ++b) {
        size_t* count = &counts[(w * 8 + b) * 256];
        if (count[(from[0].key[w] >> (8 * b)) & 0xFF] == n) continue;  // every key shares it
        size_t at = 0;
        for (size_t v = 0; v < 256; ++v) {
          const size_t c = count[v];
          count[v] = at;
          at += c;
        }
        for (size_t i = 0; i < n; ++i) to[count[(from[i].key[w] >> (8 * b)) & 0xFF]++] = from[i];
        std::swap(from, to);
      }
    }
  }
  for (size_t i = 0; i < n; ++i) offsets[i] = from[i].offset;
}

}  // namespace

// One run read back a buffer at a time; a record is read in place where it fits.
class RunReader {
 public:
  int32_t Open(const std::string& path, size_t buffer) {
    file_.rdbuf()->pubsetbuf(nullptr, 0);  // reads go straight into buffer_
    file_.open(Utf8Path(path), std::ios::binary);
    if (!file_.is_open()) return E_FILE_NOT_FOUND;
    buffer_.resize(buffer);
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

Spool::Spool(platform::FileApi* api, std::string folder)
    : api_(api), folder_(std::move(folder)) {
  if (!folder_.empty() && folder_.back() != '/' && folder_.back() != '\\') folder_ += '/';
}

Spool::~Spool() {
  reader_.reset();
  file_.reset();
  if (!path_.empty()) api_->Remove(path_.c_str());
}

int32_t Spool::Add(const unsigned char* key, const char* payload, size_t size) {
  if (size > UINT32_MAX) return E_TOO_LARGE;
  if (file_ == nullptr) {
    if (!path_.empty()) return E_OUT_OF_ORDER;
    file_ = std::make_unique<RunFile>(api_);
    int32_t code = E_FILE_EXISTS;
    for (uint64_t attempt = 0; attempt < 64 && code == E_FILE_EXISTS; ++attempt) {
      std::string path = rt::TemporaryName(folder_ + "pinscribe-spool", attempt);
      if ((code = file_->Open(path)) == 0) path_ = std::move(path);
    }
    if (code != 0) return code;
  }
  ++count_;
  return file_->Put(key, payload, size);
}

int32_t Spool::Close() {
  if (file_ == nullptr) return 0;
  const int32_t code = file_->Close();
  file_.reset();
  return code;
}

bool Spool::Next(int32_t* code) {
  *code = 0;
  if (path_.empty()) return false;
  if (!started_) {
    started_ = true;
    if ((*code = Close())) return false;
    reader_ = std::make_unique<RunReader>();
    *code = reader_->Open(path_, kIoBuffer);
  } else {
    *code = reader_->Next();
  }
  return *code == 0 && !reader_->done();
}

const unsigned char* Spool::key() const { return reader_->key(); }
const char* Spool::payload() const { return reader_->payload(); }
size_t Spool::payload_size() const { return reader_->payload_size(); }

int32_t Spool::Read(const ExternalSort::Each& each) {
  int32_t code = 0;
  while (Next(&code)) {
    if ((code = each(key(), payload(), payload_size()))) return code;
  }
  return code;
}

ExternalSort::ExternalSort(platform::FileApi* api, std::string folder, size_t budget)
    : api_(api), folder_(std::move(folder)), budget_(std::max<size_t>(1, budget / 2)) {
  if (!folder_.empty() && folder_.back() != '/' && folder_.back() != '\\') folder_ += '/';
}

ExternalSort::~ExternalSort() { Clear(); }

void ExternalSort::Held::Release() {
  std::vector<char>().swap(bytes);
  std::vector<size_t>().swap(offsets);
}

void ExternalSort::Clear() {
  Settle();
  for (const std::string& run : runs_) api_->Remove(run.c_str());
  runs_.clear();
  held_.Release();
  spilling_.Release();
  std::vector<uint64_t>().swap(space_);
}

int32_t ExternalSort::Settle() {
  if (spiller_.joinable()) spiller_.join();
  const int32_t code = spilled_;
  spilled_ = 0;
  return code;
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
  std::vector<char>& held = held_.bytes;
  if (!held.empty() && held.size() + kHeader + size > budget_) {
    if (const int32_t code = Spill()) return code;
  }
  if (held.capacity() < budget_) held.reserve(budget_);  // no doubling past the budget
  const size_t at = held.size();
  held_.offsets.push_back(at);
  held.resize(at + kHeader + size);
  const auto n = static_cast<uint32_t>(size);
  std::memcpy(&held[at], &n, 4);
  std::memcpy(&held[at + 4], key, kKeySize);
  if (size > 0) std::memcpy(&held[at + kHeader], payload, size);
  ++count_;
  return 0;
}

namespace {

// The held records sorted and written to file, which is then closed; held is left empty.
int32_t WriteRun(std::vector<char>& held, std::vector<size_t>& offsets,
                 std::vector<uint64_t>& space, RunFile* file) {
  SortHeld(held, offsets, space);
  const char* base = held.data();
  int32_t code = 0;
  for (size_t offset : offsets) {
    const char* r = base + offset;
    if ((code = file->Put(reinterpret_cast<const unsigned char*>(r + 4), r + kHeader,
                          ReadU32(r)))) {
      break;
    }
  }
  const int32_t closed = file->Close();
  held.clear();
  offsets.clear();
  return code != 0 ? code : closed;
}

}  // namespace

// The held half goes to a thread that writes it as a run, once the run before is
// written; the caller fills the other half meanwhile.
int32_t ExternalSort::Spill() {
  if (const int32_t code = Settle()) return code;
  std::swap(held_, spilling_);
  held_.bytes.clear();
  held_.offsets.clear();
  auto file = std::make_shared<RunFile>(api_);
  if (const int32_t code = NewRun(file.get())) return code;
  auto write = [this, file] {
    spilled_ = WriteRun(spilling_.bytes, spilling_.offsets, space_, file.get());
  };
  try {
    spiller_ = std::thread(write);
  } catch (const std::system_error&) {
    write();  // no thread from the OS: the run is written here
  }
  return 0;
}

int32_t ExternalSort::MergeRuns(const std::vector<std::string>& runs, const Each& each) {
  std::vector<std::unique_ptr<RunReader>> readers;
  const size_t buffer = ReadBuffer(runs.size());
  for (const std::string& run : runs) {
    readers.push_back(std::make_unique<RunReader>());
    if (const int32_t code = readers.back()->Open(run, buffer)) return code;
  }
  // A heap of the runs by their current keys, kept as words beside each run's number,
  // so that a step compares words in place; the least run's next record takes its
  // place at the top and sinks.
  struct Head {
    uint64_t key[3];
    size_t run;
  };
  auto load = [&](size_t i) {
    Head h{{}, i};
    for (size_t w = 0; w < 3; ++w) h.key[w] = BigEndian64(readers[i]->key() + 8 * w);
    return h;
  };
  auto less = [](const Head& a, const Head& b) {
    if (a.key[0] != b.key[0]) return a.key[0] < b.key[0];
    if (a.key[1] != b.key[1]) return a.key[1] < b.key[1];
    return a.key[2] < b.key[2];
  };
  std::vector<Head> heap;
  for (size_t i = 0; i < readers.size(); ++i) {
    if (!readers[i]->done()) heap.push_back(load(i));
  }
  auto sink = [&](size_t at) {
    const size_t n = heap.size();
    const Head h = heap[at];
    for (size_t child; (child = 2 * at + 1) < n; at = child) {
      if (child + 1 < n && less(heap[child + 1], heap[child])) ++child;
      if (!less(heap[child], h)) break;
      heap[at] = heap[child];
    }
    heap[at] = h;
  };
  for (size_t i = heap.size() / 2; i-- > 0;) sink(i);
  while (!heap.empty()) {
    RunReader& r = *readers[heap[0].run];
    if (const int32_t code = each(r.key(), r.payload(), r.payload_size())) return code;
    if (const int32_t code = r.Next()) return code;
    if (r.done()) {
      heap[0] = heap.back();
      heap.pop_back();
    } else {
      heap[0] = load(heap[0].run);
    }
    if (!heap.empty()) sink(0);
  }
  return 0;
}

int32_t ExternalSort::FreeMemory() {
  if (const int32_t code = Settle()) return code;
  if (runs_.empty()) {
    spilling_.Release();
    std::vector<uint64_t>().swap(space_);
    return 0;
  }
  if (!held_.bytes.empty()) {
    if (const int32_t code = Spill()) return code;
    if (const int32_t code = Settle()) return code;
  }
  held_.Release();
  spilling_.Release();
  std::vector<uint64_t>().swap(space_);
  return 0;
}

int32_t ExternalSort::Merge(const Each& each) {
  const int32_t code = Scan(each);
  Clear();
  return code;
}

int32_t ExternalSort::Scan(const Each& each) {
  if (const int32_t code = Settle()) return code;
  if (runs_.empty()) {
    // Everything fits: sorted and handed over from memory.
    SortHeld(held_.bytes, held_.offsets, space_);
    std::vector<uint64_t>().swap(space_);
    const char* base = held_.bytes.data();
    for (size_t offset : held_.offsets) {
      const char* r = base + offset;
      if (const int32_t code =
              each(reinterpret_cast<const unsigned char*>(r + 4), r + kHeader, ReadU32(r))) {
        return code;
      }
    }
    return 0;
  }
  if (const int32_t code = FreeMemory()) return code;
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
