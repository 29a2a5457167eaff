// Condition matching, signal records as message vectors, and the message helpers.
#include <gtest/gtest.h>
#include <sql_nelo/conditions.h>
#include <sql_nelo/handlers.h>

#include <cstring>

#include "establish.h"

namespace {

// Checks the helpers that compare conditions and turn signal records into message vectors and
// text. nelo$msg_match returns the position of the first matching candidate, counted from 1, or 0;
// the low three bits of a condition are its severity and don't take part. The nelo_chf_excmsg
// tests go through establish, because that routine ends in a stop and a handler has to unwind out
// of it.
TEST(MsgMatch, SeverityIsIgnoredAndFacilityCountsOnlyForFacilityMessages) {
  EXPECT_EQ(nelo$msg_match(0x056EC02Cu, 0x056EC02Du), 1u);
  EXPECT_EQ(nelo$msg_match(0x056EC02Cu, 0, 0x056EC02Cu), 2u);      // zero candidates are skipped
  EXPECT_EQ(nelo$msg_match(0x056EC02Cu, 0x0123C02Cu), 0u);         // bit 15 set: facility compared
  EXPECT_EQ(nelo$msg_match(0x056E402Cu, 0x0123402Cu), 1u);         // bit 15 clear: message number only
  EXPECT_EQ(nelo$msg_match(0x056EC02Cu, 0x056EC034u, 0x056EC02Cu), 2u);
  // The parentheses keep the macro from supplying the count, so the 1 is an explicit count
  // covering the condition alone.
  EXPECT_EQ((nelo$msg_match)(1, 0x056EC02Cu), 0u);                 // no candidate
  EXPECT_EQ((nelo$msg_match)(0), 0u);
}

nelo_signal_record record_with(uint32_t n) {
  nelo_signal_record r{};
  r.condition = 0x056E8012u;
  r.arg_count = n;
  for (uint32_t i = 0; i < n; ++i) r.args[i] = 100 + i;
  return r;
}

TEST(SigvecMsgvec, SizeLimitsTheVector) {
  nelo_signal_record r = record_with(3);
  uint32_t out[8];
  // The fill pattern shows which words the routine left alone.
  std::memset(out, 0xEE, sizeof out);
  // The size is in bytes: 4 leave room for the count word alone, so the count is 0.
  nelo$m_sigvec_msgvec(out, &r, 4);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 0xEEEEEEEEu);

  std::memset(out, 0xEE, sizeof out);
  // A size of 0 means no limit; the count 4 covers the condition and three arguments.
  nelo$m_sigvec_msgvec(out, &r, 0);
  const uint32_t whole[] = {4, 0x056E8012u, 100, 101, 102};
  EXPECT_EQ(std::memcmp(out, whole, sizeof whole), 0);
  EXPECT_EQ(out[5], 0xEEEEEEEEu);

  std::memset(out, 0xEE, sizeof out);
  // 12 bytes are three words, so the count drops to 2 and the last two arguments are left out.
  nelo$m_sigvec_msgvec(out, &r, 12);
  const uint32_t cut[] = {2, 0x056E8012u, 100};
  EXPECT_EQ(std::memcmp(out, cut, sizeof cut), 0);
  EXPECT_EQ(out[3], 0xEEEEEEEEu);

  std::memset(out, 0xEE, sizeof out);
  nelo$m_sigvec_msgvec(out, &r, 3);  // less than one word: nothing
  EXPECT_EQ(out[0], 0xEEEEEEEEu);
  nelo$m_sigvec_msgvec(nullptr, &r, 0);
  nelo$m_sigvec_msgvec(out, nullptr, 0);
}

TEST(ExcmsgActrtn, CapturesTheTextAfterItsFirstFourCharacters) {
  char text[] = "%AB-hello world";
  dsc_descriptor in{static_cast<uint16_t>(std::strlen(text)), DSC_K_DTYPE_T, DSC_K_CLASS_S, text};
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  dsc_descriptor out{5, DSC_K_DTYPE_T, DSC_K_CLASS_S, buffer};
  // Eleven characters remain after the first four, and the 5 that fit the result are copied.
  EXPECT_EQ(nelo$excmsg_actrtn(&in, &out), 0u);
  EXPECT_EQ(out.dsc_w_length, 5);
  EXPECT_EQ(std::memcmp(buffer, "hello#", 6), 0);  // never past the caller's buffer
  dsc_descriptor big{8, DSC_K_DTYPE_T, DSC_K_CLASS_S, buffer};
  dsc_descriptor shorter{3, DSC_K_DTYPE_T, DSC_K_CLASS_S, text};
  // A text of three characters has nothing after the fourth, so the result length becomes 0.
  EXPECT_EQ(nelo$excmsg_actrtn(&shorter, &big), 0u);
  EXPECT_EQ(big.dsc_w_length, 0);
  EXPECT_EQ(nelo$excmsg_actrtn(nullptr, &big), 0u);
}

uint32_t log_and_return(nelo_signal_record* s, nelo_frame_record* m, nelo_context* c, uint32_t* e) {
  if (!(s->flags & NELO_EXC_UNWIND_ANY)) log_call(1, s);
  return nelo$chf_sig_to_ret(s, m, c, e);
}

TEST(Excmsg, WritesThenStopsWithTheFatalCondition) {
  // From form 2 on, a form carries form - 2 message arguments. Form 5 gives args 3, 11, 12, 13,
  // 0x056EC2B4, 0, which makes an arg_count of 6.
  struct { int form; uint32_t args; } cases[] = {{1, 0}, {2, 0}, {3, 1}, {5, 3}, {8, 6}};
  for (auto c : cases) {
    handler_log().clear();
    uint32_t r = establish(log_and_return, [&](nelo_frame_record*) -> uint32_t {
      nelo_chf_excmsg(c.form, 0x056E8012u, 0x056EC2B4u, 11, 12, 13, 14, 15, 16);
    });
    // The severity 2 of 0x056E8012 is replaced by 4, the fatal one.
    EXPECT_EQ(r, 0x056E8014u) << c.form;
    ASSERT_EQ(handler_log().size(), 1u);
    const nelo_signal_record& s = handler_log()[0].signal;
    EXPECT_NE(s.flags & NELO_EXC_NONCONTINUABLE, 0u);
    EXPECT_EQ(s.args[0], c.args) << c.form;
    for (uint32_t i = 0; i < c.args; ++i) EXPECT_EQ(s.args[1 + i], 11 + i);
    if (c.form >= 2) {
      ASSERT_EQ(s.arg_count, c.args + 3);
      EXPECT_EQ(s.args[1 + c.args], 0x056EC2B4u);
      EXPECT_EQ(s.args[2 + c.args], 0u);
    } else {
      EXPECT_EQ(s.arg_count, 1u);
    }
  }
}

TEST(Excmsg, AnUnknownFormStopsWithBugcheck) {
  for (int form : {0, 9}) {
    uint32_t r = establish(nelo$chf_sig_to_ret, [&](nelo_frame_record*) -> uint32_t {
      nelo_chf_excmsg(form, 0x056E8012u, 0);
    });
    EXPECT_EQ(r, NELO$_BUGCHECK);
  }
}

}  // namespace
