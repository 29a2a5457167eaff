// The dispatcher that every establisher registers: decides, for one establisher, whether
// its handler is called and what the handler's answer means.
#include "conditions/chain.h"
#include "conditions/debug_trace.h"
#include "conditions/signal_record_build.h"

namespace {

using namespace nelo::conditions;

uint32_t word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Goes through parameters_of instead of the record's own array, so words past the record's 15 are
// listed too when the full copy is alive. Numbering starts at 1: parameters[0] is printed as Param
// 1.
void trace_parameters(const nelo_exception_record* exception) {
  uint32_t count = 0;
  const uint32_t* parameters = parameters_of(exception, &count);
  if (count > 0) trace_formatted("        Parameters are:", {});
  for (uint32_t i = 0; i < count; ++i) trace_formatted("        Param !SB: 0X!XL", {i + 1, parameters[i]});
}

void trace_entry(const nelo_exception_record* exception) {
  uint32_t count = 0;
  parameters_of(exception, &count);
  uint32_t pc = word(exception->address);
  trace_formatted("%SQL_NELO_DEBUG-I-In ots_bliss_static_handler:", {});
  trace_formatted("    In the Original Exception Record,!/    Exception Code = 0X!XL", {exception->code});
  trace_formatted("    Exception PC is at !AC = 0X!XL", {trace_symbol(pc), pc});
  trace_formatted("    Exception Flags = 0X!XL!/    Parameter Count is !SL", {exception->flags, count});
  trace_parameters(exception);
}

void trace_would_have_called(const nelo_frame_record* frame) {
  uint32_t h = word(reinterpret_cast<const void*>(frame->handler));
  trace_formatted("       Handler we would have called is !AC at 0x!XL", {trace_symbol(h), h});
}

}  // namespace

// Runs once per establisher and settles the cases in a fixed order: no handler, an unwind that
// must skip the handler, a nested exception, and only then the call itself. Just the last case can
// answer continue execution; the others pass the exception on to the next frame.
extern "C" uint32_t ots_bliss_static_handler(nelo_exception_record* exception, nelo_frame_record* frame,
                                             nelo_context* context, void* /*dispatcher_context*/) {
  if (exception == nullptr || frame == nullptr) return NELO_DISPOSITION_CONTINUE_SEARCH;
  const bool trace = tracing();
  if (trace) trace_entry(exception);
  // Taken before the handler runs, so the decisions after the call rest on the flags the exception
  // arrived with.
  const uint32_t flags = exception->flags;
  const bool unwinding = (flags & NELO_EXC_UNWINDING) != 0;
  if (frame->handler == nullptr) {
    if (unwinding) OTS_SETCONTREGS(frame, context);
    return NELO_DISPOSITION_CONTINUE_SEARCH;
  }
  // An unwind alone does not skip the handler: with neither the exit nor the target flag set,
  // control falls through and the handler is called with the unwinding flag visible in its signal
  // record.
  if (unwinding && (flags & (NELO_EXC_EXIT_UNWIND | NELO_EXC_TARGET_UNWIND)) != 0) {
    if (trace) {
      trace_formatted("    !!!!!!Not calling this handler because we are unwinding and", {});
      if (flags & NELO_EXC_EXIT_UNWIND)
        trace_formatted("       ExceptionExit_Unwind=0X!XB is set", {flags & NELO_EXC_EXIT_UNWIND});
      if (flags & NELO_EXC_TARGET_UNWIND)
        trace_formatted("       ExceptionTarget_Unwind=0X!XB is set", {flags & NELO_EXC_TARGET_UNWIND});
      trace_would_have_called(frame);
    }
    OTS_SETCONTREGS(frame, context);
    return NELO_DISPOSITION_CONTINUE_SEARCH;
  }
  if (flags & NELO_EXC_NESTED) {
    if (trace) {
      trace_formatted("    !!!!!!Not calling this handler because it is a nested exception call", {});
      trace_would_have_called(frame);
    }
    OTS_SETCONTREGS(frame, context);
    return NELO_DISPOSITION_CONTINUE_SEARCH;
  }
  // Built afresh for each establisher, so changes a handler makes to the arguments or flags here
  // are not carried outwards; only the condition is written back below.
  nelo_signal_record signal{};
  build_signal_record(exception, &signal);
  if (trace) {
    trace_formatted("    In the Copied Exception Record,!/    Exception Code = 0X!XL!/    Parameter Count is !SL",
                    {signal.condition, signal.arg_count + 1});
    trace_parameters(exception);
    uint32_t h = word(reinterpret_cast<const void*>(frame->handler));
    trace_formatted("    Handler we are calling is !AC at 0x!XL", {trace_symbol(h), h});
  }
  uint32_t result = frame->handler(&signal, frame, context, frame->enable_vector);
  // A handler may replace the condition. Storing it in parameter 0 makes the next establisher's
  // signal record start from the new value when the exception carries a library condition.
  set_parameter0(exception, signal.condition);
  // An unwind cannot be stopped by a handler's answer, so result is ignored and the search goes
  // on.
  if (unwinding) {
    OTS_SETCONTREGS(frame, context);
    return NELO_DISPOSITION_CONTINUE_SEARCH;
  }
  // Only the low bit of the answer counts: 1 or 3 continues execution, 0 or 2 passes the exception
  // to the next establisher outwards.
  return (result & 1u) ? NELO_DISPOSITION_CONTINUE_EXECUTION : NELO_DISPOSITION_CONTINUE_SEARCH;
}
