/* Condition handlers: establishing them, the dispatcher that calls them, unwinding, and
 * the library's standard handlers and exception filters.
 *
 * HOW A C OR C++ CALLER ESTABLISHES A HANDLER
 *   nelo_chf_call_with_handler(routine, argument, handler, enable_vector) calls
 *   routine(argument, frame). For the duration of that call the routine is the
 *   *establisher*: every condition signalled below it (by the routine or anything it
 *   calls, on the same thread) is offered to handler, innermost establisher first.
 *   A return unwind to the establisher (ots_bliss_return_unwind with its frame record,
 *   as nelo$chf_sig_to_ret does) makes nelo_chf_call_with_handler return the unwind's
 *   value to its caller, as though the routine had returned it.
 *
 * HANDLERS
 *   uint32_t handler(signal record, establisher frame record, context, enable vector)
 *   An odd result continues execution at the point of the signal; an even result (0)
 *   resignals to the next establisher outwards; during an unwind the result is ignored.
 *   A handler may overwrite word 0 of the signal record (the condition).
 *   Handlers are always called with these four arguments and no argument count, whatever
 *   their name ($ or _).
 *
 * UNWINDING
 *   An unwind is carried by a C++ exception: the C++ destructors of every frame it removes
 *   run, and every establisher it removes (the target included) has its handler called once
 *   more with NELO_EXC_UNWINDING set in word 1 of the signal record. Frames between an
 *   establisher and the point of a signal must therefore let C++ exceptions pass: C++
 *   code (no catch (...) that swallows, no noexcept), or C compiled with -fexceptions.
 *
 * PROCESSOR EXCEPTIONS
 *   An access violation, illegal instruction or arithmetic fault inside an establisher
 *   reaches its handler as a foreign exception (see system_exception_to_status). A
 *   handler that continues one re-executes the faulting instruction; handlers normally
 *   unwind instead. For destructors of the faulting function itself to run, that
 *   function must be compiled with -fnon-call-exceptions.
 *
 * An exception that no handler takes goes to nelo_last_chance, which ends the process,
 * except a success or informational condition signalled continuably: its message is
 * written and the signal returns. A processor fault on a thread with no establisher at
 * all is left to whatever handled the signal before the library was loaded (the system's
 * default for a plain program).
 *
 * SIGNAL STACKS
 *   Processor faults are handled on an alternate signal stack, which threads started by
 *   the library (nelo_pctl_cre_thread, create_thread) and the thread that loaded it have.
 *   A thread the host started gets one by calling DllMain(0, 2, 0) (thread attach);
 *   without one every fault but a stack overflow is still dispatched.
 * Thread safety: the handler chain is per thread; everything here acts on the calling
 * thread only. */
#ifndef SQL_NELO_HANDLERS_H
#define SQL_NELO_HANDLERS_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/nelo_status.h>
#include <sql_nelo/signal_record.h>

NELO_BEGIN_DECLS

struct nelo_frame_record;

/* A condition handler (see above). */
typedef uint32_t (*nelo_handler_routine)(nelo_signal_record *signal, struct nelo_frame_record *mechanism,
                                         nelo_context *context, uint32_t *enable_vector);

/* The dispatcher registered by every establisher: called for each establisher, innermost
 * first, with the exception record, the establisher's frame record, the context and the
 * dispatcher context. Returns NELO_DISPOSITION_CONTINUE_EXECUTION or ..._CONTINUE_SEARCH. */
typedef uint32_t (*nelo_frame_dispatcher)(nelo_exception_record *exception, struct nelo_frame_record *frame,
                                          nelo_context *context, void *dispatcher_context);
#define NELO_DISPOSITION_CONTINUE_EXECUTION 0u
#define NELO_DISPOSITION_CONTINUE_SEARCH 1u

/* What an establisher records for the dispatcher. The handler's second argument (the
 * "mechanism") is the address of this record. */
typedef struct nelo_frame_record {
  struct nelo_frame_record *previous; /* next establisher outwards, or null */
  nelo_frame_dispatcher dispatcher;   /* ots_bliss_static_handler */
  void *establisher_frame;            /* frame address of the establishing call */
  uint32_t register_mask;             /* 15: the callee-saved registers an unwind restores */
  nelo_handler_routine handler;       /* null: no handler */
  uint32_t *enable_vector;            /* word 0 = count, then addresses; may be null */
} nelo_frame_record;

NELO_STATIC_ASSERT(sizeof(nelo_frame_record) == 24, "frame record is six words");
NELO_STATIC_ASSERT(offsetof(nelo_frame_record, dispatcher) == 4, "dispatcher at 4");
NELO_STATIC_ASSERT(offsetof(nelo_frame_record, handler) == 16, "handler at 16");
NELO_STATIC_ASSERT(offsetof(nelo_frame_record, enable_vector) == 20, "enable vector at 20");

/* The routine that nelo_chf_call_with_handler makes the establisher. frame is its own
 * frame record (the mechanism its handler receives). */
typedef uint32_t (*nelo_establisher_routine)(void *argument, nelo_frame_record *frame);

/* Calls routine(argument, frame) with handler established for it and enable_vector
 * handed to the handler as its fourth argument (may be null; handler may be null: no
 * handler, the frame only gives unwinds a place to land). Returns the routine's result,
 * or the value of a return unwind to this establisher. A null routine returns
 * NELO$_ACCESS_VIOLATION without calling anything. */
NELO_API uint32_t nelo_chf_call_with_handler(nelo_establisher_routine routine, void *argument,
                                             nelo_handler_routine handler, uint32_t *enable_vector);

/* The dispatcher of every establisher (see nelo_frame_dispatcher). Null exception or
 * frame: continue search. */
NELO_API uint32_t ots_bliss_static_handler(nelo_exception_record *exception, nelo_frame_record *frame,
                                           nelo_context *context, void *dispatcher_context);

/* Unwinds to the caller of the establisher whose frame record is mechanism, which then
 * sees the establisher return value. Does not return. A mechanism that is not an active
 * establisher of the calling thread stops with NELO$_BUGCHECK. */
NELO_API __attribute__((noreturn)) void ots_bliss_return_unwind(nelo_frame_record *mechanism, uint32_t value);

/* Loads the establisher's caller state (frame pointer, return address, stack pointer)
 * into context during an unwind. Returns 1; null arguments do nothing. */
NELO_API uint32_t OTS_SETCONTREGS(nelo_frame_record *frame, nelo_context *context);

/* Handler: makes the establisher return the signalled condition (return unwind with
 * word 0 of the signal record). During an unwind it does nothing. Returns 0. */
NELO_API uint32_t nelo$chf_sig_to_ret(nelo_signal_record *signal, nelo_frame_record *mechanism,
                                      nelo_context *context, uint32_t *enable_vector);

/* The standard clean-up handler. Enable vector (count >= 2): word 1 = address of the
 * establisher's memory list head (nelo_memlist *), word 2 = address of a variable holding
 * a clean-up routine (a nelo_handler_routine, or null). When an unwind removes the
 * establisher it calls the clean-up routine with its own four arguments and then frees
 * every block on the memory list. A warning, error or fatal condition signalled inside
 * the clean-up abandons the clean-up. Returns 0 (resignal). */
NELO_API uint32_t nelo$handler(nelo_signal_record *signal, nelo_frame_record *mechanism, nelo_context *context,
                               uint32_t *enable_vector);
/* The handler of nelo$handler's clean-up: an even condition signalled while not
 * unwinding return-unwinds out of the clean-up with 0. Returns 0. */
NELO_API uint32_t nelo$unwind_handler_hndlr(nelo_signal_record *signal, nelo_frame_record *mechanism,
                                            nelo_context *context, uint32_t *enable_vector);
/* Returns 1 (continue) for an even condition raised continuably while not unwinding,
 * else 0. */
NELO_API uint32_t nelo$hndlr_hndlr(nelo_signal_record *signal, nelo_frame_record *mechanism, nelo_context *context,
                                   uint32_t *enable_vector);

/* Builds a signal record from an exception record. A library exception gives word 0 =
 * parameter 0 and its other parameters as the arguments; a foreign one gives the primary
 * of system_exception_to_status with the arguments 0, secondary, 0. Null arguments do
 * nothing. */
NELO_API void nelo_copy_exc_record(const nelo_exception_record *exception, nelo_signal_record *out);

/* Translates a foreign exception code into the primary condition (result) and a
 * secondary one (stored in *secondary when it is not null). */
NELO_API cond_value system_exception_to_status(uint32_t code, cond_value *secondary);

/* Exception filter: 0 (keep searching) for a bugcheck exception (code 0xC29A0004 whose
 * first parameter is NELO$_BUGCHECK), else 1. A null argument gives 1. */
NELO_API uint32_t nelo_chf_bugcheck_filter(const nelo_exception_pointers *pointers);

/* The handler of last resort: writes the unhandled-exception message, then ends the
 * process. The process exit status is the low 8 bits of the exception code after the
 * exception has been made a bugcheck (0xC29A0004 -> 4); the message carries the full
 * code. A null argument ends the process with status 4. */
NELO_API __attribute__((noreturn)) uint32_t nelo_last_chance(nelo_exception_pointers *pointers);

NELO_END_DECLS

#endif
