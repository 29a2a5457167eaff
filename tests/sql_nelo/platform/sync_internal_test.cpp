// Critical sections, auto- and manual-reset events, waits on several handles.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace nelo::platform {
namespace {

// The value is a plain long, so the critical section is all that keeps concurrent additions apart.
struct Counter {
  nelo_critical_section section;
  long value = 0;
};

// Reading and writing in separate steps leaves a gap in which another thread's addition would be
// overwritten if the section did not exclude it. The inner guard leaves first, and the section
// must stay owned until the outer one leaves too.
uint32_t add_many(void* p) {
  auto* c = static_cast<Counter*>(p);
  for (int i = 0; i < 200000; ++i) {
    CriticalSectionGuard outer(&c->section);
    CriticalSectionGuard inner(&c->section);  // recursive
    long v = c->value;
    c->value = v + 1;
  }
  return 0;
}

TEST(PlatformSync, ThreadsSharingACriticalSectionLoseNoUpdate) {
  for (std::size_t n : {std::size_t{2}, std::size_t{8}}) {
    Counter counter;
    critical_section_init(&counter.section);
    std::vector<nelo_handle> threads;
    for (std::size_t i = 0; i < n; ++i) threads.push_back(thread_create(add_many, &counter, nullptr));
    for (nelo_handle t : threads) ASSERT_NE(t, nullptr);
    // The counter and its section live in this loop's scope, so every thread must have ended
    // before the section is deleted.
    EXPECT_EQ(wait_for_objects(threads, true, kInfinite), kWaitObject0);
    // With 8 threads the sum must be 1600000; a single lost update makes it smaller.
    EXPECT_EQ(counter.value, static_cast<long>(n) * 200000) << n << " threads";
    for (nelo_handle t : threads) close_handle(t);
    critical_section_delete(&counter.section);
  }
}

TEST(PlatformSync, TryEnterFailsWhileAnotherThreadOwns) {
  nelo_critical_section section;
  critical_section_init(&section);
  critical_section_enter(&section);
  // Starts as true so that false can only come from the refused attempt. The thread is joined at
  // once, so a plain bool is enough.
  bool other_got_it = true;
  std::thread([&] { other_got_it = critical_section_try_enter(&section); }).join();
  EXPECT_FALSE(other_got_it);
  EXPECT_TRUE(critical_section_try_enter(&section));  // the owner again
  // Two leaves match the enter and the successful second entry; after only one, the section would
  // still be owned and the next thread refused.
  critical_section_leave(&section);
  critical_section_leave(&section);
  std::thread([&] {
    other_got_it = critical_section_try_enter(&section);
    if (other_got_it) critical_section_leave(&section);
  }).join();
  EXPECT_TRUE(other_got_it);
  critical_section_delete(&section);
}

TEST(PlatformSync, AutoResetEventSatisfiesOneWait) {
  // The first argument chooses manual reset and the second the initial state, so this event resets
  // itself and starts signalled.
  nelo_handle event = event_create(false, true);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(wait_for_object(event, 0), kWaitObject0);
  EXPECT_EQ(wait_for_object(event, 0), kWaitTimeout) << "the first wait reset it";
  EXPECT_TRUE(event_set(event));
  EXPECT_TRUE(event_set(event));
  EXPECT_EQ(wait_for_object(event, 0), kWaitObject0);
  // The event holds a state and not a count: two sets with no wait between them release one wait.
  EXPECT_EQ(wait_for_object(event, 0), kWaitTimeout) << "setting twice does not count";
  close_handle(event);
}

TEST(PlatformSync, ManualResetEventStaysSignalledUntilReset) {
  nelo_handle event = event_create(true, false);
  EXPECT_EQ(wait_for_object(event, 0), kWaitTimeout);
  EXPECT_TRUE(event_set(event));
  EXPECT_EQ(wait_for_object(event, 0), kWaitObject0);
  EXPECT_EQ(wait_for_object(event, 0), kWaitObject0);
  EXPECT_TRUE(event_reset(event));
  EXPECT_EQ(wait_for_object(event, 0), kWaitTimeout);
  close_handle(event);
}

TEST(PlatformSync, SettingAnAutoResetEventReleasesOneOfTwoWaiters) {
  nelo_handle event = event_create(false, false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      // The limit of two seconds lets a waiter that is never released end by itself, so the joins
      // below cannot hang.
      if (wait_for_object(event, 2000) == kWaitObject0) ++released;
    });
  }
  // It does not matter whether the waiters are already waiting: the event stays signalled until
  // one of them takes it.
  event_set(event);
  for (int i = 0; i < 400 && released.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The loop above gives the first release up to 400 times 5 ms, two seconds. This further pause
  // gives a wrongly released second waiter time to show itself before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(released.load(), 1);
  event_set(event);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 2);
  close_handle(event);
}

TEST(PlatformSync, WaitAnyReturnsTheIndexOfTheFirstSignalled) {
  // Index 0 is a manual-reset event that is never set here; the other two reset themselves, so
  // each successful wait uses up the one it reports.
  nelo_handle events[3] = {event_create(true, false), event_create(false, false), event_create(false, false)};
  event_set(events[2]);
  EXPECT_EQ(wait_for_objects(events, false, 0), kWaitObject0 + 2);
  event_set(events[1]);
  event_set(events[2]);
  EXPECT_EQ(wait_for_objects(events, false, 0), kWaitObject0 + 1) << "lowest index wins";
  // The wait before consumed only the event it returned, so index 2 is still signalled for this
  // one.
  EXPECT_EQ(wait_for_objects(events, false, 0), kWaitObject0 + 2);
  EXPECT_EQ(wait_for_objects(events, false, 0), kWaitTimeout);

  // The delay makes it likely that the main thread is already blocked when the event is set; the
  // result is the same if it is not.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    event_set(events[1]);
  });
  EXPECT_EQ(wait_for_objects(events, false, kInfinite), kWaitObject0 + 1);
  setter.join();
  for (nelo_handle e : events) close_handle(e);
}

TEST(PlatformSync, WaitAllNeedsEveryHandleAtOnce) {
  nelo_handle events[2] = {event_create(false, false), event_create(true, false)};
  event_set(events[0]);
  EXPECT_EQ(wait_for_objects(events, true, 20), kWaitTimeout);
  EXPECT_EQ(wait_for_object(events[0], 0), kWaitObject0) << "a failed wait-all consumes nothing";
  // The check just above consumed this event, so it has to be set again before both are signalled
  // together.
  event_set(events[0]);
  event_set(events[1]);
  EXPECT_EQ(wait_for_objects(events, true, 0), kWaitObject0);
  EXPECT_EQ(wait_for_object(events[0], 0), kWaitTimeout) << "the auto-reset event was consumed";
  EXPECT_EQ(wait_for_object(events[1], 0), kWaitObject0) << "the manual-reset one was not";
  for (nelo_handle e : events) close_handle(e);
}

TEST(PlatformSync, WaitEndsWhenItsTimeRunsOut) {
  nelo_handle event = event_create(true, false);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for_object(event, 60), kWaitTimeout);
  // Only a lower bound: the wait must not end early, but a loaded machine may end it late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  close_handle(event);
}

TEST(PlatformSync, BadWaitsFail) {
  nelo_handle event = event_create(true, true);
  // One handle more than the limit of 64. The same event repeated 64 times is accepted in a wait
  // for any, while a wait for all refuses even two equal handles.
  std::vector<nelo_handle> many(65, event);
  EXPECT_EQ(wait_for_objects(many, false, 0), kWaitFailed);
  EXPECT_EQ(last_error(), kErrorInvalidParameter);
  EXPECT_EQ(wait_for_objects(std::span<const nelo_handle>(many.data(), 64), false, 0), kWaitObject0);
  EXPECT_EQ(wait_for_objects({}, false, 0), kWaitFailed);
  nelo_handle twice[2] = {event, event};
  EXPECT_EQ(wait_for_objects(twice, true, 0), kWaitFailed);
  EXPECT_EQ(last_error(), kErrorInvalidParameter);
  // A duplicate is a handle of its own to the same event, so closing the original makes only that
  // value stale.
  nelo_handle copy = duplicate_handle(event);
  ASSERT_NE(copy, nullptr);
  close_handle(event);
  nelo_handle stale[2] = {copy, event};
  // One stale handle fails the whole wait, although the copy before it is signalled.
  EXPECT_EQ(wait_for_objects(stale, false, 0), kWaitFailed);
  EXPECT_EQ(last_error(), kErrorInvalidHandle);
  EXPECT_EQ(wait_for_object(copy, 0), kWaitObject0) << "the duplicate keeps the event alive";
  EXPECT_FALSE(event_set(event));
  EXPECT_EQ(wait_for_object(NELO_INVALID_HANDLE, 0), kWaitFailed);
  EXPECT_FALSE(event_set(reinterpret_cast<nelo_handle>(0x00010001)));
  close_handle(copy);
}

}  // namespace
}  // namespace nelo::platform
