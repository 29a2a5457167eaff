// Signalling, handler dispatch, continuing, stopping and return unwinds.
#include <gtest/gtest.h>

#include <cctype>
#include <sql_nelo/conditions.h>
#include <sql_nelo/handlers.h>
#include <sql_nelo/memory.h>

#include "establish.h"

namespace {

// Follows a condition from a signal or stop through the handlers established around it, and to its
// end when none takes it. A handler answers in one of three ways: an odd result continues, 0
// passes the condition outwards, and nelo$chf_sig_to_ret unwinds so that establish returns the
// condition. An unwind calls the handlers of the frames it removes once more, with an unwinding
// flag, so the log holds those calls too. The log starts empty in a test; loops that read it from
// index 0 clear it in every round.
constexpr cond_value k_error = 0x056E8012u;  // an error-level condition of the facility
constexpr cond_value k_info = 0x056E8013u;
constexpr cond_value k_warning = 0x056E8010u;

uint32_t continue_all(nelo_signal_record* s, nelo_frame_record*, nelo_context*, uint32_t*) {
  log_call(1, s);
  return 1;
}

uint32_t resignal_logged(nelo_signal_record* s, nelo_frame_record*, nelo_context*, uint32_t*) {
  log_call(2, s);
  return 0;
}

// Continues k_info, returns every other condition to the establisher's caller.
uint32_t continue_info_else_return(nelo_signal_record* s, nelo_frame_record* m, nelo_context* c, uint32_t* e) {
  log_call(3, s);
  // During an unwind there is nothing left to decide, so the call is logged and the choice below
  // is skipped.
  if (s->flags & NELO_EXC_UNWIND_ANY) return 0;
  if (s->condition == k_info) return 1;
  return nelo$chf_sig_to_ret(s, m, c, e);
}

uint32_t sig_to_ret_logged(nelo_signal_record* s, nelo_frame_record* m, nelo_context* c, uint32_t* e) {
  log_call(4, s);
  return nelo$chf_sig_to_ret(s, m, c, e);
}

TEST(Signal, HandlerThatContinuesMakesTheSignalReturn) {
  bool after = false;
  uint32_t r = establish(continue_all, [&](nelo_frame_record*) -> uint32_t {
    // The count includes the condition: 3 words are k_error and two arguments, hence the arg_count
    // of 2.
    nelo_chf_signal(3, k_error, 7, 8);
    after = true;
    return 1;
  });
  EXPECT_EQ(r, 1u);
  EXPECT_TRUE(after);
  ASSERT_EQ(handler_log().size(), 1u);
  const nelo_signal_record& s = handler_log()[0].signal;
  EXPECT_EQ(s.condition, k_error);
  EXPECT_EQ(s.flags, 0u);
  EXPECT_EQ(s.zero, 0u);
  EXPECT_NE(s.address, 0u);
  ASSERT_EQ(s.arg_count, 2u);
  EXPECT_EQ(s.args[0], 7u);
  EXPECT_EQ(s.args[1], 8u);
}

TEST(Signal, HandlersAreCalledInnermostFirstAndEvenResultsResignal) {
  uint32_t r = establish(continue_all, [](nelo_frame_record*) -> uint32_t {
    return establish(resignal_logged, [](nelo_frame_record*) -> uint32_t {
      nelo_chf_signal_1(k_warning);
      // Reached because the outer handler continues after the inner one has passed the warning on,
      // so 5 comes back through both establish calls.
      return 5;
    });
  });
  EXPECT_EQ(r, 5u);
  ASSERT_EQ(handler_log().size(), 2u);
  EXPECT_EQ(handler_log()[0].who, 2);
  EXPECT_EQ(handler_log()[1].who, 1);
}

TEST(Signal, SigToRetReturnsTheErrorToTheEstablishersCallerAndRunsDestructors) {
  // Static because a local class can't use the automatic variables of the function around it.
  static int destroyed = 0;
  struct guard {
    ~guard() { ++destroyed; }
  };
  bool after = false;
  uint32_t r = establish(nelo$chf_sig_to_ret, [&](nelo_frame_record*) -> uint32_t {
    guard g;
    nelo_chf_signal(2, k_error, 1);
    after = true;
    return 1;
  });
  EXPECT_EQ(r, k_error);
  EXPECT_FALSE(after);
  EXPECT_EQ(destroyed, 1);
}

TEST(Signal, UnwoundEstablishersSeeTheUnwindOnce) {
  uint32_t r = establish(sig_to_ret_logged, [](nelo_frame_record*) -> uint32_t {
    return establish(resignal_logged, [](nelo_frame_record*) -> uint32_t {
      nelo_chf_signal_1(k_error);
      return 1;
    });
  });
  EXPECT_EQ(r, k_error);
  // inner sees the signal, outer sees it and unwinds; inner then outer see the unwind.
  ASSERT_EQ(handler_log().size(), 4u);
  EXPECT_EQ(handler_log()[0].who, 2);
  EXPECT_EQ(handler_log()[0].signal.flags & NELO_EXC_UNWINDING, 0u);
  EXPECT_EQ(handler_log()[1].who, 4);
  EXPECT_EQ(handler_log()[2].who, 2);
  EXPECT_EQ(handler_log()[2].signal.flags & NELO_EXC_UNWINDING, NELO_EXC_UNWINDING);
  // The unwind pass carries the condition that caused it, so a handler has to look at the flags to
  // tell the two passes apart.
  EXPECT_EQ(handler_log()[2].signal.condition, k_error);
  EXPECT_EQ(handler_log()[3].who, 4);
  EXPECT_EQ(handler_log()[3].signal.flags & NELO_EXC_UNWINDING, NELO_EXC_UNWINDING);
}

TEST(Signal, AHandlerMayRewriteTheCondition) {
  static auto rewrite = [](nelo_signal_record* s, nelo_frame_record*, nelo_context*, uint32_t*) -> uint32_t {
    // The handlers share one signal record, so the outer handler sees the change. The unwind pass
    // is left out because the condition has been dealt with by then.
    if (!(s->flags & NELO_EXC_UNWIND_ANY)) s->condition = k_warning;
    return 0;
  };
  uint32_t r = establish(nelo$chf_sig_to_ret, [](nelo_frame_record*) -> uint32_t {
    return establish(rewrite, [](nelo_frame_record*) -> uint32_t {
      nelo_chf_signal_1(k_error);
      return 1;
    });
  });
  EXPECT_EQ(r, k_warning);
}

TEST(Signal, ContinuingAStopGivesTheNoncontinuablePath) {
  uint32_t r = establish(continue_info_else_return, [](nelo_frame_record*) -> uint32_t {
    nelo_chf_stop(2, k_info, 9);
  });
  // The handler answers the stop with 1, which a stop does not allow. The dispatcher then raises a
  // bugcheck, and the same handler returns that one to the caller.
  EXPECT_EQ(r, NELO$_BUGCHECK);
  ASSERT_GE(handler_log().size(), 2u);
  const nelo_signal_record& first = handler_log()[0].signal;
  EXPECT_EQ(first.condition, k_info);
  EXPECT_EQ(first.flags & NELO_EXC_NONCONTINUABLE, NELO_EXC_NONCONTINUABLE);
  const nelo_signal_record& refusal = handler_log()[1].signal;
  EXPECT_EQ(refusal.condition, NELO$_BUGCHECK);
  ASSERT_EQ(refusal.arg_count, 3u);
  EXPECT_EQ(refusal.args[0], 0u);
  // The secondary condition names the reason, the refused continuation; it is the one that foreign
  // code 0xC0000025 translates to.
  EXPECT_EQ(refusal.args[1], 0x056EC404u);
  EXPECT_EQ(refusal.args[2], 0u);
}

TEST(Signal, BadWordCountsStopWithABareBugcheck) {
  // Valid counts run from 1 to 20, so these lie just outside on both sides, with one negative. The
  // condition and arguments passed along are dropped.
  for (int n : {0, 21, -1}) {
    handler_log().clear();
    uint32_t r = establish(sig_to_ret_logged, [n](nelo_frame_record*) -> uint32_t {
      nelo_chf_signal(n, k_error, 1, 2);
      return 1;
    });
    EXPECT_EQ(r, NELO$_BUGCHECK) << n;
    ASSERT_FALSE(handler_log().empty());
    EXPECT_EQ(handler_log()[0].signal.arg_count, 0u) << n;
    EXPECT_EQ(handler_log()[0].signal.flags & NELO_EXC_NONCONTINUABLE, NELO_EXC_NONCONTINUABLE) << n;
  }
}

TEST(Signal, BugcheckThroughTheUnderscoreFormsIsStoppedAlone) {
  for (int form = 0; form < 2; ++form) {
    handler_log().clear();
    establish(sig_to_ret_logged, [form](nelo_frame_record*) -> uint32_t {
      if (form == 0) nelo_chf_signal(3, NELO$_BUGCHECK | 1u, 4, 5);  // severity does not matter
      else nelo_chf_signal_1(NELO$_BUGCHECK);
      return 1;
    });
    ASSERT_FALSE(handler_log().empty());
    // The severity bit set on the way in and the arguments 4 and 5 are gone: the record holds the
    // plain bugcheck condition alone.
    EXPECT_EQ(handler_log()[0].signal.condition, NELO$_BUGCHECK);
    EXPECT_EQ(handler_log()[0].signal.arg_count, 0u);
    EXPECT_EQ(handler_log()[0].signal.flags & NELO_EXC_NONCONTINUABLE, NELO_EXC_NONCONTINUABLE);
  }
}

TEST(Signal, BlissFormsTakeTheirCountFromTheLinkage) {
  establish(continue_all, [](nelo_frame_record*) -> uint32_t {
    // Here the macro counts the arguments itself. The parentheses in the next call stop it from
    // expanding, so the 2 there is passed as the count.
    nelo$chf_signal(NELO$_BUGCHECK, 5, 6);  // continuable through the $ form
    (nelo$chf_signal)(2, k_warning, 11, 12);  // an explicit count of 2 drops the 12
    return 1;
  });
  ASSERT_EQ(handler_log().size(), 2u);
  const nelo_signal_record& a = handler_log()[0].signal;
  EXPECT_EQ(a.condition, NELO$_BUGCHECK);
  EXPECT_EQ(a.flags, 0u);
  ASSERT_EQ(a.arg_count, 2u);
  EXPECT_EQ(a.args[0], 5u);
  EXPECT_EQ(a.args[1], 6u);
  EXPECT_EQ(handler_log()[1].signal.arg_count, 1u);
  EXPECT_EQ(handler_log()[1].signal.args[0], 11u);
}

TEST(Signal, BlissStopIsNoncontinuable) {
  // The body needs no return statement, because a stop does not come back; the handler's unwind
  // supplies the result.
  uint32_t r = establish(sig_to_ret_logged, [](nelo_frame_record*) -> uint32_t { nelo$chf_stop(k_warning, 3); });
  EXPECT_EQ(r, k_warning);
  EXPECT_EQ(handler_log()[0].signal.flags & NELO_EXC_NONCONTINUABLE, NELO_EXC_NONCONTINUABLE);
  EXPECT_EQ(handler_log()[0].signal.args[0], 3u);
}

TEST(Signal, TwentyWordsReachTheHandlerWhole) {
  establish(continue_all, [](nelo_frame_record*) -> uint32_t {
    // The condition and 19 arguments make 20 words, the highest count that is accepted.
    nelo_chf_signal(20, k_warning, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19);
    return 1;
  });
  ASSERT_EQ(handler_log().size(), 1u);
  ASSERT_EQ(handler_log()[0].signal.arg_count, 19u);
  for (uint32_t i = 0; i < 19; ++i) EXPECT_EQ(handler_log()[0].signal.args[i], i + 1);
}

// Handler B signals inside itself: the establishers the first dispatch already passed
// (B itself) are skipped, the outer one (A) sees the new condition, then the first.
uint32_t signal_inside_handler(nelo_signal_record* s, nelo_frame_record*, nelo_context*, uint32_t*) {
  log_call(5, s);
  // The test for k_error keeps the handler from signalling again for its own k_info, and the flag
  // test keeps it quiet during the unwind.
  if (s->condition == k_error && !(s->flags & NELO_EXC_UNWIND_ANY)) nelo_chf_signal_1(k_info);
  return 0;
}

TEST(Signal, ASignalInsideAHandlerSkipsTheEstablishersAlreadyPassed) {
  uint32_t r = establish(continue_info_else_return, [](nelo_frame_record*) -> uint32_t {
    return establish(signal_inside_handler, [](nelo_frame_record*) -> uint32_t {
      nelo_chf_signal_1(k_error);
      return 1;
    });
  });
  // The outer handler continues k_info, so the inner signal returns and the inner handler passes
  // k_error on; the outer handler then unwinds with it.
  EXPECT_EQ(r, k_error);
  ASSERT_GE(handler_log().size(), 3u);
  EXPECT_EQ(handler_log()[0].who, 5);
  EXPECT_EQ(handler_log()[0].signal.condition, k_error);
  EXPECT_EQ(handler_log()[1].who, 3);
  EXPECT_EQ(handler_log()[1].signal.condition, k_info);
  EXPECT_EQ(handler_log()[2].who, 3);
  EXPECT_EQ(handler_log()[2].signal.condition, k_error);
}

TEST(Signal, ReturnUnwindNeedsAnActiveEstablisher) {
  nelo_frame_record bogus{};
  uint32_t r = establish(nelo$chf_sig_to_ret, [&](nelo_frame_record*) -> uint32_t {
    // The frame is not among the active establishers, so instead of unwinding the routine raises a
    // bugcheck, which the handler returns.
    ots_bliss_return_unwind(&bogus, 3);
  });
  EXPECT_EQ(r, NELO$_BUGCHECK);
}

TEST(Signal, ReturnUnwindFromTheEstablisherItself) {
  uint32_t r = establish(resignal_logged, [](nelo_frame_record* self) -> uint32_t {
    // Unwinding to the own frame makes 42 the result of establish without any signal, so the
    // handler is called just for the unwind.
    ots_bliss_return_unwind(self, 42);
  });
  EXPECT_EQ(r, 42u);
  ASSERT_EQ(handler_log().size(), 1u);  // the unwind itself
  EXPECT_EQ(handler_log()[0].signal.flags & NELO_EXC_UNWINDING, NELO_EXC_UNWINDING);
}

TEST(Signal, CallWithHandlerWithoutRoutine) {
  EXPECT_EQ(nelo_chf_call_with_handler(nullptr, nullptr, continue_all, nullptr), NELO$_ACCESS_VIOLATION);
}

// The exception code that carries each severity, seen by a dispatcher put in front of
// the library's.
uint32_t g_seen_code;
// Notes the exception code, which handlers don't see in the signal record, and leaves the
// dispatching to the library by returning its answer unchanged.
uint32_t spy_dispatcher(nelo_exception_record* e, nelo_frame_record* f, nelo_context* c, void* d) {
  g_seen_code = e->code;
  return ots_bliss_static_handler(e, f, c, d);
}

TEST(Signal, RaisedCodeFollowsTheSeverity) {
  // The low three bits of the code repeat the severity, and its top two bits follow from it: 0
  // gives 10, 1 gives 00, 3 gives 01, and the failures 2, 4 and 7 give 11. So 0x056E8012 is raised
  // as 0xC29A0002.
  struct { cond_value condition; uint32_t code; } cases[] = {
      {0x056E8010u, 0x829A0000u}, {0x056E8011u, 0x029A0001u}, {0x056E8012u, 0xC29A0002u},
      {0x056E8013u, 0x429A0003u}, {0x056E8014u, 0xC29A0004u}, {0x056E8017u, 0xC29A0007u},
  };
  for (auto c : cases) {
    g_seen_code = 0;
    establish(continue_all, [&](nelo_frame_record* frame) -> uint32_t {
      // The dispatcher is stored in the frame, so it has to be replaced before the signal and
      // affects this establisher alone.
      frame->dispatcher = spy_dispatcher;
      nelo_chf_signal_1(c.condition);
      return 1;
    });
    EXPECT_EQ(g_seen_code, c.code) << std::hex << c.condition;
  }
}

TEST(Signal, RaiseChecksItsArguments) {
  const uint32_t words[] = {k_warning, 1, 2};
  establish(continue_all, [&](nelo_frame_record*) -> uint32_t {
    nelo_nt_raise_exception(0, 3, words);
    // A null word list is reported as an access violation, and since continue_all continues it the
    // body goes on to its return.
    nelo_nt_raise_exception(0, 1, nullptr);
    return 1;
  });
  ASSERT_EQ(handler_log().size(), 2u);
  EXPECT_EQ(handler_log()[0].signal.arg_count, 2u);
  EXPECT_EQ(handler_log()[1].signal.condition, NELO$_ACCESS_VIOLATION);
  uint32_t r = establish(nelo$chf_sig_to_ret, [&](nelo_frame_record*) -> uint32_t {
    nelo_nt_raise_exception(0, 0, words);
    return 1;
  });
  EXPECT_EQ(r, NELO$_BUGCHECK);
}

// The standard clean-up handler frees the establisher's memory list and calls its
// clean-up routine when an unwind removes the establisher.
int g_cleanups;
uint32_t count_cleanup(nelo_signal_record* s, nelo_frame_record*, nelo_context*, uint32_t*) {
  EXPECT_NE(s->flags & NELO_EXC_UNWINDING, 0u);
  ++g_cleanups;
  return 0;
}
// The signal inside the clean-up ends it on the spot, so reaching the line after the signal counts
// as a failure.
uint32_t failing_cleanup(nelo_signal_record*, nelo_frame_record*, nelo_context*, uint32_t*) {
  ++g_cleanups;
  nelo_chf_signal_1(k_error);
  ADD_FAILURE() << "the clean-up goes on after its failure";
  return 0;
}

// Runs one unwind through nelo$handler with a memory list and a clean-up routine. The output is 3
// if the list is empty afterwards and 0 if not; it does not count single blocks.
void run_cleanup_case(nelo_handler_routine cleanup, int* destroyed_blocks) {
  // The list is a ring through its own head, so a head that points to itself means empty.
  nelo_memlist list{&list, &list};
  nelo_handler_routine routine = cleanup;
  // The first word counts the two that follow. Both are addresses of variables: the second refers
  // to routine, which holds the function pointer, and not to the function itself. The variables
  // must live until the unwind is over.
  uint32_t enable[3] = {2, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&list)),
                        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&routine))};
  uint32_t r = establish(nelo$chf_sig_to_ret, [&](nelo_frame_record*) -> uint32_t {
    return establish(nelo$handler, [&](nelo_frame_record*) -> uint32_t {
      // The blocks are hung on the list before the signal, so the unwind is what has to free them.
      for (int i = 0; i < 3; ++i) nelo_mem_get_nt(nullptr, 40, &list, 0);
      nelo_chf_signal_1(k_error);
      return 1;
    }, enable);
  });
  EXPECT_EQ(r, k_error);
  *destroyed_blocks = list.next == &list ? 3 : 0;
}

TEST(StandardHandler, UnwindFreesTheMemoryListAndRunsTheCleanUp) {
  int freed = 0;
  g_cleanups = 0;
  run_cleanup_case(count_cleanup, &freed);
  EXPECT_EQ(g_cleanups, 1);
  EXPECT_EQ(freed, 3);
}

TEST(StandardHandler, AFailingCleanUpIsAbandonedAndTheUnwindCompletes) {
  int freed = 0;
  g_cleanups = 0;
  run_cleanup_case(failing_cleanup, &freed);
  EXPECT_EQ(g_cleanups, 1);
  EXPECT_EQ(freed, 0);  // the clean-up was abandoned before the list was freed
}

TEST(StandardHandler, HandlerOfHandlersContinuesOnlyContinuableFailures) {
  nelo_signal_record s{};
  s.condition = k_error;
  // The one combination that continues is a failure severity with no flags set; the cases below
  // change one thing at a time and get 0.
  EXPECT_EQ(nelo$hndlr_hndlr(&s, nullptr, nullptr, nullptr), 1u);
  s.condition = k_info;
  EXPECT_EQ(nelo$hndlr_hndlr(&s, nullptr, nullptr, nullptr), 0u);
  s.condition = k_error;
  s.flags = NELO_EXC_NONCONTINUABLE;
  EXPECT_EQ(nelo$hndlr_hndlr(&s, nullptr, nullptr, nullptr), 0u);
  s.flags = NELO_EXC_UNWINDING;
  EXPECT_EQ(nelo$hndlr_hndlr(&s, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(nelo$hndlr_hndlr(nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(nelo$handler(&s, nullptr, nullptr, nullptr), 0u);  // no enable vector: nothing to do
  s.flags = 0;
  // Without a frame there is nowhere to unwind to, so the condition is passed on.
  EXPECT_EQ(nelo$chf_sig_to_ret(&s, nullptr, nullptr, nullptr), 0u);
}

TEST(Unhandled, AFailureNobodyTakesEndsTheProcessWithTheBugcheckCode) {
  // The bugcheck text has to come before the unhandled condition in the child's stderr; the low
  // byte of the exit code is 4.
  EXPECT_EXIT(nelo_chf_signal(2, k_warning, 3), testing::ExitedWithCode(4), "056EFE0C.*056E8010");
  EXPECT_EXIT(nelo_chf_signal_1(k_error), testing::ExitedWithCode(4), "056EFE0C");
  EXPECT_EXIT(nelo_chf_stop(1, k_info), testing::ExitedWithCode(4), "056EFE0C");  // a stop never returns
}

TEST(Unhandled, ASuccessOrInformationalSignalNobodyTakesIsWrittenAndReturns) {
  testing::internal::CaptureStderr();
  nelo_chf_signal(2, k_info, 0x1234);
  nelo_chf_signal_1(0x056E8011u);
  std::string written = testing::internal::GetCapturedStderr();
  // Brings the hexadecimal digits to upper case, so the searches below work whichever case the
  // output uses. The cast is needed because toupper must not get a negative value.
  for (char& ch : written) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Message output writes each condition (its text, or its number when no file has one).
  EXPECT_NE(written.find("056E8013"), std::string::npos) << written;
  EXPECT_NE(written.find("056E8011"), std::string::npos) << written;
}

TEST(Unhandled, AHandlerThatContinuesAStopForeverEndsTheProcess) {
  // continue_all also continues the bugcheck raised for the refused continuation, so no handler
  // would ever end this; the library ends the process itself.
  EXPECT_EXIT(establish(continue_all,
                        [](nelo_frame_record*) -> uint32_t {
                          nelo_chf_stop(1, k_error);
                        }),
              testing::ExitedWithCode(4), "");
}

}  // namespace

namespace {

TEST(Signal, SetContRegsLoadsTheCallersStateOfAnActiveEstablisher) {
  nelo_context context{};
  // A null handler is accepted: the frame is still active while the body runs, and that is what
  // the call needs.
  uint32_t r = establish(nullptr, [&](nelo_frame_record* frame) -> uint32_t { return OTS_SETCONTREGS(frame, &context); });
  EXPECT_EQ(r, 1u);
  EXPECT_NE(context.eip, 0u);
  EXPECT_NE(context.esp, 0u);
  nelo_frame_record stale{};
  nelo_context untouched{};
  // A frame that is not active also gives 1, so success can't be told from the result; the context
  // is left as it was.
  EXPECT_EQ(OTS_SETCONTREGS(&stale, &untouched), 1u);
  EXPECT_EQ(untouched.eip, 0u);
  EXPECT_EQ(OTS_SETCONTREGS(nullptr, nullptr), 1u);
}

}  // namespace
