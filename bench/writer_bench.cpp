// Whole files of placemarks through the shared library, each timed from open to close:
// the pinscribe_* writer a placemark at a time and in batches, to KML and KMZ, written
// behind by a thread or not, the eight operations, and two floors: each face's own bytes,
// captured once, handed to the OS in bare write(2) calls of its buffer size (64 KiB for
// the writer, 128 bytes for the eight operations) and nothing else.
//   writer_bench MODE PATH [N]         one file of N placemarks (default 1000000)
//   writer_bench kmz PATH N THREADS    the same with that many deflate threads (0: the default)
//   writer_bench table DIR [N] [RUNS]  every mode RUNS times (default 5) in turn, into DIR;
//                                      medians, and ratios taken round by round
// MODE: kml, bulk, kmz, kmz1, kmz-fast, replace, eight, ...; see kModes (kmz1: KMZ without
// threads; kmz-fast: at level 1).
// PATH (and every file in DIR) must be a regular file or not exist: it is removed first,
// so a device is refused.
// Placemarks are made as they are written, so that memory does not grow with N.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "floor_files.h"
#include "pinscribe/pinscribe.h"
#include "pinscribe/writer.h"

namespace {

constexpr size_t kBatch = 1024;
constexpr size_t kFloorChunk = 65536;
constexpr size_t kEightChunk = 128;
constexpr size_t kNameRoom = 24;
unsigned kmz_threads = 0;  // the kmz mode's; its threads-1 row is kmz1

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "writer_bench: %s\n", what.c_str());
  std::exit(1);
}

void Check(pinscribe_writer* w, int code) {
  if (code != 0) Die(w != nullptr ? pinscribe_errmsg(w) : pinscribe_strerror(code));
}

// "Point 1", "Point 2", ...; coordinates spread over the globe without repeating; one
// placemark in eight with a description that needs escaping.
class Source {
 public:
  void Next(pinscribe_placemark* p, char* name) {
    Count();
    std::memcpy(name, name_, size_ + 1);
    u_ += 0.6180339887498949;
    if (u_ >= 1) u_ -= 1;
    v_ += 0.7548776662466927;
    if (v_ >= 1) v_ -= 1;
    *p = pinscribe_placemark{};
    p->size = sizeof *p;
    p->name = name;
    p->style = "#s3";
    p->longitude = 360 * u_ - 180;
    p->latitude = 170 * v_ - 85;
    p->description = ++i_ % 8 == 0 ? "Checked on site & logged" : nullptr;
  }

 private:
  // The decimal counter in place: cheaper than formatting, so the host's share stays small.
  void Count() {
    char* d = name_ + size_ - 1;
    for (; d >= name_ + kDigits && *d == '9'; --d) *d = '0';
    if (d >= name_ + kDigits) {
      ++*d;
      return;
    }
    std::memmove(name_ + kDigits + 1, name_ + kDigits, size_ - kDigits + 1);
    name_[kDigits] = '1';
    ++size_;
  }

  static constexpr size_t kDigits = 6;  // where they start in "Point 0"
  char name_[kNameRoom] = "Point 0";
  size_t size_ = 7;
  long i_ = 0;
  double u_ = 0.5, v_ = 0.5;
};

void WriteCApi(const char* path, long n, uint32_t flags, size_t batch, unsigned threads = 0,
               int level = 0) {
  pinscribe_options options{};
  options.size = sizeof options;
  options.flags = flags;
  options.threads = threads;
  options.level = level;
  pinscribe_writer* w = nullptr;
  Check(nullptr, pinscribe_open(&w, path, &options));
  Check(w, pinscribe_document(w, "Benchmark", "Generated points", 1));
  pinscribe_style style{};
  style.size = sizeof style;
  style.id = "s3";
  style.icon_color = 0xff0000ffu;
  style.icon_scale = 0.5;
  Check(w, pinscribe_add_style(w, &style));
  Check(w, pinscribe_begin_folder(w, "Points"));
  Source source;
  std::vector<pinscribe_placemark> placemarks(batch);
  std::vector<std::array<char, kNameRoom>> names(batch);
  for (long done = 0; done < n;) {
    const size_t count = std::min<long>(static_cast<long>(batch), n - done);
    for (size_t i = 0; i < count; ++i) source.Next(&placemarks[i], names[i].data());
    if (batch == 1) {
      Check(w, pinscribe_add_placemark(w, placemarks.data()));
    } else {
      Check(w, pinscribe_add_placemarks(w, placemarks.data(), count, nullptr));
    }
    done += static_cast<long>(count);
  }
  Check(nullptr, pinscribe_close(w));
}

void WriteEight(const char* path, long n) {
  MakeKMLFileBegin(path);
  MakeKMLHeader("Benchmark", "Generated points");
  MakeKMLStyles("<Style id=\"s3\"><IconStyle><color>ff0000ff</color><scale>0.5</scale>"
                "</IconStyle></Style>");
  MakeKMLDataBegin("Points");
  Source source;
  pinscribe_placemark p;
  char name[kNameRoom];
  for (long i = 0; i < n; ++i) {
    source.Next(&p, name);
    MakeKMLPoint(name, "s3", p.longitude, p.latitude);
  }
  MakeKMLDataEnd();
  MakeKMLFileEnd();
}

// The host's share of every writer row: making the placemarks and nothing else.
double TimeSource(long n) {
  const auto start = std::chrono::steady_clock::now();
  Source source;
  pinscribe_placemark p;
  char name[kNameRoom];
  double sink = 0;
  for (long i = 0; i < n; ++i) {
    source.Next(&p, name);
    sink += p.longitude + name[6];
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return sink == 0.25 ? 0 : seconds;  // sink keeps the loop from being optimised away
}

// captured: the bytes of the mode's floor face (kml or eight), for the floors.
struct Mode {
  const char* name;
  const char* label;
  const char* extension;
  const char* floor;  // the mode whose figure it is divided by
  void (*write)(const char* path, long n, const std::string& captured);
};

// In table order. In place: the floor and the eight operations neither sync nor rename,
// so the writer's first rows don't either; "replace" is the default, durable path.
constexpr Mode kModes[] = {
    {"floor", "64 KiB write(2)s of the same bytes", ".kml", "floor",
     [](const char* path, long, const std::string& captured) {
       bench::WriteInChunks(path, captured, kFloorChunk);
     }},
    {"kml", "pinscribe_add_placemark", ".kml", "floor",
     [](const char* path, long n, const std::string&) {
       WriteCApi(path, n, PINSCRIBE_IN_PLACE, 1);
     }},
    {"bulk", "pinscribe_add_placemarks x1024", ".kml", "floor",
     [](const char* path, long n, const std::string&) {
       WriteCApi(path, n, PINSCRIBE_IN_PLACE, kBatch);
     }},
    {"behind", "pinscribe_add_placemark, written behind", ".kml", "floor",
     [](const char* path, long n, const std::string&) {
       WriteCApi(path, n, PINSCRIBE_IN_PLACE | PINSCRIBE_WRITE_BEHIND, 1);
     }},
    {"replace", "pinscribe_add_placemark, replacement", ".kml", "floor",
     [](const char* path, long n, const std::string&) { WriteCApi(path, n, 0, 1); }},
    {"replace-behind", "replacement, written behind", ".kml", "floor",
     [](const char* path, long n, const std::string&) {
       WriteCApi(path, n, PINSCRIBE_WRITE_BEHIND, 1);
     }},
    {"kmz", "pinscribe_add_placemark to KMZ", ".kmz", "floor",
     [](const char* path, long n, const std::string&) {
       WriteCApi(path, n, PINSCRIBE_IN_PLACE | PINSCRIBE_KMZ, 1, kmz_threads);
     }},
    {"kmz1", "the same, threads 1: no deflate thread", ".kmz", "floor",
     [](const char* path, long n, const std::string&) {
       WriteCApi(path, n, PINSCRIBE_IN_PLACE | PINSCRIBE_KMZ, 1, 1);
     }},
    {"kmz-fast", "the same, level 1", ".kmz", "floor",
     [](const char* path, long n, const std::string&) {
       WriteCApi(path, n, PINSCRIBE_IN_PLACE | PINSCRIBE_KMZ, 1, kmz_threads, 1);
     }},
    {"floor128", "128-byte write(2)s of their bytes", ".kml", "floor128",
     [](const char* path, long, const std::string& captured) {
       bench::WriteInChunks(path, captured, kEightChunk);
     }},
    {"eight", "the eight operations", ".kml", "floor128",
     [](const char* path, long n, const std::string&) { WriteEight(path, n); }},
};

size_t Find(const char* name) {
  size_t i = 0;
  while (i < std::size(kModes) && std::strcmp(kModes[i].name, name) != 0) ++i;
  return i;
}

// PATH is removed before each run: as root, a device or a folder there would go with it.
void CheckTarget(const char* path) {
  struct stat st {};
  if (::lstat(path, &st) != 0) {
    if (errno == ENOENT) return;
    Die(std::string("cannot look at ") + path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) Die(std::string(path) + " is not a regular file: refused");
}

// The calling thread's own CPU time: in KMZ, the feeder's share apart from the workers'.
double ThreadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Writes one file of mode m, from scratch: in place would keep an older, longer file's tail.
// cpu, if given: the calling thread's CPU seconds over the same span.
double Time(const Mode& m, const char* path, long n, const std::string& captured,
            double* cpu = nullptr) {
  CheckTarget(path);
  ::unlink(path);
  const double cpu_start = ThreadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  m.write(path, n, captured);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (cpu != nullptr) *cpu = ThreadCpuSeconds() - cpu_start;
  return seconds;
}

long long FileSize(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 ? st.st_size : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 != 0 ? v[h] : (v[h - 1] + v[h]) / 2;
}

int Table(const std::string& dir, long n, int runs) {
  constexpr size_t kCount = std::size(kModes);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) Die(dir + " is not a folder");
  std::vector<std::string> paths;
  for (const Mode& m : kModes) paths.push_back(dir + "/" + m.name + m.extension);
  // The floors write what their face wrote; taken once, untimed.
  const size_t kml = Find("kml"), eight = Find("eight");
  Time(kModes[kml], paths[kml].c_str(), n, "");
  const std::string captured = bench::ReadWhole(paths[kml].c_str());
  Time(kModes[eight], paths[eight].c_str(), n, "");
  const std::string captured_eight = bench::ReadWhole(paths[eight].c_str());

  std::vector<std::vector<double>> seconds(kCount);
  std::vector<long long> bytes(kCount);
  std::vector<double> source;
  for (int run = 0; run < runs; ++run) {
    source.push_back(TimeSource(n));
    for (size_t i = 0; i < kCount; ++i) {
      const bool of_eight = std::strcmp(kModes[i].floor, "floor128") == 0;
      seconds[i].push_back(Time(kModes[i], paths[i].c_str(), n, of_eight ? captured_eight : captured));
      bytes[i] = FileSize(paths[i].c_str());
      ::unlink(paths[i].c_str());  // so that dirty pages don't pile up across the rounds
    }
  }

  std::printf("%ld placemarks, median of %d rounds, modes in turn (ratios: median of each "
              "round's); %u cores\n", n, runs, std::thread::hardware_concurrency());
  std::printf("%-38s %9s %9s %9s %8s %9s %9s\n", "", "ms", "min ms", "ns/pm", "B/pm",
              "x floor", "eight/x");
  for (size_t i = 0; i < kCount; ++i) {
    std::vector<double> over_floor, eight_over;
    const size_t floor = Find(kModes[i].floor);
    for (int run = 0; run < runs; ++run) {
      over_floor.push_back(seconds[i][run] / seconds[floor][run]);
      eight_over.push_back(seconds[eight][run] / seconds[i][run]);
    }
    const double median = Median(seconds[i]);
    std::printf("%-38s %9.1f %9.1f %9.1f %8.1f %9.2f %9.2f\n", kModes[i].label, median * 1e3,
                *std::min_element(seconds[i].begin(), seconds[i].end()) * 1e3, median * 1e9 / n,
                static_cast<double>(bytes[i]) / n, Median(over_floor), Median(eight_over));
  }
  std::printf("of which making the placemarks (the host's share): %.1f ns/pm\n",
              Median(source) * 1e9 / n);
  // KMZ against the KML of the same calls, both in place; the goal is 1.3 at most.
  const struct {
    const char* name;
    const char* how;
  } kmz_rows[] = {{"kmz", "threads 0: the machine's cores less one, 2 to 16; level 6"},
                  {"kmz1", "threads 1"},
                  {"kmz-fast", "threads 0, level 1"}};
  for (const auto& row : kmz_rows) {
    std::vector<double> over_kml;
    for (int run = 0; run < runs; ++run) {
      over_kml.push_back(seconds[Find(row.name)][run] / seconds[kml][run]);
    }
    std::printf("%s / kml: %.2f (%s)\n", row.name, Median(over_kml), row.how);
  }
  std::printf("x floor: over the floor row of the same face (64 KiB writes for the writer, "
              "128-byte ones for the eight operations); eight/x: the eight operations over it\n");
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: writer_bench kml|bulk|behind|replace|replace-behind|kmz|kmz1|kmz-fast|eight PATH [N]\n"
               "       writer_bench kmz PATH N THREADS\n"
               "       writer_bench table DIR [N] [RUNS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const long n = argc > 3 ? std::atol(argv[3]) : 1000000;
  if (n <= 0) return Usage();
  try {
    if (std::strcmp(argv[1], "table") == 0) {
      const int runs = argc > 4 ? std::atoi(argv[4]) : 5;
      return runs > 0 ? Table(argv[2], n, runs) : Usage();
    }
    const size_t i = Find(argv[1]);
    if (argc > 4) {
      if (i != Find("kmz")) return Usage();
      kmz_threads = static_cast<unsigned>(std::atoi(argv[4]));
    }
    if (i == std::size(kModes) || i == Find("floor") || i == Find("floor128")) return Usage();
    double cpu = 0;
    const double seconds = Time(kModes[i], argv[2], n, "", &cpu);
    std::printf("%s: %ld placemarks, %.1f ms, %.1f ns/placemark, %lld bytes; %.1f ms of CPU on "
                "the calling thread\n", argv[1], n, seconds * 1e3, seconds * 1e9 / n,
                FileSize(argv[2]), cpu * 1e3);
  } catch (const pinscribe::EInOutError& e) {
    Die(std::string("the eight operations: ") + e.what());
  }
  return 0;
}
