#include "io/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "io/deflate.h"
#include "platform/errors.h"

namespace pinscribe::rt {
namespace {

// Every entry claims the same time, 1980-01-01 00:00, the first the format can hold, so
// that the same points always make the same bytes.
constexpr uint16_t kDosTime = 0;
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr uint16_t kVersion = 20;        // 2.0: deflate
constexpr uint16_t kVersion64 = 45;      // 4.5: ZIP64 records
constexpr uint16_t kFlags = 0x0008;      // sizes and CRC in the data descriptor
constexpr uint16_t kDeflated = 8;
constexpr uint64_t kMax32 = 0xFFFFFFFFu;  // a field at its top says "see the ZIP64 record"
constexpr uint64_t kMax16 = 0xFFFFu;
constexpr size_t kWindow = ZipArchive::kWindow;
constexpr unsigned kInFlightPerThread = 2;
constexpr size_t kMaxName = 0xFFFF;

void U16(std::string& b, uint64_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void U32(std::string& b, uint64_t v) {
  U16(b, v & 0xFFFF);
  U16(b, (v >> 16) & 0xFFFF);
}
void U64(std::string& b, uint64_t v) {
  U32(b, v & kMax32);
  U32(b, v >> 32);
}
// A 32-bit field, or its sentinel when the value goes to the ZIP64 record.
uint64_t Field32(uint64_t v) { return std::min(v, kMax32); }

bool IsName(const char* name) {
  const size_t n = std::strlen(name);
  if (n == 0 || n > kMaxName) return false;
  return std::all_of(name, name + n, [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::string LocalHeader(const std::string& name) {
  std::string r;
  U32(r, 0x04034b50);
  U16(r, kVersion);
  U16(r, kFlags);
  U16(r, kDeflated);
  U16(r, kDosTime);
  U16(r, kDosDate);
  U32(r, 0);  // CRC, compressed and uncompressed size: in the data descriptor
  U32(r, 0);
  U32(r, 0);
  U16(r, name.size());
  U16(r, 0);
  r += name;
  return r;
}

// Runs one of the calls; running out of memory ends the archive, like a failed write.
template <class Body>
int32_t Safely(int32_t& failed, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return failed = E_NO_MEMORY;
  }
}

}  // namespace

// Sizes past 32 bits take 8 bytes each, as readers expect of a ZIP64 entry.
std::string Descriptor(uint32_t crc, uint64_t compressed, uint64_t size) {
  std::string r;
  U32(r, 0x08074b50);
  U32(r, crc);
  if (compressed >= kMax32 || size >= kMax32) {
    U64(r, compressed);
    U64(r, size);
  } else {
    U32(r, compressed);
    U32(r, size);
  }
  return r;
}

// One piece of deflate work: a whole entry, or a chunk of the streamed one.
struct ZipArchive::Job {
  std::string name;        // a whole entry's; empty for a chunk
  std::string input;       // the data
  // The window before a chunk: the tail of the one before it, which stays unchanged
  // until this one is done (ZipArchive::window_).
  const char* dictionary = nullptr;
  size_t dictionary_size = 0;
  bool last = true;        // false for a chunk with more to come
  // The worker's results. The buffer comes from the caller, sized for the worst case,
  // so that the workers allocate nothing: untouched pages cost no memory.
  DeflateOutput output;
  uint32_t crc = 0;
  int32_t code = 0;
  bool done = false;  // under mutex_
};

ZipArchive::ZipArchive(Channel* out, unsigned threads, int level)
    : out_(out), level_(level) {
  const unsigned workers = ResolveThreads(threads);
  // No more deflaters are ever made than jobs run at once, so handing one back to
  // idle_ never allocates: on a worker, bad_alloc would have nowhere to go.
  idle_.reserve(workers);
  if (workers < 2) return;
  try {
    pool_ = std::make_unique<ThreadPool>(workers);
    in_flight_ = kInFlightPerThread * workers;
  } catch (...) {
    pool_.reset();  // the same bytes come from the caller's own thread
    return;
  }
  // A deflater for every worker from the start, so that memory is the same however the
  // workers happen to be scheduled (a deflater of libdeflate holds some 850 KiB); one
  // that cannot be had now is made when a worker first needs it.
  try {
    while (idle_.size() < workers) idle_.push_back(NewDeflater(level_));
  } catch (const std::bad_alloc&) {
  }
}

ZipArchive::~ZipArchive() { pool_.reset(); }

int32_t ZipArchive::Usable() const {
  if (failed_ != 0) return failed_;
  return finished_ ? E_OUT_OF_ORDER : 0;
}

int32_t ZipArchive::BeginEntry(const char* name) {
  return Safely(failed_, [&]() -> int32_t {
    if (const int32_t code = Usable()) return code;
    if (name == nullptr) return E_NULL_ARGUMENT;
    if (open_) return E_OUT_OF_ORDER;
    if (!IsName(name)) return E_INVALID_ARGUMENT;
    if (const int32_t code = Drain()) return code;
    name_ = name;
    local_offset_ = offset_;
    crc_ = 0;
    size_ = 0;
    compressed_ = 0;
    stored_ = false;
    filling_ = Spare();
    if (!stage_) stage_ = std::make_unique<char[]>(kStage);
    open_ = true;
    const std::string header = LocalHeader(name_);
    return Out(header.data(), header.size());
  });
}

int32_t ZipArchive::Write(const char* data, size_t size) {
  return Safely(failed_, [&]() -> int32_t {
    if (const int32_t code = Usable()) return code;
    if (!open_ || deflated_) return E_OUT_OF_ORDER;
    // Small writes gather where the cache is warm: the chunks have just been read by the
    // workers, and a line written there piece by piece must first be taken back from
    // them. The stage goes over in one copy that writes whole lines.
    if (size <= kStage - staged_) {
      std::memcpy(stage_.get() + staged_, data, size);
      staged_ += size;
      return 0;
    }
    if (const int32_t code = Unstage()) return code;
    if (size < kStage) {
      std::memcpy(stage_.get(), data, size);
      staged_ = size;
      return 0;
    }
    return Gather(data, size);
  });
}

int32_t ZipArchive::Unstage() {
  const size_t n = staged_;
  staged_ = 0;
  return Gather(stage_.get(), n);
}

int32_t ZipArchive::Gather(const char* data, size_t size) {
  while (size > 0) {
    // A full chunk waits for more data: the entry's last chunk is the one that finishes.
    if (filling_->input.size() == kChunk) {
      if (const int32_t code = SubmitChunk(false)) return code;
    }
    const size_t n = std::min(size, kChunk - filling_->input.size());
    filling_->input.append(data, n);
    data += n;
    size -= n;
  }
  return 0;
}

// Sends the chunk gathered so far and starts the next, primed with the window before it.
int32_t ZipArchive::SubmitChunk(bool last) {
  std::unique_ptr<Job> next;
  if (!last) {
    next = Spare();
    const std::string& in = filling_->input;
    next->dictionary_size = std::min(kWindow, in.size());
    next->dictionary = in.data() + in.size() - next->dictionary_size;
  }
  filling_->last = last;
  const int32_t code = Submit(std::move(filling_));
  filling_ = std::move(next);
  return code;
}

int32_t ZipArchive::EndEntry() {
  return Safely(failed_, [&]() -> int32_t {
    if (const int32_t code = Usable()) return code;
    if (!open_ || deflated_) return E_OUT_OF_ORDER;
    open_ = false;
    if (const int32_t code = Unstage()) return code;
    if (const int32_t code = SubmitChunk(true)) return code;
    if (const int32_t code = Drain()) return code;
    if (stored_) {
      crc_ = static_cast<uint32_t>(crc32_combine(crc_to_stored_end_, crc_,
                                                 static_cast<z_off_t>(size_ - size_to_stored_end_)));
    }
    const std::string descriptor = Descriptor(crc_, compressed_, size_);
    if (const int32_t code = Out(descriptor.data(), descriptor.size())) return code;
    Record(name_, local_offset_, crc_, compressed_, size_);
    return 0;
  });
}

int32_t ZipArchive::WriteStored(const char* data, size_t size, uint64_t* at) {
  return Safely(failed_, [&]() -> int32_t {
    if (const int32_t code = Usable()) return code;
    if (!open_ || deflated_ || stored_) return E_OUT_OF_ORDER;
    if (size > 0xFFFF) return E_INVALID_ARGUMENT;
    // What came before goes out first, a chunk of its own; the next chunk starts afresh.
    if (const int32_t code = Unstage()) return code;
    if (!filling_->input.empty()) {
      if (const int32_t code = SubmitChunk(false)) return code;
      filling_->dictionary = nullptr;
      filling_->dictionary_size = 0;
    }
    if (const int32_t code = Drain()) return code;
    const unsigned char header[5] = {0x00, static_cast<unsigned char>(size & 0xFF),
                                     static_cast<unsigned char>(size >> 8),
                                     static_cast<unsigned char>(~size & 0xFF),
                                     static_cast<unsigned char>((~size >> 8) & 0xFF)};
    if (const int32_t code = Out(reinterpret_cast<const char*>(header), sizeof header)) return code;
    *at = offset_;
    if (const int32_t code = Out(data, size)) return code;
    stored_ = true;
    crc_before_stored_ = crc_;
    stored_size_ = size;
    const auto bytes = reinterpret_cast<const Bytef*>(data);
    crc_to_stored_end_ = static_cast<uint32_t>(crc32_combine(
        crc_, static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(size))), static_cast<z_off_t>(size)));
    size_ += size;
    size_to_stored_end_ = size_;
    compressed_ += sizeof header + size;
    crc_ = 0;
    return 0;
  });
}

int32_t ZipArchive::ReplaceStored(const char* data, size_t size) {
  return Safely(failed_, [&]() -> int32_t {
    if (const int32_t code = Usable()) return code;
    if (!open_ || deflated_ || !stored_ || size != stored_size_) return E_OUT_OF_ORDER;
    const auto bytes = reinterpret_cast<const Bytef*>(data);
    crc_to_stored_end_ = static_cast<uint32_t>(crc32_combine(
        crc_before_stored_, static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(size))),
        static_cast<z_off_t>(size)));
    return 0;
  });
}

int32_t ZipArchive::AddEntry(std::string name, std::string content) {
  return Safely(failed_, [&]() -> int32_t {
    if (const int32_t code = Usable()) return code;
    if (open_) return E_OUT_OF_ORDER;
    if (!IsName(name.c_str()) || name.size() != std::strlen(name.c_str())) {
      return E_INVALID_ARGUMENT;
    }
    auto job = Spare();
    job->name = std::move(name);
    job->input = std::move(content);
    return Submit(std::move(job));
  });
}

int32_t ZipArchive::BeginDeflatedEntry(const char* name) {
  return Safely(failed_, [&]() -> int32_t {
    if (const int32_t code = Usable()) return code;
    if (name == nullptr) return E_NULL_ARGUMENT;
    if (open_) return E_OUT_OF_ORDER;
    if (!IsName(name)) return E_INVALID_ARGUMENT;
    if (const int32_t code = Drain()) return code;  // the entries before it go first
    name_ = name;
    local_offset_ = offset_;
    compressed_ = 0;
    open_ = deflated_ = true;
    const std::string header = LocalHeader(name_);
    return Out(header.data(), header.size());
  });
}

int32_t ZipArchive::WriteDeflated(const char* data, size_t size) {
  if (const int32_t code = Usable()) return code;
  if (!open_ || !deflated_) return E_OUT_OF_ORDER;
  compressed_ += size;
  return Out(data, size);
}

int32_t ZipArchive::EndDeflatedEntry(uint32_t crc, uint64_t size) {
  return Safely(failed_, [&]() -> int32_t {
    if (const int32_t code = Usable()) return code;
    if (!open_ || !deflated_) return E_OUT_OF_ORDER;
    open_ = deflated_ = false;
    const std::string descriptor = Descriptor(crc, compressed_, size);
    if (const int32_t code = Out(descriptor.data(), descriptor.size())) return code;
    Record(name_, local_offset_, crc, compressed_, size);
    return 0;
  });
}

int32_t ZipArchive::Finish() {
  return Safely(failed_, [&]() -> int32_t {
    if (const int32_t code = Usable()) return code;
    if (open_) return E_OUT_OF_ORDER;
    if (const int32_t code = Drain()) return code;
    finished_ = true;
    const uint64_t at = offset_;
    const uint64_t size = directory_size_;
    std::string end;
    if (const int32_t code = WriteDirectory(&end)) return code;
    if (entries_ >= kMax16 || size >= kMax32 || at >= kMax32) {
      const uint64_t end64_at = at + size;
      U32(end, 0x06064b50);
      U64(end, 44);  // the record's size after this field
      U16(end, kVersion64);
      U16(end, kVersion64);
      U32(end, 0);  // this disk, and the directory's
      U32(end, 0);
      U64(end, entries_);
      U64(end, entries_);
      U64(end, size);
      U64(end, at);
      U32(end, 0x07064b50);  // the locator
      U32(end, 0);
      U64(end, end64_at);
      U32(end, 1);  // disks
    }
    U32(end, 0x06054b50);
    U16(end, 0);
    U16(end, 0);
    U16(end, std::min(entries_, kMax16));
    U16(end, std::min(entries_, kMax16));
    U32(end, Field32(size));
    U32(end, Field32(at));
    U16(end, 0);
    return Out(end.data(), end.size());
  });
}

int32_t ZipArchive::Submit(std::unique_ptr<Job> job) {
  const size_t bound = DeflatedBound(job->input.size());
  if (job->output.room < bound) job->output.Grow(bound);
  if (!pool_) {
    Compress(*job);
    return Retire(std::move(job));
  }
  Job* j = job.get();
  queue_.push_back(std::move(job));
  pool_->Submit([this, j] {
    Compress(*j);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      j->done = true;
    }
    done_.notify_all();
  });
  // Write what is already done, then wait while too much is in flight.
  for (;;) {
    bool ready;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ready = queue_.front()->done;
    }
    if (!ready && queue_.size() <= in_flight_) return 0;
    if (const int32_t code = WriteOldest()) return code;
    if (queue_.empty()) return 0;
  }
}

int32_t ZipArchive::WriteOldest() {
  std::unique_ptr<Job> job = std::move(queue_.front());
  queue_.pop_front();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return job->done; });
  }
  return Retire(std::move(job));
}

// A job as new, with the buffers of one done before it where there is one.
std::unique_ptr<ZipArchive::Job> ZipArchive::Spare() {
  if (spare_.empty()) {
    auto job = std::make_unique<Job>();
    job->input.reserve(kChunk);
    return job;
  }
  std::unique_ptr<Job> job = std::move(spare_.back());
  spare_.pop_back();
  job->name.clear();
  job->input.clear();
  job->dictionary = nullptr;
  job->dictionary_size = 0;
  job->last = true;
  job->output.produced = 0;
  job->crc = 0;
  job->code = 0;
  job->done = false;
  return job;
}

// Writes a done job and keeps its buffers for the next, so that the streamed entry
// allocates nothing once the pool is full. A chunk with more to come is the window of
// the next: it is kept until that one is done, and the window before it goes spare.
int32_t ZipArchive::Retire(std::unique_ptr<Job> job) {
  const int32_t code = Emit(*job);
  if (job->name.empty()) {
    std::unique_ptr<Job> done = std::move(window_);
    if (!job->last) window_ = std::move(job);
    Keep(std::move(done));
  }
  Keep(std::move(job));
  return code;
}

void ZipArchive::Keep(std::unique_ptr<Job> job) {
  if (job && spare_.size() <= in_flight_ && job->output.room <= DeflatedBound(kChunk) &&
      job->input.capacity() <= kChunk) {
    spare_.push_back(std::move(job));
  }
}

int32_t ZipArchive::Drain() {
  while (!queue_.empty()) {
    if (const int32_t code = WriteOldest()) return code;
  }
  return failed_;
}

int32_t ZipArchive::Emit(const Job& job) {
  if (failed_ != 0) return failed_;
  if (job.code != 0) return failed_ = job.code;
  if (job.name.empty()) {
    crc_ = static_cast<uint32_t>(crc32_combine(crc_, job.crc, static_cast<z_off_t>(job.input.size())));
    size_ += job.input.size();
    compressed_ += job.output.produced;
    return Out(job.output.data.get(), job.output.produced);
  }
  const uint64_t at = offset_;
  const std::string header = LocalHeader(job.name);
  const std::string descriptor = Descriptor(job.crc, job.output.produced, job.input.size());
  int32_t code = Out(header.data(), header.size());
  if (code == 0) code = Out(job.output.data.get(), job.output.produced);
  if (code == 0) code = Out(descriptor.data(), descriptor.size());
  if (code == 0) Record(job.name, at, job.crc, job.output.produced, job.input.size());
  return code;
}

int32_t ZipArchive::Out(const char* data, size_t size) {
  offset_ += size;
  const int32_t code = out_->Write(data, size);
  if (code != 0) failed_ = code;
  return code;
}

namespace {

// A record of the central directory, as written.
void DirectoryRecord(std::string& r, const std::string& name, uint64_t offset, uint32_t crc,
                     uint64_t compressed, uint64_t size) {
  std::string extra;
  if (size >= kMax32) U64(extra, size);
  if (compressed >= kMax32) U64(extra, compressed);
  if (offset >= kMax32) U64(extra, offset);
  const uint16_t version = extra.empty() ? kVersion : kVersion64;
  U32(r, 0x02014b50);
  U16(r, version);  // made by: MS-DOS attributes
  U16(r, version);
  U16(r, kFlags);
  U16(r, kDeflated);
  U16(r, kDosTime);
  U16(r, kDosDate);
  U32(r, crc);
  U32(r, Field32(compressed));
  U32(r, Field32(size));
  U16(r, name.size());
  U16(r, extra.empty() ? 0 : 4 + extra.size());
  U16(r, 0);  // comment
  U16(r, 0);  // disk
  U16(r, 0);  // internal attributes
  U32(r, 0);  // external attributes
  U32(r, Field32(offset));
  r += name;
  if (!extra.empty()) {
    U16(r, 0x0001);
    U16(r, extra.size());
    r += extra;
  }
}

// Packed records: numbers 7 bits a byte, low first, the top bit saying more follow.
void PutVarint(std::string& b, uint64_t v) {
  for (; v >= 0x80; v >>= 7) b.push_back(static_cast<char>(v | 0x80));
  b.push_back(static_cast<char>(v));
}

uint64_t GetVarint(const char*& p) {
  uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*p++);
    v |= uint64_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) return v;
  }
}

constexpr size_t kDirectoryBlock = 256 * 1024;

}  // namespace

// Packed: the CRC, the sizes, the entry's offset past the last record's, and the name as
// the length of the start it shares with the last record's name and the rest; entries
// come in order, and a tile's name shares its parent's path.
void ZipArchive::Record(const std::string& name, uint64_t offset, uint32_t crc,
                        uint64_t compressed, uint64_t size) {
  record_.clear();
  DirectoryRecord(record_, name, offset, crc, compressed, size);
  directory_size_ += record_.size();
  record_.clear();
  const size_t limit = std::min(name.size(), last_name_.size());
  size_t shared = 0;
  while (shared < limit && name[shared] == last_name_[shared]) ++shared;
  PutVarint(record_, crc);
  PutVarint(record_, compressed);
  PutVarint(record_, size);
  PutVarint(record_, offset - last_offset_);
  PutVarint(record_, shared);
  PutVarint(record_, name.size() - shared);
  record_.append(name, shared, std::string::npos);
  if (directory_.empty() || directory_.back().size() + record_.size() > kDirectoryBlock) {
    directory_.emplace_back();
    directory_.back().reserve(std::max(kDirectoryBlock, record_.size()));
  }
  directory_.back() += record_;
  last_offset_ = offset;
  last_name_ = name;
  ++entries_;
}

// The central directory as written, into out a block at a time; *rest gets what is left
// of it, for the end records to follow.
int32_t ZipArchive::WriteDirectory(std::string* rest) {
  std::string name;
  uint64_t offset = 0;
  std::string& out = *rest;
  for (std::string& block : directory_) {
    const char* p = block.data();
    const char* end = p + block.size();
    while (p < end) {
      const auto crc = static_cast<uint32_t>(GetVarint(p));
      const uint64_t compressed = GetVarint(p);
      const uint64_t size = GetVarint(p);
      offset += GetVarint(p);
      const size_t shared = GetVarint(p);
      const size_t more = GetVarint(p);
      name.resize(shared);
      name.append(p, more);
      p += more;
      DirectoryRecord(out, name, offset, crc, compressed, size);
    }
    std::string().swap(block);
    if (out.size() >= kDirectoryBlock) {
      if (const int32_t code = Out(out.data(), out.size())) return code;
      out.clear();
    }
  }
  directory_.clear();
  return 0;
}

// Runs on a worker, or on the caller without a pool; touches nothing but job and idle_.
void ZipArchive::Compress(Job& job) {
  std::unique_ptr<Deflater> d;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      d = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  try {
    if (!d) d = NewDeflater(level_);
  } catch (const std::bad_alloc&) {
    job.crc = Crc32(0, job.input.data(), job.input.size());
    job.code = E_NO_MEMORY;
    return;
  }
  if (job.name.empty()) {
    job.crc = Crc32(0, job.input.data(), job.input.size());
    job.code = d->Deflate(job.dictionary, job.dictionary_size, job.input.data(),
                          job.input.size(), job.last, job.output);
  } else {
    job.code = DeflateEntry(d.get(), job.input.data(), job.input.size(), &job.output, &job.crc);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  idle_.push_back(std::move(d));
}

int32_t DeflateEntry(Deflater* d, const char* data, size_t size, DeflateOutput* out,
                     uint32_t* crc) {
  *crc = Crc32(0, data, size);
  return d->Deflate(nullptr, 0, data, size, true, *out);
}

}  // namespace pinscribe::rt
