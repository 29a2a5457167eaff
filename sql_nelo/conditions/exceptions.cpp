// Exceptions that are not library conditions: their translation into condition values,
// and the signal record every handler receives, built from an exception record.
#include "conditions/chain.h"
#include "conditions/signal_record_build.h"

namespace nelo::conditions {

// Fills the record in one of two shapes, chosen by the facility in the exception code. A library
// condition already carries its condition and arguments as parameters; any other exception is
// translated and gets a fixed list of three arguments.
void build_signal_record(const nelo_exception_record* exception, nelo_signal_record* out) {
  uint32_t count = 0;
  const uint32_t* parameters = parameters_of(exception, &count);
  out->flags = exception->flags;
  out->zero = 0;
  out->address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(exception->address));
  if (NELO_EXC_FACILITY_OF(exception->code) == NELO_EXC_LIBRARY_FACILITY) {
    // Parameters {c, a, b} give condition c, arg_count 2 and args {a, b}. With no parameters the
    // condition and arg_count are both 0; the test keeps count - 1 from wrapping to a huge
    // unsigned value.
    out->condition = count > 0 ? parameters[0] : 0u;
    out->arg_count = count > 0 ? count - 1 : 0u;
    for (uint32_t i = 1; i < count; ++i) out->args[i - 1] = parameters[i];
    return;
  }
  // The exception's own parameters are not copied on this path; handlers see only the translated
  // condition, with the specific one in args[1].
  cond_value secondary = 0;
  out->condition = system_exception_to_status(exception->code, &secondary);
  out->arg_count = 3;
  out->args[0] = 0;
  out->args[1] = secondary;
  out->args[2] = 0;
}

// The code alone is not enough, since parameter 0 must also be the bugcheck condition; count is
// tested first so that an empty list is never read. The last-chance handler relies on this to
// avoid wrapping a bugcheck in a second one.
bool is_bugcheck_exception(const nelo_exception_record* exception) {
  uint32_t count = 0;
  const uint32_t* parameters = parameters_of(exception, &count);
  return exception->code == NELO_EXC_CODE_FATAL && count >= 1 && parameters[0] == NELO$_BUGCHECK;
}

}  // namespace nelo::conditions

// Maps a platform exception code to a general condition and a specific one. An integer divide by
// zero, for example, returns NELO$_FLOAT_EXCEPTION and stores NELO$_EXC_INT_DIVIDE_BY_ZERO in
// secondary.
extern "C" cond_value system_exception_to_status(uint32_t code, cond_value* secondary) {
  struct translation {
    uint32_t code;
    cond_value primary, secondary;
  };
  static constexpr translation table[] = {
      {NELO_EXC_ACCESS_VIOLATION, NELO$_ACCESS_VIOLATION, NELO$_EXC_ACCESS_VIOLATION},
      {NELO_EXC_IN_PAGE_ERROR, NELO$_BUGCHECK, NELO$_EXC_IN_PAGE_ERROR},
      {NELO_EXC_INVALID_HANDLE, NELO$_BUGCHECK, NELO$_EXC_INVALID_HANDLE},
      {NELO_EXC_ILLEGAL_INSTRUCTION, NELO$_BUGCHECK, NELO$_EXC_ILLEGAL_INSTRUCTION},
      {NELO_EXC_NONCONTINUABLE_EXCEPTION, NELO$_BUGCHECK, NELO$_EXC_NONCONTINUABLE_EXCEPTION},
      {NELO_EXC_INVALID_DISPOSITION, NELO$_BUGCHECK, NELO$_EXC_INVALID_DISPOSITION},
      {NELO_EXC_ARRAY_BOUNDS_EXCEEDED, NELO$_BUGCHECK, NELO$_EXC_ARRAY_BOUNDS_EXCEEDED},
      {NELO_EXC_FLT_DENORMAL_OPERAND, NELO$_FLOAT_EXCEPTION, NELO$_EXC_FLT_DENORMAL_OPERAND},
      {NELO_EXC_FLT_DIVIDE_BY_ZERO, NELO$_FLOAT_EXCEPTION, NELO$_EXC_FLT_DIVIDE_BY_ZERO},
      {NELO_EXC_FLT_INEXACT_RESULT, NELO$_FLOAT_EXCEPTION, NELO$_EXC_FLT_INEXACT_RESULT},
      {NELO_EXC_FLT_INVALID_OPERATION, NELO$_FLOAT_EXCEPTION, NELO$_EXC_FLT_INVALID_OPERATION},
      {NELO_EXC_FLT_OVERFLOW, NELO$_FLOAT_EXCEPTION, NELO$_EXC_FLT_OVERFLOW},
      {NELO_EXC_FLT_STACK_CHECK, NELO$_FLOAT_EXCEPTION, NELO$_EXC_FLT_STACK_CHECK},
      {NELO_EXC_FLT_UNDERFLOW, NELO$_FLOAT_EXCEPTION, NELO$_EXC_FLT_UNDERFLOW},
      {NELO_EXC_INT_DIVIDE_BY_ZERO, NELO$_FLOAT_EXCEPTION, NELO$_EXC_INT_DIVIDE_BY_ZERO},
      {NELO_EXC_INT_OVERFLOW, NELO$_FLOAT_EXCEPTION, NELO$_EXC_INT_OVERFLOW},
      {NELO_EXC_PRIV_INSTRUCTION, NELO$_BUGCHECK, NELO$_EXC_PRIV_INSTRUCTION},
      {NELO_EXC_STACK_OVERFLOW, NELO$_BUGCHECK, NELO$_EXC_STACK_OVERFLOW},
  };
  // These values stand for a code that the table does not list, so an unknown exception is
  // reported as a bugcheck in both places.
  cond_value primary = NELO$_BUGCHECK, second = NELO$_BUGCHECK;
  for (const translation& t : table)
    if (t.code == code) {
      primary = t.primary;
      second = t.secondary;
      break;
    }
  // A caller that needs only the general condition may pass null.
  if (secondary != nullptr) *secondary = second;
  return primary;
}

// When either pointer is null, nothing is written and out keeps its former contents.
extern "C" void nelo_copy_exc_record(const nelo_exception_record* exception, nelo_signal_record* out) {
  if (exception == nullptr || out == nullptr) return;
  nelo::conditions::build_signal_record(exception, out);
}

// Returns 0 only for a bugcheck; missing pointers or a missing record count as any other exception
// and give 1.
extern "C" uint32_t nelo_chf_bugcheck_filter(const nelo_exception_pointers* pointers) {
  if (pointers == nullptr || pointers->record == nullptr) return 1;
  return nelo::conditions::is_bugcheck_exception(pointers->record) ? 0u : 1u;
}
