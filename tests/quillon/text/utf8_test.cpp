// The engine's check of UTF-8 text against a plain decoder of the well-formed sequences.
#include <gtest/gtest.h>

#include <string>

#include "types.h"

namespace {

// Well-formed UTF-8 by the table of well-formed byte sequences, one character at a time.
bool wellFormed(const std::string& s) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  auto within = [&](size_t k, unsigned lo, unsigned hi) { return k < s.size() && at(k) >= lo && at(k) <= hi; };
  for (size_t i = 0; i < s.size();) {
    const unsigned c = at(i);
    if (c < 0x80) { i += 1; continue; }
    if (c >= 0xC2 && c <= 0xDF && within(i + 1, 0x80, 0xBF)) { i += 2; continue; }
    const unsigned lo3 = c == 0xE0 ? 0xA0 : 0x80, hi3 = c == 0xED ? 0x9F : 0xBF;
    if (c >= 0xE0 && c <= 0xEF && within(i + 1, lo3, hi3) && within(i + 2, 0x80, 0xBF)) { i += 3; continue; }
    const unsigned lo4 = c == 0xF0 ? 0x90 : 0x80, hi4 = c == 0xF4 ? 0x8F : 0xBF;
    if (c >= 0xF0 && c <= 0xF4 && within(i + 1, lo4, hi4) && within(i + 2, 0x80, 0xBF) && within(i + 3, 0x80, 0xBF)) {
      i += 4;
      continue;
    }
    return false;
  }
  return true;
}

// Every sequence of one and two octets, after ASCII runs of every length up to 5 (the
// check's four-octet steps end anywhere) and before ASCII or the text's end.
TEST(Utf8Check, EveryOneAndTwoOctetSequenceAfterAnyAsciiRun) {
  for (size_t run = 0; run <= 5; ++run)
    for (unsigned a = 0; a < 256; ++a)
      for (int b = -1; b < 256; ++b)
        for (const char* after : {"", "x", "abcd"}) {
          std::string s(run, 'r');
          s += static_cast<char>(a);
          if (b >= 0) s += static_cast<char>(b);
          s += after;
          ASSERT_EQ(quillon::valid_utf8(s), wellFormed(s)) << "run " << run << " octets " << a << " " << b;
        }
}

// Every sequence of three octets, and four-octet ones around each lead's edges.
TEST(Utf8Check, EveryThreeOctetSequenceAndTheFourOctetEdges) {
  for (unsigned a = 0xC0; a < 256; ++a)
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned c = 0; c < 256; ++c) {
        const std::string s{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        ASSERT_EQ(quillon::valid_utf8(s), wellFormed(s)) << a << " " << b << " " << c;
      }
  for (unsigned a = 0xEF; a < 256; ++a)
    for (unsigned b : {0x7Fu, 0x80u, 0x8Fu, 0x90u, 0xBFu, 0xC0u})
      for (unsigned c : {0x7Fu, 0x80u, 0xBFu, 0xC0u})
        for (unsigned d : {0x7Fu, 0x80u, 0xBFu, 0xC0u}) {
          const std::string s{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
          ASSERT_EQ(quillon::valid_utf8(s), wellFormed(s)) << a << " " << b << " " << c << " " << d;
        }
}

}  // namespace
