// Completion ports: order of packets, the wake-up packet, time-outs, the running limit,
// errors carried by packets and shutting down.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/completion_port.h"
#include "platform/completion_port_posix.h"
#include "platform/error.h"
#include "platform/sync.h"
#include "platform/syscall_posix.h"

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

TEST(PlatformCompletionPort, ABatchTakenByTheRunningThreadGoesBackWhenItLeaves) {
  CompletionPort* port = port_create(1);
  for (uintptr_t k = 1; k <= 5; ++k) ASSERT_TRUE(port_post(port, 0, k, nullptr));
  Packet p;
  ASSERT_TRUE(port_get(port, &p, 0));
  EXPECT_EQ(p.key, 1u);
  ASSERT_TRUE(port_get(port, &p, 0));  // from this thread's batch
  EXPECT_EQ(p.key, 2u);
  port_leave(port);  // the rest returns to the queue, in order
  std::vector<uintptr_t> keys;
  std::thread other([&] {
    Packet q;
    while (port_get(port, &q, 0)) keys.push_back(q.key);
    port_leave(port);
  });
  other.join();
  EXPECT_EQ(keys, (std::vector<uintptr_t>{3, 4, 5}));
  // A packet that carries an error is never batched: it reaches its taker with the error.
  ASSERT_TRUE(port_post(port, 0, 6, nullptr));
  ASSERT_TRUE(port_post(port, 0, 7, nullptr, kErrorHandleEof));
  ASSERT_TRUE(port_get(port, &p, 0));
  EXPECT_EQ(p.key, 6u);
  EXPECT_FALSE(port_get(port, &p, 0));
  EXPECT_EQ(p.key, 7u);
  EXPECT_EQ(last_error(), kErrorHandleEof);
  port_shutdown(port);
  port_close(port);
}

// Many threads post while others take, at concurrency 1 (batches) and 4: every packet is
// taken exactly once, and each thread takes a poster's packets in posting order.
TEST(PlatformCompletionPort, ManyPostersLoseNoPacketAndNoneIsTakenTwice) {
  for (uint32_t concurrency : {1u, 4u}) {
    constexpr int kPosters = 6, kEach = 20000;
    CompletionPort* port = port_create(concurrency);
    ASSERT_NE(port, nullptr);
    std::vector<std::atomic<int>> seen(kPosters * kEach);
    std::atomic<int> taken{0}, out_of_order{0};
    std::vector<std::thread> takers;
    for (int t = 0; t < 5; ++t)
      takers.emplace_back([&] {
        std::vector<int> last(kPosters, -1);  // per poster, the last sequence number this thread took
        Packet p;
        while (port_get(port, &p, kInfinite)) {
          const int poster = static_cast<int>(p.bytes), n = static_cast<int>(p.key) - 1;
          if (n <= last[poster]) out_of_order.fetch_add(1);
          last[poster] = n;
          seen[poster * kEach + n].fetch_add(1);
          taken.fetch_add(1);
        }
      });
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosters; ++t)
      posters.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) ASSERT_TRUE(port_post(port, static_cast<uint32_t>(t), i + 1, nullptr));
      });
    for (auto& t : posters) t.join();
    for (int i = 0; i < 20000 && taken.load() < kPosters * kEach; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    port_shutdown(port);
    for (auto& t : takers) t.join();
    port_close(port);
    EXPECT_EQ(taken.load(), kPosters * kEach) << "concurrency " << concurrency;
    int wrong = 0;
    for (auto& s : seen) wrong += s.load() != 1;
    EXPECT_EQ(wrong, 0) << "concurrency " << concurrency;
    EXPECT_EQ(out_of_order.load(), 0) << "concurrency " << concurrency;
  }
}

// Shutting down while threads post and take: no packet is taken twice, none is taken that
// was refused, posts fail from then on, and closing frees what was left (the leak checker
// of the sanitizer build sees any node lost).
TEST(PlatformCompletionPort, ShutdownWhilePostingTakesNothingTwice) {
  constexpr int kPosters = 4, kMost = 200000;
  CompletionPort* port = port_create(2);
  ASSERT_NE(port, nullptr);
  std::vector<std::atomic<int>> seen(kPosters * kMost);
  std::vector<std::atomic<int>> accepted(kPosters);
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      Packet p;
      while (port_get(port, &p, kInfinite)) {
        seen[p.bytes * kMost + (p.key - 1)].fetch_add(1);
        taken.fetch_add(1);
      }
      EXPECT_EQ(last_error(), kErrorOperationAborted);
    });
  for (int t = 0; t < kPosters; ++t)
    threads.emplace_back([&, t] {
      int i = 0;
      while (i < kMost && port_post(port, static_cast<uint32_t>(t), i + 1, nullptr)) ++i;
      accepted[t].store(i);
      if (i < kMost) {
        EXPECT_EQ(last_error(), kErrorOperationAborted);
      }
    });
  while (taken.load() < 1000) std::this_thread::yield();
  port_shutdown(port);
  for (auto& t : threads) t.join();
  EXPECT_FALSE(port_post(port, 0, 1, nullptr));
  EXPECT_EQ(last_error(), kErrorOperationAborted);
  port_close(port);
  for (int t = 0; t < kPosters; ++t)
    for (int i = 0; i < kMost; ++i) {
      const int n = seen[t * kMost + i].load();
      ASSERT_LE(n, 1) << "poster " << t << " packet " << i;
      if (i >= accepted[t].load()) {
        ASSERT_EQ(n, 0) << "a refused packet was taken";
      }
    }
}

// A thread that looks at the port and leaves without a packet (a time-out of 0) must not
// swallow the wake-up of a post made while it looked: a sleeper still gets every packet.
TEST(PlatformCompletionPort, APollingThreadDoesNotLeaveAPacketToASleeperUnwoken) {
  constexpr int kPackets = 20000;
  CompletionPort* port = port_create(2);
  ASSERT_NE(port, nullptr);
  std::atomic<int> taken{0};
  std::atomic<bool> polling{true};
  std::thread sleeper([&] {
    Packet p;
    while (port_get(port, &p, kInfinite)) taken.fetch_add(1);
  });
  std::thread poller([&] {
    Packet p;
    while (polling.load()) {
      if (port_get(port, &p, 0)) taken.fetch_add(1);
      port_leave(port);
    }
  });
  for (int i = 0; i < kPackets; ++i) {
    ASSERT_TRUE(port_post(port, 0, i + 1, nullptr));
    if (i % 64 == 0) std::this_thread::yield();
  }
  polling.store(false);
  poller.join();
  for (int i = 0; i < 5000 && taken.load() < kPackets; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(taken.load(), kPackets);
  port_shutdown(port);
  sleeper.join();
  port_close(port);
}

// A caller's node carries its packet as a made one does, may be posted again once its
// packet was taken, and, when never taken, comes back from port_close in posting order
// (the port's own nodes are freed, not handed back).
void collect_dropped(PacketNode* node, void* context) {
  static_cast<std::vector<uintptr_t>*>(context)->push_back(node->packet.key);
}

TEST(PlatformCompletionPort, CallersNodesAreTakenReusedAndHandedBackAtClose) {
  CompletionPort* port = port_create(2);
  ASSERT_NE(port, nullptr);
  PacketNode nodes[3];
  for (uintptr_t k = 0; k < 3; ++k) nodes[k].packet = Packet{5, k + 1, nullptr, 0};
  ASSERT_TRUE(port_post_node(port, &nodes[0]));
  ASSERT_TRUE(port_post(port, 6, 100, nullptr));
  Packet p;
  ASSERT_TRUE(port_get(port, &p, 0));
  EXPECT_EQ(p.bytes, 5u);
  EXPECT_EQ(p.key, 1u);
  ASSERT_TRUE(port_post_node(port, &nodes[0]));  // its packet was taken: the node is free again
  ASSERT_TRUE(port_post_node(port, &nodes[1]));
  ASSERT_TRUE(port_post_node(port, &nodes[2]));
  ASSERT_TRUE(port_get(port, &p, 0));
  EXPECT_EQ(p.key, 100u);
  port_leave(port);
  port_shutdown(port);
  EXPECT_FALSE(port_post_node(port, &nodes[0]));
  EXPECT_EQ(last_error(), kErrorOperationAborted);
  std::vector<uintptr_t> dropped;
  port_close(port, collect_dropped, &dropped);
  EXPECT_EQ(dropped, (std::vector<uintptr_t>{1, 2, 3}));
}

// The two points where a thread in port_get has looked at what was posted for the last
// time but still counts as awake, so that a post made right then wakes nobody: the thread
// must see that packet itself before it sleeps, or wake a sleeper for it when it leaves
// without a packet. A hook of the port posts at exactly that point, every time.
std::atomic<CompletionPort*> g_late_port{nullptr};
std::atomic<int> g_polls{0};
int (*g_real_poll)(struct pollfd*, nfds_t, int) = nullptr;
int counting_poll(struct pollfd* fds, nfds_t n, int timeout) {
  g_polls.fetch_add(1);
  return g_real_poll(fds, n, timeout);
}
void post_late(CompletionPort* port) {
  if (g_late_port.exchange(nullptr) == port) {
    ASSERT_TRUE(port_post(port, 0, 42, nullptr));
  }
}

struct LateWindow {
  const char* where;
  void (*PortTestHooks::*hook)(CompletionPort*);
  bool poller;  // a second thread polls (time-out 0) while the taker sleeps; else the taker alone
};

TEST(PlatformCompletionPort, APostMadeAfterAThreadsLastLookIsNotLeftUnwoken) {
  const LateWindow windows[] = {
      {"leaving port_get without a packet", &PortTestHooks::leaving_without_packet, true},
      {"going to sleep", &PortTestHooks::going_to_sleep, false},
  };
  for (const LateWindow& w : windows) {
    SCOPED_TRACE(w.where);
    CompletionPort* port = port_create(2);
    ASSERT_NE(port, nullptr);
    const SyscallTable saved = syscalls();
    g_real_poll = saved.poll;
    syscalls().poll = counting_poll;
    g_polls.store(0);
    port_test_hooks().*w.hook = post_late;
    if (!w.poller) g_late_port.store(port);
    std::atomic<uintptr_t> got{0};
    std::thread taker([&] {
      Packet p;
      if (port_get(port, &p, kInfinite)) got.store(p.key);
    });
    if (w.poller) {
      while (g_polls.load() == 0) std::this_thread::yield();  // the taker sleeps
      g_late_port.store(port);
      Packet p;
      EXPECT_FALSE(port_get(port, &p, 0));
      EXPECT_EQ(last_error(), kErrorWaitTimeout);
      port_leave(port);
    }
    for (int i = 0; i < 3000 && got.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(got.load(), 42u) << "the packet posted then was left in the port with its taker asleep";
    port_shutdown(port);  // frees a taker left asleep
    taker.join();
    port_test_hooks() = PortTestHooks{};
    syscalls() = saved;
    port_close(port);
  }
}

}  // namespace
}  // namespace nelo::platform
