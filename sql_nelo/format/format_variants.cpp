// The exported forms of the formatter: they differ only in how the control text, the
// output and the arguments arrive.
#include <sql_nelo/format.h>
#include <sql_nelo/strings.h>

#include "format/format.h"

using nelo::format::Arguments;

namespace {

// A null argument array is an empty one: a directive that needs an argument then finds
// too few (NELO$_INSUFFICIENT_ARGS) instead of reading through a null address.
Arguments array_of(const uint32_t* words) {
  // A non-null array comes without a count, so how far it is read depends on the directives in the
  // control text alone; the caller must supply enough words.
  return words == nullptr ? Arguments::counted(nullptr, 0) : Arguments::array(words);
}
// A null array counts as empty whatever count says: a count of 3 with a null address gives 0
// available words.
Arguments counted_of(uint32_t count, const uint32_t* words) {
  return Arguments::counted(words, words == nullptr ? 0 : count);
}

// Control and output as fixed descriptors.
cond_value format_fixed(const dsc_descriptor* control, uint16_t* length, dsc_descriptor* output, Arguments args) {
  // The descriptors' address and length fields are used directly, without looking at the class.
  // This test and the next return before *length is stored, so the caller's value stays as it was.
  if (control == nullptr || output == nullptr || control->dsc_a_pointer == nullptr || output->dsc_a_pointer == nullptr)
    return NELO$_ACCESS_VIOLATION;
  if (output->dsc_w_length == 0) return NELO$_INVALID_ARGUMENT;
  uint32_t written = 0;
  const cond_value status = nelo::format::format({control->dsc_a_pointer, control->dsc_w_length},
                                                 output->dsc_a_pointer, output->dsc_w_length, args, written);
  // Stored whatever the status, so a caller also learns how much text a failed call left. The cast
  // loses nothing, since the room came from a 16-bit length.
  if (length != nullptr) *length = static_cast<uint16_t>(written);
  return status;
}

// Any control class; any output class, through a 256-character work area.
cond_value format_any(const dsc_descriptor* control, uint16_t* length, dsc_descriptor* output, Arguments args) {
  if (control == nullptr || output == nullptr) return NELO$_ACCESS_VIOLATION;
  uint16_t control_length = 0;
  char* control_text = nullptr;
  nelo_str_analyze_sdesc(control, &control_length, &control_text);
  // Length is tested before address, so an empty control with a null address is an invalid
  // argument here, whereas format_fixed reports an access violation for it.
  if (control_length == 0) return NELO$_INVALID_ARGUMENT;
  if (control_text == nullptr) return NELO$_ACCESS_VIOLATION;
  // Caps the text at 256 characters even when the output could hold more.
  char work[256];
  uint32_t written = 0;
  const cond_value status = nelo::format::format({control_text, control_length}, work, sizeof work, args, written);
  // The copy is made even after a formatting failure, so the text produced up to then still
  // reaches the output.
  const cond_value copied = nelo_str_copy_r(output, static_cast<uint16_t>(written), work);
  if (length != nullptr) {
    // The output's length is read back after the copy and the smaller number reported: 40
    // characters written give 25 for an output of length 25, but 40 for one of length 80.
    uint16_t after = 0;
    nelo_lib_analyze_sdesc(output, &after, nullptr);
    *length = static_cast<uint16_t>(written < after ? written : after);
  }
  // A formatting status other than 1 hides the outcome of the copy.
  return status != 1 ? status : copied;
}

// size includes the terminating NUL: 10 leaves room for 9 characters, and 1 leaves room for none,
// giving an empty string.
cond_value format_c(const char* control, char* output, int size, Arguments args) {
  if (control == nullptr || output == nullptr) return NELO$_ACCESS_VIOLATION;
  if (size < 1) return NELO$_INVALID_ARGUMENT;
  uint32_t written = 0;
  const cond_value status =
      nelo::format::format(control, output, static_cast<uint32_t>(size) - 1, args, written);
  // written is at most size - 1, so the NUL fits, and it is stored on failure too.
  output[written] = '\0';
  return status;
}

}  // namespace

extern "C" cond_value nelo_msg_format(const dsc_descriptor* control, uint16_t* length, dsc_descriptor* output, ...) {
  va_list ap;
  va_start(ap, output);
  // The Arguments temporary walks its own copy of ap, so ap is still at its start when va_end
  // closes it.
  const cond_value status = format_fixed(control, length, output, Arguments(ap));
  va_end(ap);
  return status;
}

extern "C" cond_value nelo_msg_format_l(const dsc_descriptor* control, uint16_t* length, dsc_descriptor* output,
                                        const uint32_t* arguments) {
  return format_fixed(control, length, output, array_of(arguments));
}

extern "C" cond_value nelo_msg_format_cl(const dsc_descriptor* control, uint16_t* length, dsc_descriptor* output,
                                         uint32_t count, const uint32_t* arguments) {
  return format_fixed(control, length, output, counted_of(count, arguments));
}

extern "C" cond_value nelo_msg_format_v(const dsc_descriptor* control, uint16_t* length, dsc_descriptor* output,
                                        va_list arguments) {
  // The caller's list is not advanced, and ending it remains the caller's job.
  return format_fixed(control, length, output, Arguments(arguments));
}

extern "C" cond_value nelo_msg_format_d(const dsc_descriptor* control, uint16_t* length, dsc_descriptor* output, ...) {
  va_list ap;
  va_start(ap, output);
  const cond_value status = format_any(control, length, output, Arguments(ap));
  va_end(ap);
  return status;
}

extern "C" cond_value nelo_msg_format_dl(const dsc_descriptor* control, uint16_t* length, dsc_descriptor* output,
                                         const uint32_t* arguments) {
  return format_any(control, length, output, array_of(arguments));
}

extern "C" cond_value nelo_msg_cformat(const char* control, char* output, int size, ...) {
  va_list ap;
  va_start(ap, size);
  const cond_value status = format_c(control, output, size, Arguments(ap));
  va_end(ap);
  return status;
}

extern "C" cond_value nelo_msg_cformat_l(const char* control, char* output, int size, const uint32_t* arguments) {
  return format_c(control, output, size, array_of(arguments));
}

extern "C" cond_value nelo_msg_cformat_cl(const char* control, char* output, int size, uint32_t count,
                                          const uint32_t* arguments) {
  return format_c(control, output, size, counted_of(count, arguments));
}

extern "C" cond_value nelo_msg_cformat_v(const char* control, char* output, int size, va_list arguments) {
  return format_c(control, output, size, Arguments(arguments));
}
