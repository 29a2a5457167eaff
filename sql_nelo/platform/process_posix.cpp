// POSIX implementation of processes: generic UNIX code only (posix_spawn, waitpid,
// getpid, /proc/self/exe).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Body of the thread that waits for one child and signals its object.
uint32_t reap(void* argument) {
  auto* process = static_cast<ProcessObject*>(argument);  // holds the reaper's reference
  int status = 0;
  pid_t pid = retry_on_eintr([&] { return syscalls().waitpid(static_cast<pid_t>(process->id), &status, 0); });
  // Without a status (the host reaps children itself, or ignores SIGCHLD) the end is
  // still reported, with exit code 0.
  signal_ended(process, pid > 0 ? exit_code_of(status) : 0);
  release(process);
  return 0;
}

}  // namespace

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
  nelo_handle reaper = thread_create(reap, process, nullptr);
  if (reaper == nullptr) release(process);  // the child is then never reported as ended
  close_handle(reaper);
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
