// Many writers open at once on several threads, each its own file. Every file must hold
// exactly the bytes the same calls make on one thread. Labelled "threads": the
// ThreadSanitizer build runs these.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "pinscribe/pinscribe.h"
#include "writer_support.h"

namespace {

using testing_files::Golden;
using testing_files::ReadFile;
using testing_files::TempDir;
using writer_test::Close;
using writer_test::Open;
using writer_test::Writer;

constexpr int kThreads = 8;
constexpr int kWritersPerThread = 4;
constexpr int kPlacemarks = 300;

// Writer number `index`: KMZ for odd ones, the smallest buffer for every third, so that
// writes to the OS come often and from everywhere at once.
struct Job {
  int thread;
  int index;
  uint32_t flags() const { return index % 2 == 1 ? PINSCRIBE_KMZ : 0; }
  size_t buffer() const { return index % 3 == 0 ? 512 : 0; }
  std::string file() const {
    return "t" + std::to_string(thread) + "-w" + std::to_string(index) +
           (index % 2 == 1 ? ".kmz" : ".kml");
  }
};

// One step of a job's document; step 0 begins it, 1..kPlacemarks add a placemark each.
int Step(pinscribe_writer* w, const Job& job, int step) {
  const std::string tag = std::to_string(job.thread) + "/" + std::to_string(job.index);
  if (step == 0) {
    pinscribe_style style{};
    style.id = "s";
    style.icon_color = 0xFF000000u | static_cast<uint32_t>(job.thread * 16 + job.index);
    int code = pinscribe_document(w, ("Writer " + tag).c_str(), "concurrent", job.index % 2);
    if (code == 0) code = pinscribe_add_style(w, &style);
    if (code == 0) code = pinscribe_begin_folder(w, tag.c_str());
    return code;
  }
  const std::string name = tag + " #" + std::to_string(step) + " & <more>";
  const pinscribe_data data[] = {{"thread", tag.c_str()}, {"step", name.c_str()}};
  pinscribe_placemark p = writer_test::Point(name.c_str(), job.thread + step * 1e-3,
                                             job.index - step * 1e-4);
  p.style = "s";
  p.data = data;
  p.data_count = 2;
  return pinscribe_add_placemark(w, &p);
}

TEST(WriterThreads, ConcurrentWritersEachWriteTheirOwnBytes) {
  TempDir expected_dir;
  TempDir dir;
  std::vector<Job> jobs;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kWritersPerThread; ++i) jobs.push_back({t, i});
  }
  // The expected bytes: the same calls, one writer after another.
  std::vector<std::string> kml_files;
  for (const Job& job : jobs) {
    Writer w = Open(expected_dir / job.file(), job.flags(), job.buffer());
    ASSERT_TRUE(w);
    for (int step = 0; step <= kPlacemarks; ++step) ASSERT_EQ(Step(w.get(), job, step), 0);
    ASSERT_EQ(Close(w), 0);
    kml_files.push_back(expected_dir / job.file());
  }

  std::latch start(kThreads);
  std::vector<std::string> problems(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string& problem = problems[t];
      auto fail = [&](const std::string& what) {
        if (problem.empty()) problem = what;
      };
      std::vector<Writer> writers;
      start.arrive_and_wait();
      for (int i = 0; i < kWritersPerThread; ++i) {
        const Job job{t, i};
        pinscribe_options options{};
        options.flags = job.flags();
        options.buffer_size = job.buffer();
        pinscribe_writer* w = nullptr;
        if (pinscribe_open(&w, (dir / job.file()).c_str(), &options) != 0) fail("open");
        writers.emplace_back(w);
      }
      if (!problem.empty()) return;
      // Every writer of the thread open at once, written a step at a time in turn.
      for (int step = 0; step <= kPlacemarks; ++step) {
        for (int i = 0; i < kWritersPerThread; ++i) {
          if (Step(writers[i].get(), Job{t, i}, step) != 0) fail("step " + std::to_string(step));
        }
        // A refused call now and then: its code and message stay with its writer.
        if (step == kPlacemarks / 2) {
          pinscribe_style late{};
          late.id = "late";
          pinscribe_writer* w = writers[t % kWritersPerThread].get();
          if (pinscribe_add_style(w, &late) != PINSCRIBE_E_OUT_OF_ORDER ||
              pinscribe_errcode(w) != PINSCRIBE_E_OUT_OF_ORDER ||
              std::string(pinscribe_errmsg(w)) !=
                  std::string(pinscribe_strerror(PINSCRIBE_E_OUT_OF_ORDER)) + ": " +
                      (dir / Job{t, t % kWritersPerThread}.file())) {
            fail("refused call on writer " + std::to_string(t % kWritersPerThread));
          }
          pinscribe_writer* missing = nullptr;
          if (pinscribe_open(&missing, (dir / "no/such/folder.kml").c_str(), nullptr) !=
              PINSCRIBE_E_INVALID_FILENAME) {
            fail("open in a missing folder");
          }
        }
      }
      for (Writer& w : writers) {
        if (Close(w) != 0) fail("close");
      }
      // And the golden document, from every thread at once.
      const std::string golden = dir / ("golden-" + std::to_string(t) + ".kml");
      pinscribe_writer* w = nullptr;
      if (pinscribe_open(&w, golden.c_str(), nullptr) != 0 || writer_golden_document(w) != 0 ||
          pinscribe_close(w) != 0) {
        fail("golden document");
      }
    });
  }
  for (std::thread& t : threads) t.join();

  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(problems[t], "") << "thread " << t;
  for (const Job& job : jobs) {
    EXPECT_TRUE(ReadFile(dir / job.file()) == ReadFile(expected_dir / job.file()))
        << job.file() << " differs from the same calls made on one thread";
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(ReadFile(dir / ("golden-" + std::to_string(t) + ".kml")) == Golden("writer.kml"))
        << "golden document of thread " << t;
  }
  EXPECT_TRUE(writer_test::Temporaries(dir.path()).empty());
  kml_check::ExpectValid(kml_files);
}

// Asked for, a file's buffers go to a writer thread, a FIFO's straight to the OS: the
// same calls give the same bytes, past several buffers in flight and a write-back mark,
// KMZ too.
TEST(WriterThreads, WrittenBehindIsWhatIsWrittenAtOnce) {
  TempDir dir;
  for (const uint32_t flags : {0u, static_cast<uint32_t>(PINSCRIBE_KMZ)}) {
    SCOPED_TRACE(flags);
    const Job job{1, 2};
    constexpr int kMany = 25000;  // about 5 MiB of KML
    auto write = [&](const std::string& path, std::string* problem) {
      pinscribe_options options{};
      options.flags = flags | PINSCRIBE_WRITE_BEHIND;
      pinscribe_writer* w = nullptr;
      if (pinscribe_open(&w, path.c_str(), &options) != 0) {
        *problem = "open " + path;
        return;
      }
      for (int step = 0; step <= kMany; ++step) {
        if (Step(w, job, step) != 0) *problem = "step " + std::to_string(step);
      }
      if (pinscribe_close(w) != 0) *problem = "close " + path;
    };
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string through_fifo;
    std::thread reader([&] {
      std::ifstream in(fifo, std::ios::binary);
      through_fifo.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    std::string problem;
    write(fifo, &problem);
    reader.join();
    EXPECT_EQ(problem, "");
    write(dir / "file.kml", &problem);
    EXPECT_EQ(problem, "");
    EXPECT_GT(through_fifo.size(), static_cast<size_t>(flags != 0 ? 100000 : 4 << 20));
    EXPECT_TRUE(ReadFile(dir / "file.kml") == through_fifo);
    std::remove(fifo.c_str());
  }
}

// Writes count placemarks of a fixed pattern to path with the given deflate threads.
std::string WriteWith(const std::string& path, const pinscribe_options& options, int count) {
  pinscribe_writer* raw = nullptr;
  EXPECT_EQ(pinscribe_open(&raw, path.c_str(), &options), 0);
  Writer w(raw);
  if (!w) return "";
  EXPECT_EQ(pinscribe_document(w.get(), "Threads", nullptr, 0), 0);
  for (int i = 0; i < count; ++i) {
    const std::string name = "Point " + std::to_string(static_cast<long long>(i) * 7919 % 100003);
    const pinscribe_placemark p = writer_test::Point(name.c_str(), i % 360 - 180.0 + i * 1e-6,
                                                     i % 170 - 85.0);
    if (pinscribe_add_placemark(w.get(), &p) != 0) break;
  }
  EXPECT_EQ(Close(w), 0);
  return ReadFile(path);
}

std::string WriteWithThreads(const std::string& path, uint32_t flags, unsigned threads,
                             int count, int level = 0) {
  pinscribe_options options{};
  options.flags = flags;
  options.threads = threads;
  options.level = level;
  return WriteWith(path, options, count);
}

// KMZ is deflated in chunks on the threads asked for: the archive is the same bytes on
// any count, and its doc.kml is exactly the KML the same calls write.
TEST(WriterThreads, KmzIsTheSameOnAnyThreadCount) {
  TempDir dir;
  constexpr int kCount = 30000;  // about 2 MiB of KML: a dozen chunks and more
  const std::string kml = WriteWithThreads(dir / "plain.kml", 0, 0, kCount);
  const std::string one = WriteWithThreads(dir / "one.kmz", 0, 1, kCount);
  for (unsigned threads : {2u, 8u, 0u}) {
    SCOPED_TRACE(threads);
    const std::string path = dir / ("t" + std::to_string(threads) + ".kmz");
    EXPECT_TRUE(WriteWithThreads(path, 0, threads, kCount) == one);
  }
  const kml_check::Output entry = kml_check::Run("unzip -p " + kml_check::Quote(dir / "one.kmz") + " doc.kml");
  EXPECT_EQ(entry.status, 0);
  EXPECT_GT(kml.size(), 2u << 20);
  EXPECT_TRUE(entry.text == kml) << "doc.kml differs from the KML";
}

// The level trades bytes for time, and the archive stays the same on any thread count;
// a host of the struct before level gets the default, whatever follows its end.
TEST(WriterThreads, KmzLevelsTradeSizeAndKeepTheBytesOnAnyThreadCount) {
  TempDir dir;
  constexpr int kCount = 30000;
  const std::string kml = WriteWithThreads(dir / "plain.kml", 0, 0, kCount);
  const std::string by_default = WriteWithThreads(dir / "default.kmz", 0, 0, kCount);
  size_t sizes[10] = {};
  for (int level = 1; level <= 9; ++level) {
    SCOPED_TRACE(level);
    const std::string path = dir / ("l" + std::to_string(level) + ".kmz");
    const std::string one = WriteWithThreads(path, 0, 1, kCount, level);
    EXPECT_TRUE(WriteWithThreads(dir / "many.kmz", 0, 16, kCount, level) == one);
    const kml_check::Output entry = kml_check::Run("unzip -p " + kml_check::Quote(path) + " doc.kml");
    EXPECT_EQ(entry.status, 0);
    EXPECT_TRUE(entry.text == kml) << "doc.kml differs from the KML";
    sizes[level] = one.size();
  }
  EXPECT_TRUE(WriteWithThreads(dir / "l6.kmz", 0, 0, kCount, 6) == by_default);
  EXPECT_GT(sizes[1], sizes[6] + sizes[6] / 20);
  EXPECT_LT(sizes[9], sizes[6]);

  for (int level : {-1, 10}) {
    pinscribe_options options{};
    options.level = level;
    pinscribe_writer* w = nullptr;
    EXPECT_EQ(pinscribe_open(&w, (dir / "bad.kmz").c_str(), &options), PINSCRIBE_E_INVALID_ARGUMENT);
    EXPECT_EQ(w, nullptr);
  }
  pinscribe_options older{};
  older.size = offsetof(pinscribe_options, level);
  older.level = 99;  // past the host's struct: not read
  EXPECT_TRUE(WriteWith(dir / "older.kmz", older, kCount) == by_default);
}

size_t ThreadsOfThisProcess() {
  size_t n = 0;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return 0;
  while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

// The count once it is want, or after two seconds: a thread already joined may stay
// listed for a moment, until the kernel has reaped it.
size_t ThreadsSettlingAt(size_t want) {
  size_t n = ThreadsOfThisProcess();
  for (int i = 0; i < 200 && n != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = ThreadsOfThisProcess();
  }
  return n;
}

// Threads start only for KMZ, as many as asked, and are gone once it is closed. (Counted
// against the count after each close: a sanitizer may start a thread of its own.)
TEST(WriterThreads, OnlyKmzStartsThreadsAndCloseEndsThem) {
  TempDir dir;
  ASSERT_GT(ThreadsOfThisProcess(), 0u);
  MakeKMLFileBegin((dir / "eight.kml").c_str());
  MakeKMLHeader("Eight", "operations");
  const size_t eight = ThreadsOfThisProcess();
  MakeKMLFileEnd();
  EXPECT_EQ(eight, ThreadsSettlingAt(eight)) << "the eight operations";
  const struct {
    const char* file;
    unsigned threads;
    size_t started;
  } cases[] = {{"a.kml", 4, 0}, {"b.kmz", 1, 0}, {"c.kmz", 3, 3}, {"d.kmz", 64, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    pinscribe_options options{};
    options.threads = c.threads;
    pinscribe_writer* w = nullptr;
    ASSERT_EQ(pinscribe_open(&w, (dir / c.file).c_str(), &options), 0);
    const size_t open = ThreadsOfThisProcess();
    EXPECT_EQ(pinscribe_close(w), 0);
    EXPECT_EQ(open, ThreadsSettlingAt(open - c.started) + c.started);
  }
  pinscribe_options options{};
  options.threads = 65;
  pinscribe_writer* w = nullptr;
  EXPECT_EQ(pinscribe_open(&w, (dir / "e.kmz").c_str(), &options), PINSCRIBE_E_INVALID_ARGUMENT);
  EXPECT_EQ(w, nullptr);
}

// A replacement file past 8 MiB is synced by a thread as it grows: the same bytes as
// the file written in place, and the thread gone once it is closed.
TEST(WriterThreads, AReplacementSyncedAsItGrowsIsTheSameBytesAndLeavesNoThread) {
  TempDir dir;
  constexpr int kCount = 100000;
  const std::string in_place = WriteWithThreads(dir / "in-place.kml", PINSCRIBE_IN_PLACE, 0, kCount);
  ASSERT_GT(in_place.size(), 12u << 20);
  // Twice, the threads counted between: a sanitizer may start a thread of its own with
  // the first one the process starts.
  EXPECT_TRUE(WriteWithThreads(dir / "replaced.kml", 0, 0, kCount) == in_place)
      << "the replacement differs from the file written in place";
  const size_t before = ThreadsOfThisProcess();
  EXPECT_TRUE(WriteWithThreads(dir / "replaced.kml", 0, 0, kCount) == in_place) << "and replaced again";
  EXPECT_EQ(ThreadsSettlingAt(before), before);
}

std::atomic<pthread_t> g_took{};
std::atomic<int> g_signals{0};
void Took(int) {
  g_took = pthread_self();
  ++g_signals;
}

// The deflate threads take no signal of the host's: one sent to the process while a KMZ
// is open reaches the host's thread that waits for it, however often it is sent.
TEST(WriterThreads, SignalsReachTheHostsThreadsOnly) {
  TempDir dir;
  struct sigaction action {};
  struct sigaction saved {};
  action.sa_handler = Took;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  // The writer's threads start where SIGUSR1 is not blocked; then this thread blocks it,
  // and the host's own thread, started last, takes it.
  pinscribe_options options{};
  options.threads = 8;
  pinscribe_writer* raw = nullptr;
  ASSERT_EQ(pinscribe_open(&raw, (dir / "signals.kmz").c_str(), &options), 0);
  Writer w(raw);
  std::atomic<bool> stop{false};
  std::thread host([&] {
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, nullptr), 0);
  const pthread_t host_id = host.native_handle();
  constexpr int kSignals = 50;
  int others = 0;
  for (int i = 0; i < kSignals; ++i) {
    const int before = g_signals;
    kill(getpid(), SIGUSR1);
    while (g_signals == before) std::this_thread::sleep_for(std::chrono::microseconds(100));
    others += !pthread_equal(g_took.load(), host_id);
  }
  EXPECT_EQ(Close(w), 0);
  stop = true;
  host.join();
  pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
  sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_EQ(others, 0) << "signals taken by a thread that is not the host's";
}

}  // namespace

namespace {

// Placemark k of the batched document, with texts to escape and data.
struct Numbered {
  std::string name, kind;
  pinscribe_data data[1];
  pinscribe_placemark p{};
  Numbered(const Numbered&) = delete;
  Numbered& operator=(const Numbered&) = delete;
  const pinscribe_placemark* get() const { return &p; }
  explicit Numbered(int k) : name("#" + std::to_string(k) + " <a&b>"), kind(std::to_string(k % 7)) {
    data[0] = {"kind", kind.c_str()};
    p = writer_test::Point(name.c_str(), -180 + k * 1e-4, 89.5 - k * 1e-5);
    p.style = "s";
    p.data = data;
    p.data_count = 1;
  }
};

}  // namespace

// Batches filled on several threads at once, while the writer's thread adds placemarks
// of its own, appended in order: the bytes of single adds.
TEST(WriterThreads, BatchesFilledOnThreadsAppendAsSingleAdds) {
  constexpr int kBatches = 6, kEach = 500;
  TempDir dir;
  for (const uint32_t flags : {0u, PINSCRIBE_KMZ | PINSCRIBE_COMPACT}) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    auto begin = [&](const std::string& path) {
      Writer w = Open(path, flags);
      pinscribe_style style{};
      style.id = "s";
      EXPECT_EQ(pinscribe_document(w.get(), "batches", nullptr, 0), 0);
      EXPECT_EQ(pinscribe_add_style(w.get(), &style), 0);
      EXPECT_EQ(pinscribe_begin_folder(w.get(), "f"), 0);
      return w;
    };
    Writer single = begin(dir / "single");
    for (int k = 0; k < kBatches * kEach; ++k) {
      if (k % kEach == 0) ASSERT_EQ(pinscribe_add_placemark(single.get(), Numbered(kBatches * kEach).get()), 0);
      ASSERT_EQ(pinscribe_add_placemark(single.get(), Numbered(k).get()), 0);
    }
    ASSERT_EQ(Close(single), 0);

    Writer w = begin(dir / "batched");
    std::vector<pinscribe_batch*> batches(kBatches);
    for (auto& b : batches) ASSERT_EQ(pinscribe_batch_open(w.get(), &b), 0);
    std::latch start(kBatches + 1);
    std::vector<int> codes(kBatches, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kBatches; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int k = t * kEach; k < (t + 1) * kEach && codes[t] == 0; ++k)
          codes[t] = pinscribe_batch_add_placemark(batches[t], Numbered(k).get());
      });
    }
    start.arrive_and_wait();
    for (int t = 0; t < kBatches; ++t) {
      // The writer's own calls go on while the others fill theirs.
      ASSERT_EQ(pinscribe_add_placemark(w.get(), Numbered(kBatches * kEach).get()), 0);
      threads[t].join();
      ASSERT_EQ(codes[t], 0);
      ASSERT_EQ(pinscribe_add_placemark(w.get(), Numbered(t * kEach).get()), 0);
      ASSERT_EQ(pinscribe_add_batch(w.get(), batches[t], 1, kEach - 1), 0);
      pinscribe_batch_free(batches[t]);
    }
    ASSERT_EQ(Close(w), 0);
    EXPECT_EQ(ReadFile(dir / "batched"), ReadFile(dir / "single"));
  }
}
