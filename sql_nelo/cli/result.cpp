// Handing a value to the caller (result.h).
#include "cli/result.h"

#include "strings/text.h"

namespace nelo::cli {

cond_value deliver(std::string_view text, cond_value status, dsc_descriptor* result, uint16_t* result_length) {
  using nelo::strings::Outcome;
  const Outcome o = nelo::strings::copy_text(result, text);
  // Nothing was stored, so *result_length is left as the caller had it.
  if (o != Outcome::ok && o != Outcome::truncated) return nelo::strings::lib_result(o);
  if (result_length != nullptr) {
    std::string_view stored;
    // The stored view may be longer than text, so the smaller size counts: 3 characters in a
    // 10-character result report 3, 12 cut to 10 report 10.
    nelo::strings::text_of(result, stored);
    *result_length = static_cast<uint16_t>(stored.size() < text.size() ? stored.size() : text.size());
  }
  return o == Outcome::truncated ? NELO$_STRTRU : status;
}

}  // namespace nelo::cli
