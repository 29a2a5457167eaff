// POSIX implementation of the console control handler: generic UNIX code only (sigaction,
// a self-pipe and a thread of this layer).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/console.h"
#include "platform/sync.h"
#include "platform/syscall_posix.h"
#include "platform/thread.h"

namespace nelo::platform {

namespace {

struct ConsoleState {
  std::mutex lock;
  std::vector<ConsoleControlRoutine> routines;  // in order of addition
  struct sigaction previous;                    // SIGINT disposition before ours
  bool handler_installed = false;
  bool thread_started = false;
};

ConsoleState& state() {
  static ConsoleState* s = new ConsoleState;  // never destroyed: the console thread uses it
  return *s;
}

int g_pipe[2] = {-1, -1};  // written by the signal handler, read by the console thread

extern "C" void console_signal_handler(int) {
  int saved_errno = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);  // a full pipe drops the extra events
  errno = saved_errno;
}

// Gives SIGINT to the disposition that was there before us.
void pass_to_previous(const struct sigaction& previous) {
  if (previous.sa_handler == SIG_IGN) return;
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL) {
    previous.sa_handler(SIGINT);
    return;
  }
  if (previous.sa_flags & SA_SIGINFO) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    info.si_signo = SIGINT;
    info.si_code = SI_USER;
    previous.sa_sigaction(SIGINT, &info, nullptr);
    return;
  }
  syscalls().sigaction(SIGINT, &previous, nullptr);  // SIG_DFL: the default ends the process
  ::kill(::getpid(), SIGINT);
}

void dispatch_event() {
  ConsoleState& s = state();
  std::vector<ConsoleControlRoutine> routines;
  struct sigaction previous;
  {
    std::lock_guard guard(s.lock);
    if (!s.handler_installed) return;
    routines = s.routines;
    previous = s.previous;
  }
  for (auto it = routines.rbegin(); it != routines.rend(); ++it) {
    if ((*it)(kCtrlCEvent)) return;
  }
  pass_to_previous(previous);
}

uint32_t console_thread(void*) {
  for (;;) {
    char byte;
    ssize_t n = retry_on_eintr([&] { return syscalls().read(g_pipe[0], &byte, 1); });
    if (n <= 0) return 0;
    dispatch_event();
  }
}

// fork copies only the forking thread: a child starts without the console thread, and the
// next console_control_add in the child starts one of its own.
void before_fork() { state().lock.lock(); }
void after_fork_in_parent() { state().lock.unlock(); }
void after_fork_in_child() {
  ConsoleState& s = state();
  if (s.thread_started) {
    syscalls().close(g_pipe[0]);
    syscalls().close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    s.thread_started = false;
  }
  s.lock.unlock();
}

// REQUIRES: s.lock held.
bool start(ConsoleState& s) {
  static const bool fork_handlers = [] {
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
    return true;
  }();
  (void)fork_handlers;
  if (!s.thread_started) {
    if (syscalls().pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      fail_with_errno(errno);
      return false;
    }
    // Only the writing end is non-blocking (the handler must never wait).
    ::fcntl(g_pipe[0], F_SETFL, ::fcntl(g_pipe[0], F_GETFL) & ~O_NONBLOCK);
    nelo_handle thread = thread_create(console_thread, nullptr, nullptr);
    if (thread == nullptr) {
      syscalls().close(g_pipe[0]);
      syscalls().close(g_pipe[1]);
      return false;
    }
    close_handle(thread);
    s.thread_started = true;
  }
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = console_signal_handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (syscalls().sigaction(SIGINT, &action, &s.previous) != 0) {
    fail_with_errno(errno);
    return false;
  }
  s.handler_installed = true;
  return true;
}

}  // namespace

bool console_control_add(ConsoleControlRoutine routine) {
  if (routine == nullptr) {
    set_last_error(kErrorInvalidParameter);
    return false;
  }
  ConsoleState& s = state();
  std::lock_guard guard(s.lock);
  if (!s.handler_installed && !start(s)) return false;
  s.routines.push_back(routine);
  return true;
}

bool console_control_remove(ConsoleControlRoutine routine) {
  ConsoleState& s = state();
  std::lock_guard guard(s.lock);
  for (auto it = s.routines.rbegin(); it != s.routines.rend(); ++it) {
    if (*it == routine) {
      s.routines.erase(std::next(it).base());
      if (s.routines.empty() && s.handler_installed) {
        syscalls().sigaction(SIGINT, &s.previous, nullptr);
        s.handler_installed = false;
      }
      return true;
    }
  }
  set_last_error(kErrorInvalidParameter);
  return false;
}

}  // namespace nelo::platform
