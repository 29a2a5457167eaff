// Matching conditions, turning signal records into message vectors, and the message
// helpers of condition handling.
#include <sql_nelo/conditions.h>

#include "conditions/interim_output.h"
#include "conditions/invariant.h"
#include "conditions/match.h"

#include <cstdarg>
#include <cstring>

namespace nelo::conditions {

// If bit 15 of the condition is set, bits 3 to 27 must agree; if it is clear, only bits 3 to 14
// count, so candidates with other high bits still match. The low three bits are ignored either
// way: 0x0C matches a candidate 0x0A, since both mask to 8.
uint32_t msg_match(cond_value condition, const uint32_t* candidates, uint32_t count) {
  const uint32_t mask = (condition & 0x8000u) ? 0x0FFFFFF8u : 0x00007FF8u;
  for (uint32_t i = 0; i < count; ++i) {
    // Without this test a zero entry would match a condition such as 1, whose masked bits are also
    // zero.
    if (candidates[i] == 0) continue;
    if ((candidates[i] & mask) == (condition & mask)) return i + 1;
  }
  return 0;
}

}  // namespace nelo::conditions

extern "C" uint32_t(nelo$msg_match)(int count, ...) {
  if (count < 2) return 0;
  uint32_t words[64];
  if (count > 65) count = 65;  // no caller names more candidates than a signal has words
  va_list ap;
  va_start(ap, count);
  const cond_value condition = va_arg(ap, uint32_t);
  for (int i = 0; i < count - 1; ++i) words[i] = va_arg(ap, uint32_t);
  va_end(ap);
  return nelo::conditions::msg_match(condition, words, static_cast<uint32_t>(count - 1));
}

// size is the room in bytes, 0 meaning no limit, and the first word written counts the words after
// it. With size 16 and five arguments m is 4, so out receives 3, the condition and two arguments.
extern "C" void nelo$m_sigvec_msgvec(uint32_t* out, const nelo_signal_record* record, uint32_t size) {
  if (out == nullptr || record == nullptr) return;
  uint32_t m = size == 0 ? 0xFFFFFFFFu : size / 4;
  if (m == 0) return;
  if (m == 1) {
    out[0] = 0;
    return;
  }
  uint32_t n = record->arg_count > NELO_SIGNAL_MAX_WORDS - 1 ? NELO_SIGNAL_MAX_WORDS - 1 : record->arg_count;
  if (m > n + 2) m = n + 2;
  out[0] = m - 1;
  out[1] = record->condition;
  for (uint32_t i = 0; i + 2 < m; ++i) out[2 + i] = record->args[i];
}

extern "C" uint32_t nelo$excmsg_actrtn(const dsc_descriptor* text, dsc_descriptor* out) {
  if (text == nullptr || out == nullptr) return 0;
  uint32_t length = text->dsc_w_length > 4 && text->dsc_a_pointer != nullptr ? text->dsc_w_length - 4u : 0u;
  if (out->dsc_a_pointer == nullptr) length = 0;
  if (length > out->dsc_w_length) length = out->dsc_w_length;
  if (length > 0) std::memcpy(out->dsc_a_pointer, text->dsc_a_pointer + 4, length);
  // The length field is the capacity on entry and the copied length on return, so a caller that
  // reuses out must set it again.
  out->dsc_w_length = static_cast<uint16_t>(length);
  return 0;
}

extern "C" void nelo_chf_excmsg(int form, cond_value condition, cond_value secondary, ...) {
  if (form < 1 || form > 8) nelo_chf_stop(1, NELO$_BUGCHECK);
  // The message vector: count word, then the condition with its arguments and, from
  // form 2 on, the secondary with none.
  uint32_t vector[1 + 2 + 6 + 2];
  uint32_t n = 0;
  vector[1 + n++] = condition;
  // Form 4 takes two arguments and builds 6, condition, 2, a, b, secondary, 0; form 8 fills all
  // eleven words.
  const uint32_t argc = form <= 2 ? 0u : static_cast<uint32_t>(form - 2);
  vector[1 + n++] = argc;
  va_list ap;
  va_start(ap, secondary);
  for (uint32_t i = 0; i < argc; ++i) vector[1 + n++] = va_arg(ap, uint32_t);
  va_end(ap);
  if (form >= 2) {
    vector[1 + n++] = secondary;
    vector[1 + n++] = 0;
  }
  vector[0] = n;
  const cond_value written = nelo::conditions::interim_put_message(vector, nullptr);
  if (!NELO_COND_SUCCESS(written)) nelo_chf_stop(1, NELO_COND_FATAL(written));
  // Changed only after the message is written, so the message shows the caller's condition while
  // the raise carries the fatal one.
  vector[1] = NELO_COND_FATAL(condition);
  nelo_nt_raise_exception(1, n, vector + 1);
  NELO_UNREACHABLE("a noncontinuable raise returned");
}
