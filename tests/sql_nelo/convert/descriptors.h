// Test fixtures: descriptors over local storage.
#ifndef TESTS_CONVERT_DESCRIPTORS_H
#define TESTS_CONVERT_DESCRIPTORS_H

#include <sql_nelo/convert.h>

#include <cstring>
#include <string>

// A class 1 (or other class) descriptor of a value or buffer.
inline dsc_descriptor_sd desc(uint8_t dtype, void* p, uint16_t len, uint8_t cls = DSC_K_CLASS_S, int8_t scale = 0) {
  dsc_descriptor_sd d{};
  d.dsc_w_length = len;
  d.dsc_b_dtype = dtype;
  d.dsc_b_class = cls;
  d.dsc_a_pointer = static_cast<char*>(p);
  d.dsc_b_scale = scale;
  return d;
}

inline dsc_descriptor* D(dsc_descriptor_sd& d) { return reinterpret_cast<dsc_descriptor*>(&d); }

// Converts and returns the status.
inline cond_value cvt(dsc_descriptor_sd src, dsc_descriptor_sd dst, uint16_t* out_len = nullptr) {
  return nelo_cvt_dx_dx(D(src), D(dst), out_len);
}

#endif
