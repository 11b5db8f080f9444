// The pyramid's engine with a small run budget: each of its sorts spills runs to disk and
// merge them, and the pyramid, its KMZ and its flat cut are byte for byte what they are
// when every row fits in memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "../common/files.h"
#include "pyramid/engine.h"
#include "pyramid/rows.h"

namespace {

namespace fs = std::filesystem;
using pinscribe::pyramid::AddRow;
using pinscribe::pyramid::OpenRows;
using pinscribe::pyramid::Pyramid;

// Rows in two folders, many sharing ranks (ties kept in the order added), some without
// one, some on one spot, some longer than a run's read buffer.
void AddRows(Pyramid* p) {
  p->parts.folders = {"even", "odd"};
  for (uint64_t i = 0; i < 6000; ++i) {
    const std::string name = "r" + std::to_string(i);
    const std::string notes(i % 500 == 3 ? 40000 : i % 50, 'n');
    const pinscribe_data data[] = {{"notes", notes.c_str()}};
    pinscribe_placemark m{};
    m.name = name.c_str();
    m.longitude = i % 7 == 0 ? 2.2945 : static_cast<double>(i * 7919 % 3590) / 10 - 179.5;
    m.latitude = i % 7 == 0 ? 48.8584 : static_cast<double>(i * 104729 % 1790) / 10 - 89.5;
    m.data = data;
    m.data_count = 1;
    p->folder = 1 + static_cast<uint32_t>(i % 2);
    ASSERT_EQ(AddRow(p, m, i % 11 == 0 ? NAN : static_cast<double>(i % 13)), 0);
  }
}

// Every file under path (a folder, or one file), by its path inside it.
std::map<std::string, std::string> Written(const fs::path& path) {
  std::map<std::string, std::string> files;
  if (fs::is_regular_file(path)) return {{"", testing_files::ReadFile(path.string())}};
  for (const auto& e : fs::recursive_directory_iterator(path)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), path).string()] = testing_files::ReadFile(e.path().string());
  }
  return files;
}

TEST(PyramidEngine, RunsOnDiskGiveTheBytesOfRowsInMemory) {
  const struct {
    const char* label;
    const char* name;
    bool kmz;
    size_t max_points;
  } outputs[] = {{"folder", "pyr", false, 0}, {"kmz", "pyr.kmz", true, 0}, {"flat cut", "cut.kml", false, 2500}};
  for (const auto& output : outputs) {
    std::map<std::string, std::string> in_memory;
    for (const size_t budget : {pinscribe::pyramid::kRunBudget, size_t{4} << 10}) {
      SCOPED_TRACE(std::string(output.label) + ", budget " + std::to_string(budget));
      testing_files::TempDir dir;
      Pyramid p;
      p.path = dir / output.name;
      p.temporary_folder = dir.path().string();
      p.kmz = output.kmz;
      p.max_points = output.max_points;
      p.tile_points = p.parts.tile_points = 20;
      p.threads = 3;
      p.run_budget = budget;
      OpenRows(&p);
      AddRows(&p);
      ASSERT_EQ(output.max_points != 0 ? WriteFlat(&p, nullptr, nullptr) : WritePyramid(&p, nullptr, nullptr), 0);
      const auto written = Written(p.path);
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
          << "runs left behind";
      if (in_memory.empty()) {
        in_memory = written;
        EXPECT_GT(written.size(), output.kmz || output.max_points != 0 ? 0u : 100u);
      } else {
        ASSERT_EQ(written.size(), in_memory.size());
        for (const auto& [name, bytes] : in_memory) {
          EXPECT_EQ(testing_files::FirstDifference(written.at(name), bytes), "") << name;
        }
      }
    }
  }
}

}  // namespace
