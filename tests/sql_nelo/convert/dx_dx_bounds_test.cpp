// Every pair of data types with random values and lengths: the engine never writes outside
// the destination, whatever the status.
#include <gtest/gtest.h>
#include <sql_nelo/memory.h>

#include <random>
#include <string>
#include <vector>

#include "descriptors.h"

namespace {

// 11 and 28 are codes the engine refuses as unsupported. They stay in the list so that the refusal
// paths are bounds-checked too. Elements are one octet each, so sizeof gives their number.
const uint8_t kTypes[] = {DSC_K_DTYPE_BU, DSC_K_DTYPE_WU, DSC_K_DTYPE_LU, DSC_K_DTYPE_QU, DSC_K_DTYPE_B,
                          DSC_K_DTYPE_W,  DSC_K_DTYPE_L,  DSC_K_DTYPE_Q,  DSC_K_DTYPE_F,  DSC_K_DTYPE_G,
                          DSC_K_DTYPE_FS, DSC_K_DTYPE_FT, DSC_K_DTYPE_FS2, DSC_K_DTYPE_FT2, DSC_K_DTYPE_T,
                          DSC_K_DTYPE_VT, DSC_K_DTYPE_NU, DSC_K_DTYPE_NL, DSC_K_DTYPE_NLO, DSC_K_DTYPE_NR,
                          DSC_K_DTYPE_NRO, DSC_K_DTYPE_P, 11, 28};

// Octets a descriptor of this type and length covers.
size_t extent(uint8_t dtype, uint16_t len) {
  // Fixed-size types ignore the descriptor's length. Varying text adds its two-octet count word,
  // and packed decimal stores two digits per octet plus a sign: 3 digits take 2 octets and 4 take
  // 3.
  switch (dtype) {
    case DSC_K_DTYPE_BU: case DSC_K_DTYPE_B: return 1;
    case DSC_K_DTYPE_WU: case DSC_K_DTYPE_W: return 2;
    case DSC_K_DTYPE_LU: case DSC_K_DTYPE_L: case DSC_K_DTYPE_F: case DSC_K_DTYPE_FS: case DSC_K_DTYPE_FS2: return 4;
    case DSC_K_DTYPE_QU: case DSC_K_DTYPE_Q: case DSC_K_DTYPE_G: case DSC_K_DTYPE_FT: case DSC_K_DTYPE_FT2: case 11:
    case 28: return 8;
    case DSC_K_DTYPE_VT: return 2u + len;
    case DSC_K_DTYPE_P: return len / 2u + 1;
    default: return len;
  }
}

// One time in eight the class is any number from 0 to 11, fitting or not. Otherwise it is one that
// goes with the type.
uint8_t class_for(uint8_t dtype, std::mt19937& rng) {
  if (rng() % 8 == 0) return static_cast<uint8_t>(rng() % 12);  // sometimes a wrong class
  if (dtype == DSC_K_DTYPE_VT) return DSC_K_CLASS_VS;
  if (dtype >= DSC_K_DTYPE_NU && dtype <= DSC_K_DTYPE_NRO) return DSC_K_CLASS_SD;
  return rng() % 2 ? DSC_K_CLASS_S : DSC_K_CLASS_SD;
}

// Joins up to seven pieces, giving valid numbers, broken ones, very long ones and the empty
// string. The 13 in the index must match the number of pieces.
std::string random_text(std::mt19937& rng) {
  static const char* pieces[] = {"-", "+", "1", "9", "0", ".", "e", "E+", "E-", " ", "x", "12345678901234567890", "999"};
  std::string s;
  const int n = static_cast<int>(rng() % 8);
  for (int i = 0; i < n; ++i) s += pieces[rng() % 13];
  return s;
}

TEST(DxDxBounds, RandomPairsStayInside) {
  std::mt19937 rng(11);
  constexpr size_t kGuard = 16;
  for (int i = 0; i < 60000; ++i) {
    const uint8_t st = kTypes[rng() % sizeof kTypes], dt = kTypes[rng() % sizeof kTypes];
    const uint16_t sl = static_cast<uint16_t>(rng() % 40), dl = static_cast<uint16_t>(rng() % 40);
    std::vector<uint8_t> src(extent(st, sl) + 2);
    // Random octets come first, so floating sources take arbitrary bit patterns and a varying
    // source usually has a count word far above its maximum.
    for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
    if (st == DSC_K_DTYPE_T || (st >= DSC_K_DTYPE_NU && st <= DSC_K_DTYPE_NRO) || st == DSC_K_DTYPE_VT) {
      const std::string t = random_text(rng);
      const size_t at = st == DSC_K_DTYPE_VT ? 2 : 0;
      // The text is cut to the storage. If it is shorter, the rest keeps its random octets.
      for (size_t j = 0; j + at < src.size() && j < t.size(); ++j) src[at + j] = static_cast<uint8_t>(t[j]);
    }
    // The destination lies between two guards of 16 octets. Text of length 5 makes 37 octets, of
    // which 16 to 20 may be written.
    std::vector<uint8_t> dst(extent(dt, dl) + 2 * kGuard, 0xA5);
    dsc_descriptor_sd s = desc(st, src.data(), sl, class_for(st, rng), static_cast<int8_t>(rng() % 9) - 4);
    const uint8_t dclass = class_for(dt, rng);
    // A dynamic destination may be given new storage by the string library, which cannot work on a
    // pointer into the middle of a vector, so that class is replaced.
    dsc_descriptor_sd d = desc(dt, dst.data() + kGuard, dl, dclass == DSC_K_CLASS_D ? DSC_K_CLASS_S : dclass,
                               static_cast<int8_t>(rng() % 9) - 4);
    uint16_t out_len = 0;
    // The status is ignored on purpose: a failed conversion has to respect the bounds as well.
    nelo_cvt_dx_dx(D(s), D(d), &out_len);
    // Each pass checks one octet from either end, moving inwards until both guards are covered.
    for (size_t j = 0; j < kGuard; ++j) {
      ASSERT_EQ(dst[j], 0xA5) << "before: " << int(st) << " -> " << int(dt) << " len " << dl;
      ASSERT_EQ(dst[dst.size() - 1 - j], 0xA5) << "after: " << int(st) << " -> " << int(dt) << " len " << dl;
    }
  }
}

}  // namespace
