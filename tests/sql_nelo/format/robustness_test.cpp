// Malformed and random control texts: every result is a status, the output stays inside
// its buffer and is NUL-terminated.
#include <gtest/gtest.h>
#include <sql_nelo/format.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

TEST(Robustness, RandomControlTextsStayInsideTheBuffer) {
  // Every argument is the address of zeroed memory: an empty counted string, an empty
  // NUL-terminated string, an empty descriptor, a zero quadword.
  alignas(8) static char zeros[256] = {};
  std::vector<uint32_t> args(64, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(zeros)));
  const char* tokens[] = {"!", "!", "!", "(", ")", "0", "1", "7", "12", "AC", "AS", "AZ", "OB", "OW", "OL",
                          "XB", "XW", "XL", "XA", "XQ", "@XQ", "ZB", "ZL", "UB", "UW", "UL", "SB", "SW", "SL",
                          "SQ", "@SQ", "/", "_", "^", "%S", "%T", "%U", "%I", "%D", "%C", "%E", "%F", "<",
                          ">", "*", "-", "+", "x", " ", "Q", "%", "@", "31AC"};
  std::mt19937 rng(20261222);
  const cond_value allowed[] = {1, NELO$_TXTTRU, NELO$_INVALID_ARGUMENT, NELO$_INSUFFICIENT_ARGS,
                                NELO$_UNSUPPORTED};
  for (int round = 0; round < 20000; ++round) {
    std::string control;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) control += tokens[rng() % (sizeof tokens / sizeof tokens[0])];
    const int size = 1 + static_cast<int>(rng() % 40);
    std::vector<char> out(static_cast<size_t>(size) + 16, '#');
    const uint32_t count = rng() % 65;
    const cond_value st = nelo_msg_cformat_cl(control.c_str(), out.data(), size, count, args.data());
    bool known = false;
    for (cond_value a : allowed) known = known || st == a;
    EXPECT_TRUE(known) << control << " -> " << std::hex << st;
    EXPECT_LT(std::strlen(out.data()), static_cast<size_t>(size)) << control;
    for (size_t i = static_cast<size_t>(size); i < out.size(); ++i) ASSERT_EQ(out[i], '#') << control;
  }
}
