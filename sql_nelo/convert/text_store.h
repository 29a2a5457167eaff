// Storing text into a text destination by its class through the string library: fixed
// (1, 9) blank-filled, dynamic (2) resized, varying (11) behind its count word.
#ifndef NELO_CONVERT_TEXT_STORE_H
#define NELO_CONVERT_TEXT_STORE_H

#include <sql_nelo/descriptor.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace nelo::convert {

enum class StoreResult { kStored, kTruncated, kNoMemory };

// Stores text into dst; *stored receives the octets of text now held (for fixed text
// without the trailing blanks of the result). REQUIRES: dst is class 1, 2, 9 or 11 (the
// string library signals any other class).
StoreResult store_text(dsc_descriptor* dst, std::string_view text, uint16_t* stored);

// The text of a T (class 1, 2, 9) or VT (class 11) descriptor; false when the address
// is null while the length says there is text.
// (Inline: the text readers call it once per value.)
inline bool text_of(const dsc_descriptor* d, std::string_view* out) {
  if (d->dsc_b_class == DSC_K_CLASS_VS) {
    if (!d->dsc_a_pointer) {
      *out = {};
      return true;
    }
    uint16_t count;
    std::memcpy(&count, d->dsc_a_pointer, 2);
    if (count > d->dsc_w_length) count = d->dsc_w_length;  // never read past the maximum
    *out = std::string_view(d->dsc_a_pointer + 2, count);
    return true;
  }
  if (!d->dsc_a_pointer) {
    *out = {};
    return d->dsc_w_length == 0;
  }
  *out = std::string_view(d->dsc_a_pointer, d->dsc_w_length);
  return true;
}

}  // namespace nelo::convert

#endif
