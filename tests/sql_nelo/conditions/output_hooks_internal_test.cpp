// Message output takes over the condition area's messages through its hooks.
#include <gtest/gtest.h>
#include <sql_nelo/conditions.h>
#include <sql_nelo/handlers.h>

#include <vector>

#include "conditions/interim_output.h"

namespace {

// Puts capture in place of message output and checks what nelo_chf_excmsg hands it and how its
// answer is used. A success lets the original condition stop as fatal; a failure stops with the
// output's own status instead.
std::vector<uint32_t> g_vector;
cond_value g_answer = 1;

cond_value capture(const uint32_t* msgvec) {
  // The low 16 bits of the first word count the words after it, and the 1 adds that word itself.
  g_vector.assign(msgvec, msgvec + 1 + (msgvec[0] & 0xFFFF));
  return g_answer;
}

TEST(OutputHooks, ExcmsgWritesItsVectorThroughMessageOutput) {
  nelo::conditions::set_message_output_hooks({capture, nullptr});
  auto body = [](void*, nelo_frame_record*) -> uint32_t { nelo_chf_excmsg(3, 0x056E8012u, 0x056EC2B4u, 42); };
  EXPECT_EQ(nelo_chf_call_with_handler(body, nullptr, nelo$chf_sig_to_ret, nullptr), 0x056E8014u);
  EXPECT_EQ(g_vector, (std::vector<uint32_t>{5, 0x056E8012u, 1, 42, 0x056EC2B4u, 0}));
}

TEST(OutputHooks, AFailingMessageOutputStopsWithItsStatusMadeFatal) {
  g_answer = 0x056E8100u;  // a warning of message output
  nelo::conditions::set_message_output_hooks({capture, nullptr});
  auto body = [](void*, nelo_frame_record*) -> uint32_t { nelo_chf_excmsg(1, 0x056E8012u, 0); };
  // Severity 0 becomes 4, so 0x056E8100 turns into 0x056E8104.
  EXPECT_EQ(nelo_chf_call_with_handler(body, nullptr, nelo$chf_sig_to_ret, nullptr), 0x056E8104u);
}

}  // namespace
