// The text destinations of the conversion engine are written by the string library's one
// copy routine, so that every class behaves as it does for the string routines.
#include "convert/text_store.h"

#include <sql_nelo/strings.h>

#include <cstring>

namespace nelo::convert {

StoreResult store_text(dsc_descriptor* dst, std::string_view text, uint16_t* stored) {
  const uint16_t len = static_cast<uint16_t>(text.size() > 0xFFFF ? 0xFFFF : text.size());
  const cond_value st = nelo_str_copy_r(dst, len, text.data());
  if (st == NELO$_ALLOC_FAILED) return StoreResult::kNoMemory;
  uint16_t n = 0;
  switch (dst->dsc_b_class) {
    case DSC_K_CLASS_D: n = dst->dsc_w_length; break;
    case DSC_K_CLASS_VS:
      if (dst->dsc_a_pointer) std::memcpy(&n, dst->dsc_a_pointer, 2);
      break;
    default:  // fixed: the text held, without the trailing blanks of the result
      n = dst->dsc_a_pointer ? (len < dst->dsc_w_length ? len : dst->dsc_w_length) : 0;
      while (n > 0 && dst->dsc_a_pointer[n - 1] == ' ') --n;
      break;
  }
  *stored = n;
  return st == NELO$_STRTRU ? StoreResult::kTruncated : StoreResult::kStored;
}

}  // namespace nelo::convert
