/*
 * Checks what a host sees when the global MakeKML calls fail: the code and message thrown, what is
 * left on disk, and whether the channel is still open. A failed open leaves it closed, so later
 * calls raise 103. A failed write leaves it open but drops the bytes it held, so MakeKMLFileEnd
 * can still succeed afterwards. The tests provoke real failures from the system with bad paths, a
 * lock, a full device and a size limit.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "api_support.h"

namespace {

using testing_files::ReadFile;
using testing_files::RunInChild;
using testing_files::WriteFile;

using FailureTest = ApiTest;

TEST_F(FailureTest, OpeningFailsWithTheCodeOfTheCause) {
  WriteFile(dir / "plain", "x");
  std::filesystem::create_directory(dir / "folder");
  const struct {
    std::string path;
    int32_t code;
    const char* message;
  } cases[] = {
      {dir / "missing/out.kml", 3, "Invalid filename"},
      {dir / "plain/out.kml", 3, "Invalid filename"},  // a file where a folder should be
      {dir / "folder", 5, "File access denied"},
      {dir / std::string(300, 'n'), 3, "Invalid filename"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ExpectIoError([&] { MakeKMLFileBegin(c.path.c_str()); }, c.code, c.message);
    // Shows that the failed open left no channel behind.
    ExpectIoError([] { MakeKMLHeader("a", "b"); }, 103, "I/O error 103");
  }
}

TEST_F(FailureTest, OverlongPathTouchesNoFile) {
  // 259 bytes fit; one more must not be cut down to an existing 259-byte name.
  std::string base = (dir / "");
  // Pads the name so that the whole path has exactly 259 bytes, however long the temporary
  // directory's own path is.
  const std::string fits = base + std::string(259 - base.size(), 'p');
  MakeKMLFileBegin(fits.c_str());
  MakeKMLFileEnd();
  // If the longer path were cut to 259 bytes, opening it would empty this file.
  WriteFile(fits, "keep");
  const std::string longer = fits + "q";
  ExpectIoError([&] { MakeKMLFileBegin(longer.c_str()); }, 3, "Invalid filename");
  EXPECT_EQ(ReadFile(fits), "keep");
  EXPECT_FALSE(std::filesystem::exists(longer));
}

TEST_F(FailureTest, FileHeldByAnotherWriterIsRefusedAndKept) {
  const std::string path = dir / "held.kml";
  WriteFile(path, "the other writer's work");
  const int other = open(path.c_str(), O_WRONLY);
  ASSERT_GE(other, 0);
  // The lock belongs to this separate open of the file, so it conflicts with the library's own
  // even within one process.
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  ExpectIoError([&] { MakeKMLFileBegin(path.c_str()); }, 32, "I/O error 32");
  // The lock must be tested before the file is truncated, or the refusal would come after the
  // contents were lost.
  EXPECT_EQ(ReadFile(path), "the other writer's work");
  close(other);
  EXPECT_TRUE(MakeKMLFileBegin(path.c_str())) << "free again once the other lets go";
  EXPECT_TRUE(MakeKMLFileEnd());
  EXPECT_EQ(ReadFile(path), "");
}

TEST_F(FailureTest, EveryOperationOnAClosedChannelRaises103AndWritesNothing) {
  const std::string path = dir / "closed.kml";
  MakeKMLFileBegin(path.c_str());
  MakeKMLHeader("a", "b");
  MakeKMLFileEnd();
  const std::string closed = ReadFile(path);
  const std::function<void()> calls[] = {
      [] { MakeKMLHeader("a", "b"); },       [] { MakeKMLStyle(1, 0xFF); },
      [] { MakeKMLStyles("<x/>"); },          [] { MakeKMLDataBegin("f"); },
      [] { MakeKMLPoint("p", "s", 1, 2); },   [] { MakeKMLDataEnd(); },
      [] { MakeKMLFileEnd(); },
  };
  for (const auto& call : calls) ExpectIoError(call, 103, "I/O error 103");
  EXPECT_EQ(ReadFile(path), closed);
}

TEST_F(FailureTest, FullDeviceFailsTheBlockThatReachesIt) {
  // /dev/full is a character device, so every line end goes to it at once.
  ASSERT_TRUE(MakeKMLFileBegin("/dev/full"));
  ExpectIoError([] { MakeKMLHeader("a", "b"); }, 101, "Disk full");
  // The second failure shows that the channel stayed open after the first; a closed one would
  // raise 103.
  ExpectIoError([] { MakeKMLDataEnd(); }, 101, "Disk full");
  EXPECT_TRUE(MakeKMLFileEnd()) << "nothing held, so closing succeeds";
  ExpectIoError([] { MakeKMLFileEnd(); }, 103, "I/O error 103");
}

TEST_F(FailureTest, FileSizeLimitFailsMidStreamAndAtTheEnd) {
  const std::string path = dir / "limited.kml";
  // The limit applies to a whole process and an ordinary user cannot raise it again, so it is set
  // in a child. Each nonzero return value identifies the check that failed.
  const int status = RunInChild([&] {
    // Left alone, the signal would kill the child; ignored, the write fails with EFBIG, which is
    // 27.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{256, 256};
    setrlimit(RLIMIT_FSIZE, &limit);
    MakeKMLFileBegin(path.c_str());
    int32_t code = 0;
    int points = 0;
    while (code == 0 && points < 100) {
      try {
        MakeKMLPoint("p", "s", 1.5, 2.5);
        ++points;
      } catch (const pinscribe::EInOutError& e) {
        if (std::string(e.what()) != "I/O error 27") return 10;
        code = e.code();
      }
    }
    if (code != 27 || points < 2) return 11;
    if (!MakeKMLDataEnd()) return 15;  // still open: a short block is queued
    try {
      MakeKMLFileEnd();
      return 12;
    } catch (const pinscribe::EInOutError& e) {
      if (e.code() != 27) return 13;
    }
    // The failed last write left nothing held; this one only closes.
    return MakeKMLFileEnd() ? 0 : 14;
  });
  EXPECT_EQ(status, 0);
  // Everything up to the limit was kept, and the failed writes added nothing.
  EXPECT_EQ(ReadFile(path).size(), 256u);
}

}  // namespace
