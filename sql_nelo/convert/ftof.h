// The floating-format converter: one value between the VAX, IEEE, IBM and Cray formats.
#ifndef NELO_CONVERT_FTOF_H
#define NELO_CONVERT_FTOF_H

#include <cstdint>
#include <cstring>

namespace nelo::convert {

// Format codes.
enum FloatFormat : uint32_t {
  kVaxF = 1, kVaxD = 2, kVaxG = 3, kVaxH = 4,
  kIeeeS = 5, kIeeeT = 6, kIeeeX = 7, kIeeeSBig = 8, kIeeeTBig = 9, kIeeeXBig = 10,
  kIbmS = 11, kIbmD = 12, kCray = 13,
};

// Option and condition-flag bits.
constexpr uint32_t kOptRoundMask = 0x1F;
constexpr uint32_t kOptInvalidToZero = 0x20, kOptFlushDenormal = 0x40, kOptNoInfinity = 0x80,
                   kOptAllIeee = 0x100, kOptCrayLarge = 0x200, kOptCraySmall = 0x400,
                   kOptIbmUnnormal = 0x800, kOptReturnFlags = 0x1000;
constexpr uint32_t kFlagBadSource = 0x1, kFlagBadDest = 0x2, kFlagBadOptions = 0x4, kFlagInfinite = 0x8,
                   kFlagDenormal = 0x10, kFlagCrayLarge = 0x20, kFlagCraySmall = 0x40,
                   kFlagIbmUnnormal = 0x80, kFlagInvalid = 0x100, kFlagOverflow = 0x200,
                   kFlagUnderflow = 0x400, kFlagInexact = 0x800;

// Converts the value at src (format src_code) into dst (format dst_code). Returns the
// condition flags when options has kOptReturnFlags, else 0. Invalid codes or options
// leave dst unwritten; every other outcome writes it.
// The exact VAX G <-> IEEE double cases with default options; false for everything else.
bool ftof_fast(const void* src, uint32_t src_code, void* dst, uint32_t dst_code, uint32_t options);

// VAX G and IEEE double carry the same 52 fraction bits: for values away from the ends of
// the ranges the conversion only swaps the 16-bit words and moves the exponent by two.
// (In 32-bit halves, each turned by 16 bits: one instruction each on this machine.)
inline uint64_t swap_words(uint64_t v) {
  const uint32_t lo = static_cast<uint32_t>(v), hi = static_cast<uint32_t>(v >> 32);
  return (static_cast<uint64_t>((lo << 16) | (lo >> 16)) << 32) | ((hi << 16) | (hi >> 16));
}

// The exact VAX G -> IEEE double case of ftof_fast: false (nothing written) for the values
// that need the general path.
inline bool fast_g_to_t(const uint8_t* src, uint8_t* dst) {
  uint64_t g;
  std::memcpy(&g, src, 8);
  const uint64_t bits = swap_words(g);
  if (((bits >> 52) & 0x7FF) < 3) return false;
  const uint64_t out = bits - (uint64_t{2} << 52);
  std::memcpy(dst, &out, 8);
  return true;
}

// The exact IEEE double -> VAX G case of ftof_fast, likewise.
inline bool fast_t_to_g(const uint8_t* src, uint8_t* dst) {
  uint64_t bits;
  std::memcpy(&bits, src, 8);
  const uint64_t exp = (bits >> 52) & 0x7FF;
  if (exp == 0 || exp >= 0x7FE) return false;
  const uint64_t g = swap_words(bits + (uint64_t{2} << 52));
  std::memcpy(dst, &g, 8);
  return true;
}

uint32_t ftof_engine(const void* src, uint32_t src_code, void* dst, uint32_t dst_code, uint32_t options);

}  // namespace nelo::convert

#endif
