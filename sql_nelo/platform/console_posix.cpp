// POSIX implementation of the console control handler: generic UNIX code only (sigaction,
// a self-pipe and a thread of this layer for the routines).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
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
  nelo_handle thread = nullptr;                 // the console thread, when started
};

// Made on first use, deleted at detach (after the console thread has ended).
std::atomic<ConsoleState*> g_state{nullptr};

ConsoleState& state() {
  ConsoleState* s = g_state.load(std::memory_order_acquire);
  if (s != nullptr) return *s;
  auto* made = new ConsoleState;
  if (g_state.compare_exchange_strong(s, made, std::memory_order_acq_rel)) return *made;
  delete made;
  return *s;
}

// Read by the signal handler, so plain lock-free atomics (no lock may be taken there).
std::atomic<int> g_pipe_write{-1};  // written by the signal handler, read by the console thread
int g_pipe_read = -1;
std::atomic<std::atomic<int>*> g_flag{nullptr};
std::atomic<int> g_routine_count{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::atomic<int>*>::is_always_lock_free);

extern "C" void console_signal_handler(int) {
  int saved_errno = errno;
  if (std::atomic<int>* flag = g_flag.load(std::memory_order_acquire)) flag->store(1, std::memory_order_release);
  const int fd = g_pipe_write.load(std::memory_order_acquire);
  if (fd >= 0 && g_routine_count.load(std::memory_order_acquire) > 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);  // a full pipe drops the extra events
  }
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
  ConsoleState* state_now = g_state.load(std::memory_order_acquire);
  if (state_now == nullptr) return;  // detaching
  ConsoleState& s = *state_now;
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
  if (g_flag.load(std::memory_order_acquire) != nullptr) return;  // the signal handler took it
  pass_to_previous(previous);
}

uint32_t console_thread(void* argument) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(argument));
  for (;;) {
    char byte;
    ssize_t n = retry_on_eintr([&] { return syscalls().read(fd, &byte, 1); });
    if (n <= 0) return 0;  // the writing end closed: detach
    dispatch_event();
  }
}

// fork copies only the forking thread: a child starts without the console thread (its
// handle is forgotten, not joined) and without the pipe; the SIGINT handler and the flag
// stay, so the flag goes on working at once, and the next add, remove or set_flag in the
// child makes a new pipe and thread for the routines.
void before_fork() { state().lock.lock(); }
void after_fork_in_parent() { state().lock.unlock(); }
void after_fork_in_child() {
  ConsoleState& s = state();
  if (s.thread != nullptr) {
    close_handle(s.thread);
    s.thread = nullptr;
    syscalls().close(g_pipe_write.exchange(-1));
    syscalls().close(g_pipe_read);
    g_pipe_read = -1;
  }
  s.lock.unlock();
}

// Starts the console thread and its pipe when routines need them. REQUIRES: s.lock held.
bool start_thread(ConsoleState& s) {
  if (s.thread != nullptr) return true;
  int fds[2];
  if (syscalls().pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    fail_with_errno(errno);
    return false;
  }
  // Only the writing end is non-blocking (the handler must never wait).
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) & ~O_NONBLOCK);
  s.thread = thread_create_joinable(console_thread, reinterpret_cast<void*>(static_cast<intptr_t>(fds[0])));
  if (s.thread == nullptr) {
    syscalls().close(fds[0]);
    syscalls().close(fds[1]);
    return false;
  }
  g_pipe_read = fds[0];
  g_pipe_write.store(fds[1], std::memory_order_release);
  return true;
}

// Installs the SIGINT handler when it is not. REQUIRES: s.lock held.
bool install_handler(ConsoleState& s) {
  static const bool fork_handlers = [] {
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
    return true;
  }();
  (void)fork_handlers;
  if (s.handler_installed) return true;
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

// Puts the SIGINT disposition back once neither routines nor a flag want it. REQUIRES:
// s.lock held.
void uninstall_if_unused(ConsoleState& s) {
  if (s.routines.empty() && g_flag.load() == nullptr && s.handler_installed) {
    syscalls().sigaction(SIGINT, &s.previous, nullptr);
    s.handler_installed = false;
  }
}

}  // namespace

bool console_control_add(ConsoleControlRoutine routine) {
  if (routine == nullptr) {
    set_last_error(kErrorInvalidParameter);
    return false;
  }
  ConsoleState& s = state();
  std::lock_guard guard(s.lock);
  if (!start_thread(s)) return false;
  if (!install_handler(s)) return false;
  s.routines.push_back(routine);
  g_routine_count.store(static_cast<int>(s.routines.size()), std::memory_order_release);
  return true;
}

bool console_control_remove(ConsoleControlRoutine routine) {
  ConsoleState& s = state();
  std::lock_guard guard(s.lock);
  for (auto it = s.routines.rbegin(); it != s.routines.rend(); ++it) {
    if (*it == routine) {
      s.routines.erase(std::next(it).base());
      g_routine_count.store(static_cast<int>(s.routines.size()), std::memory_order_release);
      uninstall_if_unused(s);
      if (!s.routines.empty()) start_thread(s);  // a child of fork gets its thread back
      return true;
    }
  }
  set_last_error(kErrorInvalidParameter);
  return false;
}

bool console_control_set_flag(std::atomic<int>* flag) {
  ConsoleState& s = state();
  std::lock_guard guard(s.lock);
  if (flag != nullptr) {
    if (!install_handler(s)) return false;
    g_flag.store(flag, std::memory_order_release);
    if (!s.routines.empty()) start_thread(s);
  } else {
    g_flag.store(nullptr, std::memory_order_release);
    uninstall_if_unused(s);
  }
  return true;
}

void console_control_detach() {
  ConsoleState* s = g_state.exchange(nullptr, std::memory_order_acq_rel);
  if (s == nullptr) return;
  nelo_handle thread;
  {
    std::lock_guard guard(s->lock);
    s->routines.clear();
    g_routine_count.store(0, std::memory_order_release);
    g_flag.store(nullptr, std::memory_order_release);
    if (s->handler_installed) syscalls().sigaction(SIGINT, &s->previous, nullptr);
    s->handler_installed = false;
    thread = s->thread;
    s->thread = nullptr;
  }
  if (thread != nullptr) {
    syscalls().close(g_pipe_write.exchange(-1));  // the thread reads the end of the pipe and returns
    thread_join(thread);
    syscalls().close(g_pipe_read);
    g_pipe_read = -1;
  }
  delete s;
}

}  // namespace nelo::platform
