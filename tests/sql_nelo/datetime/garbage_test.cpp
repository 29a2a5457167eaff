// Random texts into every reader: each answers with one of its statuses, and a text it
// accepts is a valid time.
#include <gtest/gtest.h>

#include <clocale>
#include <random>

#include "dt_fixture.h"

using namespace dt_test;

namespace {

// Feeds 20,000 random texts to nelo_dt_bintim, nelo_dt_date_text_to_quad and
// nelo_dt_convert_date_string, the last once with a random picture and once with a fixed format.
// What bintim and the picture conversion accept must also break down in nelo_dt_numtim, through
// is_time. The generator's seed is fixed, so a failing text comes up again on the next run.
std::string random_text(std::mt19937& rng) {
  static const char kAlphabet[] = "0123456789 -:.+/,'JANFEBMARDECjan\tdMyHhmst";
  std::string s(rng() % 30, ' ');
  // About one character in eight is an arbitrary octet, NUL included. The rest come from the
  // alphabet, whose own terminating NUL the -1 leaves out.
  for (char& c : s) c = rng() % 8 == 0 ? static_cast<char>(rng() % 256) : kAlphabet[rng() % (sizeof kAlphabet - 1)];
  return s;
}

bool is_time(int64_t t) {
  int32_t f[7];
  return nelo_dt_numtim(f, &t) == 1u;
}

}  // namespace

TEST(Garbage, ReadersAnswerWithTheirStatuses) {
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  std::mt19937 rng(2026);
  const int32_t subtypes[] = {0x007, 0x038, 0x03F, 0x203, 0x201, 0x23C, 0x218, 0x220, 0x000};
  for (int i = 0; i < 20000; ++i) {
    std::string s = random_text(rng);
    dsc_descriptor d = text_dsc(s);
    int64_t t = 0;
    cond_value st = nelo_dt_bintim(&d, &t);
    ASSERT_TRUE(st == 1u || st == NELO$_IVTIME || st == NELO$_IVMONTH) << s;
    ASSERT_TRUE(st != 1u || is_time(t)) << s;
    int32_t sub = subtypes[rng() % (sizeof subtypes / sizeof subtypes[0])];
    int32_t prec[2];
    st = nelo_dt_date_text_to_quad(static_cast<int32_t>(s.size()), s.data(), sub, -2, prec, &t, 9);
    ASSERT_TRUE(st == 1u || st == NELO$_IVTIME) << s;
    std::string pic = random_text(rng);
    dsc_descriptor p = text_dsc(pic);
    st = nelo_dt_convert_date_string(&d, &t, &p, nullptr);
    ASSERT_TRUE(st == 1u || st == NELO$_IVTIME) << s << " / " << pic;
    ASSERT_TRUE(st != 1u || is_time(t));
    uint32_t fixed = NELO_DT_FMT_FIXED | (rng() % 3);
    st = nelo_dt_convert_date_string(&d, &t, nullptr, &fixed);
    ASSERT_TRUE(st == 1u || st == NELO$_IVTIME) << s;
  }
}
