// Reading decimal numbers: the plain form read by one division, and everything else by
// from_chars, must give the very double that the C library's strtod and the compiler give
// for the same text.
#include "kml/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>

namespace {

using pinscribe::rt::ReadNumber;
using pinscribe::rt::ReadPlainDecimal;

uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The independent reference: strtod in the "C" locale the tests run in, on a text of
// the decimal forms both readers take.
double Strtod(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

TEST(Number, ExactCases) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"13.405", 13.405},
      {"-9e-3", -9e-3},
      {"+2", 2.0},
      {" 52.52\t", 52.52},
      {"0.1", 0.1},
      {"-0", -0.0},
      {"-0.000", -0.0},
      {"180", 180.0},
      {"-179.99999999", -179.99999999},
      {"0.30000000000000004", 0.30000000000000004},
      {"9007199254740992", 9007199254740992.0},    // 2^53: the last mantissa read by division
      {"9007199254740993", 9007199254740993.0},    // past it: from_chars, ties to even
      {"1.0000000000000000000001", 1.0},           // 23 digits
      {"0.0000000000000000000001", 1e-22},         // 22 decimals
      {"0.00000000000000000000001", 1e-23},        // 23
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"1e5", 1e5},
      {"1E+308", 1e308},
      {"007.50", 7.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {".", std::nullopt},
      {"+-1", std::nullopt},
      {"-+1", std::nullopt},
      {"--1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1,5", std::nullopt},
      {"1 5", std::nullopt},
      {"0x10", std::nullopt},
      {"1e400", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"12a", std::nullopt},
      // Eight digits and their neighbours in the byte table, ':' and '/', in one word.
      {"12345678", 12345678.0},
      {"-0.12345678", -0.12345678},
      {"1234567812345678", 1234567812345678.0},
      {"1234567:", std::nullopt},
      {"1234567/", std::nullopt},
      {"/1234567", std::nullopt},
      {"123\xFA" "5678", std::nullopt},
      {"0.1234567\x3A", std::nullopt},
      {"١٢", std::nullopt},  // Arabic-Indic digits are no digits here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> read = ReadNumber(c.text);
    ASSERT_EQ(read.has_value(), c.value.has_value());
    if (c.value) EXPECT_EQ(Bits(*read), Bits(*c.value));
  }
}

// The forms the division takes, and those it leaves to from_chars.
TEST(Number, PlainDecimalTakesOnlyWhatOneDivisionReadsExactly) {
  const struct {
    const char* text;
    bool taken;
  } cases[] = {
      {"52.52", true},          {"-0.1278", true},       {"+13", true},
      {"9007199254740992", true}, {"0.000000000000000001", true},  // 19 digits
      {"9007199254740993", false}, {"0.0000000000000000001", false},
      {"1234567890.1234567890", false},  // 20 digits
      {"1e5", false},           {".5", false},           {"5.", false},
      {" 1", false},            {"1 ", false},           {"+-1", false},
      {"", false},              {"-", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double value = -1;
    EXPECT_EQ(ReadPlainDecimal(c.text, &value), c.taken);
    if (c.taken) EXPECT_EQ(Bits(value), Bits(Strtod(c.text)));
    else EXPECT_EQ(value, -1);
  }
}

// Random texts of every length of integer digits and fraction, with signs and blanks, and
// mantissas around 2^53 where the division's bound lies: each read as strtod reads it.
TEST(Number, AgreesWithStrtodOnRandomDecimals) {
  std::mt19937_64 random(20240531);
  auto digits = [&](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  int taken = 0;
  constexpr int kCases = 400000;
  for (int i = 0; i < kCases; ++i) {
    std::string text;
    switch (random() % 3) {
      case 0: text = "-"; break;
      case 1: text = "+"; break;
      default: break;
    }
    if (i % 10 == 0) {
      // Near 2^53 = 9007199254740992, with the point anywhere.
      std::string mantissa = std::to_string((uint64_t{1} << 53) - 50 + random() % 100);
      const size_t point = random() % mantissa.size();
      text += point == 0 ? mantissa : mantissa.substr(0, point) + "." + mantissa.substr(point);
    } else {
      text += digits(1 + static_cast<int>(random() % 18));
      if (random() % 4 != 0) text += "." + digits(1 + static_cast<int>(random() % 25));
      if (random() % 20 == 0) text += "e" + std::to_string(static_cast<int>(random() % 60) - 30);
    }
    const std::string plain = text;
    if (random() % 10 == 0) text = " \t" + text + " ";
    SCOPED_TRACE(text);
    const std::optional<double> read = ReadNumber(text);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(Bits(*read), Bits(Strtod(plain)));
    double value = 0;
    if (ReadPlainDecimal(plain, &value)) ++taken;
  }
  // The common forms must reach the division, or the test checks from_chars alone.
  EXPECT_GT(taken, kCases / 5);
}

}  // namespace
