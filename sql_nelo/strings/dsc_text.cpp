/*
 * Forwards descriptor reads to text_of and builds class S descriptors that borrow the caller's
 * characters, without copying.
 */
#include "strings/dsc_text.h"

#include "strings/text.h"

namespace nelo::strings {

bool descriptor_text(const dsc_descriptor* d, std::string_view* out) { return text_of(d, *out); }

bool optional_descriptor_text(const dsc_descriptor* d, std::string_view* out) {
  if (d == nullptr) {
    *out = {};
    return true;
  }
  return descriptor_text(d, out);
}

dsc_descriptor text_descriptor(std::string_view text) {
  dsc_descriptor d;
  // Clamped before the cast, since 65,536 characters would otherwise wrap to a length of 0.
  d.dsc_w_length = static_cast<uint16_t>(text.size() > 0xFFFF ? 0xFFFF : text.size());
  d.dsc_b_dtype = DSC_K_DTYPE_T;
  d.dsc_b_class = DSC_K_CLASS_S;
  d.dsc_a_pointer = const_cast<char*>(text.data());
  return d;
}

}  // namespace nelo::strings
