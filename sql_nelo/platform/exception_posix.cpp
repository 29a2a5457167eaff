// POSIX implementation of processor exceptions: generic UNIX signal code, plus the one
// section that reads and writes the registers of a 32-bit x86 ucontext (the only
// processor this library is built for).
#include <signal.h>
#include <ucontext.h>

#include <setjmp.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/exception.h"
#include "platform/signal_stack.h"
#include "platform/syscall_posix.h"

namespace nelo::platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// A fault this close below (or just above) the stack pointer is a stack overflow.
constexpr uint32_t kStackOverflowReach = 64 * 1024;

std::atomic<ExceptionDispatcher> g_dispatcher{nullptr};
struct sigaction g_previous[kSignalCount];
bool g_installed = false;  // guarded by install_lock()

std::mutex& install_lock() {
  static std::mutex lock;
  return lock;
}

// Set while this thread runs the dispatcher, so that a fault inside it chains.
__attribute__((tls_model("initial-exec"))) thread_local bool t_dispatching = false;

// The innermost run_guarded of this thread.
struct Guard {
  sigjmp_buf resume;
  nelo_exception_record record;
  Guard* outer;
};
__attribute__((tls_model("initial-exec"))) thread_local Guard* t_guard = nullptr;

int index_of(int signal_number) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == signal_number) return i;
  }
  return -1;
}

// ---- 32-bit x86 registers

void read_context(const ucontext_t* uc, nelo_context* context) {
  const greg_t* r = uc->uc_mcontext.gregs;
  context->flags = kContextControl | kContextInteger;
  context->edi = static_cast<uint32_t>(r[REG_EDI]);
  context->esi = static_cast<uint32_t>(r[REG_ESI]);
  context->ebx = static_cast<uint32_t>(r[REG_EBX]);
  context->edx = static_cast<uint32_t>(r[REG_EDX]);
  context->ecx = static_cast<uint32_t>(r[REG_ECX]);
  context->eax = static_cast<uint32_t>(r[REG_EAX]);
  context->ebp = static_cast<uint32_t>(r[REG_EBP]);
  context->eip = static_cast<uint32_t>(r[REG_EIP]);
  context->esp = static_cast<uint32_t>(r[REG_ESP]);
  context->eflags = static_cast<uint32_t>(r[REG_EFL]);
}

void write_context(const nelo_context* context, ucontext_t* uc) {
  greg_t* r = uc->uc_mcontext.gregs;
  r[REG_EDI] = static_cast<greg_t>(context->edi);
  r[REG_ESI] = static_cast<greg_t>(context->esi);
  r[REG_EBX] = static_cast<greg_t>(context->ebx);
  r[REG_EDX] = static_cast<greg_t>(context->edx);
  r[REG_ECX] = static_cast<greg_t>(context->ecx);
  r[REG_EAX] = static_cast<greg_t>(context->eax);
  r[REG_EBP] = static_cast<greg_t>(context->ebp);
  r[REG_EIP] = static_cast<greg_t>(context->eip);
  r[REG_ESP] = r[REG_UESP] = static_cast<greg_t>(context->esp);
  r[REG_EFL] = static_cast<greg_t>(context->eflags);
}

// Page-fault error code bits of the processor: bit 1 write, bit 4 instruction fetch.
uint32_t access_kind(const ucontext_t* uc) {
  const greg_t* r = uc->uc_mcontext.gregs;
  if (r[REG_TRAPNO] != 14) return 0;
  if (r[REG_ERR] & 0x10) return 8;
  return (r[REG_ERR] & 0x02) ? 1 : 0;
}

uint32_t x87_status(const ucontext_t* uc) {
  return uc->uc_mcontext.fpregs != nullptr ? static_cast<uint32_t>(uc->uc_mcontext.fpregs->status) : 0;
}

// ---- records

uint32_t fpe_code(const siginfo_t* info, const ucontext_t* uc) {
  switch (info->si_code) {
    case FPE_INTDIV: return NELO_EXC_INT_DIVIDE_BY_ZERO;
    case FPE_INTOVF: return NELO_EXC_INT_OVERFLOW;
    case FPE_FLTDIV: return NELO_EXC_FLT_DIVIDE_BY_ZERO;
    case FPE_FLTOVF: return NELO_EXC_FLT_OVERFLOW;
    case FPE_FLTUND: return NELO_EXC_FLT_UNDERFLOW;
    case FPE_FLTRES: return NELO_EXC_FLT_INEXACT_RESULT;
    case FPE_FLTSUB: return NELO_EXC_ARRAY_BOUNDS_EXCEEDED;
    default: break;
  }
  uint32_t status = x87_status(uc);
  if (status & 0x40) return NELO_EXC_FLT_STACK_CHECK;       // x87 stack fault
  if (status & 0x02) return NELO_EXC_FLT_DENORMAL_OPERAND;  // denormal operand
  return NELO_EXC_FLT_INVALID_OPERATION;
}

void fill_record(int signal_number, const siginfo_t* info, const ucontext_t* uc, const nelo_context& context,
                 nelo_exception_record* record) {
  std::memset(record, 0, sizeof *record);
  record->address = reinterpret_cast<void*>(static_cast<uintptr_t>(context.eip));
  uint32_t fault = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info->si_addr));
  switch (signal_number) {
    case SIGSEGV:
      record->code = NELO_EXC_ACCESS_VIOLATION;
      if (info->si_code == SI_KERNEL) fault = 0xFFFFFFFFu;  // a protection fault names no address
      if (int64_t below = int64_t{context.esp} - fault; below >= -64 && below < kStackOverflowReach) {
        record->code = NELO_EXC_STACK_OVERFLOW;
      }
      record->parameter_count = 2;
      record->parameters[0] = access_kind(uc);
      record->parameters[1] = fault;
      break;
    case SIGBUS:
      record->code = info->si_code == BUS_ADRALN ? kExceptionDatatypeMisalignment : NELO_EXC_IN_PAGE_ERROR;
      if (record->code == NELO_EXC_IN_PAGE_ERROR) {
        record->parameter_count = 3;
        record->parameters[0] = access_kind(uc);
        record->parameters[1] = fault;
      }
      break;
    case SIGFPE:
      record->code = fpe_code(info, uc);
      break;
    default:  // SIGILL
      record->code = (info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG) ? NELO_EXC_PRIV_INSTRUCTION
                                                                                  : NELO_EXC_ILLEGAL_INSTRUCTION;
      break;
  }
}

// ---- chaining

// Hands the signal to the disposition that was installed before ours.
void chain(int signal_number, siginfo_t* info, void* uc) {
  int i = index_of(signal_number);
  const struct sigaction& previous = g_previous[i];
  bool sent = info->si_code <= 0;  // kill, raise, sigqueue: not a processor exception
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal_number, info, uc);
    return;
  }
  if (previous.sa_handler == SIG_IGN && sent) return;
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal_number);
    return;
  }
  // The default action (also for an ignored processor exception, whose instruction would
  // otherwise fault for ever): put it back; a fault then recurs when the instruction runs
  // again, a sent signal is raised again.
  struct sigaction fallback;
  std::memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  syscalls().sigaction(signal_number, &fallback, nullptr);
  if (sent) raise(signal_number);
}

struct DispatchScope {
  DispatchScope() { t_dispatching = true; }
  ~DispatchScope() { t_dispatching = false; }  // also when the dispatcher throws
};

extern "C" void processor_exception_handler(int signal_number, siginfo_t* info, void* uc_void) {
  int saved_errno = errno;
  auto* uc = static_cast<ucontext_t*>(uc_void);
  ExceptionDispatcher dispatcher = g_dispatcher.load(std::memory_order_acquire);
  if (dispatcher == nullptr || info->si_code <= 0 || t_dispatching) {
    chain(signal_number, info, uc_void);
    errno = saved_errno;
    return;
  }
  nelo_context context;
  read_context(uc, &context);
  nelo_exception_record record;
  fill_record(signal_number, info, uc, context, &record);
  ExceptionDisposition disposition;
  {
    DispatchScope scope;
    disposition = dispatcher(&record, &context);
  }
  if (disposition == ExceptionDisposition::kContinueExecution) {
    write_context(&context, uc);
  } else if (disposition == ExceptionDisposition::kReturnToGuard && t_guard != nullptr) {
    t_guard->record = record;
    errno = saved_errno;
    siglongjmp(t_guard->resume, 1);
  } else {
    chain(signal_number, info, uc_void);
  }
  errno = saved_errno;
}

}  // namespace

bool install_exception_dispatcher(ExceptionDispatcher dispatcher) {
  std::lock_guard guard(install_lock());
  enter_thread();  // without an alternate stack only stack overflows are lost
  if (!g_installed) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = processor_exception_handler;
    // SA_NODEFER: a dispatcher that leaves by throwing never returns through sigreturn, so
    // the signal must not stay blocked in the thread.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
      if (syscalls().sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
        fail_with_errno(errno);
        for (int j = 0; j < i; ++j) syscalls().sigaction(kSignals[j], &g_previous[j], nullptr);
        return false;
      }
    }
    g_installed = true;
  }
  g_dispatcher.store(dispatcher, std::memory_order_release);
  return true;
}

bool run_guarded(void (*routine)(void* argument), void* argument, nelo_exception_record* record) {
  Guard guard;
  guard.outer = t_guard;
  if (sigsetjmp(guard.resume, 1) != 0) {
    t_guard = guard.outer;
    if (record != nullptr) *record = guard.record;
    return false;
  }
  t_guard = &guard;
  try {
    routine(argument);
  } catch (...) {
    t_guard = guard.outer;
    throw;
  }
  t_guard = guard.outer;
  return true;
}

void remove_exception_dispatcher() {
  std::lock_guard guard(install_lock());
  g_dispatcher.store(nullptr, std::memory_order_release);
  if (!g_installed) return;
  for (int i = 0; i < kSignalCount; ++i) {
    // A handler installed over ours since then stays: putting ours' predecessor back
    // would drop it.
    struct sigaction current;
    if (syscalls().sigaction(kSignals[i], nullptr, &current) == 0 &&
        (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == processor_exception_handler) {
      syscalls().sigaction(kSignals[i], &g_previous[i], nullptr);
    }
  }
  g_installed = false;
}

}  // namespace nelo::platform
