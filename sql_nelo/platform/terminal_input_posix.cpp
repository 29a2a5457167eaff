// POSIX implementation of command input and system commands: generic UNIX code and
// libedit only. libedit is loaded at the first edited line, not linked: a process that
// never edits a line at a terminal maps neither it nor what it needs (libtinfo, libbsd,
// libmd). readline.h is included for the routines' types only.
#include "platform/terminal_input.h"

#include <editline/readline.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/module_posix.h"
#include "platform/syscall_posix.h"

extern char** environ;

namespace nelo::platform {
namespace {

// The libedit routines the console calls, from libedit.so.2 (libedit's soname).
struct EditRoutines {
  decltype(&::readline) readline = nullptr;
  decltype(&::add_history) add_history = nullptr;
  decltype(&::clear_history) clear_history = nullptr;
};

// libedit, loaded by the first call that needs it and never unloaded; null when it
// cannot be loaded or lacks a routine. A program linked with libedit itself (zelsh)
// shares the one copy. Process-wide (OnDemandLibrary: one once flag, no other lock).
const EditRoutines* libedit() {
  static OnDemandLibrary<EditRoutines> library;
  return library.get([](EditRoutines& r) {
    return load_library_routines("libedit.so.2", {{"readline", &r.readline},
                                                  {"add_history", &r.add_history},
                                                  {"clear_history", &r.clear_history}});
  });
}

}  // namespace

bool standard_input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

bool standard_input_is_file() {
  struct stat st;
  return ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode);
}

uint32_t read_standard_input(char* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  const ssize_t n = retry_on_eintr([&] { return syscalls().read(STDIN_FILENO, buffer, size); });
  if (n < 0) return fail_with_errno(errno);
  *got = static_cast<uint32_t>(n);
  return 0;
}

bool line_editing_available() { return libedit() != nullptr; }

bool read_edited_line(const char* prompt, std::string* line) {
  const EditRoutines* edit = libedit();
  if (edit == nullptr) return false;
  char* text = edit->readline(prompt);
  if (text == nullptr) return false;
  *line = text;
  std::free(text);
  return true;
}

void add_edited_history(const char* line) {
  if (const EditRoutines* edit = libedit()) edit->add_history(line);
}

void clear_edited_history() {
  if (const EditRoutines* edit = libedit()) edit->clear_history();
}

uint32_t run_shell_command(const char* command, uint32_t* exit_code) {
  *exit_code = 0;
  char shell[] = "/bin/sh", dash_c[] = "-c";
  char* argv[] = {shell, dash_c, const_cast<char*>(command), nullptr};
  pid_t pid = 0;
  const int error = syscalls().posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
  if (error != 0) return fail_with_errno(error);
  int status = 0;
  if (retry_on_eintr([&] { return syscalls().waitpid(pid, &status, 0); }) < 0) return fail_with_errno(errno);
  *exit_code = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 128u + WTERMSIG(status);
  return 0;
}

}  // namespace nelo::platform
