// The case tables of the sets, indexed by a row's case_index.
#pragma once
#include <cstdint>

#include <sql_nelo/charsets.h>

namespace nelo::charsets {

struct CasePair {
  const uint8_t* upper;
  const uint8_t* lower;
};

inline constexpr int kCasingEntries = 12;
// Entry 0 has no tables; 1 ascii, 2 mcs, 3 latin1, 4 latingreek, 5 latincyrillic,
// 6 win_latin1, 7 win_greek, 8 win_cyrillic, 9 dos_latin1, 10 dos_latinus, 11 latin9.
extern const CasePair cset_casing[kCasingEntries];

// The pair for a case index; both null for 0 or an index out of range.
CasePair casing_for(int32_t case_index);

}  // namespace nelo::charsets
