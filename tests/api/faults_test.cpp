// What the OS does to writes now and then: takes part of one, interrupts one for a
// signal, stops one at the file-size limit; and processes made while a file is open.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "api_support.h"
#include "pinscribe/pyramid.h"
#include "pinscribe/writer.h"

extern char** environ;

namespace {

using testing_files::FirstDifference;
using testing_files::ReadFile;
using testing_files::RunInChild;
using testing_files::WriteFile;

using FaultsTest = ApiTest;

// 0, or the code of the EInOutError that calls threw.
int32_t Raised(const std::function<void()>& calls) {
  try {
    calls();
    return 0;
  } catch (const pinscribe::EInOutError& e) {
    return e.code();
  }
}

// One file of the eight operations up to, not including, MakeKMLFileEnd.
int32_t OperationsUpToEnd(const std::string& path, int points) {
  return Raised([&] {
    MakeKMLFileBegin(path.c_str());
    MakeKMLHeader("faults", "a description");
    MakeKMLStyle(1, 0x00FF00);
    MakeKMLDataBegin("points");
    for (int i = 0; i < points; ++i) {
      MakeKMLPoint(("point " + std::to_string(i)).c_str(), "smL1", i * 0.001, i * -0.002);
    }
    MakeKMLDataEnd();
  });
}

// The whole file; a failed last write leaves the channel open, so it is ended again.
int32_t OperationsFile(const std::string& path, int points) {
  const int32_t code = OperationsUpToEnd(path, points);
  const int32_t end = Raised([] { MakeKMLFileEnd(); });
  if (end != 0) Raised([] { MakeKMLFileEnd(); });
  return code != 0 ? code : end;
}

// One document of a writer; the first failure's code, or what close returned.
int WriterFile(const std::string& path, int placemarks, unsigned threads = 0) {
  pinscribe_writer* w = nullptr;
  pinscribe_options options{};
  options.threads = threads;
  if (const int code = pinscribe_open(&w, path.c_str(), &options)) return code;
  int code = pinscribe_document(w, "faults", "a description", 1);
  pinscribe_style style{};
  style.id = "s";
  style.icon_color = 0xFF00FF00;
  if (code == 0) code = pinscribe_add_style(w, &style);
  if (code == 0) code = pinscribe_begin_folder(w, "points");
  for (int i = 0; i < placemarks && code == 0; ++i) {
    const std::string name = "point " + std::to_string(i);
    pinscribe_placemark p{};
    p.name = name.c_str();
    p.style = "s";
    p.longitude = (i % 100000) * 0.001;  // within KML's ranges however many
    p.latitude = (i % 40000) * -0.002;
    code = pinscribe_add_placemark(w, &p);
  }
  const int closed = pinscribe_close(w);
  return code != 0 ? code : closed;
}

// Does nothing: a handler being there is what makes the signal interrupt a write.
void Nothing(int) {}

// A pipe that holds up the thread writing it. The reader waits until the pipe is full and
// that thread has been sent SIGUSR1 a few times while stuck on it, then drains it; the
// signals go on until Finish. A signal that finds the writer stuck cuts its write short,
// or, with nothing written yet, interrupts it: without SA_RESTART the write fails with
// EINTR.
class SignalledPipe {
 public:
  static constexpr int kSignalsWhileFull = 3;

  explicit SignalledPipe(int sa_flags) : writer_(pthread_self()) {
    struct sigaction action {};
    action.sa_handler = Nothing;
    action.sa_flags = sa_flags;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous_);
    if (pipe2(fds_, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
    // Small, so that a writer's whole buffer cannot fit.
    capacity_ = fcntl(fds_[1], F_SETPIPE_SZ, 4096);
    if (capacity_ <= 0) ADD_FAILURE() << "the pipe cannot be made small";
    signaller_ = std::thread([this] {
      while (!stop_) {
        pthread_kill(writer_, SIGUSR1);
        ++sent_;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
    reader_ = std::thread([this] { Drain(); });
  }
  ~SignalledPipe() {
    Finish();
    close(fds_[0]);
    sigaction(SIGUSR1, &previous_, nullptr);
  }

  // The write end by name: the eight operations open it anew, a writer writes it as it is.
  std::string path() const { return "/dev/fd/" + std::to_string(fds_[1]); }

  // Stops the signals, closes the write end; what the reader got.
  std::string Finish() {
    stop_ = true;
    if (signaller_.joinable()) signaller_.join();
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
    closed_ = true;
    if (reader_.joinable()) reader_.join();
    return got_;
  }

  // Whether the writer was ever stuck on the full pipe while signals came.
  bool held_up() const { return held_up_; }

 private:
  void Drain() {
    int queued = 0;
    while (!stop_ && (ioctl(fds_[0], FIONREAD, &queued) != 0 || queued < capacity_)) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Counted as sent, not as handled: a sanitizer may hold the handler back until the
    // write returns, which it never would with nobody reading.
    const int full_at = sent_;
    while (!stop_ && sent_ < full_at + kSignalsWhileFull) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    held_up_ = sent_ >= full_at + kSignalsWhileFull;
    // Until every write end is closed; a descriptor left open by a failed test must not
    // keep this thread, and the test, waiting for ever.
    char buffer[4096];
    pollfd p{fds_[0], POLLIN, 0};
    for (;;) {
      const int ready = poll(&p, 1, 2000);
      if (ready == 0 && closed_) break;
      if (ready <= 0) continue;
      const ssize_t n = read(fds_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got_.append(buffer, static_cast<size_t>(n));
    }
  }

  pthread_t writer_;
  struct sigaction previous_ {};
  int fds_[2] = {-1, -1};
  int capacity_ = 0;
  std::atomic<int> sent_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> closed_{false};
  std::atomic<bool> held_up_{false};
  std::string got_;
  std::thread signaller_;
  std::thread reader_;
};

TEST_F(FaultsTest, WriterGoesOnWhereAShortWriteStopped) {
  // 128-byte writes to a pipe are never cut short; a writer's 64 KiB ones are.
  const std::string whole = dir / "whole.kml";
  ASSERT_EQ(WriterFile(whole, 3000), 0);
  SignalledPipe pipe(SA_RESTART);
  const int code = WriterFile(pipe.path(), 3000);
  const std::string got = pipe.Finish();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(pipe.held_up());
  EXPECT_EQ(FirstDifference(got, ReadFile(whole)), "");
}

TEST_F(FaultsTest, InterruptedWritesAreRetried) {
  const struct {
    const char* face;
    std::function<int32_t(const std::string&)> write;
  } faces[] = {
      {"eight operations", [](const std::string& path) { return OperationsFile(path, 300); }},
      {"writer", [](const std::string& path) { return WriterFile(path, 3000); }},
  };
  for (const auto& face : faces) {
    SCOPED_TRACE(face.face);
    const std::string whole = dir / "whole.kml";
    ASSERT_EQ(face.write(whole), 0);
    SignalledPipe pipe(0);
    const int32_t code = face.write(pipe.path());
    const std::string got = pipe.Finish();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(pipe.held_up());
    EXPECT_EQ(FirstDifference(got, ReadFile(whole)), "");
  }
}

// Runs body in a child whose files may not grow past limit bytes; a write past it fails
// with EFBIG instead of killing the child.
int WithFileSizeLimit(size_t limit, const std::function<int()>& body) {
  return RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit l{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &l) != 0) return 90;
    return body();
  });
}

// A limit halfway into the last write of a file of size bytes, written buffer bytes at a
// time: the OS takes part of that write, then refuses the rest.
size_t InsideTheLastWrite(size_t size, size_t buffer) {
  const size_t last = size % buffer == 0 ? buffer : size % buffer;
  return size - last / 2;
}

TEST_F(FaultsTest, FinalWriteTakenInPartIsASizeLimitFailure) {
  // The eight operations: their last 128-byte buffer goes out at MakeKMLFileEnd.
  ASSERT_EQ(OperationsFile(dir / "whole.kml", 3), 0);
  const std::string operations = ReadFile(dir / "whole.kml");
  const size_t limit = InsideTheLastWrite(operations.size(), 128);
  ASSERT_LT(limit, operations.size());
  ASSERT_NE(limit % 128, 0u);
  const std::string limited = dir / "limited.kml";
  EXPECT_EQ(WithFileSizeLimit(limit, [&] {
              if (OperationsUpToEnd(limited, 3) != 0) return 1;
              return Raised([] { MakeKMLFileEnd(); });
            }),
            27);
  EXPECT_EQ(ReadFile(limited), operations.substr(0, limit)) << "the part the OS took";

  // A writer: a small document goes out whole at close.
  ASSERT_EQ(WriterFile(dir / "writer.kml", 40), 0);
  const size_t size = ReadFile(dir / "writer.kml").size();
  ASSERT_LT(size, 65536u);
  const std::string kept = dir / "kept.kml";
  WriteFile(kept, "an earlier file\n");
  const size_t writer_limit = InsideTheLastWrite(size, 65536);
  ASSERT_LT(writer_limit, size);
  EXPECT_EQ(WithFileSizeLimit(writer_limit, [&] { return WriterFile(kept, 40); }), 27);
  EXPECT_EQ(ReadFile(kept), "an earlier file\n");
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"whole.kml", "limited.kml", "writer.kml", "kept.kml"}))
      << "no temporary file is left behind";
}

// KMZ deflated on threads or not: wherever the limit falls, in the first write, in the
// middle or in the last, the writer reports 27 and the earlier file stays.
TEST_F(FaultsTest, KmzStoppedBySizeLimitReportsItOnAnyThreads) {
  constexpr int kPlacemarks = 80000;  // some 700 KiB of KMZ: a dozen 64 KiB writes
  ASSERT_EQ(WriterFile(dir / "whole.kmz", kPlacemarks), 0);
  const size_t size = ReadFile(dir / "whole.kmz").size();
  ASSERT_GT(size, 8 * 65536u);
  const std::string kept = dir / "kept.kmz";
  for (unsigned threads : {1u, 8u}) {
    for (size_t limit : {size_t{1}, size_t{70000}, size / 2, size - 10}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, limit " << limit);
      WriteFile(kept, "an earlier file\n");
      EXPECT_EQ(WithFileSizeLimit(limit, [&] { return WriterFile(kept, kPlacemarks, threads); }),
                27);
      EXPECT_EQ(ReadFile(kept), "an earlier file\n");
    }
  }
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++files;
    EXPECT_EQ(entry.path().extension(), ".kmz") << "left behind: " << entry.path();
  }
  EXPECT_EQ(files, 2u);
}

// The file-size limit reached while the pyramid's sort spills a run: the add that spilled
// gives the code, every later call too, and close gives it again with nothing written,
// never a pyramid of the rows that were left.
TEST_F(FaultsTest, PyramidRunCutBySizeLimitFailsItsClose) {
  for (const bool kmz : {false, true}) {
    SCOPED_TRACE(kmz ? "kmz" : "folder");
    const std::string out = dir / (kmz ? "pyr.kmz" : "pyr");
    EXPECT_EQ(WithFileSizeLimit(1 << 20, [&] {
                pinscribe_pyramid* p = nullptr;
                if (pinscribe_pyramid_open(&p, out.c_str(), nullptr) != 0) return 1;
                const std::string notes(200, 'n');
                const pinscribe_data data[] = {{"notes", notes.c_str()}};
                pinscribe_placemark m{};
                m.data = data;
                m.data_count = 1;
                int first = 0, later = 0;
                for (int i = 0; i < 100000; ++i) {
                  m.longitude = i % 360 - 180;
                  const int code = pinscribe_pyramid_add(p, &m, i);
                  if (first == 0) {
                    first = code;
                  } else if (code != first) {
                    later = 2;
                  }
                }
                if (first == 0 || later != 0) return 3;
                return pinscribe_pyramid_close(p, nullptr, nullptr) == first ? first : 4;
              }),
              27);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A program started while a file is open, still running after it is closed.
class Sleeper {
 public:
  Sleeper() {
    char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("5"), nullptr};
    if (posix_spawn(&pid_, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Sleeper() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

TEST_F(FaultsTest, ProgramStartedWhileAFileIsOpenDoesNotKeepItHeld) {
  const std::string path = dir / "shared.kml";
  {
    ASSERT_TRUE(MakeKMLFileBegin(path.c_str()));
    const Sleeper sleeper;
    MakeKMLHeader("a", "b");
    ASSERT_TRUE(MakeKMLFileEnd());
    ASSERT_TRUE(sleeper.running());
    EXPECT_EQ(Raised([&] { MakeKMLFileBegin(path.c_str()); }), 0) << "the file is free again";
    EXPECT_EQ(Raised([] { MakeKMLFileEnd(); }), 0);
  }
  {
    // Written in place, a writer takes the same hold as the eight operations.
    const pinscribe_options in_place{sizeof(pinscribe_options), PINSCRIBE_IN_PLACE, 0};
    pinscribe_writer* w = nullptr;
    ASSERT_EQ(pinscribe_open(&w, path.c_str(), &in_place), 0);
    const Sleeper sleeper;
    EXPECT_EQ(pinscribe_document(w, "a", "b", 1), 0);
    ASSERT_EQ(pinscribe_close(w), 0);
    ASSERT_TRUE(sleeper.running());
    EXPECT_EQ(pinscribe_open(&w, path.c_str(), &in_place), 0) << "the file is free again";
    EXPECT_EQ(pinscribe_close(w), 0);
  }
}

TEST_F(FaultsTest, ForkedChildLeavesTheParentsHeldBytesAlone) {
  const std::string whole = dir / "whole.kml";
  ASSERT_EQ(OperationsFile(whole, 3), 0);
  const std::string path = dir / "forked.kml";
  ASSERT_EQ(OperationsUpToEnd(path, 3), 0);
  ASSERT_LT(ReadFile(path).size(), ReadFile(whole).size()) << "bytes are held at the fork";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) std::exit(0);  // static destructors run, the channel's among them
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(MakeKMLFileEnd());
  EXPECT_EQ(FirstDifference(ReadFile(path), ReadFile(whole)), "");
}

}  // namespace
