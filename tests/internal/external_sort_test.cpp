// The pyramid's external sort: order and contents kept through runs and merge passes,
// a full disk reported, and no temporary file left on any path.
#include "pyramid/external_sort.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "../common/files.h"
#include "platform/errors.h"
#include "system_file_api.h"

namespace {

using pinscribe::platform::FileApi;
using pinscribe::platform::Handle;
using pinscribe::pyramid::ExternalSort;

// The system's files, with a disk that fills after a number of bytes.
class FillingDisk final : public system_files::FileApi {
 public:
  explicit FillingDisk(uint64_t room) : room_(room) {}
  int32_t Write(Handle h, const char* d, uint32_t size, uint32_t* written) override {
    if (size > room_) return pinscribe::E_DISK_FULL;
    room_ -= size;
    return real.Write(h, d, size, written);
  }

 private:
  uint64_t room_;
};

size_t FilesIn(const std::filesystem::path& folder) {
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it) ++n;
  return n;
}

// Random keys (shuffled, unique) with payloads of every size from none up.
std::map<std::string, std::string> Records(size_t n) {
  std::mt19937_64 random(7);
  std::map<std::string, std::string> records;
  while (records.size() < n) {
    std::string key(ExternalSort::kKeySize, '\0');
    for (char& c : key) c = static_cast<char>(random() % 4);  // many shared prefixes
    std::string payload(random() % 300, '\0');
    for (char& c : payload) c = static_cast<char>(random());
    records.emplace(key, payload);
  }
  return records;
}

int32_t AddAll(ExternalSort& sort, const std::map<std::string, std::string>& records) {
  // Added in an order of their payloads, unrelated to the keys.
  std::multimap<std::string, const std::string*> shuffled;
  for (const auto& [key, payload] : records) shuffled.emplace(payload, &key);
  for (const auto& [payload, key] : shuffled) {
    if (const int32_t code = sort.Add(reinterpret_cast<const unsigned char*>(key->data()),
                                      payload.data(), payload.size())) {
      return code;
    }
  }
  return 0;
}

// From memory alone, from a few runs, and from more runs than one merge takes; a Scan
// hands the same order as the Merge after it and keeps every record for it.
TEST(ExternalSort, HandsEveryRecordBackInKeyOrder) {
  for (size_t budget : {size_t{1} << 24, size_t{64} << 10, size_t{1000}}) {
    testing_files::TempDir dir;
    const auto records = Records(3000);
    ExternalSort sort(&pinscribe::platform::SystemFileApi(), dir.path().string(), budget);
    ASSERT_EQ(AddAll(sort, records), 0);
    EXPECT_EQ(sort.count(), records.size());
    for (const bool scan : {true, false}) {
      auto expected = records.begin();
      size_t seen = 0;
      const auto each = [&](const unsigned char* key, const char* payload, size_t size) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), ExternalSort::kKeySize), expected->first);
        EXPECT_EQ(std::string(payload, size), expected->second);
        ++expected;
        ++seen;
        return int32_t{0};
      };
      EXPECT_EQ(scan ? sort.Scan(each) : sort.Merge(each), 0);
      EXPECT_EQ(seen, records.size()) << budget << (scan ? " scan" : " merge");
    }
    EXPECT_EQ(FilesIn(dir.path()), 0u) << budget;
  }
}

// A full disk while runs are written, or while passes merge them, is the usual code, and
// the runs written so far are removed.
TEST(ExternalSort, FullDiskIsReportedAndLeavesNoRun) {
  for (uint64_t room : {uint64_t{0}, uint64_t{100000}, uint64_t{700000}}) {
    testing_files::TempDir dir;
    FillingDisk disk(room);
    int32_t code = 0;
    {
      ExternalSort sort(&disk, dir.path().string(), 1000);
      code = AddAll(sort, Records(3000));
      if (code == 0) code = sort.Merge([](const unsigned char*, const char*, size_t) { return int32_t{0}; });
    }
    EXPECT_EQ(code, pinscribe::E_DISK_FULL) << room;
    EXPECT_EQ(FilesIn(dir.path()), 0u) << room;
  }
}

// A failure of the caller's during the merge stops it with that code.
TEST(ExternalSort, CallersCodeStopsTheMerge) {
  testing_files::TempDir dir;
  ExternalSort sort(&pinscribe::platform::SystemFileApi(), dir.path().string(), 1000);
  ASSERT_EQ(AddAll(sort, Records(500)), 0);
  int calls = 0;
  EXPECT_EQ(sort.Merge([&](const unsigned char*, const char*, size_t) {
              return ++calls == 10 ? pinscribe::E_CANCELLED : 0;
            }),
            pinscribe::E_CANCELLED);
  EXPECT_EQ(calls, 10);
  sort.Clear();
  EXPECT_EQ(FilesIn(dir.path()), 0u);
}

}  // namespace
