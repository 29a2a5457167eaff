// The DEC MCS case tables: 256 octets each, indexed by the octet value. The string
// library's case conversion and the character-set casing both use this one copy.
#pragma once
#include <cstdint>

extern "C" {
extern const uint8_t nelo_gx_mcs_ucase[256];
extern const uint8_t nelo_gx_mcs_lcase[256];
}
