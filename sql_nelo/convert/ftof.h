// The floating-format converter: one value between the VAX, IEEE, IBM and Cray formats.
#ifndef NELO_CONVERT_FTOF_H
#define NELO_CONVERT_FTOF_H

#include <cstdint>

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

uint32_t ftof_engine(const void* src, uint32_t src_code, void* dst, uint32_t dst_code, uint32_t options);

}  // namespace nelo::convert

#endif
