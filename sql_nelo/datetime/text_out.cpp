/*
 * Copies a result string into either a plain or a length-prefixed descriptor buffer, with
 * truncation reported through a status the caller picks.
 */
#include "datetime/text_out.h"

#include <cstring>

namespace nelo::datetime {

cond_value store_text(dsc_descriptor* d, std::string_view text, uint16_t* out_length, cond_value cut_status) {
  if (d == nullptr) return NELO$_ACCESS_VIOLATION;
  std::size_t room = d->dsc_w_length;
  char* dst = d->dsc_a_pointer;
  bool varying = d->dsc_b_class == DSC_K_CLASS_VS;
  // A varying buffer gets its length word even for empty text, so null fails there with zero room
  // too.
  if (dst == nullptr && (room > 0 || varying)) return NELO$_ACCESS_VIOLATION;
  std::size_t n = text.size() < room ? text.size() : room;
  if (varying) {
    uint16_t len = static_cast<uint16_t>(n);
    std::memcpy(dst, &len, sizeof len);
    dst += sizeof len;
  }
  if (n > 0) std::memcpy(dst, text.data(), n);
  if (out_length != nullptr) *out_length = static_cast<uint16_t>(n);
  return n < text.size() ? cut_status : 1;
}

}  // namespace nelo::datetime
