// Putting a writer's output in place, over a file API that fails where we ask it to: a
// failure at any step leaves no temporary file and never touches the target.
#include "io/output_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fake_file_api.h"
#include "platform/errors.h"

namespace {

using pinscribe::rt::OutputFile;
using pinscribe::platform::PathKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::EndsWith;
using ::testing::StartsWith;

constexpr char kTarget[] = "dir/out.kml";

// The steps of a replacement, and what is left logged when the one named fails.
enum class Step { kNone, kCreate, kPermissions, kWrite, kSync, kClose, kReplace, kSyncFolder };

TEST(OutputFile, FailureAtEachStepRemovesTheTemporaryAndKeepsTheTarget) {
  const struct {
    Step step;
    int32_t code;
    // The log with T for the temporary name, and the handles closed.
    std::vector<std::string> log;
    size_t closes;
  } cases[] = {
      {Step::kNone, 0, {"new T", "permissions dir/out.kml", "sync", "replace T dir/out.kml", "sync-folder dir/out.kml"}, 1},
      {Step::kCreate, pinscribe::E_ACCESS_DENIED, {"new T"}, 0},
      // The earlier file's rights cannot be read: nothing is left behind.
      {Step::kPermissions, pinscribe::E_ACCESS_DENIED,
       {"new T", "permissions dir/out.kml", "remove T"}, 1},
      {Step::kWrite, pinscribe::E_DISK_FULL, {"new T", "permissions dir/out.kml", "remove T"}, 1},
      {Step::kSync, pinscribe::E_DEVICE_ERROR, {"new T", "permissions dir/out.kml", "sync", "remove T"}, 1},
      {Step::kClose, pinscribe::E_DISK_FULL, {"new T", "permissions dir/out.kml", "sync", "remove T"}, 1},
      {Step::kReplace, pinscribe::E_ACCESS_DENIED,
       {"new T", "permissions dir/out.kml", "sync", "replace T dir/out.kml", "remove T"}, 1},
      // The rename has happened: the new file is the target now, and stays.
      {Step::kSyncFolder, pinscribe::E_DEVICE_ERROR,
       {"new T", "permissions dir/out.kml", "sync", "replace T dir/out.kml", "sync-folder dir/out.kml"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    fake::FileApi os;
    os.kind = PathKind::kRegular;
    if (c.step == Step::kCreate) os.create_new_code = c.code;
    if (c.step == Step::kPermissions) os.copy_permissions_code = c.code;
    if (c.step == Step::kSync) os.sync_code = c.code;
    if (c.step == Step::kClose) os.close_code = c.code;
    if (c.step == Step::kReplace) os.replace_code = c.code;
    if (c.step == Step::kSyncFolder) os.sync_folder_code = c.code;
    std::string temporary;
    {
      OutputFile out(&os);
      const int32_t opened = out.Open(kTarget, false);
      temporary = out.temporary();
      if (c.step == Step::kCreate || c.step == Step::kPermissions) {
        EXPECT_EQ(opened, c.code);
        EXPECT_EQ(temporary, "") << "no temporary file is ours";
      } else {
        ASSERT_EQ(opened, 0);
        EXPECT_THAT(temporary, StartsWith(std::string(kTarget) + ".~"))
            << "the temporary name is in the target's folder";
        EXPECT_THAT(temporary, EndsWith(".tmp"));
        // A failed write ends the writer's output: it discards instead of committing.
        if (c.step == Step::kWrite) {
          out.Discard();
        } else {
          EXPECT_EQ(out.Commit(), c.code);
        }
      }
    }  // and the destructor must not undo or repeat anything
    // A replacement refused at once is no longer the writer's to name: the log names it.
    if (temporary.empty() && !os.log.empty() && os.log[0].rfind("new ", 0) == 0 &&
        c.step != Step::kCreate) {
      temporary = os.log[0].substr(4);
    }
    std::vector<std::string> log;
    for (std::string line : os.log) {
      for (size_t at; !temporary.empty() && (at = line.find(temporary)) != std::string::npos;) {
        line.replace(at, temporary.size(), "T");
      }
      if (temporary.empty() && line.rfind("new ", 0) == 0) line = "new T";
      log.push_back(line);
    }
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(os.closed.size(), c.closes);
  }
}

TEST(OutputFile, NamesThatAreTakenAreSkippedAndNeverRemoved) {
  fake::FileApi os;
  os.create_new_code = pinscribe::E_FILE_EXISTS;
  OutputFile out(&os);
  EXPECT_EQ(out.Open(kTarget, false), pinscribe::E_FILE_EXISTS);
  out.Discard();
  ASSERT_GT(os.log.size(), 1u) << "other names are tried";
  for (const std::string& line : os.log) {
    EXPECT_THAT(line, StartsWith("new dir/out.kml.~")) << "only creations, nothing removed";
  }
  std::set<std::string> distinct(os.log.begin(), os.log.end());
  EXPECT_EQ(distinct.size(), os.log.size()) << "each try is a new name";
}

TEST(OutputFile, InPlaceTargetsAreNeverRemovedOrRenamed) {
  const struct {
    const char* what;
    PathKind kind;
    bool in_place;
    bool commit;
  } cases[] = {
      {"a device or FIFO, committed", PathKind::kOther, false, true},
      {"a device or FIFO, discarded", PathKind::kOther, false, false},
      {"PINSCRIBE_IN_PLACE, committed", PathKind::kRegular, true, true},
      {"PINSCRIBE_IN_PLACE, discarded", PathKind::kMissing, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::FileApi os;
    os.kind = c.kind;
    {
      OutputFile out(&os);
      ASSERT_EQ(out.Open(kTarget, c.in_place), 0);
      EXPECT_EQ(out.temporary(), "");
      if (c.commit) {
        EXPECT_EQ(out.Commit(), 0);
      } else {
        out.Discard();
      }
    }
    EXPECT_THAT(os.log, ElementsAre("in-place dir/out.kml"));
    EXPECT_THAT(os.closed, ElementsAre(9));
  }
}

TEST(OutputFile, StandardOutputIsNeitherClosedNorSynced) {
  fake::FileApi os;
  {
    OutputFile out(&os);
    ASSERT_EQ(out.Open("", false), 0);
    EXPECT_EQ(out.handle(), 1);
    EXPECT_EQ(out.Commit(), 0);
  }
  EXPECT_THAT(os.log, IsEmpty());
  EXPECT_THAT(os.closed, IsEmpty());
}

TEST(OutputFile, OpeningFailuresLeaveNothingBehind) {
  {
    fake::FileApi os;
    os.inspect_code = pinscribe::E_INVALID_FILENAME;
    OutputFile out(&os);
    EXPECT_EQ(out.Open(kTarget, false), pinscribe::E_INVALID_FILENAME);
    EXPECT_THAT(os.log, IsEmpty());
  }
  {
    fake::FileApi os;
    os.kind = PathKind::kOther;
    os.in_place_code = pinscribe::E_SHARING_VIOLATION;
    OutputFile out(&os);
    EXPECT_EQ(out.Open(kTarget, false), pinscribe::E_SHARING_VIOLATION);
    EXPECT_THAT(os.log, ElementsAre("in-place dir/out.kml"));
    EXPECT_THAT(os.closed, IsEmpty()) << "nothing was opened";
  }
  {
    // A handle the platform cannot tell the type of: refused, and its file removed.
    fake::FileApi os;
    os.type = fake::FileType::kUnknown;
    OutputFile out(&os);
    EXPECT_EQ(out.Open(kTarget, false), pinscribe::E_NO_STD_OUTPUT);
    ASSERT_EQ(os.log.size(), 2u);
    EXPECT_EQ(os.log[1], "remove " + os.log[0].substr(4));
    EXPECT_THAT(os.closed, ElementsAre(8));
  }
  {
    fake::FileApi os;
    OutputFile out(&os);
    EXPECT_EQ(out.Commit(), pinscribe::E_NOT_OPEN);
  }
}

}  // namespace
