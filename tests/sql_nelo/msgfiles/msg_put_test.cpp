// Message output: vectors of several messages, formatting arguments, the inhibit bit,
// action routines, the flags words, and the captured text for a caller.
#include <sql_nelo/messages.h>

#include <gtest/gtest.h>

#include <string>

#include "sql_nelo/msgfiles/msg_fixture.h"

namespace {

constexpr cond_value kNoFile = 0x0123002Cu;  // fatal, "file !AS not found"
constexpr cond_value kOld = 0x01230030u;     // warning, "old news"
// 0x39 is (7 << 3) | 1: index 7 with severity 1, which prints as S.
constexpr cond_value kCount = 0x01230039u;   // success, "!UL file!%S"

// Vector entries are 32 bits wide, so a descriptor's address goes through unchanged only if it
// lies in the low 4 GB.
uint32_t word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

struct Captured {
  std::string text;
  uint32_t result = 0;
  int calls = 0;
};

// An action routine for nelo_msg_put. The returned value decides whether the text is also written
// to stderr: 0 keeps it quiet, 1 lets it through.
uint32_t capture(const dsc_descriptor* text, void* arg) {
  auto* c = static_cast<Captured*>(arg);
  c->text.assign(text->dsc_a_pointer, text->dsc_w_length);
  ++c->calls;
  return c->result;
}

class MsgPut : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = dir_.compile("abc.dat", ".facility ABC 0x123\nNOFILE 0x0123002C file !AS not found\nOLD 0x01230030 old news\n"
                                                "COUNT 0x01230039 !UL file!%S\n");
    ASSERT_FALSE(path.empty());
    dsc_descriptor name = text_dsc(path.c_str());
    ASSERT_EQ(nelo_msg_open(&name, 0, nullptr), 1u);
  }
  // Expects a single call of the action routine however many messages the vector holds; its result
  // stays 0, so nothing reaches stderr.
  std::string put(const uint32_t* vector, const char* facility = nullptr) {
    Captured c;
    dsc_descriptor fac = facility ? text_dsc(facility) : dsc_descriptor{};
    EXPECT_EQ(nelo_msg_put(vector, capture, facility ? &fac : nullptr, &c), 1u);
    EXPECT_EQ(c.calls, 1);
    return c.text;
  }
  MsgDir dir_;
};

TEST_F(MsgPut, FormatsEachMessageOnItsOwnLine) {
  dsc_descriptor file = text_dsc("x.dat");
  // The first word counts the words after it. Each condition is followed by its number of
  // arguments and then the arguments; the last condition here has no count, and its directives
  // stay unexpanded. The first line starts with a percent sign, later ones with a dash.
  const uint32_t v[] = {6, kNoFile, 1, word(&file), kOld, 0, kCount};
  EXPECT_EQ(put(v), "%ABC-F-NOFILE, file x.dat not found\r\n-ABC-W-OLD, old news\r\n-ABC-S-COUNT, !UL file!%S");
  // One argument, 3, fills !UL, and !%S adds the plural s because the number is not 1.
  const uint32_t counted[] = {5, kCount, 1, 3, kOld, 0};
  EXPECT_EQ(put(counted, "XYZ"), "%XYZ-S-COUNT, 3 files\r\n-ABC-W-OLD, old news");  // the caller's name: first message only
}

TEST_F(MsgPut, InhibitedConditionsAndTheirArgumentsAreLeftOut) {
  dsc_descriptor file = text_dsc("x.dat");
  // Bit 28 suppresses NOFILE. Its count and argument must be skipped with it, or they would be
  // read as conditions; the first message printed then takes the percent sign.
  const uint32_t v[] = {6, kNoFile | 0x10000000u, 1, word(&file), kOld, 0, kOld};
  EXPECT_EQ(put(v), "%ABC-W-OLD, old news\r\n-ABC-W-OLD, old news");
}

TEST_F(MsgPut, FlagsFromTheVectorAndTheFormattingWord) {
  // The low half of the first word is the count, 4, and the high half the default flags, 1 for the
  // text alone. The second message's own word holds 14 in its high half and no arguments, so it
  // shows everything except the text.
  const uint32_t v[] = {(1u << 16) | 4, kOld, 0, kOld, (14u << 16) | 0};
  EXPECT_EQ(put(v), "old news\r\n-ABC-W-OLD");
}

TEST_F(MsgPut, TooFewArgumentsKeepTheTextAndMissingCountsAreZero) {
  const uint32_t v[] = {2, kCount, 5};  // five arguments announced, none present
  EXPECT_EQ(put(v), "%ABC-S-COUNT, !UL file!%S");
  // An empty vector succeeds without calling the action routine.
  const uint32_t empty[] = {0};
  Captured c;
  EXPECT_EQ(nelo_msg_put(empty, capture, nullptr, &c), 1u);
  EXPECT_EQ(c.calls, 0);
}

TEST_F(MsgPut, TheActionRoutineDecidesWhetherTheTextIsWritten) {
  const uint32_t v[] = {2, kOld, 0};
  Captured quiet;
  testing::internal::CaptureStderr();
  EXPECT_EQ(nelo_msg_put(v, capture, nullptr, &quiet), 1u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  Captured loud;
  loud.result = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(nelo_msg_put(v, capture, nullptr, &loud), 1u);
  // The text handed to the routine has no line end; the newline is added when it is written.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "%ABC-W-OLD, old news\n");
  testing::internal::CaptureStderr();
  const uint32_t two[] = {4, kOld, 0, kOld, 0};
  // Without an action routine the text is always written, with CR LF between messages and a
  // newline after the last.
  EXPECT_EQ(nelo_msg_put(two, nullptr, nullptr, nullptr), 1u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "%ABC-W-OLD, old news\r\n-ABC-W-OLD, old news\n");
}

TEST_F(MsgPut, BadArguments) {
  const uint32_t v[] = {2, kOld, 0};
  dsc_descriptor fac = text_dsc("X");
  fac.dsc_b_class = DSC_K_CLASS_VS;
  EXPECT_EQ(nelo_msg_put(v, nullptr, &fac, nullptr), NELO$_INVSTRDES);
  // A null vector is reported as a status and not read.
  EXPECT_EQ(nelo_msg_put(nullptr, nullptr, nullptr, nullptr), NELO$_ACCESS_VIOLATION);
  std::string longname(32, 'L');
  dsc_descriptor too_long = text_dsc(longname.c_str());
  EXPECT_EQ(nelo_msg_put(v, nullptr, &too_long, nullptr), NELO$_INVALID_ARGUMENT);
}

TEST_F(MsgPut, ErrorTextForACaller) {
  char buf[40];
  dsc_descriptor out = buffer_dsc(buf, sizeof buf);
  uint16_t len = 99;
  // Flags of 0 mean the text alone here, whereas nelo_msg_get takes 0 as every part.
  nelo_set_err_return_items(0, kOld, 0, &len, &out);
  EXPECT_EQ(std::string(buf, len), "old news");
  EXPECT_EQ(std::string(buf + len, sizeof buf - len), std::string(sizeof buf - len, ' '));  // a fixed string is blank-filled
  // The flags sit in the high half of the word, as in a message vector.
  nelo_set_err_return_items(0, kOld, 15u << 16, &len, &out);
  EXPECT_EQ(std::string(buf, len), "%ABC-W-OLD, old news");
  // Condition 0 stands for no error and gives an empty text.
  nelo_set_err_return_items(0, 0, 0, &len, &out);
  EXPECT_EQ(len, 0);
  len = 7;
  nelo_set_err_return_items(0, kOld, 0, &len, nullptr);
  // Even with no buffer the length is stored: 8 for "old news".
  EXPECT_EQ(len, 8);
  nelo_set_err_return_items(0, kOld, 0, nullptr, nullptr);  // nothing to do
}

// No message file is opened here, so the names and texts come from the library's own.
TEST(LibraryMessageOutput, TheLibrarysOwnTextsAreUsed) {
  testing::internal::CaptureStderr();
  const uint32_t v[] = {4, NELO$_BUGCHECK, 0, NELO$_MSG_NOT_FOUND, 0};
  EXPECT_EQ(nelo_msg_put(v, nullptr, nullptr, nullptr), 1u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "%NELO-F-BUGCHECK, internal consistency failure\r\n-NELO-S-MSG_NOT_FOUND, no message text for the condition\n");
}

TEST(LibraryMessageOutput, PutStderr) {
  testing::internal::CaptureStderr();
  // The length decides, not the terminator: 5 characters are written and a newline follows. A null
  // text gives just the newline, whatever its length.
  nelo_put_stderr(5, "hello world");
  nelo_put_stderr(3, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "hello\n\n");
}

}  // namespace
