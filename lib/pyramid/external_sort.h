// Records in the order of a fixed-size key, whatever their number, in bounded memory:
// sorted runs of a fixed budget go to temporary files, which are then merged k-way. A
// run is sorted and written on a thread of its own while the caller fills the next, so
// the budget is shared by two halves: the one filling and the one going to disk.
#ifndef PINSCRIBE_PYRAMID_EXTERNAL_SORT_H
#define PINSCRIBE_PYRAMID_EXTERNAL_SORT_H

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/hash.h"
#include "platform/file_api.h"

namespace pinscribe::pyramid {

class RunFile;
class RunReader;

class ExternalSort {
 public:
  static constexpr size_t kKeySize = 24;  // compared as bytes: big-endian fields sort right
  // Called in key order; payload is valid during the call only.
  using Each = std::function<int32_t(const unsigned char* key, const char* payload, size_t size)>;

  // Temporary files go into folder ("" for the current one); budget: bytes held in memory.
  ExternalSort(platform::FileApi* api, std::string folder, size_t budget);
  ExternalSort(const ExternalSort&) = delete;
  ExternalSort& operator=(const ExternalSort&) = delete;
  ~ExternalSort();  // removes every temporary file

  // Keys are unique (the callers put a sequence number last).
  int32_t Add(const unsigned char* key, const char* payload, size_t size);
  // Hands every record over in key order, once; then the files are gone.
  int32_t Merge(const Each& each);
  // Hands every record over in key order and keeps them, for another Scan or a Merge.
  int32_t Scan(const Each& each);
  // Removes the temporary files; the records are gone.
  void Clear();
  // Once every record is added, for a sort read later: if any went to disk, the rest go
  // too, and the memory of both halves and of the sort is freed.
  int32_t FreeMemory();

  uint64_t count() const { return count_; }

 private:
  // Records held in memory.
  struct Held {
    std::vector<char> bytes;       // records: [u32 payload size][key][payload]
    std::vector<size_t> offsets;   // where each record begins
    void Release();
  };

  int32_t Spill();
  // The run being written, finished; its code.
  int32_t Settle();
  int32_t MergeRuns(const std::vector<std::string>& runs, const Each& each);
  int32_t NewRun(RunFile* file);

  platform::FileApi* api_;
  std::string folder_;
  size_t budget_;  // bytes of records in one half
  Held held_;      // the half filling
  Held spilling_;  // the half a thread sorts and writes as a run
  std::vector<uint64_t> space_;  // the sort's working space, kept from run to run
  std::thread spiller_;
  int32_t spilled_ = 0;  // the code of the last run written, read once spiller_ is joined
  std::vector<std::string> runs_;
  uint64_t count_ = 0;
};

// Records kept on disk in the order they are added, each with a key, read back once in
// that order: a run that needs no sorting. The file is made at the first record, so an
// unused spool costs its buffer alone, and removed with the spool.
class Spool {
 public:
  Spool(platform::FileApi* api, std::string folder);
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool();

  int32_t Add(const unsigned char* key, const char* payload, size_t size);
  // Ends the adding; then Next reads the records one at a time, a small buffer at a time.
  int32_t Close();
  // The next record; false at the end (or at a failure, in *code).
  bool Next(int32_t* code);
  const unsigned char* key() const;
  const char* payload() const;
  size_t payload_size() const;
  // Every record in turn, as a sort's Merge hands them over.
  int32_t Read(const ExternalSort::Each& each);

  uint64_t count() const { return count_; }

 private:
  platform::FileApi* api_;
  std::string folder_;
  std::string path_;
  std::unique_ptr<RunFile> file_;
  std::unique_ptr<RunReader> reader_;
  bool started_ = false;
  uint64_t count_ = 0;
};

// Keys are big-endian fields of 8 bytes, so that comparing bytes compares the fields in turn.
inline void PutU64(unsigned char* out, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<unsigned char>(v);
}

inline uint64_t GetU64(const unsigned char* in) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | in[i];
  return v;
}

// Highest rank first, ties in the order added; rows without a rank after every ranked
// one, in the order of a fixed hash of their number.
inline void RankKey(double rank, uint64_t seq, unsigned char* key) {
  if (std::isnan(rank)) {
    PutU64(key, ~uint64_t{0});
    PutU64(key + 8, rt::Mix(seq));
    PutU64(key + 16, seq);
    return;
  }
  rank += 0.0;  // -0 is 0
  uint64_t bits;
  std::memcpy(&bits, &rank, sizeof bits);
  const uint64_t ascending = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  PutU64(key, ~ascending);
  PutU64(key + 8, seq);
  PutU64(key + 16, 0);
}

}  // namespace pinscribe::pyramid

#endif
