// The Japanese sets: SHIFT_JIS, DEC_KANJI (EUC), KANJI (fixed 2-octet EUC) and
// KATAKANA (JIS X 0201), read into one character model and written from it, with the
// arithmetic between Shift-JIS and the EUC octets of JIS X 0208.
#pragma once
#include "charsets/output.h"
#include "charsets/unicode_methods.h"

#include <span>

namespace nelo::charsets {

// Shift-JIS lead and trail to the EUC octets of JIS X 0208 (first in the high byte),
// and back.
inline uint16_t sjis_to_euc(uint8_t s1, uint8_t s2) {
  unsigned j1 = s1 >= 0xE0 ? s1 - 0x40u : s1;
  j1 = (j1 - 0x81) * 2 + 0x21;
  unsigned j2 = s2;
  if (j2 >= 0x9F) {
    ++j1;
    j2 -= 0x7E;
  } else {
    if (j2 >= 0x80) --j2;
    j2 -= 0x1F;
  }
  return static_cast<uint16_t>((j1 | 0x80) << 8 | (j2 | 0x80));
}

inline void euc_to_sjis(uint16_t euc, uint8_t out[2]) {
  unsigned j1 = (euc >> 8) & 0x7F, j2 = euc & 0x7F;
  unsigned s1 = ((j1 - 0x21) >> 1) + 0x81;
  if (s1 > 0x9F) s1 += 0x40;
  unsigned s2;
  if (j1 & 1) {
    s2 = j2 + 0x1F;
    if (s2 >= 0x7F) ++s2;
  } else {
    s2 = j2 + 0x7E;
  }
  out[0] = static_cast<uint8_t>(s1);
  out[1] = static_cast<uint8_t>(s2);
}

bool is_japanese(int32_t id);

// Converts between two Japanese sets, or a Japanese set and UNICODE, or KANJI and a set
// with ASCII. Returns false when the pair is not one of these dedicated paths.
bool translate_japanese(int32_t src, std::span<const uint8_t> s, int32_t dst, Output& out, CodePages& pages,
                        bool* used_system);

}  // namespace nelo::charsets
