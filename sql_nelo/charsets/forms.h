// Character lengths by form of use: the one place that knows how a lead octet decides
// the octets of a character in each encoding form.
#pragma once
#include <sql_nelo/charsets.h>

#include <cstddef>
#include <cstdint>

namespace nelo::charsets {

// Octets of the character that starts at p (n >= 1 octets readable there) by the
// measuring rule of a form of use; forms without a rule of their own use the mixed
// rule. The result may exceed n: the character is then cut by the end of the text.
inline int char_octets(int form, const uint8_t* p, size_t n) {
  uint8_t lead = p[0];
  if (lead < 0x80) return 1;
  switch (form) {
    case NELO_CS_FORM_EUC3: return lead == 0x8F ? 3 : 2;
    case NELO_CS_FORM_HANYU: return n >= 2 && lead == 0xC2 && p[1] == 0xCB ? 4 : 2;
    case NELO_CS_FORM_SHIFT_JIS: return lead >= 0xA1 && lead <= 0xDF ? 1 : 2;
    case NELO_CS_FORM_UTF: return lead >= 0xC0 && lead <= 0xDF ? 2 : 3;
    default: return 2;
  }
}

// Octets of the character at p in a set described by its row: min_octets when the set
// is fixed-width, else the form's rule.
inline int row_char_octets(const nelo_cset* row, const uint8_t* p, size_t n) {
  if (row->min_octets == row->max_octets) return row->min_octets;
  return char_octets(row->form_of_use, p, n);
}

}  // namespace nelo::charsets
