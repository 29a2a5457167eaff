// Control points under load: 10,000 items at port concurrency 4, each counted, half of
// them cancelled while the workers run; the pool's limit on running threads; the workers
// ending at process detach.
#include <gtest/gtest.h>
#include <sql_nelo/ipc.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <thread>
#include <vector>

#include "ipc/control_point.h"

namespace {

constexpr int kItems = 10000;
std::atomic<int> g_runs[kItems];
std::atomic<int> g_running{0};
std::atomic<int> g_most_running{0};
std::atomic<bool> g_gate{true};  // items of the second half wait while it is closed

void counted(uintptr_t index, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  if (index >= kItems / 2) g_gate.wait(false);
  int now = g_running.fetch_add(1) + 1;
  int most = g_most_running.load();
  while (now > most && !g_most_running.compare_exchange_weak(most, now)) {
  }
  g_runs[index].fetch_add(1);
  for (int spin = 0; spin < 200; ++spin) asm volatile("");
  g_running.fetch_sub(1);
}

bool item_alive(uint32_t token) { return nelo_token_lookup(token, nelo::ipc::k_token_work_item, nullptr) == 1; }

int thread_count() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

uint32_t make_point(uint32_t concurrency) {
  uint32_t cp = 0;
  EXPECT_EQ(nelo_cp_create(&cp), 1u);
  void* object = nullptr;
  EXPECT_EQ(nelo_token_lookup(cp, nelo::ipc::k_token_control_point, &object), 1u);
  EXPECT_EQ(nelo::ipc::make_multithread(static_cast<nelo::ipc::control_point*>(object), concurrency), 1u);
  return cp;
}

TEST(ControlPointLoad, TenThousandItemsAtConcurrencyFourRunOnceOrNotAtAllWhenCancelled) {
  const uint32_t cp = make_point(4);
  g_gate.store(false);
  std::vector<uint32_t> tokens(kItems);
  for (int i = 0; i < kItems; ++i)
    ASSERT_EQ(nelo_cp_post_work_item(&tokens[i], cp, counted, 1, static_cast<uintptr_t>(i)), 1u);
  std::thread loop([cp] { EXPECT_EQ(nelo_cp_loop(cp), 1u); });
  int done = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    done = 0;
    for (auto& r : g_runs) done += r.load();
    if (done >= kItems / 2) break;
  }
  // Half way: cancel every item of the second half.
  std::vector<bool> cancelled(kItems, false);
  for (int i = kItems / 2; i < kItems; ++i) cancelled[i] = nelo_cp_cancel_posted_work_item(tokens[i]) == 1;
  g_gate.store(true);
  g_gate.notify_all();
  // Every item goes away, run or not.
  bool all_gone = false;
  while (!all_gone && std::chrono::steady_clock::now() < deadline) {
    all_gone = true;
    for (uint32_t t : tokens)
      if (item_alive(t)) {
        all_gone = false;
        break;
      }
  }
  EXPECT_TRUE(all_gone);
  EXPECT_EQ(nelo_cp_stop_loop(cp), 1u);
  loop.join();
  int skipped = 0, ran = 0;
  for (int i = 0; i < kItems; ++i) {
    const int runs = g_runs[i].load();
    ran += runs;
    if (cancelled[i]) {
      EXPECT_LE(runs, 1) << i;  // a cancel can only miss an item already running
      skipped += runs == 0;
    } else {
      EXPECT_EQ(runs, 1) << "item " << i << " lost or run twice";
    }
  }
  EXPECT_EQ(ran + skipped, kItems);
  // At most the four items held at the gate had started when the cancelling came.
  EXPECT_GE(skipped, kItems / 2 - 4) << "cancelling half way skipped too little";
  EXPECT_LE(g_most_running.load(), 4);
  EXPECT_GE(g_most_running.load(), 1);
}

TEST(ControlPointLoad, WorkersEndAtProcessDetach) {
  const int before = thread_count();
  const uint32_t cp = make_point(4);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(nelo_cp_post_work_item(nullptr, cp, counted, 1, static_cast<uintptr_t>(i)), 1u);
  std::thread loop([cp] { nelo_cp_loop(cp); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (g_runs[99].load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(thread_count(), before + 1) << "workers started";
  DllMain(nullptr, 0, nullptr);  // process detach
  loop.join();                   // the loop returns once its workers are gone
  // A worker has left its routine when detach returns; the system thread itself ends
  // a moment later.
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (thread_count() != before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(thread_count(), before);
  EXPECT_EQ(nelo_cp_post_work_item(nullptr, cp, counted, 1, 0), NELO$_OPFAIL);
}

}  // namespace
