// Rounding or truncating a decimal digit string to a number of places.
#include <sql_nelo/conditions.h>
#include <sql_nelo/strings.h>

#include <cstring>

#include "strings/text.h"

using namespace nelo::strings;

// Keeps at most places digits and raises exponent to match. With places 3, "12351" becomes "124"
// and exponent grows by 2; "9996" carries through to "100" and exponent also grows by 2, one for
// the dropped digit and one for the carry.
extern "C" cond_value nelo_str_round(int places, int truncate, int sign, int exponent, const dsc_descriptor* input,
                                     int* out_sign, int* out_exponent, dsc_descriptor* output) {
  std::string_view in;
  if (!text_of(input, in) || output == nullptr || !legal_class(output->dsc_b_class)) {
    nelo_chf_signal_1(NELO$_INVARG);
    return NELO$_INVARG;
  }
  // Only the leading digits count; the text from the first other octet on is ignored.
  size_t n = 0;
  while (n < in.size() && in[n] >= '0' && in[n] <= '9') ++n;
  if (places < 0) places = 0;
  const auto keep = static_cast<size_t>(places);
  // One more octet than the input: a carry out of the leftmost digit adds a digit.
  char* digits = new_block(static_cast<uint32_t>(n + 1));
  if (digits == nullptr && n + 1 != 0) {
    nelo_chf_signal_1(NELO$_ALLOC_FAILED);
    return NELO$_ALLOC_FAILED;
  }
  // Working on a copy lets output share storage with input.
  if (n != 0) std::memcpy(digits, in.data(), n);
  if (n > keep) {
    if (truncate == 0 && digits[keep] >= '5') {
      size_t i = keep;
      bool carry = true;
      while (carry && i > 0) {
        --i;
        carry = digits[i] == '9';
        digits[i] = carry ? '0' : static_cast<char>(digits[i] + 1);
      }
      if (carry) {
        // The kept digits are all 0 by now; the new 1 goes in front, and the surplus digit at the
        // end is cut off by n = keep below.
        std::memmove(digits + 1, digits, keep);
        digits[0] = '1';
        ++exponent;
      }
    }
    exponent += static_cast<int>(n - keep);
    n = keep;
  }
  cond_value status = 1;
  if (n == 0) {
    sign = 0, exponent = 0;
    status = str_result(copy_text(output, "0"));
  } else if (output->dsc_b_class == DSC_K_CLASS_S && output->dsc_w_length > n && output->dsc_a_pointer != nullptr) {
    // A longer class S output is right-justified: "45" in five octets gives "00045".
    const size_t zeros = output->dsc_w_length - n;
    std::memset(output->dsc_a_pointer, '0', zeros);
    std::memcpy(output->dsc_a_pointer + zeros, digits, n);
  } else {
    status = str_result(copy_text(output, std::string_view(digits, n)));
  }
  free_block(digits);
  if (out_sign != nullptr) *out_sign = sign;
  if (out_exponent != nullptr) *out_exponent = exponent;
  return status;
}
