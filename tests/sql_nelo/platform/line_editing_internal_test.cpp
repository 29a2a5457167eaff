// libedit is loaded by the first call that needs line editing, not linked: a process
// that never edits a line maps neither it nor what it needs; one that cannot load it has
// no line editing (and no edited history) and nothing fails.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <string>

#include "../../loaded_objects.h"
#include "platform/syscall_posix.h"
#include "platform/terminal_input.h"

namespace {

namespace pf = nelo::platform;

TEST(LineEditing, LibeditIsLoadedByTheFirstCallThatNeedsIt) {
  EXPECT_FALSE(loading::mapped("libedit.so"));
  EXPECT_TRUE(loading::mapped("libc.so")) << "the check sees the loaded objects";
  ASSERT_TRUE(pf::line_editing_available());
  EXPECT_TRUE(loading::mapped("libedit.so"));
  pf::add_edited_history("select 1;");
  pf::clear_edited_history();
  EXPECT_EQ(1, loading::count_mapped("libedit.so"));
}

TEST(LineEditing, WithoutLibeditThereIsNoLineEditingAndNothingFails) {
  pf::SyscallTable saved = pf::syscalls();
  pf::syscalls().dlopen = [](const char* name, int flags) -> void* {
    return std::string(name) == "libedit.so.2" ? nullptr : ::dlopen(name, flags);
  };
  const bool available = pf::line_editing_available();
  pf::syscalls() = saved;
  EXPECT_FALSE(available);
  // the outcome stays for the process: the library is not looked for again
  EXPECT_FALSE(pf::line_editing_available());
  std::string line = "untouched";
  EXPECT_FALSE(pf::read_edited_line("> ", &line));
  EXPECT_EQ("untouched", line);
  pf::add_edited_history("select 1;");
  pf::clear_edited_history();
  EXPECT_FALSE(loading::mapped("libedit.so"));
}

}  // namespace
