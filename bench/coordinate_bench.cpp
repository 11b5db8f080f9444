// Nanoseconds per coordinate text, ours beside the usual ways of writing eight decimals,
// and the cost of a placemark block without the OS.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <vector>

#include "kml/coordinate.h"
#include "kml/format.h"
#include "pinscribe/pinscribe.h"
#include "platform/file_api.h"
#include "writer/ExportToGoogleKML.h"

namespace {

using namespace pinscribe;

// Longitudes and latitudes in equal numbers, as a host hands them over.
const std::vector<double>& Coordinates() {
  // Built on the first call and kept, so the generating cost stays out of the timed loops, which
  // fetch the reference before they start. The fixed seed gives each benchmark the same values.
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> lon(-180.0, 180.0), lat(-90.0, 90.0);
    std::vector<double> v;
    // Even indexes hold longitudes and odd ones latitudes, which the placemark benchmark relies
    // on. The count is a power of two, so a mask with 4095 can stand in for a modulo.
    for (int i = 0; i < 4096; ++i) v.push_back(i % 2 == 0 ? lon(rng) : lat(rng));
    return v;
  }();
  return values;
}

// format takes a value and a buffer and returns the end of the text it wrote there.
template <typename Format>
void Run(benchmark::State& state, Format format) {
  const std::vector<double>& values = Coordinates();
  char out[64];
  size_t i = 0;
  for (auto _ : state) {
    // The index wraps by the mask: 4095 is followed by 4096 & 4095 = 0.
    char* end = format(values[i++ & 4095], out);
    // The end pointer exposes the buffer and the clobber counts as a read of it, so the compiler
    // cannot drop the formatting as dead stores.
    benchmark::DoNotOptimize(end);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FormatCoordinate(benchmark::State& state) { Run(state, rt::FormatCoordinate); }

void BM_FormatCoordinateGeneral(benchmark::State& state) {
  Run(state, rt::FormatCoordinateGeneral);
}

void BM_Snprintf(benchmark::State& state) {
  // snprintf returns the length without the terminator, so the sum points just past the text, as
  // Run expects.
  Run(state, [](double x, char* out) { return out + std::snprintf(out, 64, "%.8f", x); });
}

void BM_ToCharsFixed8(benchmark::State& state) {
  Run(state, [](double x, char* out) {
    return std::to_chars(out, out + 64, x, std::chars_format::fixed, 8).ptr;
  });
}

BENCHMARK(BM_FormatCoordinate);
BENCHMARK(BM_FormatCoordinateGeneral);
BENCHMARK(BM_Snprintf);
BENCHMARK(BM_ToCharsFixed8);

// Takes every write whole and keeps nothing: what is left is formatting, assembly and
// the channel's copying.
class DiscardingFileApi final : public platform::FileApi {
 public:
  // StdOutput, CreateNew and OpenInPlace also end here. Nothing is opened, and no method of this
  // class looks at the handle it is given.
  int32_t Create(const char*, platform::Handle* out) override {
    *out = 3;
    return 0;
  }
  int32_t StdOutput(platform::Handle* out) override { return Create(nullptr, out); }
  platform::FileType Type(platform::Handle) override { return platform::FileType::kDisk; }
  bool IsConsole(platform::Handle) override { return false; }
  int32_t Write(platform::Handle, const char* data, uint32_t size, uint32_t* written) override {
    benchmark::DoNotOptimize(data);
    *written = size;
    return 0;
  }
  int32_t Close(platform::Handle) override { return 0; }
  int32_t Inspect(const char*, platform::PathKind* kind) override {
    *kind = platform::PathKind::kMissing;
    return 0;
  }
  bool NamedDescriptor(const char*, platform::Handle*) override { return false; }
  int32_t CreateNew(const char* path, platform::Handle* out) override { return Create(path, out); }
  int32_t OpenInPlace(const char* path, platform::Handle* out) override {
    return Create(path, out);
  }
  int32_t CopyPermissions(const char*, platform::Handle) override { return 0; }
  int32_t Sync(platform::Handle) override { return 0; }
  int32_t Replace(const char*, const char*) override { return 0; }
  int32_t Remove(const char*) override { return 0; }
  int32_t SyncFolder(const char*) override { return 0; }
};

void BM_MakeKMLPointWithoutOs(benchmark::State& state) {
  DiscardingFileApi os;
  writer::Channel().set_file_api(&os);
  MakeKMLFileBegin("discarded.kml");
  const std::vector<double>& values = Coordinates();
  size_t i = 0;
  for (auto _ : state) {
    // i stays even, so the pair is a longitude and the latitude after it: 4094 and 4095, then 0
    // and 1 again.
    MakeKMLPoint("Point 1234", "smL7", values[i & 4095], values[(i + 1) & 4095]);
    i += 2;
  }
  MakeKMLFileEnd();
  // os dies with this function, so the channel must let go of its pointer before the return, but
  // only after the file end above has gone through it.
  writer::Channel().set_file_api(&platform::SystemFileApi());
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MakeKMLPointWithoutOs);

}  // namespace

BENCHMARK_MAIN();
