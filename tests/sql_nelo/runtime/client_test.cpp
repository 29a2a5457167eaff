// Client blocks, thread storage, exit handlers, tokens, probing, control-C and client
// threads. Each case runs in a process of its own; cases that end the process run in a
// forked child.
#include <gtest/gtest.h>
#include <sql_nelo/runtime.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include "sanitizer.h"

namespace {

// Exercises the client runtime through its exported calls. A client block carries numbered slots
// and exit handlers, and nelo_tls_set and nelo_tls_get act on whichever block is current, so
// creating or releasing a block changes what the next call sees. Thread and process tests get
// their results from callbacks on other threads and poll atomics for them. The recorded callbacks
// and the exit handler blocks are globals shared between tests, so a test clears or sets them
// before use.
TEST(Client, TheLibraryStartsWithACurrentBlock) {
  // Success is reported as the slot number itself, not as status 1.
  EXPECT_EQ(nelo_tls_set(reinterpret_cast<void*>(0x1234), 3), 3u);
  EXPECT_EQ(nelo_tls_get(3), reinterpret_cast<void*>(0x1234));
  EXPECT_NE(nelo_tls_get(9), nullptr);   // the client data block
  EXPECT_NE(nelo_tls_get(13), nullptr);  // the identity block
}

TEST(Client, SlotNumbersOutsideTheBlockAreRefused) {
  EXPECT_EQ(nelo_tls_set(nullptr, 15), NELO$_INVALID_ARGUMENT);
  // A null result is ambiguous: it stands for a refused slot number here and for a slot that was
  // never set elsewhere.
  EXPECT_EQ(nelo_tls_get(15), nullptr);
  EXPECT_EQ(nelo_tls_set_in_mcb(nullptr, nullptr, 1), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_tls_get_from_mcb(nullptr, 1), nullptr);
}

void ignore_value(void*, uint32_t) {}

TEST(Client, FiniCallbackIndexes) {
  EXPECT_EQ(nelo_tls_setup_fini_callback(ignore_value, 16), 0x056EC024u);
  // The cast turns -1 into 0xFFFFFFFF, which is refused just as 16 is.
  EXPECT_EQ(nelo_tls_setup_fini_callback(ignore_value, static_cast<uint32_t>(-1)), 0x056EC024u);
  EXPECT_EQ(nelo_tls_setup_fini_callback(nullptr, 2), 0x056EC024u);
  EXPECT_EQ(nelo_tls_setup_fini_callback(ignore_value, 15), 1u);  // no slot 15, accepted all the same
  EXPECT_EQ(nelo_tls_setup_fini_callback(ignore_value, 0), 1u);
}

// Never destroyed: the library releases the last client block after static destructors.
std::vector<std::pair<void*, uint32_t>>& finis() {
  static auto* v = new std::vector<std::pair<void*, uint32_t>>;
  return *v;
}
void record_fini(void* value, uint32_t is_clone) { finis().push_back({value, is_clone}); }

TEST(Client, ANewBlockIsCurrentUntilReleasedThenThePreviousOneIsBack) {
  // The record is shared, so entries left by an earlier test in the same process would spoil the
  // count below.
  finis().clear();
  nelo_tls_set(reinterpret_cast<void*>(1), 4);
  // The callback is registered before the new block exists and still runs for it, so registration
  // is not tied to the block that was current at the time.
  nelo_tls_setup_fini_callback(record_fini, 4);
  nelo_mcb* b = nelo_pctl_create_new_mcb();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(nelo_tls_get(4), nullptr);
  nelo_tls_set(reinterpret_cast<void*>(2), 4);
  EXPECT_EQ(nelo_tls_get_from_mcb(b, 4), reinterpret_cast<void*>(2));
  // This drops the only reference: the block's callbacks run and the earlier block becomes
  // current. Only value 2 is recorded, because the earlier block, which holds value 1, stays
  // alive.
  nelo_pctl_unreserve_mcb(b);
  EXPECT_EQ(nelo_tls_get(4), reinterpret_cast<void*>(1));
  ASSERT_EQ(finis().size(), 1u);
  EXPECT_EQ(finis()[0].first, reinterpret_cast<void*>(2));
  EXPECT_EQ(finis()[0].second, 0u);
}

TEST(Client, ReferencesKeepABlockAlive) {
  nelo_mcb* b = nelo_pctl_create_new_mcb();
  nelo_tls_set(reinterpret_cast<void*>(7), 5);
  // Creation gives one reference and this makes two. The first release leaves one, so slot 5 still
  // reads 7; the second frees the block, and the read falls through to the previous block, where
  // the slot is empty.
  nelo_pctl_reserve_mcb(b);
  nelo_pctl_unreserve_mcb(b);
  EXPECT_EQ(nelo_tls_get(5), reinterpret_cast<void*>(7));
  nelo_pctl_unreserve_mcb(b);
  EXPECT_EQ(nelo_tls_get(5), nullptr);
  nelo_pctl_reserve_mcb(nullptr);
  nelo_pctl_unreserve_mcb(nullptr);
  nelo_pctl_free_all_mcbs();
}

TEST(Client, ClonesShareSlotsAndAreFreedWithTheirOwner) {
  finis().clear();
  nelo_mcb* owner = nelo_pctl_create_new_mcb();
  nelo_tls_setup_fini_callback(record_fini, 6);
  nelo_tls_set(reinterpret_cast<void*>(6), 6);
  nelo_mcb* clone = nelo_pctl_clone_mcb();
  ASSERT_NE(clone, nullptr);
  // The slot value is copied when the clone is made. Setting 66 in the owner later leaves the
  // clone's 6 alone.
  EXPECT_EQ(nelo_tls_get_from_mcb(clone, 6), reinterpret_cast<void*>(6));
  // Slot 9 holds the same pointer in both blocks, so the client data is shared and not duplicated.
  EXPECT_EQ(nelo_tls_get_from_mcb(clone, 9), nelo_tls_get(9));
  EXPECT_NE(nelo_tls_get_from_mcb(clone, 13), nelo_tls_get(13));  // an identity of its own
  nelo_tls_set(reinterpret_cast<void*>(66), 6);                    // the clone is not current
  EXPECT_EQ(nelo_tls_get_from_mcb(clone, 6), reinterpret_cast<void*>(6));
  // The owner has two references, its own and the clone's, so this release leaves one and no
  // callback runs yet.
  nelo_pctl_unreserve_mcb(owner);  // the clone's reference keeps the owner
  EXPECT_TRUE(finis().empty());
  nelo_pctl_unreserve_mcb(clone);  // removes the clone's reference from the owner: both go
  ASSERT_EQ(finis().size(), 2u);
  EXPECT_EQ(finis()[0], std::make_pair(reinterpret_cast<void*>(6), 1u));   // the clone first
  EXPECT_EQ(finis()[1], std::make_pair(reinterpret_cast<void*>(66), 0u));
}

// The library recognizes a handler block by its address, so the blocks have static storage and
// stay valid until the process ends.
nelo_exit_handler g_h1, g_h2;
// Printing the argument lets one string check both the order of the calls and the zero passed to
// them. It goes to stderr because that is the stream a death test matches.
void say_one(uint32_t zero) { std::fprintf(stderr, "one%u ", zero); }
void say_two(uint32_t zero) { std::fprintf(stderr, "two%u ", zero); }

TEST(ExitHandlers, DeclaringTwiceAndCancellingUnknownBlocksFail) {
  g_h1.routine = say_one;
  EXPECT_EQ(nelo_pctl_dclexh(nullptr, &g_h1), 1u);
  EXPECT_EQ(nelo_pctl_dclexh(nullptr, &g_h1), 0x056EC024u);
  EXPECT_EQ(nelo_pctl_canexh(nullptr, &g_h2), 0x056EC024u);
  EXPECT_EQ(nelo_pctl_canexh(nullptr, &g_h1), 1u);
  EXPECT_EQ(nelo_pctl_canexh(nullptr, &g_h1), 0x056EC024u);
  EXPECT_EQ(nelo_pctl_dclexh(nullptr, nullptr), 0x056EC024u);
}

TEST(ExitHandlers, RunOnceInReverseOrderAtProcessExit) {
  g_h1.routine = say_one;
  g_h2.routine = say_two;
  // The child's wait status keeps only the low eight bits of the exit code, so 0x10003 is seen as
  // 3. The anchored pattern also fails if a handler runs a second time.
  EXPECT_EXIT(
      {
        nelo_pctl_dclexh(nullptr, &g_h1);
        nelo_pctl_dclexh(nullptr, &g_h2);
        nelo_pctl_exit_process(0x10003);
      },
      testing::ExitedWithCode(3), "^two0 one0 $");
  // This way out skips the declared handlers, so the child must write nothing at all.
  EXPECT_EXIT(
      {
        nelo_pctl_dclexh(nullptr, &g_h1);
        nelo_pctl_exit_noatexit(5);
      },
      testing::ExitedWithCode(5), "^$");
}

TEST(ExitHandlers, RunWhenAClientBlockIsFreed) {
  nelo_mcb* b = nelo_pctl_create_new_mcb();
  g_h1.routine = say_one;
  // The handler is attached to the block that is current now, so releasing that block runs it
  // while the process carries on.
  nelo_pctl_dclexh(nullptr, &g_h1);
  testing::internal::CaptureStderr();
  nelo_pctl_unreserve_mcb(b);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "one0 ");
}

TEST(Tokens, AReusedBlockGivesADifferentToken) {
  int object = 0;
  uint32_t t1 = 0, t2 = 0;
  ASSERT_EQ(nelo_token_alloc(&t1, 4, &object), 1u);
  void* found = nullptr;
  EXPECT_EQ(nelo_token_lookup(t1, 4, &found), 1u);
  EXPECT_EQ(found, &object);
  // The type given at allocation has to match on lookup, and a release must also name the same
  // object.
  EXPECT_EQ(nelo_token_lookup(t1, 5, &found), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_token_free(t1, 4, nullptr), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_token_free(t1, 4, &object), 1u);
  ASSERT_EQ(nelo_token_alloc(&t2, 4, &object), 1u);
  EXPECT_EQ(t1 & ~31u, t2 & ~31u);  // the same block, taken from the head of the free queue
  // The low five bits change when a block is reused. That is how the old token is told apart from
  // the new one, although both lead to the same block.
  EXPECT_NE(t1 & 31u, t2 & 31u);
  EXPECT_EQ(nelo_token_lookup(t1, 4, &found), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_token_free(t1, 4, &object), NELO$_INVALID_ARGUMENT);
}

TEST(Tokens, MadeUpTokensAreRefusedWithoutBeingRead) {
  void* found = nullptr;
  for (uint32_t t : {0u, 5u, 0x1000u, 0xFFFFFFE0u, 0x12345678u})
    EXPECT_EQ(nelo_token_lookup(t, 1, &found), NELO$_INVALID_ARGUMENT) << t;
  // A missing place for the result has a status of its own, distinct from the one for a bad token.
  EXPECT_EQ(nelo_token_alloc(nullptr, 1, nullptr), NELO$_ACCESS_VIOLATION);
}

TEST(Tokens, ManyTokensAreDistinct) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 100; ++i) {
    uint32_t t = 0;
    // No token is released inside the loop, so all hundred are live together, and they differ even
    // though they name the same object.
    ASSERT_EQ(nelo_token_alloc(&t, 1, &seen), 1u);
    EXPECT_TRUE(seen.insert(t).second);
  }
}

TEST(Probe, Modes) {
  uint32_t five = 5, zero = 0;
  static const uint32_t read_only = 0;
  // Mode 2 wants the word to be zero as well as accessible, so 5 fails where 0 passes.
  EXPECT_FALSE(nelo_probe(2, 4, &five));
  EXPECT_TRUE(nelo_probe(2, 4, &zero));
  EXPECT_TRUE(nelo_probe(3, 4, &zero));
  EXPECT_TRUE(nelo_probe(0, 4, &five));
  EXPECT_TRUE(nelo_probe(1, 4, &five));
  EXPECT_TRUE(nelo_probe(0, 4, &read_only));
  // The constant passes mode 0 and fails mode 1, which separates the read check from the write
  // check.
  EXPECT_FALSE(nelo_probe(1, 4, &read_only));
  EXPECT_FALSE(nelo_probe(0, 4, nullptr));
  // Mode 2 looks at the content, so it has to establish access first; an unmapped address gives
  // false and not a fault.
  EXPECT_FALSE(nelo_probe(2, 4, reinterpret_cast<void*>(0x1000)));
  EXPECT_TRUE(nelo_probe(9, 4, nullptr));  // other modes check nothing
}

TEST(ControlC, CaptureMarksInsteadOfEnding) {
  EXPECT_FALSE(nelo_utl_cntrl_c_enabled());
  ASSERT_TRUE(nelo_utl_enable_cntrl_c());
  EXPECT_TRUE(nelo_utl_cntrl_c_enabled());
  EXPECT_FALSE(nelo_utl_check_cntrl_c());
  std::raise(SIGINT);
  // The console thread delivers the event: wait for it (a second at most).
  bool marked = false;
  for (int i = 0; i < 1000 && !marked; ++i) {
    // A check that finds the mark also clears it, so the answer must be kept in a variable and not
    // asked for again.
    marked = nelo_utl_check_cntrl_c();
    if (!marked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(marked);
  EXPECT_FALSE(nelo_utl_check_cntrl_c());  // the check clears the mark
  // Sets the mark directly, with no signal, to show that enabling and disabling each discard a
  // pending one.
  nelo_utl_set_cntrl_c();
  EXPECT_TRUE(nelo_utl_enable_cntrl_c());  // enabling again clears the mark
  EXPECT_FALSE(nelo_utl_check_cntrl_c());
  nelo_utl_set_cntrl_c();
  EXPECT_TRUE(nelo_utl_disable_cntrl_c());
  EXPECT_FALSE(nelo_utl_cntrl_c_enabled());
  EXPECT_FALSE(nelo_utl_check_cntrl_c());
  // With capture disabled, SIGINT has its default effect again and kills the child.
  EXPECT_EXIT(std::raise(SIGINT), testing::KilledBySignal(SIGINT), "");
}

TEST(PlaceHolders, Results) {
  EXPECT_EQ(nelo_pctl_setup_delprc_callback(), NELO$_ILLEGAL_OPERATION);
  EXPECT_EQ(nelo_pctl_setup_forcex_callback(), NELO$_ILLEGAL_OPERATION);
  EXPECT_EQ(nelo_salute_master_process(), NELO$_ILLEGAL_OPERATION);
  EXPECT_EQ(nelo_pctl_cancel_delprc_callbac(), 1u);
  EXPECT_EQ(nelo_pctl_cancel_forcex_callbac(), 1u);
  EXPECT_EQ(nelo_pctl_ss_service(), 1u);
  // The call returns to its caller; otherwise the next check would not be reached.
  nelo_pctl_exit_client();
  EXPECT_EQ(nelo_pctl_setup_thread(), 0u);
}

// A section entered twice by one thread keeps another thread out until it is left twice.
TEST(CriticalSectionWrappers, ARecursiveHolderKeepsOthersOutUntilTheLastLeave) {
  nelo_critical_section s;
  nelo_initialize_critical_section_wrap(&s);
  nelo_enter_critical_section_wrap(&s);
  nelo_enter_critical_section_wrap(&s);  // recursive: does not wait for itself
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    nelo_enter_critical_section_wrap(&s);
    acquired = true;
    nelo_leave_critical_section_wrap(&s);
  });
  // The pause gives the other thread time to get in wrongly. A slow start can hide a failure but
  // cannot cause one, since the flag then simply stays false.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(acquired);
  nelo_leave_critical_section_wrap(&s);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(acquired);  // still held once
  nelo_leave_critical_section_wrap(&s);
  other.join();
  EXPECT_TRUE(acquired);
  nelo_enter_critical_section_wrap(&s);  // the other thread left it free
  nelo_leave_critical_section_wrap(&s);
  nelo_delete_critical_section_wrap(&s);
  // A null section is ignored by every wrapper.
  nelo_initialize_critical_section_wrap(nullptr);
  nelo_enter_critical_section_wrap(nullptr);
  nelo_leave_critical_section_wrap(nullptr);
  nelo_delete_critical_section_wrap(nullptr);
}

// Increments of a plain counter under the section lose nothing.
TEST(CriticalSectionWrappers, ExcludeEachOther) {
  nelo_critical_section s;
  nelo_initialize_critical_section_wrap(&s);
  constexpr int k_threads = 4, k_rounds = 20000;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < k_threads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < k_rounds; ++i) {
        nelo_enter_critical_section_wrap(&s);
        // Reading, yielding and then writing stretches the update. Without exclusion two threads
        // could both read 5 and both store 6, and the total would fall short of 4 * 20000 = 80000.
        const long seen = counter;
        std::this_thread::yield();
        counter = seen + 1;
        nelo_leave_critical_section_wrap(&s);
      }
    });
  for (std::thread& t : threads) t.join();
  nelo_delete_critical_section_wrap(&s);
  EXPECT_EQ(counter, long{k_threads} * k_rounds);
}

// Client threads.
struct thread_record {
  // The fields are atomic because the start and completion routines write them on other threads
  // while the test polls.
  std::atomic<int> starts{0};
  std::atomic<int> completions{0};
  std::atomic<uint32_t> exit_code{0};
  std::atomic<uint32_t> block_id{0};
  std::atomic<void*> slot_seen{nullptr};
};

uint32_t thread_start(void* argument) {
  auto* r = static_cast<thread_record*>(argument);
  r->starts.fetch_add(1);
  // The exit code carries the run count: 41 after one start, 42 if the routine were run twice on
  // the same record.
  return 40 + r->starts.load();
}

void thread_done(void* argument, uint32_t block_id, uint32_t exit_code) {
  auto* r = static_cast<thread_record*>(argument);
  r->block_id.store(block_id);
  r->exit_code.store(exit_code);
  // Counted last, so a test that sees the completion also sees the block id and exit code stored
  // before it.
  r->completions.fetch_add(1);
}

bool wait_for(const std::atomic<int>& value, int wanted) {
  // Polls for roughly five seconds; the value is read once more afterwards, so a change during the
  // last sleep still counts.
  for (int i = 0; i < 5000 && value.load() < wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return value.load() >= wanted;
}

TEST(Threads, EachThreadRunsItsOwnStartRoutineOnceAndCompletes) {
  thread_record a, b;
  uint32_t id_a = 0, id_b = 0;
  ASSERT_EQ(nelo_pctl_cre_thread(thread_start, &a, &id_a, thread_done, &a), 1u);
  ASSERT_EQ(nelo_pctl_cre_thread(thread_start, &b, &id_b, thread_done, &b), 1u);
  EXPECT_NE(id_a, 0u);
  EXPECT_NE(id_a, id_b);
  ASSERT_TRUE(wait_for(a.completions, 1));
  ASSERT_TRUE(wait_for(b.completions, 1));
  EXPECT_EQ(a.starts.load(), 1);
  EXPECT_EQ(b.starts.load(), 1);
  EXPECT_EQ(a.exit_code.load(), 41u);
  EXPECT_EQ(a.block_id.load(), id_a);
  EXPECT_EQ(b.block_id.load(), id_b);
}

TEST(Threads, TheBlockCurrentBeforeComesBackWhenTheThreadsBlockIsReleased) {
  nelo_tls_set(reinterpret_cast<void*>(0x77), 2);
  thread_record a;
  ASSERT_EQ(nelo_pctl_cre_thread(thread_start, &a, nullptr, thread_done, &a), 1u);
  ASSERT_TRUE(wait_for(a.completions, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the release follows the completion
  EXPECT_EQ(nelo_tls_get(2), reinterpret_cast<void*>(0x77));
  EXPECT_NE(nelo_tls_get(9), nullptr);
}

TEST(Threads, BadArguments) {
  uint32_t id = 99;
  // Without a start routine no thread is made, and the caller's id is overwritten with 0 so that
  // the old 99 cannot pass for a real one.
  EXPECT_EQ(nelo_pctl_cre_thread(nullptr, nullptr, &id, nullptr, nullptr), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(create_thread(nullptr, nullptr), nullptr);
}

}  // namespace

namespace {

TEST(Processes, RequestChecks) {
  EXPECT_EQ(nelo_pctl_cre_proc(0), 0x056EC024u);
  // Keeping the process handle and asking for a completion routine exclude each other, so the
  // request is refused and the result carries the same status.
  nelo_process_request request{1, 28, NELO_PROCESS_KEEP_PROCESS_HANDLE, "/bin/true", nullptr,
                               [](void*) {}, nullptr};
  nelo_process_result result{};
  EXPECT_EQ(nelo_create_process(&request, &result), 0x056EC024u);  // creates nothing
  EXPECT_EQ(result.status, 0x056EC024u);
  EXPECT_EQ(result.process_id, 0u);
  // Changing the first field from 1 to 2 leads to a different refusal, even with the flag and the
  // routine gone.
  request = {2, 28, 0, "/bin/true", nullptr, nullptr, nullptr};
  EXPECT_EQ(nelo_create_process(&request, &result), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_create_process(nullptr, &result), NELO$_ACCESS_VIOLATION);
}

TEST(Processes, KeptHandlesAndAProgramThatCannotStart) {
  nelo_process_request request{1, 28, 3, "/bin/true", nullptr, nullptr, nullptr};
  nelo_process_result result{};
  ASSERT_EQ(nelo_create_process(&request, &result), 1u);
  EXPECT_NE(result.process, nullptr);
  EXPECT_NE(result.thread, nullptr);
  EXPECT_NE(result.process_id, 0u);
  EXPECT_EQ(result.secondary, 0u);
  request.flags = 0;
  request.image = "/nonexistent/program";
  // Under valgrind a program that cannot be started still makes a child (see
  // PlatformProcess.FailuresAreReported).
  if (!under_valgrind()) {
    EXPECT_EQ(nelo_create_process(&request, &result), NELO$_OPFAIL);
    // The system error is added in steps of 8, which leaves the three severity bits of the base
    // status as they were.
    EXPECT_EQ((result.secondary - NELO$_SYSTEM_ERROR) % 8, 0u);
  }
  uint32_t pid = 0;
  // Starts at 1 so that the 0 expected below proves the call wrote it.
  cond_value secondary = 1;
  // The flags announce which optional arguments follow: here the command line, the process id and
  // the secondary status, in that order.
  EXPECT_EQ(nelo_pctl_cre_proc(NELO_CRE_PROC_COMMAND_LINE | NELO_CRE_PROC_PID | NELO_CRE_PROC_SECONDARY,
                               "/bin/true", &pid, &secondary),
            1u);
  EXPECT_NE(pid, 0u);
  EXPECT_EQ(secondary, 0u);
}

// An exit code seen through a wait status is at most 255, so 0xFFFF can only mean that the routine
// has not run yet.
std::atomic<uint32_t> g_process_exit{0xFFFF};
TEST(Processes, TheCompletionRoutineGetsTheExitCode) {
  // The inner quotes must survive as one argument. Split up, the shell would run a bare exit with
  // 7 as its name and end with 0.
  nelo_process_request request{1, 28, 0, nullptr, "/bin/sh -c \"exit 7\"",
                               [](void* notice) {
                                 g_process_exit.store(static_cast<nelo_process_notice*>(notice)->exit_code);
                               },
                               nullptr};
  nelo_process_result result{};
  ASSERT_EQ(nelo_create_process(&request, &result), 1u);
  for (int i = 0; i < 5000 && g_process_exit.load() == 0xFFFF; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(g_process_exit.load(), 7u);
}

}  // namespace
