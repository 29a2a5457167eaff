// Copying a text into a destination descriptor, in both families.
#include "strings/text.h"

#include <sql_nelo/strings.h>

using namespace nelo::strings;

namespace {

// A null source is an empty text whatever length says, so the length is never applied to a null
// address.
std::string_view raw_text(uint16_t length, const char* source) {
  return source == nullptr ? std::string_view() : std::string_view(source, length);
}

}  // namespace

extern "C" cond_value nelo_str_copy_r(dsc_descriptor* dest, uint16_t length, const char* source) {
  return str_result(copy_text(dest, raw_text(length, source)));
}

extern "C" cond_value nelo_str_copy_dx(dsc_descriptor* dest, const dsc_descriptor* source) {
  return str_result(copy_text(dest, str_text_of(source)));
}

extern "C" cond_value nelo_lib_scopy_dxdx(const dsc_descriptor* source, dsc_descriptor* dest) {
  std::string_view text;
  // A source that cannot be read ends the call before the destination is touched. Note that source
  // comes first in this family and dest first in the other.
  if (!text_of(source, text)) return NELO$_INVSTRDES;
  return lib_result(copy_text(dest, text));
}

extern "C" cond_value nelo_lib_scopy_r_dx(uint16_t length, const char* source, dsc_descriptor* dest) {
  return lib_result(copy_text(dest, raw_text(length, source)));
}
