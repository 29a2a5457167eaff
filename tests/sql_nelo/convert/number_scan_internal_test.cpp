// The reader's two scanners: the plain one (the form nearly every caller writes) must give
// the very record the general one gives wherever it accepts a text, under every option,
// and must accept the plain forms it is meant for.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "convert/number_scan.h"
#include "convert/reader.h"

namespace {

using nelo::convert::scan_general;
using nelo::convert::scan_plain;
using nelo::convert::ScannedNumber;

// Compares what the reader uses of a plain text's record.
void expect_same(const ScannedNumber& plain, const ScannedNumber& general, const std::string& text, uint32_t options) {
  const std::string where = "'" + text + "' options " + std::to_string(options);
  EXPECT_EQ(plain.head, general.head) << where;
  EXPECT_EQ(plain.stored, general.stored) << where;
  EXPECT_EQ(plain.exp10, general.exp10) << where;
  EXPECT_EQ(plain.written, general.written) << where;
  EXPECT_EQ(plain.next, general.next) << where;
  EXPECT_EQ(plain.negative, general.negative) << where;
  EXPECT_EQ(plain.point, general.point) << where;
  EXPECT_EQ(plain.has_exponent, general.has_exponent) << where;
  EXPECT_EQ(plain.exponent_negative, general.exponent_negative) << where;
  EXPECT_EQ(plain.exponent_too_long, general.exponent_too_long) << where;
  EXPECT_EQ(plain.special_done, general.special_done) << where;
  EXPECT_EQ(plain.special_result, general.special_result) << where;
}

// Scans with both; returns whether the plain scanner accepted the text.
bool compare(const std::string& text, uint32_t options) {
  ScannedNumber plain, general;
  // Garbage in the plain record first: it must set every field the reader uses.
  std::memset(static_cast<void*>(&plain), 0xA5, sizeof plain);
  const int32_t len = static_cast<int32_t>(text.size());
  if (!scan_plain(text.data(), len, options, &plain)) return false;
  scan_general(text.data(), len, options, &general);
  expect_same(plain, general, text, options);
  return true;
}

std::string random_digits(std::mt19937_64& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + (rng() % 4 == 0 ? 0 : rng() % 10));
  return s;
}

TEST(NumberScan, PlainScannerGivesTheGeneralRecord) {
  std::mt19937_64 rng(1234);
  // Every option bit that changes what a character means, and some that do not.
  constexpr uint32_t kBits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x400, 0x800, 0x1000, 0x2000, 0x4000,
                                0x8000, 0x400000, 0x08000000, 0x10000000, 0x40000000, 0x0400A0E0};
  constexpr char kNoise[] = "0123456789..eE+- ,_\tdDqQxnNiI";
  long accepted = 0;
  for (int i = 0; i < 600000 && !::testing::Test::HasFailure(); ++i) {
    uint32_t options = 0;
    for (uint32_t b : kBits)
      if (rng() % 6 == 0) options |= b;
    std::string text;
    if (i % 4 == 3) {  // any characters of the number alphabet
      const int n = 1 + static_cast<int>(rng() % 24);
      for (int j = 0; j < n; ++j) text += kNoise[rng() % (sizeof kNoise - 1)];
    } else {  // plain numbers of every length, with the occasional odd character
      if (rng() % 4 == 0) text += std::string(rng() % 3, " \t\n"[rng() % 3]);
      if (rng() % 2) text += "+-"[rng() % 2];
      text += random_digits(rng, static_cast<int>(rng() % 24));
      if (rng() % 2) text += "." + random_digits(rng, static_cast<int>(rng() % 24));
      if (rng() % 2) {
        text += "eE"[rng() % 2];
        if (rng() % 2) text += "+-"[rng() % 2];
        text += random_digits(rng, static_cast<int>(rng() % 7));
      }
      if (rng() % 16 == 0) text.insert(rng() % (text.size() + 1), 1, kNoise[rng() % (sizeof kNoise - 1)]);
    }
    if (text.empty()) continue;
    accepted += compare(text, options);
  }
  EXPECT_GT(accepted, 150000);
}

TEST(NumberScan, PlainForms) {
  const struct {
    const char* text;
    uint32_t options;
    bool plain;
  } cases[] = {
      {"0", 0, true},
      {"-12345", 0, true},
      {"+1.5", 0, true},
      {"1234567.89", 0, true},
      {".5", 0, true},
      {"5.", 0, true},
      {"0.000123", 0, true},
      {"1.5e10", 0, true},
      {"-2.5E-300", 0, true},
      {"1e", 0, true},                      // an exponent without digits is 0
      {"1e+0009", 0, true},                 // leading exponent zeros are not significant
      {"1234567890123456789", 0, true},     // 19 significant digits
      {"0.0000001234567890123456789", 0, true},
      {"  7.25", nelo::convert::kReadSkipLeadingSpace, true},
      {"12345678901234567890", 0, false},   // 20 significant digits
      {"1.5e12345", 0, false},              // five exponent digits
      {"  7.25", 0, false},
      {"7.25 ", 0, false},
      {"1,5", 0x08000000, false},
      {"1.5", 0x08000000, false},
      {"1.5", 0x8, false},
      {"1d5", 0, false},
      {"1-5", 0, false},
      {"1 5", 0x40, false},
      {".", 0, false},
      {"-", 0, false},
      {"NaN", 0x80, false},
      {"1.5.", 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(compare(c.text, c.options), c.plain) << "'" << c.text << "'";
}

}  // namespace
