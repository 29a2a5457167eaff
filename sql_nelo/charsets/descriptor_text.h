// Descriptor texts for the character-set routines, read by the string library's
// analysis; a varying (class 11) destination adds its room (the descriptor's length)
// and the current-length word before the text.
#pragma once
#include <sql_nelo/descriptor.h>
#include <sql_nelo/strings.h>

#include <cstdint>

namespace nelo::charsets {

struct DescriptorText {
  uint8_t* text = nullptr;
  uint16_t length = 0;          // current length (a source) or room (a destination)
  uint16_t* varying = nullptr;  // class 11: the current-length word
};

// 1, or the analysis's status (NELO$_INVSTRDES for a descriptor that holds no string).
inline cond_value descriptor_text(const dsc_descriptor* d, bool as_destination, DescriptorText* out) {
  char* a = nullptr;
  cond_value st = nelo_lib_analyze_sdesc(d, &out->length, &a);
  if (st != 1) return st;
  out->text = reinterpret_cast<uint8_t*>(a);
  if (a == nullptr) out->length = 0;
  if (d->dsc_b_class == DSC_K_CLASS_VS && a != nullptr) {
    out->varying = reinterpret_cast<uint16_t*>(d->dsc_a_pointer);
    if (as_destination) out->length = d->dsc_w_length;
  }
  return 1;
}

}  // namespace nelo::charsets
