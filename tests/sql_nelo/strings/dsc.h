// Descriptors over test buffers, and reading a descriptor's text back.
#pragma once
#include <sql_nelo/strings.h>

#include <cstring>
#include <string>

inline dsc_descriptor dsc(uint8_t cls, const char* p, uint16_t n) {
  return dsc_descriptor{n, DSC_K_DTYPE_T, cls, const_cast<char*>(p)};
}
// A class 1 descriptor over a NUL-terminated literal.
inline dsc_descriptor fixed(const char* s) { return dsc(DSC_K_CLASS_S, s, static_cast<uint16_t>(std::strlen(s))); }
inline dsc_descriptor fixed(const std::string& s) { return dsc(DSC_K_CLASS_S, s.data(), static_cast<uint16_t>(s.size())); }
inline dsc_descriptor dynamic() { return dsc(DSC_K_CLASS_D, nullptr, 0); }

// A varying string: 16-bit current length, then the text; a guard after the maximum.
template <uint16_t Max>
struct Varying {
  uint16_t current = 0;
  char text[Max + 4];
  Varying() { std::memset(text, '#', sizeof text); }
  dsc_descriptor d() { return dsc(DSC_K_CLASS_VS, reinterpret_cast<char*>(this), Max); }
  bool guard_intact() const { return std::memcmp(text + Max, "####", 4) == 0; }
};

inline std::string text_of(const dsc_descriptor& d) {
  uint16_t n = 0;
  char* p = nullptr;
  if (nelo_lib_analyze_sdesc(&d, &n, &p) != 1 || p == nullptr) return {};
  return std::string(p, n);
}

// Frees a dynamic descriptor at the end of a test.
struct DynamicGuard {
  dsc_descriptor& d;
  ~DynamicGuard() { nelo_lib_sfree1_dd(&d); }
};
