// The per-client rings: system errors, scratch pieces and the bugcheck word.
#include <gtest/gtest.h>
#include <sql_nelo/conditions.h>
#include <sql_nelo/handlers.h>

namespace {

TEST(SystemErrorRing, SixteenSlotsThenTheFirstAgain) {
  // The client's ring may have been used during start-up: find the next slot first.
  const cond_value start = syserr_to_status(1);
  const uint32_t first = (start - NELO$_SYSTEM_ERROR) / 8;
  for (uint32_t i = 1; i < 16; ++i) EXPECT_EQ(syserr_to_status(100 + i), NELO$_SYSTEM_ERROR + 8 * ((first + i) % 16));
  EXPECT_EQ(syserr_to_status(117), start);  // the 17th system error reuses the first one's slot
}

TEST(ScratchRing, PiecesFollowEachOtherAndWrap) {
  auto* a = static_cast<char*>(nelo_chf_user_read(100));
  auto* b = static_cast<char*>(nelo_chf_user_read(100));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, a + 100);
  char* wrapped = nullptr;
  for (int i = 0; i < 30 && wrapped == nullptr; ++i) {
    auto* p = static_cast<char*>(nelo_chf_user_read(100));
    if (p < a) wrapped = p;
  }
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(static_cast<char*>(nelo_chf_user_read(2048)), wrapped);  // a whole ring: from its base
}

TEST(ScratchRing, MoreThanTheRingSignalsBugcheck) {
  auto body = [](void*, nelo_frame_record*) -> uint32_t {
    nelo_chf_user_read(2049);
    return 1;
  };
  EXPECT_EQ(nelo_chf_call_with_handler(body, nullptr, nelo$chf_sig_to_ret, nullptr), NELO$_BUGCHECK);
}

TEST(BugcheckAddress, IsStored) { EXPECT_EQ(nelo_setbugcheckaddr(reinterpret_cast<void*>(0x1234)), 1u); }

}  // namespace
