// Invariants stay on in release builds and report through the bugcheck path.
#include <gtest/gtest.h>
#include <sql_nelo/conditions.h>
#include <sql_nelo/handlers.h>

#include "conditions/invariant.h"
#include "establish.h"

namespace {

// Checks that an invariant evaluates its condition once and goes on when it holds, and otherwise
// raises a bugcheck, which ends the process or is unwound by an establisher's handler.
int g_checks = 0;
bool counted() { return ++g_checks > 0; }

TEST(Invariant, AHoldingInvariantEvaluatesItsConditionOnceAndGoesOn) {
  NELO_INVARIANT(counted());
  EXPECT_EQ(g_checks, 1);
}

TEST(Invariant, ABrokenInvariantIsLoggedAndEndsAsABugcheck) {
  const int two = 2;
  EXPECT_EXIT(NELO_INVARIANT(two == 3), testing::ExitedWithCode(4),
              "%NELO-F-INVARIANT, .*invariant_internal_test.cpp:[0-9]+: two == 3");
}

TEST(Invariant, AnEstablisherSeesTheBugcheckAndMayUnwind) {
  bool after = false;
  const uint32_t r = establish(nelo$chf_sig_to_ret, [&](nelo_frame_record*) -> uint32_t {
    NELO_UNREACHABLE("a state no input makes");
    // Must not run: the handler unwinds to the caller of establish, which returns the bugcheck
    // condition.
    after = true;
    return 1;
  });
  EXPECT_EQ(r, NELO$_BUGCHECK);
  EXPECT_FALSE(after);
}

}  // namespace
