// Threads (argument passing, exit codes, ids), thread-local slots and thread-exit routines.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <thread>

#include "platform/error.h"
#include "platform/signal_stack.h"
#include "platform/sync.h"
#include "platform/syscall_posix.h"
#include "platform/thread.h"

namespace nelo::platform {
namespace {

// Filled in by the new thread and read by its creator without a lock, so the creator must wait for
// the thread to end before looking.
struct Seen {
  void* argument = nullptr;
  uint32_t thread_id = 0;
  bool had_signal_stack = false;
};

// The return value becomes the thread's exit code; everything else goes back through the argument,
// which must outlive the thread.
uint32_t record_and_return_42(void* argument) {
  auto* seen = static_cast<Seen*>(argument);
  seen->argument = argument;
  seen->thread_id = current_thread_id();
  seen->had_signal_stack = thread_has_signal_stack();
  return 42;
}

TEST(PlatformThread, StartRoutineGetsItsArgumentAndItsResultIsTheExitCode) {
  Seen seen;
  uint32_t id = 0;
  nelo_handle thread = thread_create(record_and_return_42, &seen, &id);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(wait_for_object(thread, kInfinite), kWaitObject0);
  uint32_t code = 0;
  ASSERT_TRUE(thread_exit_code(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(seen.argument, &seen);
  // The id must agree in three places: inside the thread, from thread_create and from the handle.
  // The handle still gives it after the thread has ended.
  EXPECT_EQ(seen.thread_id, id);
  EXPECT_EQ(thread_id_of(thread), id);
  EXPECT_NE(id, current_thread_id());
  EXPECT_TRUE(seen.had_signal_stack);
  EXPECT_TRUE(close_handle(thread));
  EXPECT_FALSE(close_handle(thread));
  EXPECT_EQ(last_error(), kErrorInvalidHandle);
}

// The exit code carries the outcome of the wait: 7 if the event was signalled, 8 if the wait
// failed.
uint32_t wait_for_event(void* event) { return wait_for_object(event, kInfinite) == kWaitObject0 ? 7 : 8; }

TEST(PlatformThread, ExitCodeIsStillActiveWhileTheThreadRuns) {
  // The thread cannot end before this event is set, so the still-active check does not depend on
  // timing. The event is closed only after the thread has finished with it.
  nelo_handle go = event_create(true, false);
  nelo_handle thread = thread_create(wait_for_event, go, nullptr);
  ASSERT_NE(thread, nullptr);
  uint32_t code = 0;
  ASSERT_TRUE(thread_exit_code(thread, &code));
  EXPECT_EQ(code, kErrorStillActive);
  EXPECT_EQ(wait_for_object(thread, 20), kWaitTimeout);
  event_set(go);
  EXPECT_EQ(wait_for_object(thread, kInfinite), kWaitObject0);
  ASSERT_TRUE(thread_exit_code(thread, &code));
  EXPECT_EQ(code, 7u);
  close_handle(thread);
  close_handle(go);
}

TEST(PlatformThread, RefusedStartIsReported) {
  SyscallTable saved = syscalls();
  // pthread_create returns its error number and does not set errno. EAGAIN, its answer when
  // resources run out, is expected to become kErrorNotEnoughMemory.
  syscalls().pthread_create = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; };
  // A value other than zero shows that a refused start writes 0 to the id.
  uint32_t id = 99;
  Seen seen;
  nelo_handle thread = thread_create(record_and_return_42, &seen, &id);
  uint32_t error = last_error();
  syscalls() = saved;
  EXPECT_EQ(thread, nullptr);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(error, kErrorNotEnoughMemory);
  EXPECT_EQ(thread_create(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(last_error(), kErrorInvalidParameter);
}

TEST(PlatformThread, BadHandlesAreRefused) {
  uint32_t code;
  nelo_handle event = event_create(false, false);
  // Null, the invalid value, a live handle of another kind and an arbitrary number must all be
  // refused alike.
  for (nelo_handle h : {static_cast<nelo_handle>(nullptr), NELO_INVALID_HANDLE, event,
                        reinterpret_cast<nelo_handle>(0x12345678)}) {
    EXPECT_FALSE(thread_exit_code(h, &code));
    EXPECT_EQ(last_error(), kErrorInvalidHandle);
    EXPECT_EQ(thread_id_of(h), 0u);
  }
  close_handle(event);
}

// Each slot of order receives the position at which its routine ran, taken from next. Positions
// start at 1, so 0 means that the routine did not run.
struct ExitLog {
  std::atomic<int> order[3] = {0, 0, 0};
  std::atomic<int> next{1};
};
ExitLog g_log;

void log_first(void*) { g_log.order[0] = g_log.next++; }
void log_second(void*) { g_log.order[1] = g_log.next++; }
// Started with pthread_create directly, so the exit routines have to work in a thread that
// thread_create did not make.
void* foreign_thread(void*) {
  at_thread_exit(log_first, nullptr);
  at_thread_exit(log_second, nullptr);
  return nullptr;
}

TEST(PlatformThread, ExitRoutinesRunInReverseOrderInForeignThreads) {
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, foreign_thread, nullptr), 0);
  pthread_join(t, nullptr);
  // The routine registered last ran first. The join before this is what guarantees that both have
  // finished.
  EXPECT_EQ(g_log.order[1], 1);
  EXPECT_EQ(g_log.order[0], 2);
}

void mark_exit(void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }
uint32_t register_exit(void* flag) {
  at_thread_exit(mark_exit, flag);
  return 0;
}

TEST(PlatformThread, ExitRoutinesOfLayerThreadsRunBeforeTheHandleIsSignalled) {
  // A local flag is enough because the wait must not return until the exit routine has stored to
  // it; a handle signalled earlier could let this check read false.
  std::atomic<bool> ran{false};
  nelo_handle thread = thread_create(register_exit, &ran, nullptr);
  ASSERT_EQ(wait_for_object(thread, kInfinite), kWaitObject0);
  EXPECT_TRUE(ran.load());
  close_handle(thread);
}

TEST(PlatformThread, ForeignThreadGetsASignalStackOnlyWhenItEnters) {
  // Both start with the opposite of the expected result, so each check depends on the thread
  // having written its flag.
  bool before = true, after = false;
  std::thread([&] {
    before = thread_has_signal_stack();
    after = enter_thread() && thread_has_signal_stack();
  }).join();
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
}

TEST(PlatformTls, SlotsHoldOneValuePerThread) {
  uint32_t slot = tls_alloc();
  ASSERT_NE(slot, kTlsOutOfIndexes);
  EXPECT_EQ(tls_get(slot), nullptr);
  int here = 0, there = 0;
  ASSERT_TRUE(tls_set(slot, &here));
  // Starts non-null, so the null seen afterwards must come from the other thread's own empty slot.
  void* seen_there = &here;
  std::thread([&] {
    seen_there = tls_get(slot);
    // This thread's value must not replace the one set by the main thread, which is read again
    // after the join.
    tls_set(slot, &there);
  }).join();
  EXPECT_EQ(seen_there, nullptr);
  EXPECT_EQ(tls_get(slot), &here);
  EXPECT_TRUE(tls_free(slot));
  EXPECT_FALSE(tls_free(slot));
  // A freed slot reads as null, just like one never set; only last_error tells the two apart.
  EXPECT_EQ(tls_get(slot), nullptr);
  EXPECT_EQ(last_error(), kErrorInvalidParameter);
  EXPECT_FALSE(tls_set(slot, &here));
  // An index far outside the range is refused in the same way as a freed one.
  EXPECT_FALSE(tls_set(0xFFFFFFF0u, &here));
  EXPECT_EQ(tls_get(0xFFFFFFF0u), nullptr);
}

}  // namespace
}  // namespace nelo::platform
