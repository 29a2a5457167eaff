// The text destinations of the conversion engine follow the string library's copy rules.
#include "convert/text_store.h"

#include <sql_nelo/memory.h>

#include <cstring>

namespace nelo::convert {

StoreResult store_text(dsc_descriptor* dst, std::string_view text, uint16_t* stored) {
  const size_t len = text.size();
  switch (dst->dsc_b_class) {
    case DSC_K_CLASS_D: {
      const size_t n = len > 0xFFFF ? 0xFFFF : len;
      if (n > dst->dsc_w_length || !dst->dsc_a_pointer) {
        char* block = static_cast<char*>(nelo_mem_get_nt(nullptr, static_cast<uint32_t>(n ? n : 1), nullptr, 0));
        if (!block) return StoreResult::kNoMemory;
        if (dst->dsc_a_pointer) nelo_mem_free(dst->dsc_a_pointer, nullptr);
        dst->dsc_a_pointer = block;
      }
      std::memcpy(dst->dsc_a_pointer, text.data(), n);
      dst->dsc_w_length = static_cast<uint16_t>(n);
      *stored = static_cast<uint16_t>(n);
      return n < len ? StoreResult::kTruncated : StoreResult::kStored;
    }
    case DSC_K_CLASS_VS: {
      if (!dst->dsc_a_pointer) {
        *stored = 0;
        return len ? StoreResult::kTruncated : StoreResult::kStored;
      }
      const uint16_t n = static_cast<uint16_t>(len < dst->dsc_w_length ? len : dst->dsc_w_length);
      std::memcpy(dst->dsc_a_pointer, &n, 2);
      std::memcpy(dst->dsc_a_pointer + 2, text.data(), n);
      *stored = n;
      return n < len ? StoreResult::kTruncated : StoreResult::kStored;
    }
    default: {  // fixed: classes 1 and 9
      const uint16_t room = dst->dsc_a_pointer ? dst->dsc_w_length : 0;
      uint16_t n = static_cast<uint16_t>(len < room ? len : room);
      if (room) {
        std::memcpy(dst->dsc_a_pointer, text.data(), n);
        std::memset(dst->dsc_a_pointer + n, ' ', room - n);
      }
      const bool cut = n < len;
      while (n > 0 && dst->dsc_a_pointer[n - 1] == ' ') --n;
      *stored = n;
      return cut ? StoreResult::kTruncated : StoreResult::kStored;
    }
  }
}

bool text_of(const dsc_descriptor* d, std::string_view* out) {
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
