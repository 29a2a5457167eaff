// The handler chain of a thread, the exception being dispatched, and the unwind carrier.
//
// Establishers live on the C++ stack (nelo_chf_call_with_handler); each thread keeps the
// innermost one in thread-local storage and each frame links to the next outwards. A
// raised exception is dispatched by walking that chain innermost first and calling each
// frame's dispatcher. An unwind is a C++ exception (unwind_request) thrown by
// ots_bliss_return_unwind and caught by every establisher on its way out.
#ifndef NELO_CONDITIONS_CHAIN_H
#define NELO_CONDITIONS_CHAIN_H

#include <sql_nelo/handlers.h>

#include <cstdint>

namespace nelo::conditions {

// An establisher: the record handlers see, then what an unwind needs to land.
struct establisher_frame {
  nelo_frame_record record;
  void* return_address;  // where the establishing call returns in its caller
  void* caller_stack;    // stack pointer of the caller after the return
};

establisher_frame* innermost_establisher();
// Whether frame is one of the calling thread's active establishers.
bool is_active_establisher(const nelo_frame_record* frame);

// An exception while it is raised. record.parameters holds the first 15 words (the
// platform record's limit); words holds all of them (a signal carries up to 20), and
// record.parameter_count counts all of them.
struct raised_exception {
  nelo_exception_record record{};
  uint32_t words[NELO_SIGNAL_MAX_WORDS]{};

  raised_exception() = default;
  raised_exception(uint32_t code, uint32_t flags, void* address, uint32_t count, const uint32_t* parameters);
  raised_exception(const raised_exception& other);
  raised_exception& operator=(const raised_exception&) = delete;
  ~raised_exception();

  void enroll();
  raised_exception* outer_ = nullptr;  // enrolment link (see parameters_of)
};

// The parameters of an exception record: all of them when the record is that of a
// raised_exception alive on this thread, else at most the record's 15.
const uint32_t* parameters_of(const nelo_exception_record* record, uint32_t* count);
// Sets parameter 0 of record (and its full copy).
void set_parameter0(nelo_exception_record* record, uint32_t value);

// Offers the exception to every establisher of this thread, innermost first. Returns
// true when a handler asked to continue execution, false when none took it.
bool dispatch(raised_exception& exception, nelo_context& context);

// Raises: dispatches, applies the noncontinuable rule, and hands an exception that no
// handler takes to the last-chance handler. Returns only when a handler continued a
// continuable exception.
void raise(raised_exception& exception, nelo_context& context);

// The exception code that carries a condition, chosen by its severity.
uint32_t exception_code_for(cond_value condition);

// Raises a library condition (the words are the condition and its arguments).
void raise_condition(bool noncontinuable, uint32_t count, const uint32_t* words, void* address);

// The unwind carrier. It holds its own copy of the exception that caused it, because the
// signaller's frame is gone by the time outer establishers see the unwind.
struct unwind_request {
  const nelo_frame_record* target;
  uint32_t value;
  raised_exception cause;
};

// The exception currently being dispatched on this thread (null outside a dispatch).
const raised_exception* exception_in_dispatch();

}  // namespace nelo::conditions

#endif
