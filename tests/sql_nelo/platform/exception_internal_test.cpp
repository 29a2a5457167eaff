// Processor faults reach the dispatcher as exception records; signals that are not ours
// chain to the disposition installed before.
#include <gtest/gtest.h>

#include <fenv.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/exception.h"
#include "platform/signal_stack.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/virtual_memory.h"
#include "sanitizer.h"

namespace nelo::platform {
namespace {

// Provokes real processor faults and checks both the record the installed dispatcher receives and
// what follows from the way it answers. A dispatcher here may throw a copy of the fault for
// expect_fault to catch, decline it so that it chains to the earlier handler, have the instruction
// run again, or return to the guard set by run_guarded. The dispatcher and the signal dispositions
// belong to the whole process, so tests install what they need and put SIGSEGV back to its default
// after using a host handler.
struct Fault {
  nelo_exception_record record;
  nelo_context context;
};

// Throws copies, so the test can still read the record and context after unwinding has left the
// dispatcher's frames.
ExceptionDisposition throw_fault(nelo_exception_record* record, nelo_context* context) {
  throw Fault{*record, *context};
}

std::atomic<int> g_declined{0};
ExceptionDisposition decline(nelo_exception_record*, nelo_context*) {
  ++g_declined;
  return ExceptionDisposition::kContinueSearch;
}

// Faulting routines are compiled with non-call exceptions and kept out of interprocedural
// analysis: otherwise the compiler may take a routine (or a clone of it) that calls nothing
// for one that cannot throw, and leave its callers' catch clauses out of reach.
// They fault on purpose, so the sanitizers leave them alone (see sanitizer.h).
#define FAULTING ZEL_FAULTS_ON_PURPOSE __attribute__((noinline, noipa))
#pragma GCC push_options
#pragma GCC optimize("non-call-exceptions")
// The volatile operands in these routines make the compiler keep the very access or division that
// is meant to fault.
FAULTING void store_to(volatile char* p) { *p = 1; }
FAULTING int load_from(volatile const int* p) { return *p; }
FAULTING int divide(int a, volatile int* b) { return a / *b; }
FAULTING double divide_float(double a, volatile double* b) {
  double r = a / *b;
  volatile double sink = r * 2.0;  // the x87 reports a pending fault at its next instruction
  return sink;
}
FAULTING void trap() { __builtin_trap(); }
#pragma GCC pop_options
volatile int g_sink = 0;

// An address the compiler cannot see through.
const int* opaque_address(uintptr_t value) {
  volatile uintptr_t v = value;
  return reinterpret_cast<const int*>(v);
}

template <typename F>
Fault expect_fault(F f) {
  // If f returns normally the test is marked as failed and an empty Fault comes back, so the
  // caller's checks still read defined values.
  try {
    f();
  } catch (const Fault& fault) {
    return fault;
  }
  ADD_FAILURE() << "no fault reached the dispatcher";
  return Fault{};
}

TEST(PlatformFaults, WriteToReadOnlyPageGivesAccessViolationWithAddress) {
  ASSERT_TRUE(install_exception_dispatcher(throw_fault));
  char* region = static_cast<char*>(allocate_region(kAllocationGranularity));
  // One byte stands for its whole page, as page protection has no finer grain, so the stores at
  // offsets 8 and 16 both fault.
  ASSERT_TRUE(protect(region, 1, Protection::kReadOnly));
  Fault f = expect_fault([&] { store_to(region + 8); });
  EXPECT_EQ(f.record.code, NELO_EXC_ACCESS_VIOLATION);
  EXPECT_EQ(f.record.flags, 0u);
  EXPECT_EQ(f.record.parameter_count, 2u);
  EXPECT_EQ(f.record.parameters[0], 1u) << "write";
  EXPECT_EQ(f.record.parameters[1], reinterpret_cast<uintptr_t>(region + 8));
  // The record's address is that of the faulting instruction, while parameters[1] is the data
  // address it touched.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(f.record.address), f.context.eip);
  EXPECT_EQ(f.context.flags, kContextControl | kContextInteger);
  uintptr_t routine = reinterpret_cast<uintptr_t>(&store_to);
  EXPECT_GE(f.context.eip, routine);
  // 64 bytes are ample for a routine with a single store, so this ties eip to store_to and not to
  // its caller.
  EXPECT_LT(f.context.eip, routine + 64);
  // A second fault in the same thread works too: the signal is not left blocked.
  Fault again = expect_fault([&] { store_to(region + 16); });
  EXPECT_EQ(again.record.parameters[1], reinterpret_cast<uintptr_t>(region + 16));
  release_region(region);
}

TEST(PlatformFaults, ReadOfUnmappedAddressIsAReadAccessViolation) {
  ASSERT_TRUE(install_exception_dispatcher(throw_fault));
  // Address 16 lies in the lowest page, which Linux normally leaves unmapped.
  Fault f = expect_fault([] { g_sink = load_from(opaque_address(16)); });
  EXPECT_EQ(f.record.code, NELO_EXC_ACCESS_VIOLATION);
  EXPECT_EQ(f.record.parameters[0], 0u) << "read";
  EXPECT_EQ(f.record.parameters[1], 16u);
}

TEST(PlatformFaults, ArithmeticAndInstructionFaultsGetTheirCodes) {
  ASSERT_TRUE(install_exception_dispatcher(throw_fault));
  volatile int zero = 0;
  EXPECT_EQ(expect_fault([&] { g_sink = divide(7, &zero); }).record.code, NELO_EXC_INT_DIVIDE_BY_ZERO);
  EXPECT_EQ(expect_fault([] { trap(); }).record.code, NELO_EXC_ILLEGAL_INSTRUCTION);
  if (under_valgrind()) GTEST_SKIP() << "valgrind's processor raises no floating-point exceptions";
  volatile double fzero = 0.0;
  // These exceptions are masked by default, and 1.0 / 0.0 would quietly give infinity; unmasking
  // makes the division trap.
  feenableexcept(FE_DIVBYZERO);
  uint32_t code = expect_fault([&] { g_sink = static_cast<int>(divide_float(1.0, &fzero)); }).record.code;
  // The code is kept in a variable so that the traps are masked and the flags cleared before
  // anything is checked; otherwise later arithmetic in this thread could trap.
  fedisableexcept(FE_ALL_EXCEPT);
  feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(code, NELO_EXC_FLT_DIVIDE_BY_ZERO);
}

// Under non-call exceptions a faulting routine may hold objects with destructors.
#pragma GCC push_options
#pragma GCC optimize("non-call-exceptions")
struct Mark {
  explicit Mark(int* counter) : counter_(counter) {}
  // The count shows whether unwinding really passed through the frame that holds the object.
  ~Mark() { ++*counter_; }
  int* counter_;
};
FAULTING int load_with_cleanup(volatile const int* p, int* destroyed) {
  Mark mark(destroyed);
  return *p;
}
#pragma GCC pop_options

// The addition and the Mark leave work to do after the call, so it cannot become a tail call and
// this frame is still on the stack when the load faults.
__attribute__((noinline)) int call_through(volatile const int* p, int* destroyed) {
  Mark mark(destroyed);
  return load_with_cleanup(p, destroyed) + 1;
}

TEST(PlatformFaults, ThrowingDispatcherRunsTheDestructorsOfTheFramesItLeaves) {
  if (under_valgrind())
    GTEST_SKIP() << "valgrind's signal frames carry no unwind information: nothing can be thrown out of them";
  ASSERT_TRUE(install_exception_dispatcher(throw_fault));
  int destroyed = 0;
  Fault f = expect_fault([&] { call_through(opaque_address(0), &destroyed); });
  EXPECT_EQ(f.record.code, NELO_EXC_ACCESS_VIOLATION);
  // One Mark from call_through and one from load_with_cleanup, the routine that faulted.
  EXPECT_EQ(destroyed, 2);
}

// The page a handler makes writable again; a global, because handlers get no argument from the
// test.
char* g_guarded = nullptr;
ExceptionDisposition unprotect_and_continue(nelo_exception_record* record, nelo_context*) {
  if (record->code != NELO_EXC_ACCESS_VIOLATION) return ExceptionDisposition::kContinueSearch;
  // Must come before continuing: with the page still read-only, the repeated store would fault
  // again without end.
  protect(g_guarded, 1, Protection::kReadWrite);
  return ExceptionDisposition::kContinueExecution;
}

TEST(PlatformFaults, ContinuedFaultRunsTheInstructionAgain) {
  ASSERT_TRUE(install_exception_dispatcher(unprotect_and_continue));
  g_guarded = static_cast<char*>(allocate_region(kAllocationGranularity));
  ASSERT_TRUE(protect(g_guarded, 1, Protection::kReadOnly));
  // The first attempt faults, the dispatcher unprotects the page, and the second attempt writes
  // the 1.
  store_to(g_guarded + 3);
  EXPECT_EQ(g_guarded[3], 1);
  release_region(g_guarded);
}

std::atomic<int> g_host_calls{0};
void host_handler(int, siginfo_t* info, void*) {
  ++g_host_calls;
  // A positive si_code marks a signal the kernel generated, such as a fault, while raise gives
  // zero or less. Only after a fault must the page be opened, so that the store succeeds when it
  // runs again.
  if (info->si_code > 0) protect(g_guarded, 1, Protection::kReadWrite);
}

void install_host_handler() {
  struct sigaction host;
  std::memset(&host, 0, sizeof host);
  host.sa_sigaction = host_handler;
  host.sa_flags = SA_SIGINFO;
  sigemptyset(&host.sa_mask);
  ASSERT_EQ(sigaction(SIGSEGV, &host, nullptr), 0);
}

TEST(PlatformFaults, DeclinedFaultsChainToTheHandlerInstalledBefore) {
  // Clears away a dispatcher left by an earlier test, so that the host's handler goes in first and
  // is the one the next installation finds.
  remove_exception_dispatcher();
  install_host_handler();
  ASSERT_TRUE(install_exception_dispatcher(decline));
  g_guarded = static_cast<char*>(allocate_region(kAllocationGranularity));
  ASSERT_TRUE(protect(g_guarded, 1, Protection::kReadOnly));
  // Faults once: decline counts it and passes it on, the host's handler counts it and opens the
  // page, and the repeated store succeeds.
  store_to(g_guarded);
  EXPECT_EQ(g_declined.load(), 1);
  EXPECT_EQ(g_host_calls.load(), 1);

  // A sent signal is not a processor fault: it goes straight to the host.
  raise(SIGSEGV);
  EXPECT_EQ(g_declined.load(), 1);
  EXPECT_EQ(g_host_calls.load(), 2);

  // Without a dispatcher every fault chains.
  ASSERT_TRUE(install_exception_dispatcher(nullptr));
  // The host's handler left the page writable, so it is protected again to make the next store
  // fault.
  ASSERT_TRUE(protect(g_guarded, 1, Protection::kReadOnly));
  store_to(g_guarded);
  EXPECT_EQ(g_host_calls.load(), 3);

  remove_exception_dispatcher();
  struct sigaction now;
  ASSERT_EQ(sigaction(SIGSEGV, nullptr, &now), 0);
  EXPECT_EQ(now.sa_sigaction, host_handler) << "removal puts the host's handler back";
  signal(SIGSEGV, SIG_DFL);
  release_region(g_guarded);
}

TEST(PlatformFaults, RemovalLeavesAHandlerInstalledOverOurs) {
  ASSERT_TRUE(install_exception_dispatcher(decline));
  // Replaces the handler for SIGSEGV only. SIGBUS keeps the dispatcher's, so removal has to leave
  // one signal alone and restore the other.
  install_host_handler();
  remove_exception_dispatcher();
  struct sigaction now;
  ASSERT_EQ(sigaction(SIGSEGV, nullptr, &now), 0);
  EXPECT_EQ(now.sa_sigaction, host_handler);
  ASSERT_EQ(sigaction(SIGBUS, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "ours is replaced by the disposition before it";
  signal(SIGSEGV, SIG_DFL);
}

TEST(PlatformFaults, DeclinedFaultWithDefaultDispositionEndsTheProcess) {
  // Each statement runs in a child process that the signal itself must kill; an ordinary exit
  // would not match.
  EXPECT_EXIT(
      {
        install_exception_dispatcher(decline);
        g_sink = load_from(opaque_address(16));
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  if (under_valgrind())
    GTEST_SKIP() << "valgrind turns a division fault that is run again after its handler returns into SIGSEGV";
  EXPECT_EXIT(
      {
        install_exception_dispatcher(decline);
        volatile int zero = 0;
        g_sink = divide(1, &zero);
      },
      ::testing::KilledBySignal(SIGFPE), "");
}

// Gives up the faulting routine: the innermost run_guarded of the thread returns false to its
// caller.
ExceptionDisposition return_to_guard(nelo_exception_record*, nelo_context*) {
  return ExceptionDisposition::kReturnToGuard;
}

void fault_at_16(void*) { g_sink = load_from(opaque_address(16)); }

struct Nested {
  // Starts as true, so only a false result from the inner run_guarded can satisfy the test.
  bool inner_returned = true;
  nelo_exception_record inner{};
};
void guard_inside_then_fault(void* p) {
  auto* n = static_cast<Nested*>(p);
  // The inner guard takes the fault at 16 and execution goes on here; the different address 32
  // below tells the outer guard's record from the inner one.
  n->inner_returned = run_guarded(fault_at_16, nullptr, &n->inner);
  g_sink = load_from(opaque_address(32));  // reaches the outer guard
}

TEST(PlatformFaults, GuardReceivesTheFaultItsRoutineRaised) {
  ASSERT_TRUE(install_exception_dispatcher(return_to_guard));
  nelo_exception_record record{};
  EXPECT_FALSE(run_guarded(fault_at_16, nullptr, &record));
  EXPECT_EQ(record.code, NELO_EXC_ACCESS_VIOLATION);
  EXPECT_EQ(record.parameters[1], 16u);

  Nested nested;
  EXPECT_FALSE(run_guarded(guard_inside_then_fault, &nested, &record));
  EXPECT_FALSE(nested.inner_returned);
  EXPECT_EQ(nested.inner.parameters[1], 16u);
  EXPECT_EQ(record.parameters[1], 32u) << "the outer guard is current again after the inner one";

  int ran = 0;
  // A routine that returns normally gives true, and the record pointer may be null.
  EXPECT_TRUE(run_guarded([](void* p) { ++*static_cast<int*>(p); }, &ran, nullptr));
  EXPECT_EQ(ran, 1);
  EXPECT_THROW(run_guarded([](void*) { throw 5; }, nullptr, nullptr), int);
  EXPECT_FALSE(run_guarded(fault_at_16, nullptr, nullptr)) << "no guard was left behind by the throw";
}

TEST(PlatformFaults, AccessBeyondTheEndOfAMappedFileIsAnInPageError) {
  ASSERT_TRUE(install_exception_dispatcher(throw_fault));
  char name[] = "/tmp/platform_bus_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // The open descriptor and the mapping keep the file usable, while its name is gone however the
  // test ends.
  unlink(name);
  ASSERT_EQ(ftruncate(fd, 8192), 0);
  void* map = mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  // Shrinks the file beneath the mapping: the addresses stay mapped but no file data backs them,
  // so the read raises SIGBUS instead of SIGSEGV.
  ASSERT_EQ(ftruncate(fd, 0), 0);
  const int* inside = static_cast<const int*>(map) + 10;
  Fault f = expect_fault([&] { g_sink = load_from(inside); });
  EXPECT_EQ(f.record.code, NELO_EXC_IN_PAGE_ERROR);
  // One parameter more than an access violation carries; the data address is second in both.
  EXPECT_EQ(f.record.parameter_count, 3u);
  EXPECT_EQ(f.record.parameters[1], reinterpret_cast<uintptr_t>(inside));
  munmap(map, 8192);
  close(fd);
}

volatile int g_depth_limit = 1 << 30;  // never reached: the stack ends first
#pragma GCC push_options
#pragma GCC optimize("non-call-exceptions")
FAULTING int recurse(int depth) {
  if (depth > g_depth_limit) return 0;
  // Makes each level use at least 512 bytes of stack. Reading frame[0] after the inner call keeps
  // the recursion from being turned into a loop that uses none.
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return recurse(depth + 1) + frame[0];
}
#pragma GCC pop_options

// Catches the fault within the thread that overflowed and hands its code out as the exit code; 0
// would mean that no fault arrived.
uint32_t overflow_and_catch(void*) {
  try {
    recurse(0);
  } catch (const Fault& f) {
    return f.record.code;
  }
  return 0;
}

TEST(PlatformFaults, StackOverflowInALayerThreadReachesTheDispatcher) {
  ASSERT_TRUE(install_exception_dispatcher(throw_fault));
  nelo_handle thread = thread_create(overflow_and_catch, nullptr, nullptr);
  ASSERT_NE(thread, nullptr);
  // The thread must have ended before its exit code is read.
  ASSERT_EQ(wait_for_object(thread, kInfinite), kWaitObject0);
  uint32_t code = 0;
  ASSERT_TRUE(thread_exit_code(thread, &code));
  EXPECT_EQ(code, NELO_EXC_STACK_OVERFLOW);
  close_handle(thread);
  // A handler cannot run on a stack that is used up, so an overflow can only be reported from a
  // separate signal stack.
  EXPECT_TRUE(thread_has_signal_stack()) << "the installing thread has one";
}

}  // namespace
}  // namespace nelo::platform
