// POSIX implementation of command input and system commands: generic UNIX code and
// libedit only.
#include "platform/terminal_input.h"

#include <editline/readline.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/syscall_posix.h"

extern char** environ;

namespace nelo::platform {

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

bool read_edited_line(const char* prompt, std::string* line) {
  char* text = ::readline(prompt);
  if (text == nullptr) return false;
  *line = text;
  std::free(text);
  return true;
}

void add_edited_history(const char* line) { ::add_history(line); }

void clear_edited_history() { ::clear_history(); }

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
