// POSIX implementation of the per-thread alternate signal stack: generic UNIX code only
// (sigaltstack over a region of this layer).
#include "platform/signal_stack.h"

#include "platform/syscall_posix.h"
#include "platform/system_info.h"
#include "platform/thread.h"
#include "platform/virtual_memory.h"

namespace nelo::platform {

namespace {

// Releases the stack that enter_thread gave the ending thread.
void leave_thread(void* region) {
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  syscalls().sigaltstack(&off, nullptr);
  release_region(region);
}

}  // namespace

bool thread_has_signal_stack() {
  stack_t current{};
  return syscalls().sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

bool enter_thread() {
  if (thread_has_signal_stack()) return true;
  std::size_t guard = system_info().page_size;
  char* region = static_cast<char*>(allocate_region(kSignalStackSize));
  if (region == nullptr) return false;
  protect(region, guard, Protection::kNoAccess);
  stack_t stack{};
  stack.ss_sp = region + guard;
  stack.ss_size = kSignalStackSize - guard;
  stack.ss_flags = 0;
  if (syscalls().sigaltstack(&stack, nullptr) != 0) {
    fail_with_errno(errno);
    release_region(region);
    return false;
  }
  if (!at_thread_exit(leave_thread, region)) {
    leave_thread(region);
    return false;
  }
  return true;
}

}  // namespace nelo::platform
