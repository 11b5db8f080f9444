// The pyramid made by subtrees on several threads: the files of one thread, byte for
// byte, whatever the rows' spread (a spot holding a tenth of them, subtrees left empty);
// a failing file or a cancel from any thread comes back as its code, with nothing left
// behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "../common/files.h"
#include "platform/errors.h"
#include "pyramid/engine.h"
#include "pyramid/subtrees.h"
#include "system_file_api.h"

namespace {

namespace fs = std::filesystem;
using pinscribe::pyramid::Pyramid;

// The disk, but once armed, write number fail_at (counted over every thread) fails.
class FailingApi final : public fake::SystemFileApi {
 public:
  std::atomic<bool> armed{false};
  std::atomic<int> writes{0};
  int fail_at = 0;
  int32_t Write(Handle h, const char* d, uint32_t size, uint32_t* written) override {
    if (armed && ++writes == fail_at) return pinscribe::E_DISK_FULL;
    return real.Write(h, d, size, written);
  }
};

// Rows mostly in one quarter of the world, a tenth on one spot, some without a rank, in
// two folders; crowd more rows on that spot make its deepest tile an entry bigger than a
// KMZ deflates whole (40,000 make one of some 6 MiB).
void Fill(Pyramid* p, uint64_t rows, uint64_t crowd) {
  p->parts.folders = {"a", "b"};
  for (uint64_t i = 0; i < rows + crowd; ++i) {
    const std::string name = "r" + std::to_string(i);
    pinscribe_placemark m{};
    m.name = name.c_str();
    const bool spot = i % 10 == 0 || i >= rows;
    m.longitude = spot ? 12.5 : static_cast<double>(i * 7919 % 9000) / 100;
    m.latitude = spot ? 41.9 : static_cast<double>(i * 104729 % 8900) / 100;
    if (i % 97 == 0) m.longitude = -m.longitude;
    p->folder = 1 + static_cast<uint32_t>(i % 2);
    ASSERT_EQ(AddRow(p, m, i % 13 == 0 ? NAN : static_cast<double>(i % 1000)), 0);
  }
}

struct Shape {
  bool kmz;
  unsigned threads;
  size_t budget;
  uint64_t crowd = 0;
};

// The pyramid of the rows in dir; its code.
int32_t Write(const testing_files::TempDir& dir, const Shape& run, pinscribe::platform::FileApi* api,
              pinscribe::pyramid::Progress progress = nullptr, void* context = nullptr) {
  Pyramid p;
  if (api != nullptr) p.api = api;
  p.path = dir / (run.kmz ? "p.kmz" : "p");
  p.temporary_folder = dir / "tmp";
  fs::create_directories(p.temporary_folder);
  p.kmz = run.kmz;
  p.tile_points = p.parts.tile_points = 10;
  p.threads = run.threads;
  p.deflate_threads = 2;
  p.run_budget = run.budget;
  pinscribe::pyramid::OpenRows(&p);
  Fill(&p, 4000, run.crowd);
  if (auto* failing = dynamic_cast<FailingApi*>(api)) failing->armed = true;  // the writing's writes alone
  return pinscribe::pyramid::WritePyramid(&p, progress, context);
}

std::map<std::string, std::string> Written(const fs::path& path) {
  if (fs::is_regular_file(path)) return {{"", testing_files::ReadFile(path.string())}};
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(path)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), path).string()] = testing_files::ReadFile(e.path().string());
  }
  return files;
}

bool Empty(const std::string& folder) { return fs::is_empty(folder); }

TEST(PyramidThreads, SubtreesGiveTheFilesOfOneThread) {
  for (const auto& [kmz, crowd] : {std::pair{true, 0}, std::pair{false, 0}, std::pair{true, 40000}}) {
    SCOPED_TRACE(std::string(kmz ? "kmz" : "folder") + ", crowd " + std::to_string(crowd));
    testing_files::TempDir one;
    ASSERT_EQ(Write(one, {kmz, 1, pinscribe::pyramid::kRunBudget, uint64_t(crowd)}, nullptr), 0);
    const auto expected = Written(one / (kmz ? "p.kmz" : "p"));
    EXPECT_GT(expected.size(), kmz ? 0u : 100u);
    for (const Shape run : {Shape{kmz, 4, pinscribe::pyramid::kRunBudget, uint64_t(crowd)},
                            Shape{kmz, 3, size_t{8} << 10, uint64_t(crowd)}}) {
      SCOPED_TRACE(std::to_string(run.threads) + " threads, budget " + std::to_string(run.budget));
      testing_files::TempDir dir;
      ASSERT_EQ(Write(dir, run, nullptr), 0);
      EXPECT_TRUE(Empty(dir / "tmp")) << "temporary files left behind";
      const auto written = Written(dir / (kmz ? "p.kmz" : "p"));
      ASSERT_EQ(written.size(), expected.size());
      for (const auto& [name, bytes] : expected) {
        EXPECT_EQ(testing_files::FirstDifference(written.at(name), bytes), "") << name;
      }
    }
  }
}

// Every so many writes, one fails: in the top's walk, in a worker, in the output.
TEST(PyramidThreads, AFailingWriteAnywhereIsItsCodeWithNothingLeft) {
  for (const unsigned threads : {1u, 4u}) {
  SCOPED_TRACE(std::to_string(threads) + " threads");
  const Shape run{true, threads, size_t{8} << 10};
  int total = 0;
  {
    testing_files::TempDir dir;
    FailingApi api;
    ASSERT_EQ(Write(dir, run, &api), 0);
    total = api.writes;
  }
  ASSERT_GT(total, 20);
  for (int at = 1; at <= total; at += total / 17) {
    SCOPED_TRACE("write " + std::to_string(at) + " of " + std::to_string(total));
    testing_files::TempDir dir;
    FailingApi api;
    api.fail_at = at;
    EXPECT_EQ(Write(dir, run, &api), pinscribe::E_DISK_FULL);
    EXPECT_TRUE(Empty(dir / "tmp")) << "temporary files left behind";
    EXPECT_FALSE(fs::exists(dir / "p.kmz"));
  }
  }
}

struct Cancel {
  int calls = 0;
  int at = 0;
  static int Progress(void* context, uint64_t, uint64_t) {
    auto* c = static_cast<Cancel*>(context);
    return ++c->calls == c->at ? 1 : 0;
  }
};

TEST(PyramidThreads, ACancelAtAnyReportStopsEveryWorker) {
  const Shape run{false, 4, size_t{8} << 10};
  Cancel count;
  {
    testing_files::TempDir dir;
    ASSERT_EQ(Write(dir, run, nullptr, &Cancel::Progress, &count), 0);
  }
  ASSERT_GE(count.calls, 2);
  for (int at = 1; at <= count.calls; ++at) {
    SCOPED_TRACE("report " + std::to_string(at) + " of " + std::to_string(count.calls));
    testing_files::TempDir dir;
    Cancel cancel{0, at};
    // The reports while the workers run come as often as the caller looks: a run may
    // make fewer than the first did, and then ends whole.
    const int32_t code = Write(dir, run, nullptr, &Cancel::Progress, &cancel);
    EXPECT_TRUE(Empty(dir / "tmp")) << "temporary files left behind";
    if (cancel.calls < at) {
      EXPECT_EQ(code, 0);
      continue;
    }
    EXPECT_EQ(code, pinscribe::E_CANCELLED);
    EXPECT_FALSE(fs::exists(dir / "p"));
  }
}

}  // namespace
