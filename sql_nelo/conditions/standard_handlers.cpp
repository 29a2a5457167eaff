// The library's standard handlers: turning a signal into the establisher's return
// status, and the clean-up handler that frees an establisher's memory on unwinding.
#include <sql_nelo/handlers.h>
#include <sql_nelo/memory.h>

namespace {

bool unwinding(const nelo_signal_record* signal) { return (signal->flags & NELO_EXC_UNWIND_ANY) != 0; }

// Carries a handler's four arguments through the single pointer that nelo_chf_call_with_handler
// passes on. It lives in the handler's frame and owns nothing.
struct cleanup_call {
  nelo_signal_record* signal;
  nelo_frame_record* mechanism;
  nelo_context* context;
  uint32_t* enable_vector;
};

// The clean-up proper, run as an establisher guarded by nelo$unwind_handler_hndlr.
uint32_t run_cleanup(void* argument, nelo_frame_record*) {
  auto* call = static_cast<cleanup_call*>(argument);
  uint32_t* enable = call->enable_vector;
  // The first word counts those after it, and two are needed: the address of the memory list and
  // the address of a variable holding a routine. Both are 32-bit words widened to pointers, so the
  // objects must lie in the low 4 GB.
  if (enable == nullptr || enable[0] < 2) return 0;
  auto* list = reinterpret_cast<nelo_memlist*>(static_cast<uintptr_t>(enable[1]));
  auto* routine_variable = reinterpret_cast<nelo_handler_routine*>(static_cast<uintptr_t>(enable[2]));
  // The variable is read at unwind time, so the establisher can set or clear the routine while it
  // runs. The routine is called before the list is freed and can still use that memory.
  if (routine_variable != nullptr && *routine_variable != nullptr)
    (*routine_variable)(call->signal, call->mechanism, call->context, call->enable_vector);
  // A list whose next is itself is empty and has nothing to free.
  if (list != nullptr && list->next != list) nelo_mem_free_vmlist(list);
  return 0;
}

// nelo$unwind_handler_hndlr's own work, guarded by nelo$hndlr_hndlr.
uint32_t unwind_out_of_cleanup(void* argument, nelo_frame_record*) {
  auto* call = static_cast<cleanup_call*>(argument);
  // A failing condition abandons the clean-up, with 0 as its result. Success conditions and
  // unwinds in progress are left alone.
  if (!unwinding(call->signal) && !NELO_COND_SUCCESS(call->signal->condition))
    ots_bliss_return_unwind(call->mechanism, 0);
  return 0;
}

}  // namespace

extern "C" uint32_t nelo$chf_sig_to_ret(nelo_signal_record* signal, nelo_frame_record* mechanism, nelo_context*,
                                        uint32_t*) {
  // The handler is called again during an unwind and must not start another one then.
  if (signal == nullptr || mechanism == nullptr || unwinding(signal)) return 0;
  ots_bliss_return_unwind(mechanism, signal->condition);
}

extern "C" uint32_t nelo$handler(nelo_signal_record* signal, nelo_frame_record* mechanism, nelo_context* context,
                                 uint32_t* enable_vector) {
  // The reverse of nelo$chf_sig_to_ret: a signal is passed by, and work is done only when the
  // frame is being unwound.
  if (signal == nullptr || !unwinding(signal)) return 0;
  cleanup_call call{signal, mechanism, context, enable_vector};
  nelo_chf_call_with_handler(run_cleanup, &call, nelo$unwind_handler_hndlr, nullptr);
  return 0;
}

// The second of three levels: it guards run_cleanup, and its own work is guarded by
// nelo$hndlr_hndlr, which calls nothing that could need a further guard.
extern "C" uint32_t nelo$unwind_handler_hndlr(nelo_signal_record* signal, nelo_frame_record* mechanism,
                                              nelo_context* context, uint32_t* enable_vector) {
  if (signal == nullptr || mechanism == nullptr) return 0;
  cleanup_call call{signal, mechanism, context, enable_vector};
  nelo_chf_call_with_handler(unwind_out_of_cleanup, &call, nelo$hndlr_hndlr, nullptr);
  return 0;
}

extern "C" uint32_t nelo$hndlr_hndlr(nelo_signal_record* signal, nelo_frame_record*, nelo_context*, uint32_t*) {
  if (signal == nullptr) return 0;
  const bool continuable = (signal->flags & NELO_EXC_NONCONTINUABLE) == 0;
  // Gives 1 only for a failing condition that is continuable and not part of an unwind.
  return (!unwinding(signal) && continuable && !NELO_COND_SUCCESS(signal->condition)) ? 1u : 0u;
}
