// The input stack against the client's ASTs: every change is made with AST delivery
// blocked, so an AST routine (which may push and flush itself) meets whole stacks only,
// and a source an AST removes while a line is read from it stays usable until the read
// is over.
#include <gtest/gtest.h>
#include <sql_nelo/event_flags.h>
#include <sql_nelo/terminal.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/syscall_posix.h"
#include "terminal/io_input.h"

namespace {

namespace pf = nelo::platform;
using nelo::terminal::input_stack_depth;

int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

std::atomic<int> g_ast_runs{0};
std::atomic<int> g_torn{0};  // an AST that met a stack another change had half done

// An AST that changes the stack itself and checks that nothing else changed it meanwhile.
void pushing_ast(void*) {
  const size_t before = input_stack_depth();
  nelo_io_open_input_file(nullptr, 0, nullptr, 0, 1, 0);
  nelo_io_open_input_file(nullptr, 0, nullptr, 0, 1, 0);
  if (input_stack_depth() != before + 2) g_torn.fetch_add(1);
  nelo_io_flush_input_queue();
  if (input_stack_depth() != 0) g_torn.fetch_add(1);
  g_ast_runs.fetch_add(1);
}

// ASTs queued from a second thread (the client is process-wide, so it is the same
// client) while the first pushes and flushes as fast as it can: without blocking, the
// ASTs ran on the second thread in the middle of the first one's changes.
TEST(InputStackAsts, AstsArrivingDuringChangesMeetWholeStacks) {
  constexpr int k_asts = 20000;
  std::atomic<bool> done{false};
  std::thread poster([&] {
    for (int i = 0; i < k_asts; ++i) nelo_process_asts(pushing_ast, nullptr);
    done.store(true);
  });
  int changes = 0;
  while (!done.load() || changes < 1000) {
    nelo_io_open_input_file(nullptr, 0, nullptr, 0, 1, 0);  // (an AST may flush it before we do)
    nelo_io_flush_input_queue();
    ++changes;
  }
  poster.join();
  nelo_process_asts(nullptr, nullptr);  // any still queued
  EXPECT_EQ(g_ast_runs.load(), k_asts);
  EXPECT_EQ(g_torn.load(), 0);
  EXPECT_EQ(input_stack_depth(), 0u);
}

// ---- an AST that flushes the stack while a line is being read from its top source

std::string g_cmd;
pf::SyscallTable g_saved;
void flushing_ast(void*) { g_ast_runs.fetch_add(nelo_io_flush_input_queue()); }
ssize_t pread_with_ast(int fd, void* buffer, size_t length, off64_t offset) {
  pf::syscalls().pread = g_saved.pread;  // once
  nelo_process_asts(flushing_ast, nullptr);  // delivered at once: nothing blocks it here
  return g_saved.pread(fd, buffer, length, offset);
}

TEST(InputStackAsts, ASourceRemovedByAnAstDuringItsReadStaysUntilTheReadEnds) {
  char dir[] = "/tmp/nelo_input_ast_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  g_cmd = std::string(dir) + "/a.cmd";
  std::ofstream(g_cmd) << "first\nsecond\n";
  const int descriptors = open_descriptors();
  g_ast_runs = 0;
  ASSERT_EQ(nelo_io_open_input_file(nullptr, 0, g_cmd.c_str(), static_cast<uint32_t>(g_cmd.size()), 0, 0), 1u);
  ASSERT_EQ(nelo_io_open_input_file(nullptr, 0, g_cmd.c_str(), static_cast<uint32_t>(g_cmd.size()), 0, 0), 1u);
  ASSERT_EQ(input_stack_depth(), 2u);
  g_saved = pf::syscalls();
  pf::syscalls().pread = pread_with_ast;
  const char* line = nullptr;
  uint16_t length = 0;
  // The AST empties the stack during the first read: the line read goes to the caller,
  // and the two command files are closed (the one being read once the read is over).
  ASSERT_EQ(nelo_io_get_line(nullptr, 0, "", 0, 8, &line, &length), 1);
  pf::syscalls() = g_saved;
  EXPECT_EQ(g_ast_runs.load(), 1);
  EXPECT_EQ(std::string(line, length), "first");
  EXPECT_EQ(input_stack_depth(), 0u);
  EXPECT_EQ(nelo_io_get_line(nullptr, 0, "", 0, 8, &line, &length), 0);
  EXPECT_EQ(open_descriptors(), descriptors);
  std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
