// The pyramid's folder output over a file API that fails on request: an earlier pyramid
// moved aside comes back when the new one cannot take its place, and a folder sync that
// fails is the commit's failure, never skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../common/files.h"
#include "platform/errors.h"
#include "pyramid/tile_output.h"
#include "system_file_api.h"

namespace {

namespace fs = std::filesystem;
using testing_files::ReadFile;
using testing_files::WriteFile;

// Renames and folder syncs reach the disk, or fail as told; each is recorded.
class FailingFolders final : public fake::SystemFileApi {
 public:
  int replace_fails_at = 0;  // the call of Replace that fails (1-based); 0: none
  int32_t sync_folder_code = 0;
  std::vector<std::string> log;

  int32_t Replace(const char* from, const char* to) override {
    log.push_back(std::string("replace ") + fs::path(from).filename().string() + " " +
                  fs::path(to).filename().string());
    if (++replaces_ == replace_fails_at) return pinscribe::E_ACCESS_DENIED;
    return real.Replace(from, to);
  }
  int32_t SyncFolder(const char* path) override {
    log.push_back("sync-folder " + fs::path(path).filename().string());
    return sync_folder_code != 0 ? sync_folder_code : real.SyncFolder(path);
  }

 private:
  int replaces_ = 0;
};

int32_t WriteEntry(pinscribe::pyramid::TileOutput& out, const std::string& name,
                   const std::string& text) {
  if (const int32_t code = out.Begin(name)) return code;
  if (const int32_t code = out.Write(text.data(), text.size())) return code;
  return out.End();
}

TEST(FolderOutput, CommitRollsBackAndReportsEachFailure) {
  const struct {
    const char* label;
    bool earlier;  // an earlier pyramid stands at the target
    int replace_fails_at;
    int32_t sync_folder_code;
    int32_t code;
    const char* doc;  // what the target's doc.kml holds after the commit; null: none
    int replaces;     // calls of Replace
  } cases[] = {
      {"new", false, 0, 0, 0, "new", 1},
      {"replaced", true, 0, 0, 0, "new", 2},
      {"earlier one not moved aside", true, 1, 0, pinscribe::E_ACCESS_DENIED, "old", 1},
      {"new one not put in place", true, 2, 0, pinscribe::E_ACCESS_DENIED, "old", 3},
      {"new one not put in place, none earlier", false, 1, 0, pinscribe::E_ACCESS_DENIED, nullptr, 1},
      {"folder not synced", true, 0, pinscribe::E_DEVICE_ERROR, pinscribe::E_DEVICE_ERROR, "new", 2},
      {"folder not synced, none earlier", false, 0, pinscribe::E_DISK_FULL, pinscribe::E_DISK_FULL, "new", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing_files::TempDir dir;
    const std::string target = dir / "pyr";
    if (c.earlier) {
      fs::create_directories(target + "/tiles");
      WriteFile(target + "/doc.kml", "old");
      WriteFile(target + "/tiles/1-0-0.kml", "old tile");
    }
    FailingFolders api;
    api.replace_fails_at = c.replace_fails_at;
    api.sync_folder_code = c.sync_folder_code;
    {
      int32_t code = 0;
      auto out = pinscribe::pyramid::OpenFolderOutput(&api, target, &code);
      ASSERT_EQ(code, 0);
      ASSERT_EQ(WriteEntry(*out, "doc.kml", "new"), 0);
      ASSERT_EQ(WriteEntry(*out, "tiles/1-1-0.kml", "new tile"), 0);
      EXPECT_EQ(out->Commit(), c.code);
    }
    int replaces = 0;
    for (const std::string& call : api.log) replaces += call.rfind("replace ", 0) == 0;
    EXPECT_EQ(replaces, c.replaces);
    if (c.code == 0 || c.sync_folder_code != 0) {
      EXPECT_EQ(api.log.back(), "sync-folder pyr");
    }
    if (c.doc == nullptr) {
      EXPECT_FALSE(fs::exists(target));
    } else {
      EXPECT_EQ(ReadFile(target + "/doc.kml"), c.doc);
      const bool old = std::string(c.doc) == "old";
      EXPECT_EQ(fs::exists(target + "/tiles/1-0-0.kml"), old);
      EXPECT_EQ(fs::exists(target + "/tiles/1-1-0.kml"), !old);
    }
    // Nothing else beside it: no folder being built, none moved aside.
    const auto entries = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
    EXPECT_EQ(entries, c.doc == nullptr ? 0 : 1);
  }
}

}  // namespace
