// The number readers and packed decimal: decimal, hexadecimal and octal text to integers,
// signed, unsigned and hexadecimal text of 1, 2 and 4 octets, decimal text to VAX G,
// decimal text to packed decimal and back, packed octets to text, any text through the
// descriptor conversion engine into every numeric type, and floating values of every
// format through the format converter and the E-form writer; the text reader's fast paths
// are checked against its general ones on the same texts.
//
// Input: a selector octet, a parameter octet, then the text (or the octets of a value).

#include "fuzz_input.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sql_nelo/convert.h>

#include "convert/decimal_binary.h"
#include "convert/number_scan.h"
#include "convert/reader.h"

namespace {

dsc_descriptor text_descriptor(std::string &text, uint8_t dtype = DSC_K_DTYPE_T) {
  return dsc_descriptor{static_cast<uint16_t>(text.size() > 0xFFFF ? 0xFFFF : text.size()), dtype,
                        DSC_K_CLASS_S, text.data()};
}

// Numeric destinations of the conversion engine, with their octet lengths.
struct Destination {
  uint8_t dtype;
  uint16_t length;
};
constexpr Destination kDestinations[] = {
    {DSC_K_DTYPE_BU, 1}, {DSC_K_DTYPE_WU, 2}, {DSC_K_DTYPE_LU, 4}, {DSC_K_DTYPE_QU, 8},
    {DSC_K_DTYPE_B, 1},  {DSC_K_DTYPE_W, 2},  {DSC_K_DTYPE_L, 4},  {DSC_K_DTYPE_Q, 8},
    {DSC_K_DTYPE_F, 4},  {DSC_K_DTYPE_G, 8},  {DSC_K_DTYPE_FS, 4}, {DSC_K_DTYPE_FT, 8},
    {DSC_K_DTYPE_P, 31}, {DSC_K_DTYPE_P, 7},  {DSC_K_DTYPE_NU, 12}, {DSC_K_DTYPE_NL, 12},
    {DSC_K_DTYPE_NLO, 12}, {DSC_K_DTYPE_NR, 12}, {DSC_K_DTYPE_NRO, 12}, {DSC_K_DTYPE_T, 40},
};

// Octets of a packed, numeric-string or binary value of this type and length (a separate
// sign takes an octet beyond the digits).
size_t storage_of(const Destination &d) {
  if (d.dtype == DSC_K_DTYPE_P) return d.length / 2u + 1u;
  if (d.dtype >= DSC_K_DTYPE_NU && d.dtype <= DSC_K_DTYPE_NRO) return d.length + 1u;
  return d.length;
}

// The reader's fast paths against its general ones, which must agree wherever the fast
// ones decide: the plain scanner's record is the general scanner's, and the 128-bit fast
// conversion gives the exact conversion's bits. A difference ends the run.
void check_reader_paths(const std::string &text, uint8_t parameter) {
  using namespace nelo::convert;
  if (text.empty()) return;
  const uint32_t options = (parameter & 1 ? kReadSkipLeadingSpace : 0) | (parameter & 2 ? kReadCommaIsPoint : 0) |
                           (parameter & 4 ? kReadSkipPeriods : 0) | (parameter & 8 ? kReadBlankIsZero : 0);
  const int32_t len = static_cast<int32_t>(text.size() > 0x7FFF ? 0x7FFF : text.size());
  ScannedNumber plain, general;
  if (scan_plain(text.data(), len, options, &plain)) {
    scan_general(text.data(), len, options, &general);
    if (plain.head != general.head || plain.stored != general.stored || plain.exp10 != general.exp10 ||
        plain.written != general.written || plain.next != general.next || plain.negative != general.negative ||
        plain.point != general.point || plain.has_exponent != general.has_exponent ||
        plain.exponent_negative != general.exponent_negative)
      __builtin_trap();
  }
  // The text's first 19 digits as a mantissa, its last two octets as the exponent.
  uint64_t w = 0;
  for (size_t i = 0; i < text.size() && i < 19; ++i) w = w * 10 + static_cast<uint8_t>(text[i]) % 10;
  uint32_t tail = 0;
  if (text.size() >= 2) tail = static_cast<uint8_t>(text[text.size() - 2]) * 256u + static_cast<uint8_t>(text.back());
  const int32_t q = static_cast<int32_t>(tail % 700) - 350;
  for (Rounding r : {Rounding::kHalfEven, Rounding::kHalfUp, Rounding::kTruncate}) {
    uint64_t bits;
    if (decimal_to_double_fast(w, q, r, &bits) && decimal_to_double(U128{0, w}, q, r, false).bits != bits)
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t selector = in.u8();
  const uint8_t parameter = in.u8();
  std::string text = in.rest_text();
  const int32_t len = static_cast<int32_t>(text.size());

  switch (selector % 8) {
    case 0: {
      int32_t out = 0;
      nelo_cvt_dtb(len, text.data(), &out);
      nelo_cvt_htb(len, text.data(), &out);
      nelo_cvt_otb(len, text.data(), &out);
      break;
    }
    case 1: {
      dsc_descriptor d = text_descriptor(text);
      const uint32_t flags = parameter & (NELO_CVT_M_SKIPBLANKS | NELO_CVT_M_SKIPTABS);
      for (uint32_t width : {1u, 2u, 4u, 3u}) {
        uint32_t out = 0;
        nelo_cvt_ti_l(&d, &out, width, flags);
        nelo_cvt_tu_l(&d, &out, width, flags);
        nelo_cvt_tz_l(&d, &out, width, flags);
      }
      break;
    }
    case 2: {
      dsc_descriptor d = text_descriptor(text);
      uint8_t g[8] = {};
      nelo_cvt_t_g(&d, g, parameter % 20, static_cast<int8_t>(parameter) / 8, parameter << 5);
      check_reader_paths(text, parameter);
      break;
    }
    case 3: {
      // Text to packed decimal of any digit count, and back to text of any width.
      const int32_t digits = parameter % 33;
      uint8_t packed[17] = {};
      uint16_t count = 0;
      if (nelo_cvt_t_p(text.data(), len, packed, digits, &count) & 1) {
        std::vector<char> back(40 + 2);
        uint16_t out_len = 0;
        nelo_cvt_p_t(packed, digits, back.data(), 40, &out_len);
      }
      break;
    }
    case 4: {
      // Any octets as packed decimal.
      const int32_t digits = parameter % 33;
      std::vector<uint8_t> packed(17, 0);
      std::memcpy(packed.data(), text.data(), text.size() < packed.size() ? text.size() : packed.size());
      const int32_t width = (parameter >> 3) % 40;
      std::vector<char> out(static_cast<size_t>(width) + 2);
      uint16_t out_len = 0;
      nelo_cvt_p_t(packed.data(), digits, out.data(), width, &out_len);
      break;
    }
    case 5: {
      // Text (fixed or varying) through the engine into a numeric type.
      const Destination &dst = kDestinations[parameter % (sizeof kDestinations / sizeof kDestinations[0])];
      dsc_descriptor src = text_descriptor(text);
      std::vector<char> varying;
      if (parameter & 0x80) {
        const uint16_t n = static_cast<uint16_t>(text.size() > 0xFFF0 ? 0xFFF0 : text.size());
        varying.resize(2u + n);
        std::memcpy(varying.data(), &n, 2);
        std::memcpy(varying.data() + 2, text.data(), n);
        src = dsc_descriptor{n, DSC_K_DTYPE_VT, DSC_K_CLASS_VS, varying.data()};
      }
      std::vector<char> out(storage_of(dst) + 1);
      dsc_descriptor d{dst.length, dst.dtype, DSC_K_CLASS_S, out.data()};
      uint16_t out_len = 0;
      nelo_cvt_dx_dx(&src, &d, &out_len);
      break;
    }
    case 6: {
      // Octets of a numeric type through the engine into text, and into another type.
      const Destination &from = kDestinations[parameter % (sizeof kDestinations / sizeof kDestinations[0])];
      std::vector<char> value(storage_of(from), 0);
      std::memcpy(value.data(), text.data(), text.size() < value.size() ? text.size() : value.size());
      dsc_descriptor src{from.length, from.dtype, DSC_K_CLASS_S, value.data()};
      const Destination &to = kDestinations[(parameter >> 3) % (sizeof kDestinations / sizeof kDestinations[0])];
      std::vector<char> out(storage_of(to) + 1);
      dsc_descriptor d{to.length, to.dtype, DSC_K_CLASS_S, out.data()};
      uint16_t out_len = 0;
      nelo_cvt_dx_dx(&src, &d, &out_len);
      char t[64];
      dsc_descriptor dt{sizeof t, DSC_K_DTYPE_T, DSC_K_CLASS_S, t};
      nelo_cvt_dx_dx(&src, &dt, &out_len);
      break;
    }
    case 7: {
      // Floating formats: any octets converted between any two formats with any options,
      // and written in the E form.
      uint8_t src[16] = {}, dst[16] = {};
      std::memcpy(src, text.data(), text.size() < sizeof src ? text.size() : sizeof src);
      const uint32_t from = 1 + parameter % 13, to = 1 + (parameter / 13) % 13;
      uint32_t options = 0;
      if (text.size() >= 18) std::memcpy(&options, text.data() + 16, 2);
      nelo_cvt_ftof(src, from, dst, to, options & 0xFFF);
      char field[48];
      const int32_t w = 1 + parameter % 40;
      dsc_descriptor out{static_cast<uint16_t>(w), DSC_K_DTYPE_T, DSC_K_CLASS_S, field};
      const int32_t d = text.size() > 18 ? static_cast<uint8_t>(text[18]) % 40 : 3;
      const int32_t k = text.size() > 19 ? static_cast<int8_t>(text[19]) % 20 : 0;
      const int32_t e = text.size() > 20 ? static_cast<uint8_t>(text[20]) % 6 : 0;
      double dv;
      float fv;
      std::memcpy(&dv, src, sizeof dv);
      std::memcpy(&fv, src, sizeof fv);
      nelo_cvt_ieeet_to_text(&dv, &out, d, k, 0, e);
      nelo_cvt_ieees_to_text(&fv, &out, d, k, 0, e);
      nelo_exe_cvt_vaxf_to_text(src, &out, d, k, 0, e);
      nelo_cvt_vaxg_to_text(src, &out, d, k, 0, e);
      break;
    }
  }
  return 0;
}
