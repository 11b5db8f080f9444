// Nanoseconds per MakeKMLPoint into a disk file through the shared library, beside the
// floor: the same bytes handed to the OS in 128-byte write(2) calls and nothing else.
// The library's figure over the floor's is what formatting and assembly add.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pinscribe/pinscribe.h"

namespace {

constexpr size_t kPoints = 4096;  // a power of two

struct Point {
  std::string name;
  double longitude;
  double latitude;
};

const std::vector<Point>& Points() {
  static const std::vector<Point> points = [] {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> lon(-180.0, 180.0), lat(-90.0, 90.0);
    std::vector<Point> v;
    for (size_t i = 0; i < kPoints; ++i) v.push_back({"Point " + std::to_string(i), lon(rng), lat(rng)});
    return v;
  }();
  return points;
}

std::string TempPath() {
  return "/tmp/pinscribe-bench-" + std::to_string(getpid()) + ".kml";
}

void BM_MakeKMLPointToDisk(benchmark::State& state) {
  const std::vector<Point>& points = Points();
  const std::string path = TempPath();
  MakeKMLFileBegin(path.c_str());
  size_t i = 0;
  for (auto _ : state) {
    const Point& p = points[i++ & (kPoints - 1)];
    MakeKMLPoint(p.name.c_str(), "smL7", p.longitude, p.latitude);
  }
  MakeKMLFileEnd();
  struct stat st {};
  ::stat(path.c_str(), &st);
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_per_point"] = static_cast<double>(st.st_size) / state.iterations();
}

// The placemark blocks of Points() as the library writes them, one after another.
struct Stream {
  std::string bytes;
  std::vector<size_t> sizes;
};

const Stream& Blocks() {
  static const Stream stream = [] {
    Stream s;
    char coordinates[80];
    for (const Point& p : Points()) {
      std::snprintf(coordinates, sizeof coordinates, "%.8f,%.8f,0", p.longitude, p.latitude);
      const std::string block = "<Placemark>\r  <name>" + p.name + "</name>\r\t <styleUrl>#smL7"
                                "</styleUrl>\r  <Point>\r    <coordinates>" + coordinates +
                                "</coordinates>\r  </Point>\r</Placemark>\r\n";
      s.bytes += block;
      s.sizes.push_back(block.size());
    }
    s.bytes += s.bytes.substr(0, 128);  // so that a write may run over the end
    return s;
  }();
  return stream;
}

void BM_Write128Floor(benchmark::State& state) {
  const Stream& stream = Blocks();
  const size_t total = stream.bytes.size() - 128;
  const std::string path = TempPath();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    state.SkipWithError("cannot create the file");
    return;
  }
  size_t i = 0, held = 0, at = 0;
  for (auto _ : state) {
    held += stream.sizes[i++ & (kPoints - 1)];
    for (; held >= 128; held -= 128) {
      if (::write(fd, stream.bytes.data() + at, 128) != 128) std::abort();
      at = (at + 128) % total;
    }
  }
  ::close(fd);
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_per_point"] = static_cast<double>(total) / kPoints;
}

BENCHMARK(BM_MakeKMLPointToDisk);
BENCHMARK(BM_Write128Floor);

}  // namespace

BENCHMARK_MAIN();
