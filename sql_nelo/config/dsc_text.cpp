/*
 * Converts between string descriptors and string views without copying text, so each result is
 * valid only while the caller's storage is. Reading takes the length from the descriptor, or for
 * the varying class from a 16-bit word ahead of the text, and refuses other classes. The optional
 * form treats a missing descriptor as empty text and passes the rest to the ordinary reader.
 */
#include "config/dsc_text.h"

#include <cstring>

namespace nelo::config {

bool descriptor_text(const dsc_descriptor* d, std::string_view* out) {
  if (d == nullptr) return false;
  switch (d->dsc_b_class) {
    case DSC_K_CLASS_S:
    case DSC_K_CLASS_D:
    case DSC_K_CLASS_SD:
      if (d->dsc_a_pointer == nullptr && d->dsc_w_length != 0) return false;
      *out = std::string_view(d->dsc_a_pointer == nullptr ? "" : d->dsc_a_pointer, d->dsc_w_length);
      return true;
    case DSC_K_CLASS_VS: {
      if (d->dsc_a_pointer == nullptr) return false;
      uint16_t current;
      std::memcpy(&current, d->dsc_a_pointer, sizeof current);
      // For the varying class the descriptor's length is the capacity, which bounds the stored
      // length.
      if (current > d->dsc_w_length) current = d->dsc_w_length;
      *out = std::string_view(d->dsc_a_pointer + 2, current);
      return true;
    }
    default:
      return false;
  }
}

bool optional_descriptor_text(const dsc_descriptor* d, std::string_view* out) {
  if (d == nullptr) {
    *out = {};
    return true;
  }
  return descriptor_text(d, out);
}

dsc_descriptor text_descriptor(std::string_view text) {
  dsc_descriptor d;
  // The length field has 16 bits; longer text is cut to 65535 bytes rather than wrapping.
  d.dsc_w_length = static_cast<uint16_t>(text.size() > 0xFFFF ? 0xFFFF : text.size());
  d.dsc_b_dtype = DSC_K_DTYPE_T;
  d.dsc_b_class = DSC_K_CLASS_S;
  d.dsc_a_pointer = const_cast<char*>(text.data());
  return d;
}

}  // namespace nelo::config
