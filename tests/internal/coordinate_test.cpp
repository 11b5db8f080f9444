#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "decimal_reference.h"
#include "kml/coordinate.h"
#include "kml/format.h"
#include "kml/wide_product.h"

namespace {

using pinscribe::rt::FormatCoordinate;
using pinscribe::rt::FormatCoordinateGeneral;
using pinscribe::rt::kCoordinateMax;

constexpr double Bits(uint64_t bits) { return std::bit_cast<double>(bits); }

using Formatter = char* (*)(double, char*);

std::string Text(Formatter format, double value) {
  char out[kCoordinateMax];
  return std::string(out, format(value, out));
}

struct Case {
  double value;
  const char* text;
};

// Exact inputs; the comment gives the decimal they were parsed from, or what they are.
constexpr Case kCases[] = {
    // value                        text                               note
    {0x1.acf5c28f5c28fp+3,          "13.40500000"},                    // 13.405
    {0x1.a428f5c28f5c3p+5,          "52.52000000"},                    // 52.52
    {0x1.68p+7,                     "180.00000000"},
    {-0x1.68p+6,                    "-90.00000000"},
    {-0x1.68p+7,                    "-180.00000000"},
    {0x0p+0,                        "0.00000000"},
    {-0x0p+0,                       "0.00000000"},
    {-0x1.12e0be826d695p-30,        "0.00000000"},                     // -0.000000001
    {0x1.12e0be826d695p-28,         "0.00000000"},                     // 0.000000004
    {-0x1.5798ee2308c3ap-28,        "-0.00000001"},                    // -0.000000005, above 5e-9
    {0x1.5798ee2308c3ap-28,         "0.00000001"},                     // carry out of k = 0
    {0x1.5798ee2308c39p-28,         "0.00000000"},                     // the double below it
    {0x1.6804p+5,                   "45.00195313"},                    // 45.001953125, exact
    {0x1.3p+3,                      "9.50000000"},                     // integer parts of one
    {0x1.f4p+9,                     "1000.00000000"},                  // to four digits
    {0x1.ffep+9,                    "1023.75000000"},
    {-0x1.f44p+9,                   "-1000.50000000"},
    {0x1.8fffffffbb47dp+6,          "100.00000000"},                   // 99.999999996: a carry
    {0x1.f3fffffff769p+9,           "1000.00000000"},                  // that adds a digit
    {0x1.fffffffff769p+9,           "1024.00000000"},                  // 1023.999999996
    {-0x1.6804p+5,                  "-45.00195313"},
    {0x1p-9,                        "0.00195313"},                     // 0.001953125, exact
    {0x1.1df29680e0653p+5,          "35.74345113"},                    // 35.743451125, 1e-17 below
    {0x1.1df29680e0652p+5,          "35.74345112"},                    // the double below it
    {0x1.ad9ba86792b65p-4,          "0.10488478"},                     // 0.104884775, just below
    {0x1.ad9ba86792b64p-4,          "0.10488477"},
    {0x1.b185f476340edp-20,         "0.00000162"},                     // 0.000001615, just below
    {0x1.b185f476340ecp-20,         "0.00000161"},
    {0x1.1abddace3aa24p+27,         "148238038.44465745"},             // ...444657445, just below
    {0x1.1abddace3aa23p+27,         "148238038.44465742"},
    {0x1.3fffffff768fap+3,          "10.00000000"},                    // 9.999999999
    {-0x1.67fffffff769p+7,          "-180.00000000"},                  // -179.999999999
    {0x1.ffffffd50ce24p-1,          "1.00000000"},                     // 0.999999995
    {0x1.7d783ffffffffp+26,         "99999999.99999999"},              // 99999999.9999999851
    {0x1.dcd64ffffffffp+29,         "999999999.99999988"},             // below 1e9: kept as is
    {0x1.dcd65p+29,                 "1000000000.00000000"},            // 1e9
    {0x1.dcd650000400p+29,          "1000000000.00195312"},            // 1e9 + 0.001953125: tie, even
    {0x1.dcd650000c00p+29,          "1000000000.00585938"},            // 1e9 + 0.005859375: tie, odd
    {0x1.fffffffffffffp+29,         "1073741823.99999988"},            // top of the exact range
    {0x1p+30,                       "1073741824.00000000"},            // and the first above it
    {0x1p-29,                       "0.00000000"},                     // bottom of the exact range
    {0x1.fffffffffffffp-30,         "0.00000000"},
    {0x1.cbe991a141f7dp+36,         "123456789012.12300100"},          // 123456789012.123
    {0x1.b69b4ba630f35p+56,         "123456789012345680.00000000"},    // 123456789012345678
    {0x1.bc16d674ec7ffp+59,         "999999999999999872.00000000"},    // largest below 1e18
    {-0x1.bc16d674ec7ffp+59,        "-999999999999999872.00000000"},   // the longest text
    {0x1.bc16d674ec8p+59,           "1E18"},
    {0x1.bc16d674ec801p+59,         "1.00000000000000013E18"},
    {0x1.4d1120d7b16p+60,           "1.5E18"},
    {-0x1.b1ae4d6e2ef5p+67,         "-2.5E20"},
    {0x1p+64,                       "1.84467440737095516E19"},
    {0x1.317e5ef3ab327p+508,        "1E153"},                          // below 1e153, rounds to it
    {0x1.fffffffffffffp+1023,       "1.79769313486231571E308"},        // DBL_MAX
    {-0x1.fffffffffffffp+1023,      "-1.79769313486231571E308"},
    {0x1p-1022,                     "0.00000000"},                     // smallest normal
    {0x0.fffffffffffffp-1022,       "0.00000000"},                     // largest subnormal
    {0x0.0000000000001p-1022,       "0.00000000"},                     // smallest subnormal
    {-0x0.0000000000001p-1022,      "0.00000000"},
    {Bits(0x7FF8000000000000),      "NAN"},
    {Bits(0xFFF8000000000000),      "NAN"},                            // negative quiet NaN
    {Bits(0x7FF0000000000001),      "NAN"},                            // signalling NaN
    {Bits(0xFFFFFFFFFFFFFFFF),      "NAN"},
    {std::numeric_limits<double>::infinity(),  "INF"},
    {-std::numeric_limits<double>::infinity(), "-INF"},
};

TEST(CoordinateTest, KnownTexts) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.value);
    EXPECT_EQ(Text(FormatCoordinate, c.value), c.text);
    EXPECT_EQ(Text(FormatCoordinateGeneral, c.value), c.text);
    EXPECT_EQ(reference::CoordinateText(c.value), c.text);
  }
}

TEST(CoordinateTest, WritesNothingBeyondItsEnd) {
  for (const Case& c : kCases) {
    for (Formatter format : {FormatCoordinate, FormatCoordinateGeneral}) {
      char out[kCoordinateMax + 8];
      std::memset(out, '#', sizeof out);
      const char* end = format(c.value, out);
      ASSERT_LE(end - out, static_cast<ptrdiff_t>(kCoordinateMax));
      for (const char* p = end; p < out + sizeof out; ++p) ASSERT_EQ(*p, '#') << c.text;
    }
  }
}

// The short form: decimals from the double's value, then no trailing zeros.
struct ShortCase {
  double value;
  int decimals;
  const char* text;
};

constexpr ShortCase kShortCases[] = {
    {0x1.a428f5c28f5c3p+5,   8, "52.52"},               // 52.52
    {0x1.68p+7,              8, "180"},
    {-0x1.68p+7,             8, "-180"},
    {0x0p+0,                 8, "0"},
    {-0x0p+0,                8, "0"},
    {-0x1.12e0be826d695p-28, 8, "0"},                   // -0.000000004: no "-0"
    {0x1.5798ee2308c3ap-28,  8, "0.00000001"},
    {0x1.6804p+5,            8, "45.00195313"},         // 45.001953125: a tie, up
    {0x1.8fffffffbb47dp+6,   8, "100"},                 // 99.999999996 carries to 100
    {0x1.8fffffffaa19cp+6,   8, "99.99999999"},         // 99.999999995 is 99.99999999499...
    {0x1.acf5c28f5c28fp+3,   2, "13.4"},                // 13.405 is 13.40499999...: down
    {0x1.acf5c28f5c28fp+3,   3, "13.405"},
    {0x1p-3,                 2, "0.13"},                // 0.125 exact: a tie, up
    {-0x1p-3,                2, "-0.13"},
    {0x1.999999999999ap-5,   1, "0.1"},                 // 0.05 is 0.0500000000000000028
    {-0x1.47ae147ae147bp-5,  1, "0"},                   // -0.04
    {0x1.199999999999ap+0,   1, "1.1"},                 // 1.1
    {0x1p-1,                 0, "1"},                   // 0.5: a tie, up
    {-0x1.8p+1,              0, "-3"},
    {0x1.fffffffff769p+9,    8, "1024"},                // 1023.999999996: the top of the
    {-0x1.fffffffffffffp+9,  0, "-1024"},               // direct route's integer parts
    {0x1.ffep+9,             1, "1023.8"},              // 1023.75: a tie, up
    {0x1.f4p+9,              8, "1000"},
    {0x1.3ffffffffffffp+3,   8, "10"},                  // 9.9999999999999982
    {0x1.dcd650000400p+29,   8, "1000000000.00195312"}, // past the direct route
    {0x1.dcd650000400p+29,   2, "1000000000"},
    {0x1.cbe991a141f7dp+36,  8, "123456789012.123001"}, // 123456789012.123
    {0x1.cbe991a141f7dp+36,  3, "123456789012.123"},
    {0x1.bc16d674ec8p+59,    8, "1E18"},
    {-0x1.b1ae4d6e2ef5p+67,  4, "-2.5E20"},
    {0x1.fffffffffffffp+1023, 8, "1.79769313486231571E308"},
    {0x0.0000000000001p-1022, 8, "0"},
};

TEST(ShortCoordinateTest, KnownTexts) {
  for (const ShortCase& c : kShortCases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.value << ", " << c.decimals);
    EXPECT_EQ(Text(pinscribe::rt::ShortCoordinateFormat(c.decimals), c.value), c.text);
    EXPECT_EQ(reference::CoordinateText(c.value, c.decimals, true), c.text);
  }
  // Out of range counts as the default.
  EXPECT_EQ(Text(pinscribe::rt::ShortCoordinateFormat(9), 0x1.6804p+5), "45.00195313");
  EXPECT_EQ(Text(pinscribe::rt::ShortCoordinateFormat(-1), 0x1.6804p+5), "45.00195313");
}

// --- The differential run: every formatter against the exact reference. ---

class Inputs {
 public:
  void Add(double x) { values_.push_back(x); }
  // x and up to n doubles on each side of it.
  void AddAround(double x, int n) {
    Add(x);
    double below = x, above = x;
    for (int i = 0; i < n; ++i) {
      below = std::nextafter(below, -std::numeric_limits<double>::infinity());
      above = std::nextafter(above, std::numeric_limits<double>::infinity());
      Add(below);
      Add(above);
    }
  }
  // Parses text that from_chars accepts; the nearest double, as the compiler would.
  void AddAroundText(const std::string& text, int n) {
    double x = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), x);
    ASSERT_EQ(r.ec, std::errc()) << text;
    AddAround(x, n);
  }
  const std::vector<double>& values() const { return values_; }

 private:
  std::vector<double> values_;
};

std::string Digits(uint64_t v, int width) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llu", width, static_cast<unsigned long long>(v));
  return text;
}

// What the formatter must get right: half-way points of both roundings, exact binary
// fractions (which make exact ties), edges of the binades and of the decades, and plain
// random doubles of every exponent and of coordinate size.
Inputs MakeInputs() {
  Inputs in;
  std::mt19937_64 rng(20240601);
  auto below = [&rng](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
  auto sign = [&rng]() { return (rng() & 1) != 0 ? -1.0 : 1.0; };

  for (int i = 0; i < 250000; ++i) in.Add(Bits(rng()));
  for (int i = 0; i < 250000; ++i) {
    // Exponents around the exact range, where the two routes meet.
    const uint64_t biased = 1023 - 34 + below(69);
    in.Add(Bits((rng() & 0x800FFFFFFFFFFFFF) | biased << 52));
  }
  std::uniform_real_distribution<double> longitude(-180.0, 180.0);
  for (int i = 0; i < 150000; ++i) in.Add(longitude(rng));
  for (int i = 0; i < 100000; ++i) {
    // Typed coordinates: up to three integer digits and one to ten decimals.
    const int decimals = 1 + static_cast<int>(below(10));
    in.AddAroundText((sign() < 0 ? "-" : "") + std::to_string(below(181)) + "." +
                         Digits(below(static_cast<uint64_t>(std::pow(10, decimals))), decimals),
                     0);
  }
  for (int i = 0; i < 20000; ++i) {
    // Half-way points at the eighth decimal, of coordinate size and up to 10^9.
    const uint64_t whole = i % 2 == 0 ? below(181) : below(1000000000);
    in.AddAroundText(std::to_string(whole) + "." + Digits(below(100000000), 8) + "5", 3);
  }
  for (int i = 0; i < 20000; ++i) {
    // Just inside and outside the band around a half-way point at the eighth decimal
    // where the direct route hands over to the exact one: 2^-20 of a unit either side.
    // Small values, so that doubles lie densely across the band's edges.
    const long double units = static_cast<long double>(below(1000000)) + 0.5L;
    const long double hair = std::ldexp(1.0L, -20) * (i % 4 < 2 ? 1 : -1) * (1 + (i % 2) * 1e-3L);
    in.AddAround(sign() * static_cast<double>((units + hair) * 1e-8L), 2);
  }
  for (int i = 0; i < 20000; ++i) {
    // Half-way points at the eighteenth significant digit, of every size.
    const uint64_t digits = 100000000000000000 + below(900000000000000000);
    const int exponent = -340 + static_cast<int>(below(630));  // 1e-322 to 1e308
    in.AddAroundText(std::to_string(digits) + "5e" + std::to_string(exponent), 3);
  }
  for (int i = 0; i < 50000; ++i) {
    // a / 2^j has exactly j decimals; a tie at whichever digit the last one is.
    const int bits = 1 + static_cast<int>(below(53));
    in.Add(sign() * std::ldexp(static_cast<double>(rng() >> (64 - bits) | 1), -static_cast<int>(below(64))));
  }
  for (int i = 0; i < 50000; ++i) {
    // Odd multiples of 2^-9 end in 5 at the ninth decimal: ties of the eighth-decimal cut.
    const int bits = 1 + static_cast<int>(below(53));
    in.Add(sign() * std::ldexp(static_cast<double>(rng() >> (64 - bits) | 1), -9));
  }
  for (int e2 = -34; e2 <= 34; ++e2) {
    for (uint64_t m = 0; m < 64; ++m) {
      const uint64_t biased = static_cast<uint64_t>(1023 + e2) << 52;
      for (uint64_t s : {uint64_t{0}, uint64_t{1} << 63}) {
        in.Add(Bits(s | biased | m));
        in.Add(Bits(s | biased | (0xFFFFFFFFFFFFF - m)));
      }
    }
  }
  for (int e = -323; e <= 308; ++e) {
    in.AddAroundText("1e" + std::to_string(e), 3);
    in.AddAroundText("-1e" + std::to_string(e), 3);
    in.AddAroundText("5e" + std::to_string(e - 1), 3);
  }
  return in;
}

TEST(CoordinateTest, MatchesExactReference) {
  const Inputs inputs = MakeInputs();
  size_t fast_mismatches = 0, general_mismatches = 0, fast_general_mismatches = 0;
  for (const double x : inputs.values()) {
    const std::string want = reference::CoordinateText(x);
    const std::string fast = Text(FormatCoordinate, x);
    const std::string general = Text(FormatCoordinateGeneral, x);
    ASSERT_LE(fast.size(), kCoordinateMax);
    ASSERT_LE(general.size(), kCoordinateMax);
    fast_general_mismatches += fast != general;
    if (fast != want && ++fast_mismatches <= 10) {
      ADD_FAILURE() << std::hexfloat << x << ": fast " << fast << ", exact " << want;
    }
    if (general != want && ++general_mismatches <= 10) {
      ADD_FAILURE() << std::hexfloat << x << ": general " << general << ", exact " << want;
    }
  }
  EXPECT_EQ(fast_mismatches, 0u);
  EXPECT_EQ(general_mismatches, 0u);
  EXPECT_EQ(fast_general_mismatches, 0u);

  // The pair as a placemark writes it: each of the two as alone, a comma between.
  size_t pair_mismatches = 0;
  for (size_t i = 0; i + 1 < inputs.values().size(); i += 7) {
    const double a = inputs.values()[i], b = inputs.values()[i + 1];
    char out[2 * kCoordinateMax + 1];
    const std::string got(out, pinscribe::rt::FormatCoordinates(a, b, out));
    const std::string want = Text(FormatCoordinate, a) + "," + Text(FormatCoordinate, b);
    if (got != want && ++pair_mismatches <= 10) {
      ADD_FAILURE() << std::hexfloat << a << ", " << b << ": pair " << got << ", alone " << want;
    }
  }
  EXPECT_EQ(pair_mismatches, 0u);

  // The short forms, each number of decimals over a share of every kind of input: the
  // text, and nothing written past kCoordinateMax.
  size_t short_mismatches = 0;
  for (size_t i = 0; i < inputs.values().size(); ++i) {
    const double x = inputs.values()[i];
    const int decimals = static_cast<int>(i % 9);
    char out[kCoordinateMax + 8];
    std::memset(out, '#', sizeof out);
    const char* end = pinscribe::rt::ShortCoordinateFormat(decimals)(x, out);
    ASSERT_LE(end - out, static_cast<ptrdiff_t>(kCoordinateMax));
    for (const char* p = out + kCoordinateMax; p < out + sizeof out; ++p) ASSERT_EQ(*p, '#');
    const std::string got(static_cast<const char*>(out), end);
    const std::string want = reference::CoordinateText(x, decimals, true);
    if (got != want && ++short_mismatches <= 10) {
      ADD_FAILURE() << std::hexfloat << x << " to " << decimals << ": short " << got
                    << ", exact " << want;
    }
  }
  EXPECT_EQ(short_mismatches, 0u);
  RecordProperty("values_checked", static_cast<int>(inputs.values().size()));
  std::printf("coordinate values checked against the exact reference: %zu\n",
              inputs.values().size());
}

// The reference's 18 digits against glibc's printf, which is exact: if the two models of
// the first rounding agree, a mismatch above is the formatter's fault.
TEST(DecimalReferenceTest, EighteenDigitsMatchPrintf) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> longitude(-180.0, 180.0);
  for (int i = 0; i < 200000; ++i) {
    const double x = i % 2 == 0 ? Bits(rng()) : longitude(rng);
    if (!std::isfinite(x) || x == 0) continue;
    char text[40];
    std::snprintf(text, sizeof text, "%.17e", x);
    const char* e = std::strchr(text, 'e');
    std::string digits(1, text[x < 0 ? 1 : 0]);
    digits.append(e - 17, 17);
    const reference::Decimal r = reference::Eighteen(x);
    ASSERT_EQ(r.digits, digits) << text;
    ASSERT_EQ(r.exponent - 1, std::atoi(e + 1)) << text;
  }
}

// The product that 32-bit builds use, against the compiler's own 128-bit one: every
// carry between the 32-bit halves, at the edges and at random. A 32-bit build, which has
// no such integer, runs the rest of this file under wine32 (tests/windows).
#if defined(__SIZEOF_INT128__)
TEST(WideProductTest, PortableMatchesNative) {
  __extension__ using uint128 = unsigned __int128;
  auto check = [](uint64_t a, uint64_t b) {
    const uint128 want = static_cast<uint128>(a) * b;
    const pinscribe::rt::Product128 got = pinscribe::rt::MultiplyPortable(a, b);
    ASSERT_EQ(got.high, static_cast<uint64_t>(want >> 64)) << a << " * " << b;
    ASSERT_EQ(got.low, static_cast<uint64_t>(want)) << a << " * " << b;
  };
  const uint64_t edges[] = {0, 1, 0xFFFFFFFF, uint64_t{1} << 32, 0x1FFFFFFFF, uint64_t{1} << 63,
                            ~uint64_t{0}, ~uint64_t{0} - 1, 0xFFFFFFFF00000000, 0x8000000080000000};
  for (uint64_t a : edges) {
    for (uint64_t b : edges) check(a, b);
  }
  std::mt19937_64 rng(128);
  for (int i = 0; i < 200000; ++i) {
    // Random words, and runs of ones, where carries chain through every half.
    const uint64_t a = i % 2 == 0 ? rng() : ~uint64_t{0} >> (rng() % 64);
    const uint64_t b = i % 3 == 0 ? rng() : ~uint64_t{0} << (rng() % 64);
    check(a, b);
    check(rng(), rng());
  }
  static_assert(pinscribe::rt::MultiplyPortable(~uint64_t{0}, ~uint64_t{0}).high == ~uint64_t{0} - 1);
  static_assert(pinscribe::rt::MultiplyPortable(~uint64_t{0}, ~uint64_t{0}).low == 1);
}
#endif

}  // namespace
