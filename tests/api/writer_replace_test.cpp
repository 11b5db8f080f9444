// Where a writer's bytes go on the real file system: a replacement that leaves an earlier
// file whole until a successful close, and targets written in place (standard output by
// name, FIFOs, PINSCRIBE_IN_PLACE) that are never truncated or renamed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "writer_support.h"

namespace {

using testing_files::Golden;
using testing_files::ReadFile;
using testing_files::RunInChild;
using testing_files::TempDir;
using testing_files::WriteFile;
using writer_test::Close;
using writer_test::Open;
using writer_test::Temporaries;
using writer_test::Writer;
using writer_test::WriteGolden;

// Everything from the start of an open descriptor.
std::string ReadFrom(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  off_t at = 0;
  while ((n = pread(fd, buffer, sizeof buffer, at)) > 0) {
    out.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return out;
}

// Writes the start of a document and enough placemarks that some reach the file.
int WriteSome(pinscribe_writer* w, int placemarks) {
  int code = pinscribe_document(w, "Unfinished", nullptr, 0);
  for (int i = 0; code == 0 && i < placemarks; ++i) {
    const pinscribe_placemark p = writer_test::Point("a placemark of some length", i % 180, 0);
    code = pinscribe_add_placemark(w, &p);
  }
  return code;
}

class WriterReplace : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(WriterReplace, EarlierFileStaysWholeUnlessCloseSucceeds) {
  enum class End { kDiscardAtOnce, kDiscardAfterWrites, kSizeLimit, kClose };
  std::string earlier;
  for (int i = 0; i < 500; ++i) earlier += "an earlier line " + std::to_string(i) + "\n";
  for (End end : {End::kDiscardAtOnce, End::kDiscardAfterWrites, End::kSizeLimit, End::kClose}) {
    SCOPED_TRACE(static_cast<int>(end));
    const std::string path = dir / "target.kml";
    WriteFile(path, earlier);
    const int held = open(path.c_str(), O_RDONLY);  // a reader of the earlier file
    ASSERT_GE(held, 0);
    switch (end) {
      case End::kDiscardAtOnce: {
        Writer w = Open(path);
        EXPECT_EQ(pinscribe_discard(w.release()), 0);
        break;
      }
      case End::kDiscardAfterWrites: {
        Writer w = Open(path, 0, 512);
        ASSERT_EQ(WriteSome(w.get(), 50), 0);
        EXPECT_EQ(Temporaries(dir.path()).size(), 1u) << "the bytes so far are beside it";
        EXPECT_EQ(ReadFile(path), earlier) << "untouched while writing";
        EXPECT_EQ(pinscribe_discard(w.release()), 0);
        break;
      }
      case End::kSizeLimit:
        EXPECT_EQ(RunInChild([&] {
                    std::signal(SIGXFSZ, SIG_IGN);
                    const rlimit limit{4096, 4096};
                    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
                    pinscribe_writer* w = nullptr;
                    if (pinscribe_open(&w, path.c_str(), nullptr) != 0) return 11;
                    if (WriteSome(w, 1000) != PINSCRIBE_E_SIZE_LIMIT) return 12;
                    return pinscribe_close(w) == PINSCRIBE_E_SIZE_LIMIT ? 0 : 13;
                  }),
                  0);
        break;
      case End::kClose:
        WriteGolden(path);
        break;
    }
    EXPECT_EQ(ReadFile(path), end == End::kClose ? Golden("writer.kml") : earlier);
    EXPECT_EQ(ReadFrom(held), earlier) << "the earlier file is replaced, never rewritten";
    EXPECT_TRUE(Temporaries(dir.path()).empty());
    close(held);
  }
}

// Written behind by a thread, a failure comes back with its code at a later call or at
// close, and the earlier file stays as it was.
TEST_F(WriterReplace, WrittenBehindFailureComesBackAndKeepsTheEarlierFile) {
  const std::string path = dir / "target.kml";
  WriteFile(path, "an earlier file\n");
  EXPECT_EQ(RunInChild([&] {
              std::signal(SIGXFSZ, SIG_IGN);
              const rlimit limit{100000, 100000};
              if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
              pinscribe_options options{};
              options.flags = PINSCRIBE_WRITE_BEHIND;
              pinscribe_writer* w = nullptr;
              if (pinscribe_open(&w, path.c_str(), &options) != 0) return 11;
              const int some = WriteSome(w, 5000);
              if (some != 0 && some != PINSCRIBE_E_SIZE_LIMIT) return 12;
              if (some != 0 && pinscribe_errcode(w) != PINSCRIBE_E_SIZE_LIMIT) return 13;
              return pinscribe_close(w) == PINSCRIBE_E_SIZE_LIMIT ? 0 : 14;
            }),
            0);
  EXPECT_EQ(ReadFile(path), "an earlier file\n");
  EXPECT_TRUE(Temporaries(dir.path()).empty());
}

// "... >> log": the writer must append to what the descriptor holds, not start over.
TEST_F(WriterReplace, StandardOutputByNameIsAppendedTo) {
  const struct {
    const char* path;
    int fd;
    const char* named;  // as errmsg names it
  } cases[] = {
      {"/dev/stdout", STDOUT_FILENO, "/dev/stdout"},
      {"/dev/fd/5", 5, "/dev/fd/5"},
      {"", STDOUT_FILENO, "standard output"},
  };
  const std::string start = "the log's earlier lines\nand more\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string log = dir / "log";
    WriteFile(log, start);
    const int status = RunInChild([&] {
      const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
      if (fd < 0 || dup2(fd, c.fd) < 0) return 10;
      if (fd != c.fd) close(fd);
      pinscribe_writer* w = nullptr;
      if (pinscribe_open(&w, c.path, nullptr) != 0) return 11;
      if (writer_golden_document(w) != 0) return 12;
      if (pinscribe_add_placemark(w, nullptr) != PINSCRIBE_E_NULL_ARGUMENT) return 13;
      if (std::string(pinscribe_errmsg(w)) !=
          std::string(pinscribe_strerror(PINSCRIBE_E_NULL_ARGUMENT)) + ": " + c.named) {
        return 14;
      }
      return pinscribe_close(w) == 0 ? 0 : 15;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(ReadFile(log) == start + Golden("writer.kml"))
        << "the log lost its start or did not get the document:\n" << ReadFile(log);
    EXPECT_TRUE(Temporaries(dir.path()).empty());
  }
}

TEST_F(WriterReplace, FifoIsWrittenInPlace) {
  const std::string path = dir / "pipe.kml";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string read;
  std::thread reader([&] {
    const int fd = open(path.c_str(), O_RDONLY);
    char buffer[4096];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
      read.append(buffer, static_cast<size_t>(n));
    }
    if (fd >= 0) close(fd);
  });
  Writer w = Open(path);  // not WriteGolden: reading the FIFO back would wait for ever
  EXPECT_EQ(writer_golden_document(w.get()), 0);
  EXPECT_EQ(Close(w), 0);
  reader.join();
  EXPECT_TRUE(read == Golden("writer.kml"));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  EXPECT_TRUE(Temporaries(dir.path()).empty());
}

TEST_F(WriterReplace, InPlaceWritesTheTargetItself) {
  const std::string path = dir / "in-place.kml";
  WriteFile(path, std::string(100000, 'x'));  // longer than what comes: no tail may stay
  const int held = open(path.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  WriteGolden(path, PINSCRIBE_IN_PLACE);
  EXPECT_TRUE(ReadFile(path) == Golden("writer.kml"));
  EXPECT_TRUE(ReadFrom(held) == Golden("writer.kml")) << "the same file, rewritten";
  close(held);

  // Discarded in place, what was written stays.
  Writer w = Open(path, PINSCRIBE_IN_PLACE, 512);
  ASSERT_EQ(WriteSome(w.get(), 50), 0);
  EXPECT_EQ(pinscribe_discard(w.release()), 0);
  const std::string kept = ReadFile(path);
  EXPECT_GE(kept.size(), 512u);
  EXPECT_EQ(kept.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  EXPECT_NE(kept.find("<name>Unfinished</name>"), std::string::npos);
  EXPECT_TRUE(Temporaries(dir.path()).empty());
}

// "/dev/stdout" with descriptor 1 closed is no missing path: a replacement in /dev
// renamed over it would replace the system's device. It is refused.
TEST_F(WriterReplace, ClosedStandardOutputByNameIsRefused) {
  const int status = RunInChild([] {
    close(STDOUT_FILENO);
    pinscribe_writer* w = nullptr;
    const int code = pinscribe_open(&w, "/dev/stdout", nullptr);
    if (code == 0) {
      pinscribe_discard(w);
      return 1;
    }
    return 0;
  });
  EXPECT_EQ(status, 0) << "a writer was opened on /dev/stdout with no descriptor 1";
}

// A target whose name is near the file system's limit of 255 bytes still gets a
// replacement beside it, under a shorter name.
TEST_F(WriterReplace, LongestFileNamesCanBeReplaced) {
  for (size_t length : {240u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string path = dir / (std::string(length - 4, 'n') + ".kml");
    WriteFile(path, "earlier");
    ASSERT_EQ(ReadFile(path), "earlier") << "the name itself is valid";
    pinscribe_writer* w = nullptr;
    EXPECT_EQ(pinscribe_open(&w, path.c_str(), nullptr), 0);
    if (w == nullptr) continue;
    EXPECT_EQ(writer_golden_document(w), 0);
    EXPECT_EQ(pinscribe_close(w), 0);
    EXPECT_TRUE(ReadFile(path) == Golden("writer.kml"));
    EXPECT_TRUE(Temporaries(dir.path()).empty());
  }
}

}  // namespace

namespace {

// The replacement must not widen who may read the file: a private file stays private, a
// shared one shared.
TEST_F(WriterReplace, ReplacementKeepsTheEarlierFilesPermissions) {
  for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0664}}) {
    SCOPED_TRACE(mode);
    const std::string path = dir / "private.kml";
    WriteFile(path, "earlier");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    pinscribe_writer* w = nullptr;
    ASSERT_EQ(pinscribe_open(&w, path.c_str(), nullptr), 0);
    ASSERT_EQ(writer_golden_document(w), 0);
    ASSERT_EQ(pinscribe_close(w), 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_TRUE(ReadFile(path) == Golden("writer.kml"));
  }
}

}  // namespace
