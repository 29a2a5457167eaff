// Reading and writing descriptor texts for the character-set routines: classes 1, 2 and
// 9 are a length and an address; class 11 (varying) keeps its current length in the
// word at the address and the text after it, up to the descriptor's length. (The
// string library's descriptor analysis takes this helper's place once the two areas
// are built together.)
#pragma once
#include <sql_nelo/descriptor.h>

#include <cstdint>

namespace nelo::charsets {

struct DescriptorText {
  uint8_t* text = nullptr;
  uint16_t length = 0;           // current length (a source) or room (a destination)
  uint16_t* varying = nullptr;   // class 11: the current-length word
};

// False for a null descriptor or a class that holds no string.
inline bool descriptor_text(const dsc_descriptor* d, bool as_destination, DescriptorText* out) {
  if (d == nullptr) return false;
  switch (d->dsc_b_class) {
    case 0:
    case DSC_K_CLASS_S:
    case DSC_K_CLASS_D:
    case DSC_K_CLASS_SD:
      out->text = reinterpret_cast<uint8_t*>(d->dsc_a_pointer);
      out->length = out->text ? d->dsc_w_length : 0;
      return true;
    case DSC_K_CLASS_VS:
      if (d->dsc_a_pointer == nullptr) return true;
      out->varying = reinterpret_cast<uint16_t*>(d->dsc_a_pointer);
      out->text = reinterpret_cast<uint8_t*>(d->dsc_a_pointer + 2);
      out->length = as_destination ? d->dsc_w_length : *out->varying;
      if (out->length > d->dsc_w_length) out->length = d->dsc_w_length;
      return true;
    default: return false;
  }
}

}  // namespace nelo::charsets
