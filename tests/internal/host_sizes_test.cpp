// The sizes of the public structs that hosts built with released headers pass: a header
// that moved a field, or a table that forgot a size, fails here before a host does.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

#include "api/host_sizes.h"

namespace {

using pinscribe::api::HostSizes;
using pinscribe::api::TakeSized;

struct Case {
  const char* name;
  const HostSizes* sizes;
  size_t this_version;       // sizeof
  std::set<size_t> older;    // each released header's, on a 64-bit host
  size_t whole;              // from here up: this version's or a newer one's
};

template <class T>
std::set<size_t> Accepted(const HostSizes& sizes) {
  std::set<size_t> taken;
  for (size_t size = 1; size < sizeof(T) + 64; ++size) {
    alignas(T) unsigned char in[sizeof(T) + 64] = {};
    T out{};
    if (TakeSized(in, size, &out, sizes)) taken.insert(size);
  }
  return taken;
}

TEST(HostSizes, EveryReleasedHeadersSizeAndNoOther) {
  if (sizeof(void*) != 8) GTEST_SKIP() << "the figures below are a 64-bit host's";
  using namespace pinscribe::api;
  // options: 1.0 ended before decimals (24); the one with decimals is 28 as VBA sums it
  // and 32 with its padding, as long as the one with threads, which level reads 0 from.
  // style: 1.0 ended before has_label_scale, the next before line_width (60 summed, 64
  // with its padding). placemark: 1.0 ended before id, the next before schema, the next
  // before time_begin. The pyramid, the schema and the screen overlay have had one header.
  const Case cases[] = {
      {"options", &kOptionsSizes, sizeof(pinscribe_options), {24, 28}, 32},
      {"style", &kStyleSizes, sizeof(pinscribe_style), {56, 60, 64}, 76},
      {"placemark", &kPlacemarkSizes, sizeof(pinscribe_placemark), {104, 120, 128}, 176},
      {"pyramid options", &kPyramidOptionsSizes, sizeof(pinscribe_pyramid_options), {}, 80},
      {"schema", &kSchemaSizes, sizeof(pinscribe_schema), {}, 40},
      {"screen overlay", &kScreenOverlaySizes, sizeof(pinscribe_screen_overlay), {}, 56},
  };
  const std::set<size_t> taken[] = {Accepted<pinscribe_options>(kOptionsSizes),
                                    Accepted<pinscribe_style>(kStyleSizes),
                                    Accepted<pinscribe_placemark>(kPlacemarkSizes),
                                    Accepted<pinscribe_pyramid_options>(kPyramidOptionsSizes),
                                    Accepted<pinscribe_schema>(kSchemaSizes),
                                    Accepted<pinscribe_screen_overlay>(kScreenOverlaySizes)};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::set<size_t>(c.sizes->older), c.older);
    EXPECT_EQ(c.sizes->whole, c.whole);
    std::set<size_t> expected = c.older;
    for (size_t size = c.whole; size < c.this_version + 64; ++size) expected.insert(size);
    EXPECT_EQ(taken[i], expected);
  }
}

// An older struct's missing fields stay as the caller set them; a newer one's extra bytes
// are not read.
TEST(HostSizes, OlderStructsLeaveTheRestAndNewerOnesKeepTheirOwn) {
  pinscribe_options in{};
  in.flags = 1;
  in.buffer_size = 4096;
  in.decimals = 5;
  in.threads = 3;
  in.level = 9;
  pinscribe_options out{};
  out.level = 0;
  ASSERT_TRUE(TakeSized(&in, offsetof(pinscribe_options, level), &out, pinscribe::api::kOptionsSizes));
  EXPECT_EQ(out.threads, 3u);
  EXPECT_EQ(out.level, 0);
  pinscribe_options older{};
  ASSERT_TRUE(TakeSized(&in, offsetof(pinscribe_options, decimals), &older, pinscribe::api::kOptionsSizes));
  EXPECT_EQ(older.buffer_size, 4096u);
  EXPECT_EQ(older.decimals, 0);
  struct Newer {
    pinscribe_options options;
    int extra;
  } newer{in, 77};
  pinscribe_options taken{};
  ASSERT_TRUE(TakeSized(&newer, sizeof newer, &taken, pinscribe::api::kOptionsSizes));
  EXPECT_EQ(taken.level, 9);
}

}  // namespace
