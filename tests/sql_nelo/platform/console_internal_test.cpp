// The console control handler: SIGINT reaches the routines on the console thread, the
// latest first; unhandled, it goes to the disposition that was there before.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/console.h"
#include "platform/error.h"
#include "platform/thread.h"

namespace nelo::platform {
namespace {

// Raises SIGINT in the test process and watches, through atomics, which of two registered routines
// runs, since they run on another thread. One routine claims the event at once; the other claims
// it only while g_second_handles is true, so clearing that flag lets the event pass on to the
// earlier one. The counters are not reset between tests, so the expected values build up in the
// order of the raises.
std::atomic<int> g_first_calls{0};
std::atomic<int> g_second_calls{0};
std::atomic<uint32_t> g_event{99};
std::atomic<uint32_t> g_thread{0};
std::atomic<bool> g_second_handles{true};

bool first(uint32_t event) {
  g_event = event;
  ++g_first_calls;
  return true;
}
bool second(uint32_t) {
  g_thread = current_thread_id();
  ++g_second_calls;
  return g_second_handles.load();
}

template <typename Done>
bool eventually(Done done) {
  // Polls for up to 400 times 5 ms, about two seconds, because raise can return before the console
  // thread has run the routine.
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(PlatformConsole, ControlCReachesTheLatestRoutineOnTheConsoleThread) {
  ASSERT_TRUE(console_control_add(first));
  ASSERT_TRUE(console_control_add(second));
  raise(SIGINT);
  ASSERT_TRUE(eventually([] { return g_second_calls.load() == 1; }));
  EXPECT_NE(g_thread.load(), current_thread_id());
  EXPECT_EQ(g_first_calls.load(), 0) << "the latest routine handled it";

  // From here second still counts the event but declines it, so its count reaches 2 and first gets
  // its first call.
  g_second_handles = false;
  raise(SIGINT);
  ASSERT_TRUE(eventually([] { return g_first_calls.load() == 1; }));
  EXPECT_EQ(g_second_calls.load(), 2);
  EXPECT_EQ(g_event.load(), kCtrlCEvent);

  EXPECT_TRUE(console_control_remove(second));
  EXPECT_FALSE(console_control_remove(second));
  EXPECT_EQ(last_error(), kErrorInvalidParameter);
  raise(SIGINT);
  ASSERT_TRUE(eventually([] { return g_first_calls.load() == 2; }));
  EXPECT_EQ(g_second_calls.load(), 2);
  EXPECT_TRUE(console_control_remove(first));
  struct sigaction now;
  ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "the last removal puts the default back";
  EXPECT_FALSE(console_control_add(nullptr));
}

TEST(PlatformConsole, UnhandledControlCEndsTheProcessByDefault) {
  // The statement runs in a child process, so its routine and cleared flag do not touch the
  // parent. If the signal does not kill the child within five seconds, _exit(0) makes the
  // expectation fail.
  EXPECT_EXIT(
      {
        g_second_handles = false;
        console_control_add(second);
        raise(SIGINT);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        _exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

TEST(PlatformConsole, TerminationSignalsKeepTheirDefault) {
  ASSERT_TRUE(console_control_add(first));
  // Looked at while a routine is registered, since only then could a handler have been put on
  // these signals.
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction now;
    ASSERT_EQ(sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << sig;
  }
  console_control_remove(first);
}

}  // namespace
}  // namespace nelo::platform
