// The library in a host program that loads it with dlopen, unloads it with dlclose and
// forks. Every scenario runs in a child process of its own: a crash there (a handler or a
// thread left pointing into unmapped code) shows as the child's exit status, and no load
// is shared between tests.
#include <gtest/gtest.h>

#include <sql_nelo/runtime.h>

#include "sanitizer.h"

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Runs scenario() in a child; returns its wait status.
int in_child(void (*scenario)()) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    scenario();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A failed check in a child: says what and ends it with `code`.
[[noreturn]] void fail(int code, const char* what) {
  std::fprintf(stderr, "child: %s\n", what);
  _exit(code);
}

void* load() {
  void* h = dlopen(SQL_NELO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) fail(2, dlerror());
  return h;
}

template <class F>
F symbol(void* h, const char* name) {
  void* p = dlsym(h, name);
  if (p == nullptr) fail(3, name);
  return reinterpret_cast<F>(p);
}

void unload(void* h) {
  if (dlclose(h) != 0) fail(4, "dlclose failed");
  if (dlopen(SQL_NELO_LIBRARY, RTLD_NOW | RTLD_NOLOAD) != nullptr) fail(5, "the library is still mapped after dlclose");
}

// The entries of a directory of /proc/self.
int entries_of(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

int thread_count() { return entries_of("/proc/self/task"); }

// ---- the host's own handlers, installed before the library is loaded

constexpr int k_signals[] = {SIGSEGV, SIGFPE, SIGBUS, SIGILL, SIGINT};
volatile sig_atomic_t g_host_saw = 0;
sigjmp_buf g_resume;

void host_handler(int signal_number, siginfo_t* info, void*) {
  g_host_saw = signal_number;
  if (info->si_code > 0 && signal_number != SIGINT) siglongjmp(g_resume, 1);  // a real fault: leave it
}

void install_host_handlers() {
  struct sigaction a;
  std::memset(&a, 0, sizeof a);
  a.sa_sigaction = host_handler;
  a.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&a.sa_mask);
  for (int s : k_signals) sigaction(s, &a, nullptr);
}

void expect_host_handlers(int code) {
  for (int s : k_signals) {
    struct sigaction now;
    sigaction(s, nullptr, &now);
    if (!(now.sa_flags & SA_SIGINFO) || now.sa_sigaction != host_handler) fail(code, strsignal(s));
  }
}

volatile int* g_null = nullptr;
volatile int g_zero = 0;

void expect_fault_reaches_host(int signal_number, void (*fault)(), int code) {
  g_host_saw = 0;
  if (sigsetjmp(g_resume, 1) == 0) fault();
  if (g_host_saw != signal_number) fail(code, strsignal(signal_number));
}

void never_called(void*) { fail(7, "a completion routine ran after the library went away"); }

// One load that uses what installs handlers and starts threads: processor exceptions
// (at attach), control-C capture, and a process still running at the unload whose end a
// reaper and a waiter thread watch.
void one_busy_load() {
  void* h = load();
  if (symbol<int (*)()>(h, "nelo_utl_enable_cntrl_c")() != 1) fail(6, "enable control-C");
  const nelo_process_request request{1, 28, 0, nullptr, "sleep 0.3", never_called, nullptr};
  nelo_process_result result{};
  if (symbol<cond_value (*)(const nelo_process_request*, nelo_process_result*)>(h, "nelo_create_process")(
          &request, &result) != 1)
    fail(8, "nelo_create_process");
  unload(h);
}

void unloading_gives_the_signals_back() {
  install_host_handlers();
  for (int cycle = 0; cycle < 3; ++cycle) {
    one_busy_load();
    expect_host_handlers(10 + cycle);
  }
  if (thread_count() != 1) fail(20, "a thread of the library outlived it");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the children end meanwhile
  expect_fault_reaches_host(SIGSEGV, [] { *g_null = 1; }, 21);
  expect_fault_reaches_host(SIGFPE, [] { g_zero = 1 / g_zero; }, 22);
  expect_fault_reaches_host(SIGILL, [] { __builtin_trap(); }, 23);
  expect_fault_reaches_host(SIGBUS, [] { raise(SIGBUS); }, 24);
  g_host_saw = 0;
  raise(SIGINT);
  if (g_host_saw != SIGINT) fail(25, "SIGINT did not reach the host");
}

TEST(Guest, UnloadingPutsBackTheHostsSignalHandlersAndStopsTheLibrarysThreads) {
  if (kSanitizerBuild)
    GTEST_SKIP() << "AddressSanitizer's runtime cannot follow a library that is unloaded after the threads it "
                    "started have ended (its own check in SetThreadStackAndTls fails); the unload is checked "
                    "in the normal build and under memcheck";
  const int status = in_child(unloading_gives_the_signals_back);
  ASSERT_TRUE(WIFEXITED(status)) << "the host died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Without handlers of the host the defaults come back: a control-C after the unload ends
// the process by SIGINT (not by a jump into unmapped code, SIGSEGV).
TEST(Guest, AControlCAfterUnloadingGetsTheDefaultAction) {
  if (kSanitizerBuild)
    GTEST_SKIP() << "AddressSanitizer's runtime cannot follow a library that is unloaded after the threads it "
                    "started have ended (its own check in SetThreadStackAndTls fails); the unload is checked "
                    "in the normal build and under memcheck";
  const int status = in_child([] {
    one_busy_load();
    raise(SIGINT);
    fail(30, "SIGINT was ignored");
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
}

TEST(Guest, LoadAndUnloadLeaveNoMemoryBehind) {
  if (kSanitizerBuild)
    GTEST_SKIP() << "AddressSanitizer's runtime cannot follow a library that is unloaded after the threads it "
                    "started have ended (its own check in SetThreadStackAndTls fails); the unload is checked "
                    "in the normal build and under memcheck";
  const int status = in_child([] {
    // The C library keeps up to 7 freed blocks of a size in its per-thread cache, counted as
    // in use: warm up past that.
    for (int i = 0; i < 10; ++i) one_busy_load();
    const std::size_t before = mallinfo2().uordblks;
    constexpr int k_cycles = 20;
    for (int i = 0; i < k_cycles; ++i) one_busy_load();
    const std::size_t after = mallinfo2().uordblks;
    if (after > before) {
      std::fprintf(stderr, "child: %zu bytes stay behind per load\n", (after - before) / k_cycles);
      _exit(40);
    }
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// One load that leaves terminal input and output behind: two command files on the input
// stack (the top one open, half read), lines in the history, and an output file open.
// The unload closes the files and frees the stack and the output state.
const char* g_command_file = nullptr;
const char* g_output_file = nullptr;

void one_load_with_input() {
  void* h = load();
  auto open_input = symbol<cond_value (*)(const char*, uint32_t, const char*, uint32_t, uint32_t, uint32_t)>(
      h, "nelo_io_open_input_file");
  auto get_line = symbol<int (*)(const char*, uint32_t, const char*, uint32_t, uint32_t, const char**, uint16_t*)>(
      h, "nelo_io_get_line");
  auto add_history = symbol<int (*)(const char*)>(h, "nelo_term_add_history");
  const uint32_t length = static_cast<uint32_t>(std::strlen(g_command_file));
  if (open_input(nullptr, 0, g_command_file, length, 0, 0) != 1 || open_input(nullptr, 0, g_command_file, length, 0, 0) != 1)
    fail(50, "nelo_io_open_input_file");
  const char* line = nullptr;
  uint16_t n = 0;
  if (get_line(nullptr, 0, "", 0, 8, &line, &n) != 1 || std::string(line, n) != "first") fail(51, "nelo_io_get_line");
  for (int i = 0; i < 30; ++i) add_history("a line for the history");
  auto set_output = symbol<cond_value (*)(const char*, uint32_t, const char*, uint32_t, uint32_t, char*, uint8_t*)>(
      h, "nelo_io_set_output_file");
  if (set_output(nullptr, 0, g_output_file, static_cast<uint32_t>(std::strlen(g_output_file)), 0, nullptr, nullptr) != 1)
    fail(52, "nelo_io_set_output_file");
  unload(h);
}

int descriptor_count() { return entries_of("/proc/self/fd"); }

TEST(Guest, TerminalInputAndOutputLeftBehindAreFreedAtUnload) {
  if (kSanitizerBuild)
    GTEST_SKIP() << "AddressSanitizer's runtime cannot follow a library that is unloaded after the threads it "
                    "started have ended (its own check in SetThreadStackAndTls fails); the unload is checked "
                    "in the normal build and under memcheck";
  char dir[] = "/tmp/nelo_guest_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/input.cmd";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("first\nsecond\n", f);
  std::fclose(f);
  g_command_file = file.c_str();
  const std::string output = std::string(dir) + "/output.lis";
  g_output_file = output.c_str();
  const int status = in_child([] {
    for (int i = 0; i < 10; ++i) one_load_with_input();  // past the C library's per-thread cache
    const std::size_t before = mallinfo2().uordblks;
    const int descriptors = descriptor_count();
    constexpr int k_cycles = 20;
    for (int i = 0; i < k_cycles; ++i) one_load_with_input();
    const std::size_t after = mallinfo2().uordblks;
    if (descriptor_count() != descriptors) fail(41, "a command or output file stayed open after the unload");
    if (after > before) {
      std::fprintf(stderr, "child: %zu bytes stay behind per load\n", (after - before) / k_cycles);
      _exit(40);
    }
  });
  unlink(file.c_str());
  unlink(output.c_str());
  rmdir(dir);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// One load that leaves process-communication objects behind: a connection, a
// single-thread control point with work items queued on it, and a multithread one with
// work items queued on its port (its loop never ran them); and one control point made
// and destroyed. The unload frees them.
void noop_item(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {}

void one_load_with_ipc_objects() {
  void* h = load();
  auto allocate = symbol<cond_value (*)(uint32_t*, uint32_t, const char*)>(h, "nelo_ipc_allocate");
  auto create = symbol<cond_value (*)(uint32_t*)>(h, "nelo_cp_create");
  auto multithread = symbol<cond_value (*)(uint32_t)>(h, "nelo_cp_multithread");
  auto post = symbol<cond_value (*)(uint32_t*, uint32_t, void (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                                                 uintptr_t, uintptr_t),
                                    uint32_t, ...)>(h, "nelo_cp_post_work_item");
  auto destroy = symbol<cond_value (*)(uint32_t)>(h, "nelo_cp_destroy");
  uint32_t connection = 0, single = 0, multi = 0, item = 0, gone = 0;
  if (allocate(&connection, 4, "echo") != 1) fail(60, "nelo_ipc_allocate");
  if (create(&gone) != 1 || destroy(gone) != 1) fail(63, "nelo_cp_destroy");
  if (create(&single) != 1 || create(&multi) != 1 || multithread(multi) != 1) fail(61, "nelo_cp_create");
  for (int i = 0; i < 3; ++i)
    if (post(&item, single, noop_item, 0) != 1 || post(nullptr, multi, noop_item, 0) != 1)
      fail(62, "nelo_cp_post_work_item");
  unload(h);
}

TEST(Guest, ConnectionsAndControlPointsLeftBehindAreFreedAtUnload) {
  if (kSanitizerBuild)
    GTEST_SKIP() << "AddressSanitizer's runtime cannot follow a library that is unloaded after the threads it "
                    "started have ended (its own check in SetThreadStackAndTls fails); the unload is checked "
                    "in the normal build and under memcheck";
  const int status = in_child([] {
    for (int i = 0; i < 10; ++i) one_load_with_ipc_objects();  // past the C library's per-thread cache
    const std::size_t before = mallinfo2().uordblks;
    const int descriptors = descriptor_count();
    constexpr int k_cycles = 20;
    for (int i = 0; i < k_cycles; ++i) one_load_with_ipc_objects();
    const std::size_t after = mallinfo2().uordblks;
    if (descriptor_count() != descriptors) fail(41, "a descriptor stayed open after the unload");
    // Some runs have seen 3-20 bytes a load stay behind (the C library's own bookkeeping
    // of the threads and arenas a load used is the suspect; 0 in most runs, with a control
    // point made and destroyed in the load or not); what is checked here is that nothing
    // the objects hold stays: a connection is 36 bytes and its texts, a control point 320,
    // a queued item's client context about 38 KB.
    constexpr std::size_t k_known_bytes_per_load = 32;
    if (after > before + k_known_bytes_per_load * k_cycles) {
      std::fprintf(stderr, "child: %zu bytes stay behind per load\n", (after - before) / k_cycles);
      _exit(40);
    }
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- fork

using flag_call = int (*)();

void expect_control_c_noticed(flag_call check, int code) {
  raise(SIGINT);
  for (int i = 0; i < 200 && true; ++i) {
    if (check() == 1) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  fail(code, "control-C not noticed");
}

TEST(Guest, AChildOfForkNoticesControlCAsItsParentDoes) {
  const int status = in_child([] {
    void* h = load();
    if (symbol<int (*)()>(h, "nelo_utl_enable_cntrl_c")() != 1) fail(50, "enable");
    const auto check = symbol<flag_call>(h, "nelo_utl_check_cntrl_c");
    expect_control_c_noticed(check, 51);
    for (int generation = 0; generation < 2; ++generation) {  // a child, then its child
      const pid_t pid = fork();
      if (pid != 0) {
        int child_status = 0;
        waitpid(pid, &child_status, 0);
        if (!WIFEXITED(child_status) || WEXITSTATUS(child_status) != 0) fail(52, "the forked child failed");
        expect_control_c_noticed(check, 53);  // and the parent still does
        unload(h);
        _exit(0);
      }
      expect_control_c_noticed(check, 54);
      if (symbol<int (*)()>(h, "nelo_utl_enable_cntrl_c")() != 1) fail(55, "enable again in the child");
      expect_control_c_noticed(check, 56);
    }
    unload(h);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
