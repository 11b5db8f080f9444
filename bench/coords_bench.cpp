// Nanoseconds per coordinate text read and written through coords.h, each form beside
// plain decimal degrees, on random values written in that form.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "pinscribe/coords.h"

namespace {

// 4096 random positions as the library writes them in the display mode show.
const std::vector<std::string>& Texts(int show) {
  // One list for each of the modes 0 to 2; a larger show would index past the array.
  static std::vector<std::string> texts[3];
  // An empty list means this mode hasn't been asked for yet. The generator restarts from the same
  // seed for each mode, so the forms are compared on the same positions.
  if (texts[show].empty()) {
    std::mt19937_64 random(18);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90);
    for (int i = 0; i < 4096; ++i) {
      char text[96];
      pinscribe_format_position(lon(random), lat(random), show, -1, text, sizeof text);
      texts[show].push_back(text);
    }
  }
  return texts[show];
}

// The latitude of each text alone: "52.520000" or "52°31'12.0\"N".
std::vector<std::string> Latitudes(int show) {
  std::vector<std::string> out;
  // Decimal texts are cut at the comma, the others at the first space, so the latitude has to come
  // first and contain no space itself.
  for (const std::string& t : Texts(show))
    out.push_back(t.substr(0, t.find(show == PINSCRIBE_SHOW_DECIMAL ? ',' : ' ')));
  return out;
}

void ParseAngle(benchmark::State& state) {
  // The cut texts are made once before the loop, so that only the parsing is timed.
  const std::vector<std::string> texts = Latitudes(static_cast<int>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    double degrees;
    // Both the returned code and the parsed value are handed to DoNotOptimize, so the compiler
    // can't discard either result.
    benchmark::DoNotOptimize(
        pinscribe_parse_angle(texts[i++ & 4095].c_str(), PINSCRIBE_AXIS_LATITUDE, &degrees));
    benchmark::DoNotOptimize(degrees);
  }
}
// Runs the benchmark with range(0) at 0, 1 and 2, the only modes Texts has room for.
BENCHMARK(ParseAngle)->ArgName("decimal0_dms1_ddm2")->DenseRange(0, 2);

void ParsePosition(benchmark::State& state) {
  const std::vector<std::string>& texts = Texts(static_cast<int>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    pinscribe_position p;
    benchmark::DoNotOptimize(pinscribe_parse_position(texts[i++ & 4095].c_str(), &p));
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(ParsePosition)->ArgName("decimal0_dms1_ddm2")->DenseRange(0, 2);

void FormatPosition(benchmark::State& state) {
  const int show = static_cast<int>(state.range(0));
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90);
  // The points are kept as numbers and drawn before the loop, so neither the random generator nor
  // Texts takes part. That is why this benchmark can go on to modes 3 and 4.
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 4096; ++i) points.emplace_back(lon(random), lat(random));
  size_t i = 0;
  char text[96];
  for (auto _ : state) {
    const auto& [x, y] = points[i++ & 4095];
    benchmark::DoNotOptimize(pinscribe_format_position(x, y, show, -1, text, sizeof text));
  }
}
BENCHMARK(FormatPosition)->ArgName("decimal0_dms1_ddm2_utm3_mgrs4")->DenseRange(0, 4);

void ConvertUnit(benchmark::State& state) {
  for (auto _ : state) {
    double metres;
    // The unit names are passed as text in every iteration, so finding the units is part of this
    // figure.
    benchmark::DoNotOptimize(pinscribe_unit_convert(1234.5, "ft", "m", &metres));
    benchmark::DoNotOptimize(metres);
  }
}
BENCHMARK(ConvertUnit);

// The units looked up once, as for a column.
void ConvertFoundUnits(benchmark::State& state) {
  const pinscribe_unit *feet = nullptr, *metres = nullptr;
  // Both units are found before timing starts, which leaves only the conversion in the loop.
  pinscribe_unit_find("ft", &feet);
  pinscribe_unit_find("m", &metres);
  for (auto _ : state) {
    double result;
    benchmark::DoNotOptimize(pinscribe_unit_convert_units(1234.5, feet, metres, &result));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(ConvertFoundUnits);

}  // namespace

BENCHMARK_MAIN();
