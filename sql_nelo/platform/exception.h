// Portable interface of processor exceptions: only operating-system independent
// declarations live here.
//
// Windows notion -> POSIX stand-in:
//   structured exception from the processor -> SIGSEGV, SIGBUS, SIGFPE, SIGILL caught by one
//                                              sigaction handler (SA_SIGINFO | SA_ONSTACK)
//   EXCEPTION_RECORD, CONTEXT               -> nelo_exception_record, nelo_context
//                                              (include/sql_nelo/signal_record.h), filled
//                                              from siginfo and the ucontext registers
//   first-chance dispatch                   -> the one registered dispatcher
//   EXCEPTION_CONTINUE_SEARCH to an outer
//   handler                                 -> chaining to the disposition installed
//                                              before ours (a host runtime, a sanitizer)
// Codes: SIGSEGV -> 0xC0000005 access violation (0xC00000FD stack overflow when the fault
// lies at the thread's stack pointer), parameters 0 = 0 read / 1 write / 8 execute and
// 1 = the faulting address; SIGBUS -> 0xC0000006 in-page error (same parameters and a
// third, 0); SIGFPE by si_code -> the float codes 0xC000008C..0xC0000093 or the integer
// codes 0xC0000094 (divide by zero; the processor reports INT_MIN / -1 the same way) and
// 0xC0000095; SIGILL -> 0xC000001D illegal instruction or 0xC0000096 privileged.
//
// Which threads are covered: every thread's processor exceptions reach the dispatcher.
// The dispatcher runs on an alternate signal stack in the thread that installed it and in
// every thread this layer starts (thread_create); a thread the library did not start has
// no alternate stack unless it calls enter_thread (signal_stack.h), so a stack overflow
// there cannot be delivered and ends the process as the system's default does.
//
// Leaving the dispatcher: it may
//   - return kContinueSearch: the signal goes to the disposition installed before ours;
//   - return kContinueExecution: the thread resumes with the registers of *context (as the
//     dispatcher left them; unchanged, the faulting instruction runs again);
//   - throw a C++ exception: it propagates from the faulting instruction through the
//     frames of the faulting thread to the nearest matching catch, running destructors on
//     the way. REQUIRES for that: the function that contains the faulting instruction is
//     compiled with -fnon-call-exceptions. Without it the compiler treats a memory access
//     as unable to throw: a faulting function with destructors or try blocks makes the C++
//     run-time end the process (std::terminate), and a faulting function that calls
//     nothing may be taken for one that cannot throw, so that its callers' catch clauses
//     are out of reach. A per-function `#pragma GCC optimize("non-call-exceptions")` is
//     not always enough (clones the optimiser makes of a routine can lose it); with the
//     pragma, mark the routine `__attribute__((noipa))` as well;
//   - return kReturnToGuard: the thread leaves the fault and every frame up to the
//     innermost run_guarded of the thread, which returns false with the record. Needs no
//     compile flag, but the frames it leaves run no destructors (what they own is lost), so
//     it suits code that owns nothing between the guard and the fault; the guard's caller
//     then reports or throws normally. With no guard active it acts as kContinueSearch.
#ifndef SQL_NELO_PLATFORM_EXCEPTION_H
#define SQL_NELO_PLATFORM_EXCEPTION_H

#include <sql_nelo/signal_record.h>

#include <cstdint>

namespace nelo::platform {

inline constexpr uint32_t kExceptionDatatypeMisalignment = 0x80000002u;

// nelo_context.flags: the groups of registers that are valid (control: ebp, eip, esp,
// eflags; integer: edi, esi, ebx, edx, ecx, eax).
inline constexpr uint32_t kContextControl = 0x00010001u;
inline constexpr uint32_t kContextInteger = 0x00010002u;

enum class ExceptionDisposition { kContinueSearch, kContinueExecution, kReturnToGuard };

// Receives one processor exception of the calling thread: the record (code, flags 0,
// address of the faulting instruction, parameters) and the registers at the fault. Runs
// inside the signal handler: it must not take locks the interrupted code may hold.
// A fault inside the dispatcher itself is not dispatched again (it chains).
using ExceptionDispatcher = ExceptionDisposition (*)(nelo_exception_record* record, nelo_context* context);

// Makes `dispatcher` the one routine that receives processor exceptions, installing the
// handlers of the four signals on first use (remembering the dispositions they replace)
// and giving the calling thread an alternate signal stack. A null dispatcher makes every
// signal chain. Returns true, or false with the last error set when a handler cannot be
// installed. Thread-safe; process-wide.
bool install_exception_dispatcher(ExceptionDispatcher dispatcher);

// Calls routine(argument) as a recovery point for kReturnToGuard. Returns true when the
// routine returned; false when the dispatcher sent a processor exception of this thread
// back here, with its record in *record (when not null). Guards nest; a C++ exception
// thrown by the routine passes through. Thread-safe (each thread has its own guards).
bool run_guarded(void (*routine)(void* argument), void* argument, nelo_exception_record* record);

// Puts back the dispositions that install_exception_dispatcher replaced (for each signal
// whose handler is still ours; one installed over ours since stays) and forgets the
// dispatcher. Harmless when nothing is installed. Thread-safe; process-wide.
void remove_exception_dispatcher();

}  // namespace nelo::platform

#endif
