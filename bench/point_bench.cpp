// MakeKMLPoint into a disk file through the shared library, beside its floor: the same
// bytes handed to the OS in 128-byte write(2) calls, the size the eight operations write
// in, and nothing else. What lies above the floor is ours: formatting, assembly, calls.
//   point_bench [DIR] [RUNS] [N...]   (defaults: /tmp, 7 rounds, 100000 and 1000000)
// The two rows run in turn, round after round, which of them goes first swapped each
// round, so that the machine speeding up or slowing down moves both alike. Each figure is
// the median of its rounds, a ratio or a difference the median of the rounds' own. CPU
// time (user and system, from getrusage) is printed beside wall time: on a busy machine
// it is the steadier.
// The host's placemarks are made before the clock starts, so no row carries them.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "floor_files.h"
#include "pinscribe/pinscribe.h"

namespace {

constexpr size_t kChunk = 128;
constexpr size_t kNameRoom = 16;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "point_bench: %s\n", what.c_str());
  std::exit(1);
}

// "Point 0", "Point 1", ... at random longitudes and latitudes, laid out flat so that
// reading them costs the rows next to nothing.
struct Points {
  std::vector<char> names;
  std::vector<double> longitudes, latitudes;

  explicit Points(size_t n) : names(n * kNameRoom), longitudes(n), latitudes(n) {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> lon(-180.0, 180.0), lat(-90.0, 90.0);
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(&names[i * kNameRoom], kNameRoom, "Point %zu", i);
      longitudes[i] = lon(rng);
      latitudes[i] = lat(rng);
    }
  }
  size_t size() const { return longitudes.size(); }
};

void WriteEight(const char* path, const Points& points) {
  MakeKMLFileBegin(path);
  MakeKMLHeader("Benchmark", "Generated points");
  MakeKMLStyle(7, 0x0000FF);
  MakeKMLDataBegin("Points");
  for (size_t i = 0; i < points.size(); ++i) {
    MakeKMLPoint(&points.names[i * kNameRoom], "smL7", points.longitudes[i], points.latitudes[i]);
  }
  MakeKMLDataEnd();
  MakeKMLFileEnd();
}

double CpuSeconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

struct Run {
  double wall, user, system;
};

// One file from scratch, then removed untimed, so that dirty pages do not pile up.
template <typename Write>
Run Time(const char* path, Write write) {
  ::unlink(path);
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  write(path);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::getrusage(RUSAGE_SELF, &after);
  ::unlink(path);
  return {wall, CpuSeconds(after.ru_utime) - CpuSeconds(before.ru_utime),
          CpuSeconds(after.ru_stime) - CpuSeconds(before.ru_stime)};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 != 0 ? v[h] : (v[h - 1] + v[h]) / 2;
}

void Table(const std::string& dir, int runs, size_t n) {
  const Points points(n);
  const std::string path = dir + "/pinscribe-point-bench-" + std::to_string(::getpid()) + ".kml";
  // The floor writes what the eight operations wrote; taken once, untimed.
  ::unlink(path.c_str());
  WriteEight(path.c_str(), points);
  const std::string bytes = bench::ReadWhole(path.c_str());

  std::vector<Run> floor, eight;
  for (int run = 0; run < runs; ++run) {
    const auto time_floor = [&] {
      floor.push_back(Time(path.c_str(), [&](const char* p) { bench::WriteInChunks(p, bytes, kChunk); }));
    };
    const auto time_eight = [&] {
      eight.push_back(Time(path.c_str(), [&](const char* p) { WriteEight(p, points); }));
    };
    if (run % 2 == 0) {
      time_floor();
      time_eight();
    } else {
      time_eight();
      time_floor();
    }
  }

  const auto column = [](const std::vector<Run>& rows, double Run::*field) {
    std::vector<double> v;
    for (const Run& r : rows) v.push_back(r.*field);
    return v;
  };
  std::vector<double> wall_ratio, cpu_ratio, wall_above, cpu_above;
  for (int run = 0; run < runs; ++run) {
    const double eight_cpu = eight[run].user + eight[run].system;
    const double floor_cpu = floor[run].user + floor[run].system;
    wall_ratio.push_back(eight[run].wall / floor[run].wall);
    cpu_ratio.push_back(eight_cpu / floor_cpu);
    wall_above.push_back(eight[run].wall - floor[run].wall);
    cpu_above.push_back(eight_cpu - floor_cpu);
  }
  const double per = 1e9 / static_cast<double>(n);
  std::printf("%zu placemarks, %.1f B/pm, median of %d rounds, in turn\n", n,
              static_cast<double>(bytes.size()) / n, runs);
  std::printf("%-34s %9s %9s %9s %9s %9s %8s %8s\n", "", "ms", "min ms", "ns/pm", "user",
              "sys", "x floor", "cpu x");
  const auto row = [&](const char* label, const std::vector<Run>& rows, double ratio, double cpu_x) {
    const std::vector<double> wall = column(rows, &Run::wall);
    std::printf("%-34s %9.1f %9.1f %9.1f %9.1f %9.1f %8.3f %8.3f\n", label, Median(wall) * 1e3,
                *std::min_element(wall.begin(), wall.end()) * 1e3, Median(wall) * per,
                Median(column(rows, &Run::user)) * per, Median(column(rows, &Run::system)) * per,
                ratio, cpu_x);
  };
  row("128-byte write(2)s of their bytes", floor, 1.0, 1.0);
  row("the eight operations", eight, Median(wall_ratio), Median(cpu_ratio));
  std::printf("above the floor (median of the rounds): %.1f ns/pm of wall time, %.1f ns/pm of "
              "CPU time\n\n", Median(wall_above) * per, Median(cpu_above) * per);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "/tmp";
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  std::vector<size_t> counts;
  for (int i = 3; i < argc; ++i) counts.push_back(std::strtoul(argv[i], nullptr, 10));
  if (counts.empty()) counts = {100000, 1000000};
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) Die(dir + " is not a folder");
  if (runs <= 0 || std::count(counts.begin(), counts.end(), 0u) != 0) {
    std::fprintf(stderr, "usage: point_bench [DIR] [RUNS] [N...]\n");
    return 2;
  }
  std::printf("MakeKMLPoint against 128-byte write(2)s; %u cores\n",
              std::thread::hardware_concurrency());
  try {
    for (const size_t n : counts) Table(dir, runs, n);
  } catch (const std::exception& e) {
    Die(std::string("the eight operations: ") + e.what());
  }
  return 0;
}
