// Control points through the exported interface: posting, the single-thread loop,
// cancelling, saved contexts, destroying, multithread mode and the dumps.
#include <gtest/gtest.h>
#include <sql_nelo/ipc.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "output_capture.h"

namespace {

// Has no lock: it is filled by record, which these tests run on their own thread, through the
// single-thread loop or directly. Tests that compare the whole list clear it first.
std::vector<uintptr_t> g_ran;

// Packs both arguments into one number, so a comparison checks their values and their order: 4 and
// 2 give 402.
void record(uintptr_t a, uintptr_t b, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { g_ran.push_back(a * 100 + b); }

// Posted as a work item, this ends the loop from inside. The token travels as an argument because
// a routine gets nothing but integers.
void stop_it(uintptr_t token, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  nelo_cp_stop_loop(static_cast<uint32_t>(token));
}

TEST(ControlPoint, ArgumentCountAboveSixOrNoRoutineIsRefused) {
  uint32_t cp = 0;
  ASSERT_EQ(nelo_cp_create(&cp), 1u);
  EXPECT_EQ(nelo_cp_post_work_item(nullptr, cp, record, 7, 1, 2, 3, 4, 5, 6, 7), 0x056EC024u);
  EXPECT_EQ(nelo_cp_post_work_item(nullptr, cp, nullptr, 0), NELO$_INVALID_ARGUMENT);
  // The limit of six arguments holds for saved contexts as well as for posted items. The destroy
  // below succeeds only if the refused calls kept no hold on the control point.
  nelo_cp_context context;
  EXPECT_EQ(nelo_cp__save_context(&context, cp, record, 7), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_cp_destroy(cp), 1u);  // nothing was left behind
  EXPECT_NE(nelo_cp_post_work_item(nullptr, cp, record, 0), 1u);  // token gone
  EXPECT_EQ(nelo_cp_create(nullptr), NELO$_ACCESS_VIOLATION);
}

TEST(ControlPoint, SingleThreadLoopRunsItemsInPostingOrderAndSkipsCancelledOnes) {
  g_ran.clear();
  uint32_t cp = 0;
  ASSERT_EQ(nelo_cp_create(&cp), 1u);
  uint32_t items[4] = {};
  for (uintptr_t i = 0; i < 4; ++i) ASSERT_EQ(nelo_cp_post_work_item(&items[i], cp, record, 2, i, 7), 1u);
  EXPECT_EQ(nelo_cp_cancel_posted_work_item(items[2]), 1u);
  // Posted last, so the items before it have run when the loop stops. Without it the loop below
  // would not return, since it runs on this same thread.
  ASSERT_EQ(nelo_cp_post_work_item(nullptr, cp, stop_it, 1, static_cast<uintptr_t>(cp)), 1u);
  EXPECT_EQ(nelo_cp_destroy(cp), NELO$_IN_USE);  // items queued
  EXPECT_EQ(nelo_cp_loop(cp), 1u);
  // Item i gives i * 100 + 7. The missing 207 is the cancelled item 2.
  EXPECT_EQ(g_ran, (std::vector<uintptr_t>{7, 107, 307}));
  for (uint32_t t : items) EXPECT_NE(nelo_cp_cancel_posted_work_item(t), 1u) << "token freed after the run";
  EXPECT_EQ(nelo_cp_destroy(cp), 1u);
}

TEST(ControlPoint, SavedContextHoldsTheControlPointUntilItRuns) {
  g_ran.clear();
  uint32_t cp = 0;
  ASSERT_EQ(nelo_cp_create(&cp), 1u);
  nelo_cp_context context;
  ASSERT_EQ(nelo_cp__save_context(&context, cp, record, 2, 4, 2), 1u);
  // Nothing is queued at this point, so the saved context alone keeps the control point in use.
  EXPECT_EQ(nelo_cp_destroy(cp), NELO$_IN_USE);
  // Posted twice from the context: once as saved, once with an override; then released.
  ASSERT_EQ(nelo_cp__post_work_item(&context, 0, nullptr, 0), 1u);
  // The second argument decides what becomes of the context: 0 above leaves it usable for another
  // post, 1 here releases it and clears its control point. The routine and arguments given here
  // replace the saved 4 and 2 for this item.
  ASSERT_EQ(nelo_cp__post_work_item(&context, 1, record, 2, 9, 9), 1u);
  EXPECT_EQ(context.control_point, nullptr);
  ASSERT_EQ(nelo_cp_post_work_item(nullptr, cp, stop_it, 1, static_cast<uintptr_t>(cp)), 1u);
  EXPECT_EQ(nelo_cp_loop(cp), 1u);
  EXPECT_EQ(g_ran, (std::vector<uintptr_t>{402, 909}));
  ASSERT_EQ(nelo_cp__save_context(&context, cp, record, 2, 5, 5), 1u);
  // Runs the saved routine at once on this thread, with no loop, and gives the context's hold
  // back, so the destroy below succeeds.
  EXPECT_EQ(nelo_cp__process_work_item(&context, nullptr, 0), 1u);
  EXPECT_EQ(g_ran.back(), 505u);
  EXPECT_EQ(nelo_cp_destroy(cp), 1u);
  EXPECT_EQ(nelo_cp__process_work_item(nullptr, nullptr, 0), NELO$_ACCESS_VIOLATION);
}

TEST(ControlPoint, DumpsShowQueuedItemsAndArguments) {
  uint32_t cp = 0;
  ASSERT_EQ(nelo_cp_create(&cp), 1u);
  uint32_t item = 0;
  ASSERT_EQ(nelo_cp_post_work_item(&item, cp, record, 2, 0x11, 0x22), 1u);
  ASSERT_EQ(nelo_cp_post_work_item(nullptr, cp, record, 0), 1u);
  ipc_test::OutputCapture out;
  nelo_cp__dump(cp, "");
  nelo_cp__dump_work_item(item, ">>");
  int queue_lines = 0;
  bool saw_refs = false, saw_event = false;
  for (const std::string& l : out.lines) {
    // Entries are matched by prefix because the addresses after "0x" change from run to run.
    if (l.rfind("  Queue Entry = 0x", 0) == 0) ++queue_lines;
    if (l == "  Reference Count = 2") saw_refs = true;
    if (l.rfind("  hEvent = 0x", 0) == 0) saw_event = true;
  }
  EXPECT_EQ(queue_lines, 2);
  EXPECT_TRUE(saw_refs);
  EXPECT_TRUE(saw_event);
  ASSERT_GE(out.lines.size(), 4u);
  // The item is dumped last, so its lines are at the end, each with the given prefix. With two
  // arguments they are the last five, and the count and the arguments are the final three.
  std::vector<std::string> tail(out.lines.end() - 5, out.lines.end());
  EXPECT_EQ(tail[2], ">>cpwi_argcount = 2");
  EXPECT_EQ(tail[3], ">>cpwi_arg[0] = 0x11");
  EXPECT_EQ(tail[4], ">>cpwi_arg[1] = 0x22");
  EXPECT_EQ(tail[0].rfind(">>cpwi_context = 0x", 0), 0u);
}

// Atomic because workers on several threads may add to it while the test thread reads it.
std::atomic<int> g_count{0};
void count_up(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { g_count.fetch_add(1); }

TEST(ControlPoint, MultithreadModeMovesQueuedItemsAndCannotBeDestroyed) {
  uint32_t cp = 0;
  ASSERT_EQ(nelo_cp_create(&cp), 1u);
  // Queued before the switch to multithread mode, so the count of 50 shows that the switch carries
  // waiting items over.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(nelo_cp_post_work_item(nullptr, cp, count_up, 0), 1u);
  ASSERT_EQ(nelo_cp_multithread(cp), 1u);
  EXPECT_EQ(nelo_cp_multithread(cp), NELO$_ILLEGAL_OPERATION);
  EXPECT_EQ(nelo_cp_destroy(cp), NELO$_ILLEGAL_OPERATION);
  // The loop blocks until it is stopped, so it gets its own thread and this one is free to watch
  // the count and stop it.
  std::thread loop([cp] { EXPECT_EQ(nelo_cp_loop(cp), 1u); });
  // Turns a lost item into a failed comparison instead of an endless wait. The second round below
  // shares this deadline, so both must fit into the 20 seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (g_count.load() < 50 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(g_count.load(), 50);
  EXPECT_EQ(nelo_cp_stop_loop(cp), 1u);
  loop.join();
  ipc_test::OutputCapture out;
  nelo_cp__dump(cp, "");
  ASSERT_FALSE(out.lines.empty());
  EXPECT_EQ(out.lines[0], "  Flags = MULTITHREAD STOP");  // stopped until the next loop
  // Loop again: the parked workers take new items.
  std::thread again([cp] { EXPECT_EQ(nelo_cp_loop(cp), 1u); });
  ASSERT_EQ(nelo_cp_post_work_item(nullptr, cp, count_up, 0), 1u);
  while (g_count.load() < 51 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(g_count.load(), 51);
  // Called only after the wait for the item, so the stop does not overtake it.
  EXPECT_EQ(nelo_cp_stop_loop(cp), 1u);
  again.join();
}

}  // namespace
