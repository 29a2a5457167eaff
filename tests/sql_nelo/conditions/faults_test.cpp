// Processor exceptions raised inside an establisher reach its handler as foreign
// exceptions; handlers unwind out of them (continuing would run the faulting
// instruction again).
#pragma GCC optimize("non-call-exceptions")
#include <gtest/gtest.h>
#include <sql_nelo/handlers.h>
#include <sql_nelo/runtime.h>

#include <thread>

#include "establish.h"
#include "sanitizer.h"

namespace {

// Raises real processor faults inside establishers and checks that handlers get them as translated
// conditions and can unwind out of them. The two fault functions run in the body given to
// establish; log_and_return logs the fault and unwinds, while resignal declines it, which ends the
// process. The volatile globals keep the compiler from working out the bad address or the zero
// divisor in advance.
volatile int* volatile g_nowhere = reinterpret_cast<int*>(0x10);
volatile int g_zero = 0;

// noipa keeps this a real call about which the compiler assumes nothing, so the fault happens at
// run time in a frame of its own.
ZEL_FAULTS_ON_PURPOSE __attribute__((noipa)) int read_nowhere() { return *g_nowhere; }
ZEL_FAULTS_ON_PURPOSE __attribute__((noipa)) int divide_by_zero() { return 7 / g_zero; }

uint32_t log_and_return(nelo_signal_record* s, nelo_frame_record* m, nelo_context* c, uint32_t* e) {
  // The unwind calls this handler again, so logging just the first pass leaves one entry for a
  // fault.
  if (!(s->flags & NELO_EXC_UNWIND_ANY)) log_call(1, s);
  return nelo$chf_sig_to_ret(s, m, c, e);
}

uint32_t resignal(nelo_signal_record*, nelo_frame_record*, nelo_context*, uint32_t*) { return 0; }

TEST(Faults, AnAccessViolationReachesTheHandlerAndUnwindsWithDestructors) {
  static int destroyed = 0;
  struct guard {
    ~guard() { ++destroyed; }
  };
  uint32_t r = establish(log_and_return, [](nelo_frame_record*) -> uint32_t {
    guard g;
    return static_cast<uint32_t>(read_nowhere());
  });
  EXPECT_EQ(r, NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(destroyed, 1);
  ASSERT_EQ(handler_log().size(), 1u);
  // This refers into the log's vector, which the second fault below may reallocate, so it is read
  // before that fault.
  const nelo_signal_record& s = handler_log()[0].signal;
  ASSERT_EQ(s.arg_count, 3u);
  EXPECT_EQ(s.args[0], 0u);
  EXPECT_EQ(s.args[1], 0x056EC3DCu);
  EXPECT_EQ(s.args[2], 0u);
  // The library's dispatcher keeps working after an unwind out of a signal handler.
  r = establish(log_and_return, [](nelo_frame_record*) -> uint32_t { return static_cast<uint32_t>(read_nowhere()); });
  EXPECT_EQ(r, NELO$_ACCESS_VIOLATION);
}

TEST(Faults, AnIntegerDivisionByZeroIsAnArithmeticFault) {
  uint32_t r = establish(log_and_return, [](nelo_frame_record*) -> uint32_t {
    return static_cast<uint32_t>(divide_by_zero());
  });
  EXPECT_EQ(r, NELO$_FLOAT_EXCEPTION);
  ASSERT_EQ(handler_log().size(), 1u);
  // The primary condition is shared with floating-point faults; the secondary one identifies the
  // integer division.
  EXPECT_EQ(handler_log()[0].signal.args[1], 0x056EC464u);
}

TEST(Faults, AHostThreadAttachedToTheLibraryHasItsFaultsDispatched) {
  if (under_valgrind())
    GTEST_SKIP() << "under valgrind the registers that the unwinder restores from a signal frame on a "
                    "thread's alternate stack are undefined, so unwinding out of the fault reads undefined values";
  uint32_t r = 0;
  std::thread host([&] {
    // Reason 2 is the thread-attach notification, and it has to come before the fault on this
    // thread.
    EXPECT_EQ(DllMain(nullptr, 2, nullptr), 1);
    r = establish(nelo$chf_sig_to_ret, [](nelo_frame_record*) -> uint32_t {
      return static_cast<uint32_t>(read_nowhere());
    });
  });
  host.join();
  EXPECT_EQ(r, NELO$_ACCESS_VIOLATION);
}

TEST(Faults, AFaultNoHandlerTakesEndsTheProcessWithTheBugcheckCode) {
  EXPECT_EXIT(establish(resignal, [](nelo_frame_record*) -> uint32_t { return static_cast<uint32_t>(read_nowhere()); }),
              testing::ExitedWithCode(4), "056EC014");
}

}  // namespace
