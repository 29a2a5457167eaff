// POSIX implementation of processes: generic UNIX code only (posix_spawn, waitpid,
// getpid, /proc/self/exe).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/handle_posix.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/syscall_posix.h"
#include "platform/thread.h"

extern char** environ;

namespace nelo::platform {

namespace {

struct ProcessObject : Object {
  ProcessObject() : Object(ObjectKind::kProcess) {}
};

uint32_t exit_code_of(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return 0;
}

// The reaper threads, so that process detach can stop them: each waits for its child's
// pid descriptor or the stop pipe, whichever is ready first. (Without pid descriptors, a
// kernel before 5.3, a reaper waits in waitpid and cannot be stopped.)
struct ReapJob {
  ProcessObject* process;  // holds the reaper's reference
  int stop_fd;
  std::atomic<bool> ended{false};
};

struct Reapers {
  std::mutex lock;
  std::vector<std::pair<nelo_handle, ReapJob*>> threads;
  int stop[2] = {-1, -1};
};

std::atomic<Reapers*> g_reapers{nullptr};

Reapers& reapers() {
  Reapers* r = g_reapers.load(std::memory_order_acquire);
  if (r != nullptr) return *r;
  auto* made = new Reapers;
  if (syscalls().pipe2(made->stop, O_CLOEXEC) != 0) made->stop[0] = made->stop[1] = -1;
  if (g_reapers.compare_exchange_strong(r, made, std::memory_order_acq_rel)) return *made;
  syscalls().close(made->stop[0]);
  syscalls().close(made->stop[1]);
  delete made;
  return *r;
}

// Waits until the child with pid descriptor `pidfd` has ended (true) or the stop pipe is
// readable (false).
bool wait_for_end(int pidfd, int stop_fd) {
  pollfd fds[2] = {{pidfd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, stop_fd >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return true;  // cannot wait: fall back on waitpid
    if (fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

// Body of the thread that waits for one child and signals its object.
uint32_t reap(void* argument) {
  auto* job = static_cast<ReapJob*>(argument);
  ProcessObject* process = job->process;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(process->id), 0));
  const bool ended = pidfd < 0 || wait_for_end(pidfd, job->stop_fd);
  if (pidfd >= 0) syscalls().close(pidfd);
  if (!ended) {  // detaching: the child goes on, unwatched
    release(process);
    job->ended.store(true, std::memory_order_release);
    return 0;
  }
  int status = 0;
  pid_t pid = retry_on_eintr([&] { return syscalls().waitpid(static_cast<pid_t>(process->id), &status, 0); });
  // Without a status (the host reaps children itself, or ignores SIGCHLD) the end is
  // still reported, with exit code 0.
  signal_ended(process, pid > 0 ? exit_code_of(status) : 0);
  release(process);
  job->ended.store(true, std::memory_order_release);
  return 0;
}

// Starts the reaper of `process` (which holds a reference for it). Returns false when no
// thread could be started.
bool start_reaper(ProcessObject* process) {
  Reapers& r = reapers();
  std::lock_guard guard(r.lock);
  // Reap the reapers whose child has ended.
  for (auto it = r.threads.begin(); it != r.threads.end();) {
    if (it->second->ended.load(std::memory_order_acquire)) {
      thread_join(it->first);
      delete it->second;
      it = r.threads.erase(it);
    } else {
      ++it;
    }
  }
  auto* job = new (std::nothrow) ReapJob{process, r.stop[0]};
  if (job == nullptr) return false;
  nelo_handle thread = thread_create_joinable(reap, job);
  if (thread == nullptr) {
    delete job;
    return false;
  }
  try {
    r.threads.emplace_back(thread, job);
  } catch (const std::bad_alloc&) {  // kept running, never joined
    close_handle(thread);
  }
  return true;
}

}  // namespace

void processes_detach() {
  Reapers* r = g_reapers.exchange(nullptr, std::memory_order_acq_rel);
  if (r == nullptr) return;
  if (r->stop[1] >= 0) syscalls().close(r->stop[1]);  // every reaper's poll sees the end of the pipe
  for (auto& [thread, job] : r->threads) {
    thread_join(thread);
    delete job;
  }
  if (r->stop[0] >= 0) syscalls().close(r->stop[0]);
  delete r;
}

bool process_create(const char* image, const char* command_line, SpawnedProcess* result) {
  if (result == nullptr || (image == nullptr && command_line == nullptr)) {
    set_last_error(kErrorInvalidParameter);
    return false;
  }
  *result = SpawnedProcess{nullptr, nullptr, 0, 0};
  std::vector<std::string> arguments;
  if (command_line != nullptr) arguments = split_command_line(command_line);
  if (arguments.empty()) {
    if (image == nullptr) {
      set_last_error(kErrorInvalidParameter);
      return false;
    }
    arguments.emplace_back(image);
  }
  const char* program = image != nullptr ? image : arguments[0].c_str();
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  bool search = std::strchr(program, '/') == nullptr;
  int rc = (search ? syscalls().posix_spawnp : syscalls().posix_spawn)(&pid, program, &actions, nullptr,
                                                                       argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    fail_with_errno(rc);
    return false;
  }

  auto* process = new (std::nothrow) ProcessObject;
  if (process == nullptr) {  // the child runs on, unwatched
    set_last_error(kErrorNotEnoughMemory);
    return false;
  }
  process->id = static_cast<uint32_t>(pid);
  retain(process);  // the creator's
  nelo_handle process_handle = open_handle(process);
  nelo_handle thread_handle = process_handle != nullptr ? duplicate_handle(process_handle) : nullptr;
  retain(process);  // the reaper's
  if (!start_reaper(process)) release(process);  // the child is then never reported as ended
  release(process);  // the creator's
  if (process_handle == nullptr || thread_handle == nullptr) {
    if (process_handle != nullptr) close_handle(process_handle);
    set_last_error(kErrorNoSystemResources);
    return false;
  }
  *result = SpawnedProcess{process_handle, thread_handle, process->id, process->id};
  return true;
}

bool process_exit_code(nelo_handle handle, uint32_t* code) { return read_exit_code(handle, ObjectKind::kProcess, code); }

uint32_t process_id_of(nelo_handle handle) { return read_id(handle, ObjectKind::kProcess); }

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }

std::size_t program_file_name(std::span<char> path) {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) {
    fail_with_errno(n < 0 ? errno : ENOENT);
    if (!path.empty()) path[0] = '\0';
    return 0;
  }
  std::size_t length = static_cast<std::size_t>(n);
  if (!path.empty()) {
    std::size_t copied = std::min(length, path.size() - 1);
    std::memcpy(path.data(), buffer, copied);
    path[copied] = '\0';
  }
  return length;
}

}  // namespace nelo::platform
