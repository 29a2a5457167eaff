// Completion ports: order of packets, the wake-up packet, time-outs, the running limit,
// errors carried by packets and shutting down.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/completion_port.h"
#include "platform/error.h"
#include "platform/sync.h"

namespace nelo::platform {
namespace {

TEST(PlatformCompletionPort, PacketsComeOutInPostingOrderWithTheirFields) {
  CompletionPort* port = port_create(2);
  ASSERT_NE(port, nullptr);
  Overlapped ov{};
  ASSERT_TRUE(port_post(port, 7, 11, nullptr));
  ASSERT_TRUE(port_post(port, 8, 12, &ov));
  ASSERT_TRUE(port_post(port, 9, 13, &ov, kErrorHandleEof));
  Packet p;
  ASSERT_TRUE(port_get(port, &p, 0));
  EXPECT_EQ(p.bytes, 7u);
  EXPECT_EQ(p.key, 11u);
  EXPECT_EQ(p.overlapped, nullptr);
  ASSERT_TRUE(port_get(port, &p, 0));
  EXPECT_EQ(p.overlapped, &ov);
  EXPECT_FALSE(port_get(port, &p, 0));  // the packet's own error
  EXPECT_EQ(last_error(), kErrorHandleEof);
  EXPECT_EQ(p.key, 13u);
  EXPECT_FALSE(port_get(port, &p, 20));
  EXPECT_EQ(last_error(), kErrorWaitTimeout);
  port_close(port);
}

TEST(PlatformCompletionPort, WakeUpPacketsCoalesce) {
  CompletionPort* port = port_create(1);
  port_wake(port);
  port_wake(port);
  Packet p;
  ASSERT_TRUE(port_get(port, &p, 0));
  EXPECT_EQ(p.bytes, 1u);
  EXPECT_EQ(p.overlapped, nullptr);
  EXPECT_FALSE(port_get(port, &p, 0));
  port_close(port);
}

TEST(PlatformCompletionPort, NoMoreThreadsRunThanTheConcurrencyAllows) {
  CompletionPort* port = port_create(2);
  std::atomic<int> running{0}, most{0}, taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      Packet p;
      while (port_get(port, &p, kInfinite)) {
        int now = running.fetch_add(1) + 1;
        int m = most.load();
        while (now > m && !most.compare_exchange_weak(m, now)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        running.fetch_sub(1);
        taken.fetch_add(1);
      }
    });
  for (int i = 0; i < 400; ++i) ASSERT_TRUE(port_post(port, 0, i + 1, nullptr));
  while (taken.load() < 400) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  port_shutdown(port);  // every waiter leaves
  for (auto& t : threads) t.join();
  EXPECT_EQ(taken.load(), 400);
  EXPECT_LE(most.load(), 2);
  EXPECT_EQ(most.load(), 2);
  Packet p;
  EXPECT_FALSE(port_post(port, 0, 1, nullptr));
  EXPECT_EQ(last_error(), kErrorOperationAborted);
  EXPECT_FALSE(port_get(port, &p, 0));
  EXPECT_EQ(last_error(), kErrorOperationAborted);
  port_close(port);
}

}  // namespace
}  // namespace nelo::platform
