// The pyramid's external sort: order and contents kept through runs and merge passes,
// a full disk reported, and no temporary file left on any path.
#include "pyramid/external_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../common/files.h"
#include "platform/errors.h"
#include "system_file_api.h"

namespace {

using pinscribe::pyramid::ExternalSort;

// The system's files, with a disk that fills after a number of bytes; the files made
// are recorded.
class FillingDisk final : public fake::SystemFileApi {
 public:
  explicit FillingDisk(uint64_t room) : room_(room) {}
  std::vector<std::string> created;
  int32_t Write(Handle h, const char* d, uint32_t size, uint32_t* written) override {
    if (size > room_) return pinscribe::E_DISK_FULL;
    room_ -= size;
    return real.Write(h, d, size, written);
  }
  int32_t CreateNew(const char* p, Handle* h) override {
    created.emplace_back(p);
    return real.CreateNew(p, h);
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
// hands the same order as the Merge after it and keeps every record for it; so does a
// sort whose memory was freed once its records were added.
TEST(ExternalSort, HandsEveryRecordBackInKeyOrder) {
  for (size_t budget : {size_t{1} << 24, size_t{64} << 10, size_t{1000}}) {
    for (const bool freed : {false, true}) {
      testing_files::TempDir dir;
      const auto records = Records(3000);
      ExternalSort sort(&pinscribe::platform::SystemFileApi(), dir.path().string(), budget);
      ASSERT_EQ(AddAll(sort, records), 0);
      EXPECT_EQ(sort.count(), records.size());
      if (freed) ASSERT_EQ(sort.FreeMemory(), 0);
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

// Everything handed over, in order: key and payload of each record.
std::vector<std::string> Sorted(ExternalSort& sort) {
  std::vector<std::string> out;
  EXPECT_EQ(sort.Merge([&](const unsigned char* key, const char* payload, size_t size) {
              out.push_back(std::string(reinterpret_cast<const char*>(key), ExternalSort::kKeySize) +
                            std::string(payload, size));
              return int32_t{0};
            }),
            0);
  return out;
}

// A sort that spills runs to disk hands over the same bytes in the same order as one
// that holds everything: keys that part only in their last word (the rows of one tile
// and one folder, in their order), and records longer than a run's read buffer.
TEST(ExternalSort, SpilledRunsGiveWhatMemoryGives) {
  std::mt19937_64 random(11);
  std::vector<std::pair<std::string, std::string>> records;
  for (uint64_t i = 0; i < 2000; ++i) {
    unsigned char key[ExternalSort::kKeySize];
    pinscribe::pyramid::PutU64(key, 0x10000 + random() % 3);  // three tiles
    pinscribe::pyramid::PutU64(key + 8, random() % 2);        // two folders
    pinscribe::pyramid::PutU64(key + 16, random());           // the order within
    const size_t size = i % 100 == 7 ? (size_t{40} << 10) + i : random() % 200;
    std::string payload(size, '\0');
    for (char& c : payload) c = static_cast<char>(random());
    records.emplace_back(std::string(reinterpret_cast<char*>(key), sizeof key), payload);
  }
  std::vector<std::vector<std::string>> results;
  for (size_t budget : {size_t{1} << 26, size_t{100} << 10, size_t{1} << 12}) {
    testing_files::TempDir dir;
    FillingDisk disk(~uint64_t{0});
    ExternalSort sort(&disk, dir.path().string(), budget);
    for (const auto& [key, payload] : records) {
      ASSERT_EQ(sort.Add(reinterpret_cast<const unsigned char*>(key.data()), payload.data(), payload.size()), 0);
    }
    results.push_back(Sorted(sort));
    EXPECT_EQ(disk.created.empty(), budget == size_t{1} << 26) << budget;
  }
  std::vector<std::string> expected;
  for (const auto& [key, payload] : records) expected.push_back(key + payload);
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    return a.compare(0, ExternalSort::kKeySize, b, 0, ExternalSort::kKeySize) < 0;
  });
  for (const auto& result : results) {
    ASSERT_EQ(result.size(), expected.size());
    EXPECT_TRUE(result == expected);
  }
}

// Runs go into the folder given, with or without its closing slash, and into the current
// folder for none: never into the folder above one given without a slash.
TEST(ExternalSort, RunsGoIntoTheFolderGiven) {
  testing_files::TempDir dir;
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::filesystem::create_directories("runs/deeper");
  const std::string absolute = (dir.path() / "runs").string();
  const struct {
    std::string folder;
    std::string prefix;  // of every run's path
  } cases[] = {{"", "pinscribe-run"},
               {"runs", "runs/pinscribe-run"},
               {"runs/", "runs/pinscribe-run"},
               {"runs/deeper", "runs/deeper/pinscribe-run"},
               {absolute, absolute + "/pinscribe-run"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("folder \"" + c.folder + "\"");
    FillingDisk disk(~uint64_t{0});
    ExternalSort sort(&disk, c.folder, 1000);
    ASSERT_EQ(AddAll(sort, Records(100)), 0);
    ASSERT_FALSE(disk.created.empty());
    for (const std::string& run : disk.created) {
      EXPECT_EQ(run.rfind(c.prefix, 0), 0u) << run;
      EXPECT_TRUE(std::filesystem::is_regular_file(run)) << run;
    }
    EXPECT_EQ(Sorted(sort).size(), 100u);
  }
  std::filesystem::current_path(here);
  EXPECT_EQ(FilesIn(dir.path()), 1u);  // runs/, empty
  EXPECT_EQ(FilesIn(dir.path() / "runs"), 1u);
}

// Highest rank first; equal ranks, 0 and -0 among them, in the order added; negative
// ranks below 0 by their size; rows without a rank last.
TEST(ExternalSort, RankKeysOrderRanksDownwards) {
  const double inf = std::numeric_limits<double>::infinity();
  const double ranks[] = {1, -1, 0, -0.0, -0.0, 0, 2.5, -2.5, NAN, inf, -inf, 1e-300, -1e-300,
                          -1, 1, std::numeric_limits<double>::denorm_min(), -1e300};
  // Indexes into ranks, in the order the keys sort.
  const size_t expected[] = {9, 6, 0, 14, 11, 15, 2, 3, 4, 5, 12, 1, 13, 7, 16, 10, 8};
  std::vector<std::pair<std::string, size_t>> keys;
  for (size_t i = 0; i < std::size(ranks); ++i) {
    unsigned char key[ExternalSort::kKeySize];
    pinscribe::pyramid::RankKey(ranks[i], i, key);
    keys.emplace_back(std::string(reinterpret_cast<char*>(key), sizeof key), i);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<size_t> order;
  for (const auto& [key, i] : keys) order.push_back(i);
  EXPECT_EQ(order, std::vector<size_t>(std::begin(expected), std::end(expected)));
}

}  // namespace
