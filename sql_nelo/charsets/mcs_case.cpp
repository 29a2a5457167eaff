// DEC MCS upper and lower case: a-z with A-Z, and the accented letters E0-EF and F1-FD
// with C0-CF and D1-DD (F7 pairs with D7 and FD with DD, as DEC MCS places them).
#include "charsets/mcs_case.h"

#include <array>

namespace {

constexpr bool mcs_lower(unsigned c) { return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xEF) || (c >= 0xF1 && c <= 0xFD); }
constexpr bool mcs_upper(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xCF) || (c >= 0xD1 && c <= 0xDD); }

constexpr std::array<uint8_t, 256> make(bool to_upper) {
  std::array<uint8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    unsigned r = c;
    if (to_upper && mcs_lower(c)) r = c - 0x20;
    if (!to_upper && mcs_upper(c)) r = c + 0x20;
    t[c] = static_cast<uint8_t>(r);
  }
  return t;
}

constexpr auto kUpper = make(true);
constexpr auto kLower = make(false);
static_assert(kUpper[0xFD] == 0xDD && kUpper[0xF7] == 0xD7 && kUpper[0xF0] == 0xF0 && kUpper[0xFE] == 0xFE);
static_assert(kLower[0xC0] == 0xE0 && kLower[0xD0] == 0xD0 && kLower['Z'] == 'z');

}  // namespace

extern "C" {
const uint8_t nelo_gx_mcs_ucase[256] = {
#define X(i) kUpper[i]
#define R16(b) X(b), X(b + 1), X(b + 2), X(b + 3), X(b + 4), X(b + 5), X(b + 6), X(b + 7), X(b + 8), X(b + 9), \
               X(b + 10), X(b + 11), X(b + 12), X(b + 13), X(b + 14), X(b + 15)
    R16(0x00), R16(0x10), R16(0x20), R16(0x30), R16(0x40), R16(0x50), R16(0x60), R16(0x70),
    R16(0x80), R16(0x90), R16(0xA0), R16(0xB0), R16(0xC0), R16(0xD0), R16(0xE0), R16(0xF0)};
#undef X
#define X(i) kLower[i]
const uint8_t nelo_gx_mcs_lcase[256] = {
    R16(0x00), R16(0x10), R16(0x20), R16(0x30), R16(0x40), R16(0x50), R16(0x60), R16(0x70),
    R16(0x80), R16(0x90), R16(0xA0), R16(0xB0), R16(0xC0), R16(0xD0), R16(0xE0), R16(0xF0)};
#undef X
#undef R16
}
