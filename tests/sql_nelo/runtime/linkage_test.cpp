// The BLISS linkage seen from a C caller.
#include <gtest/gtest.h>
#include <sql_nelo/handlers.h>

#include <vector>

// Calls two C functions whose macros add the hidden argument count, and keeps a copy of the
// signalled record for the checks.
extern "C" void c_signal_three_words(cond_value condition);
extern "C" uint32_t c_match_second(cond_value condition);

namespace {

std::vector<nelo_signal_record> g_seen;

uint32_t keep_and_continue(nelo_signal_record* s, nelo_frame_record*, nelo_context*, uint32_t*) {
  g_seen.push_back(*s);
  return 1;
}

TEST(Linkage, TheMacroPassesTheCountOfAC_Caller) {
  auto body = [](void*, nelo_frame_record*) -> uint32_t {
    c_signal_three_words(0x056E8010u);
    return 1;
  };
  EXPECT_EQ(nelo_chf_call_with_handler(body, nullptr, keep_and_continue, nullptr), 1u);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].condition, 0x056E8010u);
  // The condition itself is not counted, only the two words after it.
  ASSERT_EQ(g_seen[0].arg_count, 2u);
  EXPECT_EQ(g_seen[0].args[0], 10u);
  EXPECT_EQ(g_seen[0].args[1], 20u);
  // The result is the position of the match, counted from 1.
  EXPECT_EQ(c_match_second(0x056EC02Cu), 2u);
}

}  // namespace
