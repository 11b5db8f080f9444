// A ZIP written as it streams: entries in the order given, deterministic bytes, ZIP64
// records only where a count, size or offset passes its 32-bit field.
//
// Every entry is deflated, dated 1980-01-01 00:00 (so the same input makes the same
// bytes), and followed by a data descriptor; the local header carries no sizes. The
// streamed entry is cut into chunks of kChunk bytes, each deflated apart (by zlib primed
// with the 32 KiB before it, by libdeflate on its own: io/deflate.h): the bytes depend on
// the deflater, kChunk and the level alone, never on the number of threads.
// Memory stays bounded: a few chunks or entries per thread, plus the central directory
// (about 60 bytes and the name per entry).
#ifndef PINSCRIBE_IO_ZIP_H
#define PINSCRIBE_IO_ZIP_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/channel.h"
#include "io/deflate.h"
#include "io/thread_pool.h"

namespace pinscribe::rt {

// One thread at a time calls an archive; its workers are its own business.
class ZipArchive {
 public:
  // Input bytes per deflated piece of the streamed entry.
  static constexpr size_t kChunk = 128 * 1024;
  // The bytes before a piece that prime it: what deflate can refer back to.
  static constexpr size_t kWindow = 32 * 1024;

  // The container's bytes go to out; threads: deflate workers (1: none, on the caller;
  // 0: as ResolveThreads gives). Should the OS refuse threads, the caller deflates.
  // level: as zlib counts, 0 (stored blocks) to 9, or -1 for the default (6).
  ZipArchive(Channel* out, unsigned threads, int level = -1);
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive();  // joins its threads; writes nothing more

  // Names are printable ASCII, 1 to 65,535 bytes, copied; others are E_INVALID_ARGUMENT.
  // Calls out of order are E_OUT_OF_ORDER and change nothing. After a failure (the
  // channel's code, E_NO_MEMORY, E_INTERNAL) every call returns it.
  // A streamed entry (the writer's doc.kml): sizes and CRC in a data descriptor.
  int32_t BeginEntry(const char* name);
  int32_t Write(const char* data, size_t size);
  int32_t EndEntry();
  // Into the streamed entry, after what was written so far: size bytes (at most 65,535) as
  // they are, in a deflate block of their own that the chunks after it do not refer
  // back into; *at gets where they lie in the container, so that the same number of other
  // bytes may be written over them there once the archive is done. ReplaceStored tells
  // the archive those bytes before EndEntry, for the entry's CRC.
  int32_t WriteStored(const char* data, size_t size, uint64_t* at);
  int32_t ReplaceStored(const char* data, size_t size);
  // A whole entry handed over at once; deflated on the pool (one deflate stream per
  // entry); written in call order; blocks while a few entries per thread are in flight.
  int32_t AddEntry(std::string name, std::string content);
  // An entry deflated already, as AddEntry or the streamed entry would have deflated it
  // (DeflateEntry; kChunk pieces primed with the kWindow bytes before them): after the
  // entries before it, the same bytes. Its deflated bytes come in any pieces, then its
  // CRC and size.
  int32_t BeginDeflatedEntry(const char* name);
  int32_t WriteDeflated(const char* data, size_t size);
  int32_t EndDeflatedEntry(uint32_t crc, uint64_t size);
  // Waits for the pool; writes the central directory and end records (flushing out is
  // the caller's).
  int32_t Finish();

 private:
  struct Job;

  int32_t Usable() const;
  int32_t Submit(std::unique_ptr<Job> job);
  int32_t Unstage();
  int32_t Gather(const char* data, size_t size);
  int32_t SubmitChunk(bool last);
  int32_t WriteOldest();
  int32_t Drain();
  std::unique_ptr<Job> Spare();
  int32_t Retire(std::unique_ptr<Job> job);
  void Keep(std::unique_ptr<Job> job);
  int32_t Emit(const Job& job);
  int32_t Out(const char* data, size_t size);
  void Compress(Job& job);
  void Record(const std::string& name, uint64_t offset, uint32_t crc, uint64_t compressed,
              uint64_t size);
  int32_t WriteDirectory(std::string* rest);

  Channel* out_;
  const int level_;
  int32_t failed_ = 0;      // the failure that ended the archive
  bool finished_ = false;
  uint64_t offset_ = 0;     // bytes of the container so far
  uint64_t entries_ = 0;
  // The central directory, packed record by record (see Record) in blocks of a fixed
  // size, so that a directory of 10^5 entries and more takes a fraction of its bytes and
  // never a copy of itself as it grows; Finish writes it out.
  std::vector<std::string> directory_;
  uint64_t directory_size_ = 0;  // its bytes as written
  uint64_t last_offset_ = 0;     // the last record's entry
  std::string last_name_;        // the last record's name, whose start the next may share
  std::string record_;           // a record as written, reused

  // The streamed entry.
  bool open_ = false;
  bool deflated_ = false;  // handed over deflated
  std::string name_;
  uint64_t local_offset_ = 0;
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
  // The entry's stored block: the CRC of the entry up to its end, whose bytes may be
  // replaced, and the size there; crc_ then counts from after it.
  bool stored_ = false;
  uint32_t crc_before_stored_ = 0;
  uint32_t crc_to_stored_end_ = 0;
  uint64_t stored_size_ = 0;
  uint64_t size_to_stored_end_ = 0;
  uint64_t compressed_ = 0;
  std::unique_ptr<Job> filling_;  // the chunk being gathered
  static constexpr size_t kStage = 16 * 1024;
  std::unique_ptr<char[]> stage_;  // small writes, before they go to filling_
  size_t staged_ = 0;
  std::unique_ptr<Job> window_;   // the last chunk written, whose tail primes the next

  // Jobs in call order; the caller writes the oldest once it is done.
  std::deque<std::unique_ptr<Job>> queue_;
  std::vector<std::unique_ptr<Job>> spare_;  // done jobs whose buffers serve again
  size_t in_flight_ = 1;
  std::mutex mutex_;                // guards Job::done and idle_
  std::condition_variable done_;
  std::vector<std::unique_ptr<Deflater>> idle_;
  std::unique_ptr<ThreadPool> pool_;  // last: its threads end before the rest goes
};

// A whole entry's content deflated as AddEntry deflates it, one stream on d, into out
// (whose bytes before are kept); *crc gets its CRC. Returns 0, E_NO_MEMORY or E_INTERNAL.
int32_t DeflateEntry(Deflater* d, const char* data, size_t size, DeflateOutput* out,
                     uint32_t* crc);

// The data descriptor that follows an entry: signature, CRC, then the compressed size and
// the size, each in 4 bytes, or in 8 once either reaches 0xFFFFFFFF, which in 4 bytes
// would say "see the ZIP64 field".
std::string Descriptor(uint32_t crc, uint64_t compressed, uint64_t size);

}  // namespace pinscribe::rt

#endif
