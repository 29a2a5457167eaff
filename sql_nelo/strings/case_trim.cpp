// Case conversion through the DEC MCS tables, and trimming trailing white space.
#include <sql_nelo/strings.h>

#include "charsets/mcs_case.h"
#include "strings/text.h"

using namespace nelo::strings;

namespace {

// Copies source into dest unless both texts start at one address, then maps every octet
// of dest's text (its whole length after the copy) through table.
cond_value convert_case(dsc_descriptor* dest, const dsc_descriptor* source, const uint8_t (&table)[256]) {
  const std::string_view from = str_text_of(source);
  std::string_view text;
  text_of(dest, text);
  cond_value status = 1;
  if (from.data() != text.data()) {
    status = str_result(copy_text(dest, from));
    text_of(dest, text);
  }
  auto* octet = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
  for (size_t i = 0; i < text.size(); ++i) octet[i] = table[octet[i]];
  return status;
}

}  // namespace

extern "C" cond_value nelo_str_upcase(dsc_descriptor* dest, const dsc_descriptor* source) {
  return convert_case(dest, source, nelo_gx_mcs_ucase);
}

extern "C" cond_value nelo_str_downcase(dsc_descriptor* dest, const dsc_descriptor* source) {
  return convert_case(dest, source, nelo_gx_mcs_lcase);
}

extern "C" cond_value nelo_str_trim(dsc_descriptor* dest, const dsc_descriptor* source, uint16_t* out_length) {
  if (source == nullptr) {
    if (out_length != nullptr) *out_length = 0;
    return 1;
  }
  std::string_view text = str_text_of(source);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  const cond_value status = str_result(copy_text(dest, text));
  if (out_length != nullptr) {
    std::string_view after;
    text_of(dest, after);
    *out_length = static_cast<uint16_t>(after.size() < text.size() ? after.size() : text.size());
  }
  return status;
}
