// Foreign exceptions: translation, signal records built from exception records, the
// bugcheck filter and the last-chance handler.
#include <gtest/gtest.h>
#include <sql_nelo/handlers.h>

namespace {

// Checks how exceptions become conditions and what happens to those nobody handles. A foreign code
// is translated to a primary and a secondary condition, and a code without an entry gives the same
// bugcheck condition for both. nelo_copy_exc_record uses that translation for foreign records but
// takes the condition of a library record from its first parameter. The filter and the last-chance
// handler work on the same exception records.
TEST(ForeignTranslation, Table) {
  struct { uint32_t code; cond_value primary, secondary; } cases[] = {
      {0xC0000005u, 0x056EC014u, 0x056EC3DCu}, {0xC0000025u, 0x056EC02Cu, 0x056EC404u},
      {0xC000008Eu, 0x056EFDF4u, 0x056EC434u}, {0xC0000094u, 0x056EFDF4u, 0x056EC464u},
      {0xC00000FDu, 0x056EC02Cu, 0x056EC424u}, {0xC0000096u, 0x056EC02Cu, 0x056EC41Cu},
      {0x12345678u, 0x056EC02Cu, 0x056EC02Cu},
  };
  for (auto c : cases) {
    cond_value secondary = 0;
    EXPECT_EQ(system_exception_to_status(c.code, &secondary), c.primary) << std::hex << c.code;
    EXPECT_EQ(secondary, c.secondary) << std::hex << c.code;
    EXPECT_EQ(system_exception_to_status(c.code, nullptr), c.primary);
  }
}

TEST(CopyExcRecord, LibraryAndForeignForms) {
  nelo_exception_record e{};
  e.code = 0xC29A0002u;
  e.flags = 1;
  e.address = &e;
  e.parameter_count = 3;
  e.parameters[0] = 0x056E8012u;
  e.parameters[1] = 7;
  e.parameters[2] = 8;
  nelo_signal_record s{};
  nelo_copy_exc_record(&e, &s);
  EXPECT_EQ(s.condition, 0x056E8012u);
  EXPECT_EQ(s.flags, 1u);
  EXPECT_EQ(s.address, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&e)));
  ASSERT_EQ(s.arg_count, 2u);
  EXPECT_EQ(s.args[1], 8u);

  // With the code alone changed, the parameters no longer count: the three arguments are 0, the
  // secondary condition and 0, not the 7 and 8 still in the record.
  e.code = 0xC0000005u;
  nelo_copy_exc_record(&e, &s);
  EXPECT_EQ(s.condition, 0x056EC014u);
  ASSERT_EQ(s.arg_count, 3u);
  EXPECT_EQ(s.args[0], 0u);
  EXPECT_EQ(s.args[1], 0x056EC3DCu);
  EXPECT_EQ(s.args[2], 0u);

  e.parameter_count = 99;  // a damaged record is read as far as its 15 parameters
  e.code = 0xC29A0004u;
  nelo_copy_exc_record(&e, &s);
  // One of the 15 parameters is the condition, which leaves 14 arguments.
  EXPECT_EQ(s.arg_count, 14u);
  nelo_copy_exc_record(nullptr, &s);
  nelo_copy_exc_record(&e, nullptr);
}

TEST(BugcheckFilter, LetsOnlyBugchecksPass) {
  nelo_exception_record e{};
  nelo_exception_pointers p{&e, nullptr};
  e.code = 0xC29A0004u;
  e.parameter_count = 1;
  e.parameters[0] = 0x056EC02Cu;
  EXPECT_EQ(nelo_chf_bugcheck_filter(&p), 0u);
  e.parameters[0] = 0x056EC014u;
  EXPECT_EQ(nelo_chf_bugcheck_filter(&p), 1u);
  e.parameters[0] = 0x056EC02Cu;
  // The condition is still in parameters[0], but a count of 0 means it must not be read, so the
  // record is no bugcheck.
  e.parameter_count = 0;
  EXPECT_EQ(nelo_chf_bugcheck_filter(&p), 1u);
  e.parameter_count = 1;
  e.code = 0xC0000005u;
  EXPECT_EQ(nelo_chf_bugcheck_filter(&p), 1u);
  EXPECT_EQ(nelo_chf_bugcheck_filter(nullptr), 1u);
}

// An access violation becomes a bugcheck (status 4, the low byte of 0xC29A0004) and its
// message names the access-violation condition; a record that already holds 15
// parameters keeps its code.
TEST(LastChance, EndsTheProcessWithTheBugcheckCode) {
  struct { uint32_t code, count; int status; const char* text; } cases[] = {
      {0xC0000005u, 2, 0xC29A0004 & 0xFF, "056EC014"},
      {0xC29A0003u, 15, 3, ""},
  };
  for (auto c : cases) {
    nelo_exception_record e{};
    e.code = c.code;
    e.parameter_count = c.count;
    nelo_context context{};
    nelo_exception_pointers p{&e, &context};
    // The call ends its process, so EXPECT_EXIT runs it in a child and matches the text against
    // the child's stderr.
    EXPECT_EXIT(nelo_last_chance(&p), testing::ExitedWithCode(c.status), c.text);
  }
  EXPECT_EXIT(nelo_last_chance(nullptr), testing::ExitedWithCode(4), "");
}

}  // namespace
