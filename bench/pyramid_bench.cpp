// One run of the pyramid benchmark (bench/pyramid_bench.sh): N rows of a clustered table
// with names, descriptions and ExtendedData, in random order, through the pyramid or the
// flat writer; prints the seconds and the peak resident memory of this process.
//   pyramid_bench pyramid|flat ROWS OUTPUT [TILE_POINTS]
#include <pinscribe/pyramid.h>
#include <pinscribe/writer.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A generator with a fixed start, so the pyramid and flat runs get the same rows as long as Row
// draws its numbers in the same order.
struct Rows {
  uint64_t state = 42;
  double Next() {
    // The unsigned product wraps modulo 2^64, which is well defined and part of the generator.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The shift leaves the upper 53 bits, as many as a double holds exactly; dividing by 2^53
    // gives a value from 0 up to but not including 1.
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
  // Half the rows in a few hundred towns, a third spread over land and sea, the rest on
  // a few busy addresses.
  void Row(uint64_t i, pinscribe_placemark* p, double* rank, char* name, char* description,
           char* population) {
    const double pick = Next();
    if (pick < 0.5) {
      const double town = std::floor(Next() * 400);
      // The centre is computed from the town's number, so no table of towns is needed. Town 3
      // gives 412.524, which wraps to 52.524 and becomes longitude -127.476; its latitude is
      // 213.9, wrapped to 73.9, less 70, so 3.9.
      const double lon = std::fmod(town * 137.508, 360.0) - 180;
      const double lat = std::fmod(town * 71.3, 140.0) - 70;
      // A town near the edge could be moved past 180 degrees by the offset of up to 0.15, hence
      // the clamp. Latitudes stay within about 70.1 degrees and need none.
      p->longitude = std::fmin(180, std::fmax(-180, lon + (Next() - 0.5) * 0.3));
      p->latitude = lat + (Next() - 0.5) * 0.2;
    } else if (pick < 0.85) {
      p->longitude = Next() * 360 - 180;
      p->latitude = Next() * 170 - 85;
    } else {
      // Five spots with no offset, so many rows share exactly the same coordinates: spot 4 is at
      // longitude 42, latitude 39.
      const double spot = std::floor(Next() * 5);
      p->longitude = spot * 20.5 - 40;
      p->latitude = spot * 7.25 + 10;
    }
    *rank = std::floor(Next() * 1e7);
    // The sizes here and below must match the arrays in main, since only pointers are passed.
    std::snprintf(name, 32, "Place %llu", static_cast<unsigned long long>(i));
    std::snprintf(description, 96, "Row %llu of the benchmark, a description of the usual length.",
                  static_cast<unsigned long long>(i));
    std::snprintf(population, 24, "%.0f", *rank);
    // The placemark only points at the caller's buffers, which the next row overwrites.
    p->name = name;
    p->description = description;
  }
};

// When each of the close's three parts ended (placing the rows' first pass, the second,
// the tiles' writing), from the progress it reports: a third of its total each.
struct Phases {
  std::chrono::steady_clock::time_point ends[3];
  int reached = 0;
  static int Progress(void* context, uint64_t done, uint64_t total) {
    auto* p = static_cast<Phases*>(context);
    while (p->reached < 3 && done * 3 >= total * static_cast<uint64_t>(p->reached + 1)) {
      p->ends[p->reached++] = std::chrono::steady_clock::now();
    }
    return 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: pyramid_bench pyramid|flat ROWS OUTPUT [TILE_POINTS]\n");
    return 2;
  }
  const bool pyramid = std::strcmp(argv[1], "pyramid") == 0;
  const uint64_t n = std::strtoull(argv[2], nullptr, 10);
  const char* out = argv[3];
  const auto start = std::chrono::steady_clock::now();
  pinscribe_pyramid* pyr = nullptr;
  pinscribe_writer* w = nullptr;
  pinscribe_style style{};
  style.size = sizeof style;
  style.id = "s";
  style.icon_color = 0xFF00A0FF;
  int code = 0;
  if (pyramid) {
    pinscribe_pyramid_options o{};
    o.size = sizeof o;
    o.tile_points = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0;
    o.name = "benchmark";
    code = pinscribe_pyramid_open(&pyr, out, &o);
    if (code == 0) code = pinscribe_pyramid_add_style(pyr, &style);
  } else {
    code = pinscribe_open(&w, out, nullptr);
    if (code == 0) code = pinscribe_document(w, "benchmark", nullptr, 0);
    if (code == 0) code = pinscribe_add_style(w, &style);
  }
  Rows rows;
  char name[32], description[96], population[24];
  pinscribe_data data[] = {{"population", population}};
  for (uint64_t i = 0; i < n && code == 0; ++i) {
    pinscribe_placemark p{};
    p.size = sizeof p;
    p.style = "s";
    p.data = data;
    p.data_count = 1;
    double rank;
    rows.Row(i, &p, &rank, name, description, population);
    code = pyramid ? pinscribe_pyramid_add(pyr, &p, rank) : pinscribe_add_placemark(w, &p);
  }
  const auto closing = std::chrono::steady_clock::now();
  const double added = std::chrono::duration<double>(closing - start).count();
  Phases phases;
  if (code == 0) {
    code = pyramid ? pinscribe_pyramid_close(pyr, &Phases::Progress, &phases) : pinscribe_close(w);
  } else {
    pinscribe_pyramid_discard(pyr);
    pinscribe_discard(w);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  if (code != 0) {
    std::fprintf(stderr, "pyramid_bench: %s\n", pinscribe_strerror(code));
    return 1;
  }
  std::printf("%s rows=%llu seconds=%.2f (rows in %.2f, close %.2f) peak_rss_mib=%.1f",
              argv[1], static_cast<unsigned long long>(n), seconds, added, seconds - added,
              usage.ru_maxrss / 1024.0);
  if (phases.reached == 3) {
    auto between = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
    std::printf(" (first pass %.2f, second %.2f, tiles %.2f)", between(closing, phases.ends[0]),
                between(phases.ends[0], phases.ends[1]), between(phases.ends[1], phases.ends[2]));
  }
  std::printf("\n");
  return 0;
}
