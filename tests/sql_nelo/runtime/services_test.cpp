// Interlocked queues, event flags, ASTs, handle waits and the atomic word routines.
#include <gtest/gtest.h>
#include <sql_nelo/conditions.h>
#include <sql_nelo/event_flags.h>
#include <sql_nelo/handle_wait.h>
#include <sql_nelo/handlers.h>
#include <sql_nelo/queues.h>
#include <sql_nelo/runtime.h>

#include "fresh_client.h"

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

// Drives the runtime's services through their C entry points, checking both the returned statuses
// and the effects. Queue entries begin with two 32-bit links, and a header whose links are both
// zero is an empty queue. The list behind delivered() and the counter g_waits last for the whole
// process, and their tests expect them to start empty and at zero. Tests that involve other
// threads join them, or poll an atomic counter, before they judge the result.
struct alignas(8) entry {
  int32_t links[2];
  int value;
};
struct alignas(8) header {
  int32_t first = 0, last = 0;
};

// Removes from the head until the queue gives null, so the result is in queue order and the queue
// is left empty. The cast holds because the links are the first member of an entry.
std::vector<int> drain_head(header& q) {
  std::vector<int> out;
  while (auto* e = static_cast<entry*>(nelo_atomic_remqhi(&q))) out.push_back(e->value);
  return out;
}

TEST(Queues, InsertReportsAnEmptyQueueAndKeepsOrder) {
  header q;
  entry e[4] = {{{0, 0}, 1}, {{0, 0}, 2}, {{0, 0}, 3}, {{0, 0}, 4}};
  // An insertion returns 2 when the queue was empty before it and 0 otherwise, at either end.
  EXPECT_EQ(nelo_atomic_insqti(&q, &e[1]), 2u);
  EXPECT_EQ(nelo_atomic_insqti(&q, &e[2]), 0u);
  EXPECT_EQ(nelo_atomic_insqhi(&q, &e[0]), 0u);
  EXPECT_EQ(nelo_atomic_insqti(&q, &e[3]), 0u);
  EXPECT_EQ(q.first, reinterpret_cast<char*>(&e[0]) - reinterpret_cast<char*>(&q));  // self-relative
  EXPECT_EQ(static_cast<entry*>(nelo_atomic_remqti(&q))->value, 4);
  // Entry 4 has just left by the tail, so the queue holds 1, 2, 3; taking e[1] out of the middle
  // must join its neighbours, which leaves 1, 3.
  nelo_atomic_remqei(&q, &e[1]);
  EXPECT_EQ(drain_head(q), (std::vector<int>{1, 3}));
  EXPECT_EQ(q.first, 0);
  EXPECT_EQ(q.last, 0);
  EXPECT_EQ(nelo_atomic_remqhi(&q), nullptr);
  EXPECT_EQ(nelo_atomic_remqti(&q), nullptr);
  // A drained queue must behave like a new one: the insertion reports 2 again, and removing the
  // sole entry by address sets the header back to zero.
  EXPECT_EQ(nelo_atomic_insqhi(&q, &e[0]), 2u);
  nelo_atomic_remqei(&q, &e[0]);
  EXPECT_EQ(q.first, 0);
  EXPECT_EQ(nelo_atomic_insqhi(nullptr, &e[0]), 0u);
  EXPECT_EQ(nelo_atomic_remqhi(nullptr), nullptr);
}

TEST(Queues, RemovingTheHeaderSignalsBugcheck) {
  header q;
  // Passing the header as the entry to remove raises a signal, which the handler turns into the
  // return value of the call. The 1 would come back only if nothing was signalled.
  auto body = [](void* argument, nelo_frame_record*) -> uint32_t {
    nelo_atomic_remqei(argument, argument);
    return 1;
  };
  EXPECT_EQ(nelo_chf_call_with_handler(body, &q, nelo$chf_sig_to_ret, nullptr), NELO$_BUGCHECK);
}

TEST(Queues, ThreadsLoseNoEntry) {
  header q;
  constexpr int k_per_thread = 5000, k_threads = 4;
  std::vector<entry> entries(k_per_thread * k_threads);
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < k_threads; ++t)
    threads.emplace_back([&, t] {
      // Each thread fills and inserts only its own slice, for example 10000 to 14999 for t = 2,
      // but may remove an entry of another thread.
      for (int i = 0; i < k_per_thread; ++i) {
        entries[t * k_per_thread + i].value = t * k_per_thread + i;
        nelo_atomic_insqti(&q, &entries[t * k_per_thread + i]);
        if (nelo_atomic_remqhi(&q) != nullptr) taken.fetch_add(1);
      }
    });
  for (auto& t : threads) t.join();
  // What the threads removed plus what is left must make 20000. The drain runs after the joins, so
  // nothing changes the queue meanwhile.
  EXPECT_EQ(taken.load() + static_cast<int>(drain_head(q).size()), k_per_thread * k_threads);
}

TEST(EventFlags, ReservedFlagsAndZeroAreNeverHandedOut) {
  std::set<uint32_t> got;
  uint32_t n = 0;
  while (nelo_ef_get_ef(&n) == 1) got.insert(n);
  // Flags 1 to 63 less the four reserved ones, 15, 24, 25 and 50, leave 59.
  EXPECT_EQ(got.size(), 59u);
  for (uint32_t never : {0u, 15u, 24u, 25u, 50u}) EXPECT_EQ(got.count(never), 0u) << never;
  EXPECT_EQ(*got.rbegin(), 63u);
  EXPECT_EQ(nelo_ef_get_ef(&n), NELO$_NO_EVENT_FLAG);
  // Freeing sets the caller's number to zero. With every other flag still taken, 63 is the only
  // one the next request can return.
  n = 63;
  EXPECT_EQ(nelo_ef_free_ef(&n), 1u);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(nelo_ef_get_ef(&n), 1u);
  EXPECT_EQ(n, 63u);
}

TEST(EventFlags, StatesAndBadNumbers) {
  // Freeing flag 8 below must fail as not allocated, which would not hold with the flags still
  // taken by the exhaustion test.
  fresh_client own_flags;  // every flag clear and free
  // Setting reports the state before the call, so two sets in a row give different codes. The wait
  // returns at once on a set flag and leaves it set, as the first clear then shows.
  EXPECT_EQ(nelo_ef_setef(7), 0x056E80D9u);
  EXPECT_EQ(nelo_ef_setef(7), 0x056E80E1u);
  EXPECT_EQ(nelo_ef_waitfr(7), 1u);
  EXPECT_EQ(nelo_ef_clref(7), NELO$_WASSET);
  EXPECT_EQ(nelo_ef_clref(7), NELO$_WASCLR);
  EXPECT_EQ(nelo_ef_setef(64), NELO$_ILLEGAL_EFN);
  EXPECT_EQ(nelo_ef_clref(64), NELO$_ILLEGAL_EFN);
  EXPECT_EQ(nelo_ef_waitfr(1000), NELO$_ILLEGAL_EFN);
  // Three refusals to free: 15 is reserved, 8 was not handed out, and 64 lies past the last flag,
  // 63.
  uint32_t n = 15;
  EXPECT_EQ(nelo_ef_free_ef(&n), NELO$_IN_USE);
  n = 8;
  EXPECT_EQ(nelo_ef_free_ef(&n), NELO$_EFN_NOT_ALLOCATED);
  n = 64;
  EXPECT_EQ(nelo_ef_free_ef(&n), NELO$_ILLEGAL_EFN);
  EXPECT_EQ(nelo_ef_get_ef(nullptr), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_init_timers_efn(), 1u);
  EXPECT_EQ(nelo_init_timer(), NELO$_UNSUPPORTED);
  EXPECT_EQ(nelo_show_timer() + nelo_stat_timer() + nelo_free_timer(), 3u);
}

TEST(EventFlags, AWaiterWakesWhenAnotherThreadSetsTheFlag) {
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    EXPECT_EQ(nelo_ef_waitfr(12), 1u);
    woke.store(true);
  });
  // Gives a wait that wrongly returns early time to show itself. If the waiter starts late,
  // nothing is lost, because the flag stays set once it is set.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(woke.load());
  EXPECT_EQ(nelo_ef_setef(12), NELO$_WASCLR);
  waiter.join();
  EXPECT_TRUE(woke.load());
}

// The vector is allocated once and never deleted, so no static destructor can end it while a
// routine may still append.
std::vector<int>& delivered() {
  static auto* v = new std::vector<int>;
  return *v;
}
// The pointer carries a small integer and is never dereferenced.
void note_ast(void* argument) { delivered().push_back(static_cast<int>(reinterpret_cast<intptr_t>(argument))); }

TEST(Asts, DeliveredInOrderOrHeldWhileBlocked) {
  nelo_process_asts(note_ast, reinterpret_cast<void*>(1));
  EXPECT_EQ(delivered(), (std::vector<int>{1}));
  // Blocks nest: after two of them the first unblock delivers nothing, and the second delivers 2
  // and 3 in the order they were queued.
  nelo_ast_block_function();
  nelo_ast_block_function();
  nelo_process_asts(note_ast, reinterpret_cast<void*>(2));
  nelo_process_asts(note_ast, reinterpret_cast<void*>(3));
  EXPECT_EQ(delivered().size(), 1u);
  nelo_ast_unblock_function();
  EXPECT_EQ(delivered().size(), 1u);
  nelo_ast_unblock_function();
  EXPECT_EQ(delivered(), (std::vector<int>{1, 2, 3}));
  nelo_ast_block_function();
  nelo_process_asts(note_ast, reinterpret_cast<void*>(4));
  nelo_free_ast_data();  // dropped, never delivered
  nelo_ast_unblock_function();
  EXPECT_EQ(delivered().size(), 3u);
  EXPECT_EQ(nelo_process_asts(nullptr, nullptr), 0u);
}

std::atomic<int> g_waits{0};
void count_wait(void*, uint32_t) { g_waits.fetch_add(1); }

TEST(HandleWaits, ARoutineRunsWhenTheThreadEnds) {
  nelo_handle t = create_thread([](void*) -> uint32_t { return 9; }, nullptr);
  ASSERT_NE(t, nullptr);
  // Static, so that the lambda can reach it without a capture and still convert to a plain
  // function pointer.
  static std::atomic<uint32_t> code{0};
  auto note = [](void*, uint32_t exit_code) {
    // The code is stored before the counter goes up, so the loop that sees the count change also
    // reads the right exit code.
    code.store(exit_code);
    g_waits.fetch_add(1);
  };
  ASSERT_EQ(nelo_nt_handle_wait(t, note, nullptr, NELO_HANDLE_WAIT_THREAD | NELO_HANDLE_WAIT_CLOSE), 1u);
  // Polls for about five seconds at least, so a routine that never runs fails the test instead of
  // hanging it.
  for (int i = 0; i < 5000 && g_waits.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(g_waits.load(), 1);
  EXPECT_EQ(code.load(), 9u);
}

TEST(HandleWaits, MoreHandlesThanOneWaiterServes) {
  static std::atomic<int> ended{0};
  constexpr int k_threads = 70;  // more than the 63 handles of one wait block
  for (int i = 0; i < k_threads; ++i) {
    nelo_handle t = create_thread(
        [](void*) -> uint32_t {
          // Keeps the threads alive for a while so that many waits are pending together.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          return 0;
        },
        nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(nelo_nt_handle_wait(t, [](void*, uint32_t) { ended.fetch_add(1); }, nullptr,
                                  NELO_HANDLE_WAIT_THREAD | NELO_HANDLE_WAIT_CLOSE),
              1u);
  }
  for (int i = 0; i < 10000 && ended.load() < k_threads; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ended.load(), k_threads);
}

TEST(HandleWaits, BadArguments) {
  nelo_handle t = create_thread([](void*) -> uint32_t { return 0; }, nullptr);
  EXPECT_EQ(nelo_nt_handle_wait(t, count_wait, nullptr, 3), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_nt_handle_wait(nullptr, count_wait, nullptr, 0), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_nt_handle_wait(t, nullptr, nullptr, 0), NELO$_INVALID_ARGUMENT);
}

TEST(AtomicWords, AddAndBits) {
  uint16_t target16 = 0xFFFF, addend16 = 2;
  // Returns the old value and wraps at 16 bits: 0xFFFF + 2 is 0x10001, stored as 1. This routine
  // takes the addend first and by pointer, while the 32-bit one takes the target first and the
  // addend by value.
  EXPECT_EQ(bliss_atomic_add16(&addend16, &target16), 0xFFFFu);
  EXPECT_EQ(target16, 1u);
  uint32_t target = 10;
  EXPECT_EQ(bliss_atomic_add32(&target, 5), 10u);
  EXPECT_EQ(target, 15u);
  uint32_t words[3] = {0, 0, 0};
  // The atomic bit routines index across the array: bit 33 is bit 1 of words[1], which becomes 2.
  // The result is the bit's former value.
  EXPECT_EQ(bliss_atomic_setbit32(words, 33), 0u);
  EXPECT_EQ(words[1], 2u);
  EXPECT_EQ(bliss_atomic_setbit32(words, 33), 1u);
  EXPECT_EQ(bliss_atomic_clrbit32(words, 33), 1u);
  EXPECT_EQ(words[1], 0u);
  EXPECT_EQ(bliss_setbit32(words, 33), 0u);  // bit 33 of one word is bit 1
  EXPECT_EQ(words[0], 2u);
  EXPECT_EQ(bliss_clrbit32(words, 1), 1u);
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(bliss_atomic_add32(nullptr, 1), 0u);
}

}  // namespace
