// Signalling and stopping: the entry points of both linkages share one core that
// checks the word count and raises the condition's exception.
#include <sql_nelo/conditions.h>

#include "conditions/chain.h"
#include "conditions/debug_trace.h"
#include "conditions/invariant.h"
#include "conditions/match.h"

#include <cstdarg>

namespace {

using nelo::conditions::raise_condition;

// Raises the bugcheck word alone, dropping whatever words the caller supplied. The address is
// passed in so that the exception names the caller of the entry point.
[[noreturn]] void stop_bugcheck(void* address) {
  const uint32_t word = NELO$_BUGCHECK;
  raise_condition(true, 1, &word, address);
  NELO_UNREACHABLE("a noncontinuable raise returned");
}

// Collects count words from ap.
void collect(uint32_t* words, int count, va_list ap) {
  // The caller's ap is indeterminate after this, so it may only be passed to va_end.
  for (int i = 0; i < count; ++i) words[i] = va_arg(ap, uint32_t);
}

// Needs at least one word, as words[0] is read before count is tested. Param 1 is the condition
// itself, because count includes it.
void trace_raise(uint32_t noncontinuable, uint32_t count, const uint32_t* words) {
  using namespace nelo::conditions;
  (void)noncontinuable;
  trace_plain("%%SQL_NELO_DEBUG-I-In nelo_nt_raise_exception:\n");
  trace_plain("    VMS exception code is 0x%x\n", words[0]);
  trace_plain("    Parameter count is %i\n", static_cast<int>(count));
  if (count >= 1) {
    trace_plain("    Parameters are:\n");
    for (uint32_t i = 0; i < count; ++i) trace_plain("        Param %i: 0x%x\n", static_cast<int>(i + 1), words[i]);
  }
  trace_plain("    Raising an NT exception using code 0x%x\n", exception_code_for(words[0]));
  trace_plain("    Dump of call stack -\n");
  trace_stack_dump();
  trace_plain("    - End of call stack\n");
  trace_plain("\n");
}

void raise_words(bool noncontinuable, int count, const uint32_t* words, void* address) {
  // The trace comes first because the raise may unwind past this frame and not return.
  if (nelo::conditions::tracing()) trace_raise(noncontinuable, static_cast<uint32_t>(count), words);
  raise_condition(noncontinuable, static_cast<uint32_t>(count), words, address);
}

// The BLISS forms: the count from the linkage, every word from the list.
void raise_bliss(bool noncontinuable, int count, va_list ap, void* here) {
  // The count includes the condition. Checking it before collect keeps the copy inside the fixed
  // array; unlike nelo_chf_signal, this path does not test for a bugcheck condition.
  if (count < 1 || count > NELO_SIGNAL_MAX_WORDS) stop_bugcheck(here);
  uint32_t words[NELO_SIGNAL_MAX_WORDS];
  collect(words, count, ap);
  raise_words(noncontinuable, count, words, here);
}

// Matching through msg_match means that a bugcheck condition is recognised whatever its severity
// bits.
bool is_bugcheck(cond_value condition) {
  const uint32_t candidate = NELO$_BUGCHECK;
  return nelo::conditions::msg_match(condition, &candidate, 1) != 0;
}

}  // namespace

extern "C" void nelo_chf_signal(int n, cond_value condition, ...) {
  // Taken in the entry point itself, since in a helper it would give an address inside this file.
  void* here = __builtin_return_address(0);
  // A bugcheck may not be continued, so signalling one turns into a stop and loses its arguments.
  if (n < 1 || n > NELO_SIGNAL_MAX_WORDS || is_bugcheck(condition)) stop_bugcheck(here);
  uint32_t words[NELO_SIGNAL_MAX_WORDS];
  words[0] = condition;
  va_list ap;
  va_start(ap, condition);
  collect(words + 1, n - 1, ap);
  va_end(ap);
  raise_words(false, n, words, here);
}

extern "C" void nelo_chf_signal_1(cond_value condition) {
  void* here = __builtin_return_address(0);
  if (is_bugcheck(condition)) stop_bugcheck(here);
  raise_words(false, 1, &condition, here);
}

extern "C" void nelo_chf_stop(int n, cond_value condition, ...) {
  void* here = __builtin_return_address(0);
  // A bugcheck condition needs no test here: the raise is noncontinuable anyway, and its arguments
  // are kept.
  if (n < 1 || n > NELO_SIGNAL_MAX_WORDS) stop_bugcheck(here);
  uint32_t words[NELO_SIGNAL_MAX_WORDS];
  words[0] = condition;
  va_list ap;
  va_start(ap, condition);
  collect(words + 1, n - 1, ap);
  va_end(ap);
  raise_words(true, n, words, here);
  NELO_UNREACHABLE("a noncontinuable raise returned");
}

extern "C" void(nelo$chf_signal)(int count, ...) {
  va_list ap;
  va_start(ap, count);
  raise_bliss(false, count, ap, __builtin_return_address(0));
  va_end(ap);
}

extern "C" void(nelo$chf_stop)(int count, ...) {
  va_list ap;
  va_start(ap, count);
  raise_bliss(true, count, ap, __builtin_return_address(0));
  va_end(ap);
  NELO_UNREACHABLE("a noncontinuable raise returned");
}

// Only the exact value 1 makes the raise noncontinuable; 2, for instance, gives a continuable one.
// A null words pointer is raised as an access violation with the same continuability, but a bad
// count is found first and stops.
extern "C" void nelo_nt_raise_exception(uint32_t noncontinuable, uint32_t count, const uint32_t* words) {
  void* here = __builtin_return_address(0);
  if (count < 1 || count > NELO_SIGNAL_MAX_WORDS) stop_bugcheck(here);
  if (words == nullptr) {
    const uint32_t av = NELO$_ACCESS_VIOLATION;
    raise_words(noncontinuable == 1, 1, &av, here);
    return;
  }
  raise_words(noncontinuable == 1, static_cast<int>(count), words, here);
}
