// The per-thread handler chain: establishing, dispatching innermost first, and the
// landing of return unwinds in the establisher's caller.
#include "conditions/chain.h"

#include "conditions/debug_trace.h"
#include "conditions/interim_output.h"
#include "conditions/last_chance.h"

#include <sql_nelo/conditions.h>

#include <cstring>

namespace nelo::conditions {
namespace {

// A dispatch in progress on this thread: the chain as it was when the exception was
// raised and the establisher whose handler is running. A dispatch that starts while a
// handler runs (an exception inside a handler) marks the establishers the outer dispatch
// has already offered the exception to, from that chain's head to the running one, as a
// nested call; their dispatcher then skips their handlers.
struct active_dispatch {
  establisher_frame* head_at_raise;
  establisher_frame* running;
  raised_exception* exception;
  active_dispatch* outer;
};

thread_local establisher_frame* t_head = nullptr;
thread_local raised_exception* t_enrolled = nullptr;
thread_local active_dispatch* t_active = nullptr;
// The establisher whose handler is being offered an unwind (it is off the chain by then).
thread_local const nelo_frame_record* t_unwinding = nullptr;

struct active_guard {
  active_dispatch entry;
  active_guard(establisher_frame* head, establisher_frame* running, raised_exception* ex)
      : entry{head, running, ex, t_active} {
    t_active = &entry;
  }
  ~active_guard() { t_active = entry.outer; }
  active_guard(const active_guard&) = delete;
  active_guard& operator=(const active_guard&) = delete;
};

// The disposition of one establisher's dispatcher; a null dispatcher means search on.
uint32_t call_dispatcher(establisher_frame* frame, raised_exception& ex, nelo_context& context) {
  nelo_frame_dispatcher dispatcher = frame->record.dispatcher;
  if (dispatcher == nullptr) return NELO_DISPOSITION_CONTINUE_SEARCH;
  return dispatcher(&ex.record, &frame->record, &context, nullptr);
}

}  // namespace

raised_exception::raised_exception(uint32_t code, uint32_t flags, void* address, uint32_t count,
                                   const uint32_t* parameters) {
  if (count > NELO_SIGNAL_MAX_WORDS) count = NELO_SIGNAL_MAX_WORDS;
  record.code = code;
  record.flags = flags;
  record.address = address;
  record.parameter_count = count;
  if (count > 0) std::memcpy(words, parameters, count * sizeof(uint32_t));
  std::memcpy(record.parameters, words, sizeof(record.parameters));
  enroll();
}

raised_exception::raised_exception(const raised_exception& other) : record(other.record) {
  std::memcpy(words, other.words, sizeof(words));
  enroll();
}

void raised_exception::enroll() {
  outer_ = t_enrolled;
  t_enrolled = this;
}

raised_exception::~raised_exception() {
  // Exceptions die in reverse order of their creation on one thread, except when an
  // unwind copies one; unlink wherever this one is.
  for (raised_exception** p = &t_enrolled; *p != nullptr; p = &(*p)->outer_) {
    if (*p == this) {
      *p = outer_;
      break;
    }
  }
}

const uint32_t* parameters_of(const nelo_exception_record* record, uint32_t* count) {
  for (raised_exception* e = t_enrolled; e != nullptr; e = e->outer_)
    if (&e->record == record) {
      *count = record->parameter_count > NELO_SIGNAL_MAX_WORDS ? NELO_SIGNAL_MAX_WORDS : record->parameter_count;
      return e->words;
    }
  *count = record->parameter_count > NELO_EXCEPTION_MAX_PARAMETERS ? NELO_EXCEPTION_MAX_PARAMETERS
                                                                    : record->parameter_count;
  return record->parameters;
}

void set_parameter0(nelo_exception_record* record, uint32_t value) {
  if (record->parameter_count == 0) return;
  record->parameters[0] = value;
  for (raised_exception* e = t_enrolled; e != nullptr; e = e->outer_)
    if (&e->record == record) e->words[0] = value;
}

establisher_frame* innermost_establisher() { return t_head; }

bool is_active_establisher(const nelo_frame_record* frame) {
  for (establisher_frame* f = t_head; f != nullptr; f = reinterpret_cast<establisher_frame*>(f->record.previous))
    if (&f->record == frame) return true;
  return false;
}

const raised_exception* exception_in_dispatch() { return t_active != nullptr ? t_active->exception : nullptr; }

bool dispatch(raised_exception& ex, nelo_context& context) {
  active_dispatch* outer = t_active;
  establisher_frame* head = t_head;
  const uint32_t flags = ex.record.flags & ~NELO_EXC_NESTED;
  establisher_frame* nested_until = nullptr;
  for (establisher_frame* f = head; f != nullptr; f = reinterpret_cast<establisher_frame*>(f->record.previous)) {
    for (active_dispatch* a = outer; a != nullptr; a = a->outer)
      if (f == a->head_at_raise && nested_until == nullptr) nested_until = a->running;
    ex.record.flags = nested_until != nullptr ? (flags | NELO_EXC_NESTED) : flags;
    uint32_t disposition;
    {
      active_guard running(head, f, &ex);
      disposition = call_dispatcher(f, ex, context);
    }
    ex.record.flags = flags;
    if (f == nested_until) nested_until = nullptr;
    if (disposition == NELO_DISPOSITION_CONTINUE_EXECUTION) return true;
  }
  return false;
}

// Writes the signalled words as a message vector: the condition with its arguments.
void report_unhandled(const uint32_t* words, uint32_t count) {
  uint32_t vector[NELO_SIGNAL_MAX_WORDS + 2];
  vector[0] = count + 1;
  vector[1] = words[0];
  vector[2] = count - 1;
  for (uint32_t i = 1; i < count; ++i) vector[2 + i] = words[i];
  interim_put_message(vector, nullptr);
}

void raise(raised_exception& ex, nelo_context& context) {
  if (!dispatch(ex, context)) {
    // A success or informational condition signalled continuably is a report, not a
    // failure: when nobody takes it, its message is written and the signal returns.
    uint32_t count = 0;
    const uint32_t* words = parameters_of(&ex.record, &count);
    if ((ex.record.flags & NELO_EXC_NONCONTINUABLE) == 0 && count > 0 &&
        NELO_EXC_FACILITY_OF(ex.record.code) == NELO_EXC_LIBRARY_FACILITY && NELO_COND_SUCCESS(words[0])) {
      report_unhandled(words, count);
      return;
    }
    last_chance(ex.record, context);
  }
  if ((ex.record.flags & NELO_EXC_NONCONTINUABLE) == 0) return;
  // A handler asked to continue what cannot be continued: that is an exception of its
  // own, offered to the same establishers. Continuing that one as well would repeat the
  // exchange without end, so it ends at the last-chance handler.
  raised_exception refusal(NELO_EXC_NONCONTINUABLE_EXCEPTION, NELO_EXC_NONCONTINUABLE, ex.record.address, 0,
                           nullptr);
  refusal.record.nested = &ex.record;
  dispatch(refusal, context);
  last_chance(refusal.record, context);
}

uint32_t exception_code_for(cond_value condition) {
  static constexpr uint32_t codes[8] = {NELO_EXC_CODE_WARNING, NELO_EXC_CODE_SUCCESS, NELO_EXC_CODE_ERROR,
                                        NELO_EXC_CODE_INFO,    NELO_EXC_CODE_FATAL,   0xC29A0005u,
                                        0xC29A0006u,           0xC29A0007u};
  return codes[condition & 7u];
}

void raise_condition(bool noncontinuable, uint32_t count, const uint32_t* words, void* address) {
  raised_exception ex(exception_code_for(words[0]), noncontinuable ? NELO_EXC_NONCONTINUABLE : 0u, address, count, words);
  nelo_context context{};
  context.eip = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
  context.ebp = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  raise(ex, context);
}

}  // namespace nelo::conditions

using namespace nelo::conditions;

namespace {

// Keeps the thread's chain head right however the establishing call is left.
struct establishment {
  establisher_frame frame{};
  establishment(nelo_handler_routine handler, uint32_t* enable_vector, void* fp, void* ra) {
    frame.record.previous = innermost_establisher() != nullptr ? &innermost_establisher()->record : nullptr;
    frame.record.dispatcher = ots_bliss_static_handler;
    frame.record.establisher_frame = fp;
    frame.record.register_mask = 15;
    frame.record.handler = handler;
    frame.record.enable_vector = enable_vector;
    frame.return_address = ra;
    frame.caller_stack = static_cast<char*>(fp) + 2 * sizeof(void*);
    t_head = &frame;
  }
  ~establishment() { t_head = reinterpret_cast<establisher_frame*>(frame.record.previous); }
  establishment(const establishment&) = delete;
  establishment& operator=(const establishment&) = delete;
};

// An unwind removes this establisher: its handler sees the unwind once more, with the
// chain as it is outside the establisher.
void offer_unwind(establisher_frame& frame, const unwind_request& request) {
  t_head = reinterpret_cast<establisher_frame*>(frame.record.previous);
  raised_exception seen(request.cause);
  seen.record.flags |= NELO_EXC_UNWINDING;
  nelo_context context{};
  const nelo_frame_record* outer = t_unwinding;
  t_unwinding = &frame.record;
  struct restore {
    const nelo_frame_record* value;
    ~restore() { t_unwinding = value; }
  } restore_unwinding{outer};
  if (frame.record.dispatcher != nullptr) frame.record.dispatcher(&seen.record, &frame.record, &context, nullptr);
}

}  // namespace

extern "C" uint32_t nelo_chf_call_with_handler(nelo_establisher_routine routine, void* argument,
                                               nelo_handler_routine handler, uint32_t* enable_vector) {
  if (routine == nullptr) return NELO$_ACCESS_VIOLATION;
  establishment e(handler, enable_vector, __builtin_frame_address(0), __builtin_return_address(0));
  try {
    return routine(argument, &e.frame.record);
  } catch (unwind_request& request) {
    offer_unwind(e.frame, request);
    if (request.target == &e.frame.record) return request.value;
    throw;
  }
}

extern "C" void ots_bliss_return_unwind(nelo_frame_record* mechanism, uint32_t value) {
  if (mechanism == nullptr || !is_active_establisher(mechanism)) nelo_chf_stop(1, NELO$_BUGCHECK);
  if (tracing()) {
    trace_formatted("%SQL_NELO_DEBUG-I-Unwinding to caller of establisher:", {});
    trace_formatted("    establisher frame at 0x!XL",
                    {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mechanism->establisher_frame))});
    trace_formatted("    Return value is 0x!XL", {value});
    trace_formatted("", {});
  }
  const raised_exception* cause = exception_in_dispatch();
  if (cause != nullptr) throw unwind_request{mechanism, value, *cause};
  // An unwind outside any dispatch: the handlers see the platform's unwind exception.
  throw unwind_request{mechanism, value, raised_exception(0xC0000027u, 0, __builtin_return_address(0), 0, nullptr)};
}

extern "C" uint32_t OTS_SETCONTREGS(nelo_frame_record* frame, nelo_context* context) {
  if (frame == nullptr || context == nullptr) return 1;
  if (frame != t_unwinding && !is_active_establisher(frame)) return 1;
  auto* f = reinterpret_cast<establisher_frame*>(frame);
  context->ebp = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void**>(f->record.establisher_frame)));
  context->eip = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f->return_address));
  context->esp = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f->caller_stack));
  return 1;
}
