// Standard output as the channel's target, in child processes whose descriptor 1 we set.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "api_support.h"
#include "pinscribe/writer.h"

namespace {

using testing_files::ReadFile;
using testing_files::RunInChild;

using StdoutTest = ApiTest;

// A pseudo-terminal in raw mode, so that it passes CR and LF through untouched.
void OpenRawTerminal(int* master, int* slave) {
  *master = posix_openpt(O_RDWR | O_NOCTTY);
  // An ASSERT here only returns from this helper, not from the test, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop when a step fails.
  ASSERT_GE(*master, 0);
  ASSERT_EQ(grantpt(*master), 0);
  ASSERT_EQ(unlockpt(*master), 0);
  *slave = open(ptsname(*master), O_RDWR | O_NOCTTY);
  ASSERT_GE(*slave, 0);
  termios raw{};
  tcgetattr(*slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(*slave, TCSANOW, &raw);
}

// The text one MakeKMLDataEnd puts out, 34 bytes long. It ends in CR and then CR LF, and sizeof
// also counts the NUL, hence the minus one where the length is needed.
constexpr char kEnd[] = "  \t</Folder>\r</Document>\r</kml>\r\r\n";

// Writes end tags twice around a MakeKMLFileEnd that must leave the channel open.
int WriteTwiceToStdout(const char* path) {
  // Each failing end call has its own return value, so the child's exit status names it. The last
  // end call has nothing new to write and must still succeed without adding bytes.
  MakeKMLFileBegin(path);
  MakeKMLDataEnd();
  if (!MakeKMLFileEnd()) return 1;
  MakeKMLDataEnd();
  if (!MakeKMLFileEnd()) return 2;
  return MakeKMLFileEnd() ? 0 : 3;
}

// Reads until end of file. A pipe reaches that only when every write end is closed, so callers
// close their own first, or this would block for ever.
std::string ReadAll(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

TEST_F(StdoutTest, EmptyOrNullPathWritesToAPipe) {
  // The cast gives both list elements the type const char*; a bare nullptr would leave the loop's
  // list without a single element type.
  for (const char* path : {"", static_cast<const char*>(nullptr)}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int status = RunInChild([&] {
      // After these three calls descriptor 1 is the child's only write end, and it goes away when
      // the child exits.
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      return WriteTwiceToStdout(path);
    });
    close(fds[1]);
    EXPECT_EQ(ReadAll(fds[0]), std::string(kEnd) + kEnd);
    close(fds[0]);
    EXPECT_EQ(status, 0);
  }
}

TEST_F(StdoutTest, EmptyPathWritesToARedirectedFile) {
  const std::string path = dir / "stdout.kml";
  const int status = RunInChild([&] {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    return WriteTwiceToStdout("");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(path), std::string(kEnd) + kEnd);
}

TEST_F(StdoutTest, ConsoleGetsEveryLineAtOnce) {
  int master = -1;
  int slave = -1;
  ASSERT_NO_FATAL_FAILURE(OpenRawTerminal(&master, &slave));
  const int status = RunInChild([&] {
    dup2(slave, STDOUT_FILENO);
    MakeKMLFileBegin("");
    MakeKMLDataEnd();
    _exit(0);  // no MakeKMLFileEnd, no destructors: only what went out already arrives
    return 0;
  });
  EXPECT_EQ(status, 0);
  std::string got;
  // The parent keeps its slave open until the reading is done, because on Linux a master whose
  // slaves are all closed reads as an error.
  pollfd p{master, POLLIN, 0};
  char buffer[256];
  // A terminal may deliver the 34 bytes in pieces, so reading goes on until all are there or two
  // seconds pass without any. Surplus bytes in the last read still fail the comparison.
  while (got.size() < sizeof kEnd - 1 && poll(&p, 1, 2000) > 0) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, kEnd);
  close(slave);
  close(master);
}

// A writer on a terminal passes each call on at once; on a pipe it holds its 64 KiB.
TEST_F(StdoutTest, WriterOnATerminalPassesEachCallOnAndOnAPipeHolds) {
  int master = -1;
  int slave = -1;
  ASSERT_NO_FATAL_FAILURE(OpenRawTerminal(&master, &slave));
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const int status = RunInChild([&] {
    for (int fd : {slave, pipe_fds[1]}) {
      // The path names a descriptor the child inherited, so the writer opens the terminal or the
      // pipe by name like any other target.
      const std::string path = "/dev/fd/" + std::to_string(fd);
      pinscribe_writer* w = nullptr;
      if (pinscribe_open(&w, path.c_str(), nullptr) != 0) return 1;
      if (pinscribe_document(w, "Live", nullptr, 0) != 0) return 2;
    }
    _exit(0);  // no close: only what went out already arrives
    return 0;
  });
  EXPECT_EQ(status, 0);
  close(pipe_fds[1]);
  const std::string start = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  std::string got;
  pollfd p{master, POLLIN, 0};
  char buffer[256];
  while (got.find("<name>Live</name>") == std::string::npos && poll(&p, 1, 2000) > 0) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(got.compare(0, start.size(), start), 0) << got;
  EXPECT_NE(got.find("<name>Live</name>"), std::string::npos) << got;
  // Zero is end of file, which needs the parent's write end closed above and the child gone. Any
  // byte written before that would be read first and give a positive count.
  EXPECT_EQ(read(pipe_fds[0], buffer, sizeof buffer), 0) << "the pipe got bytes before close";
  close(pipe_fds[0]);
  close(slave);
  close(master);
}

TEST_F(StdoutTest, PipeGetsNothingBeforeTheEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int status = RunInChild([&] {
    dup2(fds[1], STDOUT_FILENO);
    MakeKMLFileBegin("");
    MakeKMLDataEnd();
    // The same calls as in the console test, ended the same way, but here the target is a pipe and
    // the text must still be held back when the process stops.
    _exit(0);
    return 0;
  });
  close(fds[1]);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadAll(fds[0]), "");
  close(fds[0]);
}

TEST_F(StdoutTest, ClosedStandardOutputGives105) {
  const int status = RunInChild([] {
    // With no descriptor 1 the begin call itself must throw. The return values separate the
    // outcomes: 1 wrong error, 2 wrong second code, 3 no second error, 4 no error at all.
    close(STDOUT_FILENO);
    try {
      MakeKMLFileBegin("");
    } catch (const pinscribe::EInOutError& e) {
      if (e.code() != 105 || std::string(e.what()) != "I/O error 105") return 1;
      // The call after the failed begin must report 103, not repeat 105 and not pass.
      try {
        MakeKMLDataEnd();
      } catch (const pinscribe::EInOutError& again) {
        return again.code() == 103 ? 0 : 2;
      }
      return 3;
    }
    return 4;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
