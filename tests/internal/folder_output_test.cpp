// A pyramid's folder put in place over an earlier one, through the system's file interface
// with removals that fail where we ask: the new pyramid stands either way, and what is
// left of the earlier one is reported, never kept silently.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file_api.h"
#include "pyramid/tile_output.h"
#include "system_file_api.h"

namespace {

namespace fs = std::filesystem;
using pinscribe::platform::FileApi;

// The system's file interface, but a removal of a path holding `refused` fails.
class RefusingRemoval final : public fake::SystemFileApi {
 public:
  explicit RefusingRemoval(std::string refused) : refused_(std::move(refused)) {}
  int32_t Remove(const char* p) override {
    if (!refused_.empty() && std::string(p).find(refused_) != std::string::npos) return pinscribe::E_ACCESS_DENIED;
    return real.Remove(p);
  }

 private:
  std::string refused_;
};

int32_t WritePyramid(FileApi* api, const std::string& path, const std::string& doc) {
  int32_t code = 0;
  auto out = pinscribe::pyramid::OpenFolderOutput(api, path, &code);
  if (code != 0) return code;
  // The folders of tiles are made as their first entry comes, and removed with the rest.
  for (const std::string name : {"doc.kml", "tiles/0.kml", "tiles/1.kml", "tiles/5-0-0/6-0-0.kml",
                                 "tiles/5-0-0/10-0-0/11-0-0.kml", "tiles/5-0-0/10-0-0/12-0-0.kml",
                                 "tiles/5-1-0/6-2-0.kml"}) {
    const std::string text = name == "doc.kml" ? doc : name;
    if ((code = out->Begin(name)) || (code = out->Write(text.data(), text.size())) || (code = out->End()))
      return code;
  }
  return out->Commit();
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FolderOutput, AnEarlierPyramidThatCannotBeRemovedIsReportedBesideTheNewOne) {
  const fs::path root = fs::temp_directory_path() / ("folder_output_test." + std::to_string(std::random_device()()));
  fs::remove_all(root);
  fs::create_directories(root);
  const std::string target = (root / "pyr").string();
  const struct {
    const char* refused;  // the removal that fails, "" for none
    int32_t code;
    size_t left;  // entries beside the pyramid
  } cases[] = {
      {"", 0, 0},
      {"tiles/1.kml", pinscribe::E_EARLIER_KEPT, 1},
      {"tiles/5-0-0/10-0-0/12-0-0.kml", pinscribe::E_EARLIER_KEPT, 1},
      {"doc.kml", pinscribe::E_EARLIER_KEPT, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    for (const auto& entry : fs::directory_iterator(root))
      if (entry.path().filename() != "pyr") fs::remove_all(entry.path());
    ASSERT_EQ(WritePyramid(&pinscribe::platform::SystemFileApi(), target, "earlier"), 0);
    RefusingRemoval api(c.refused);
    EXPECT_EQ(WritePyramid(&api, target, "new"), c.code);
    // The new pyramid is in place whatever became of the earlier one.
    EXPECT_EQ(Read(root / "pyr" / "doc.kml"), "new");
    EXPECT_EQ(Names(root / "pyr"), (std::vector<std::string>{"doc.kml", "tiles"}));
    EXPECT_EQ(Names(root / "pyr" / "tiles"), (std::vector<std::string>{"0.kml", "1.kml", "5-0-0", "5-1-0"}));
    EXPECT_EQ(Names(root / "pyr" / "tiles" / "5-0-0" / "10-0-0"), (std::vector<std::string>{"11-0-0.kml", "12-0-0.kml"}));
    const std::vector<std::string> names = Names(root);
    EXPECT_EQ(names.size(), 1 + c.left);
    for (const std::string& name : names)
      if (name != "pyr") EXPECT_TRUE(name.rfind("pyr.~", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") << name;
  }
  fs::remove_all(root);
}

}  // namespace
