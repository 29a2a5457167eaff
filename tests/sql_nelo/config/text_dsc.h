// A class 1 text descriptor over a NUL-terminated text, for tests.
#ifndef TESTS_SQL_NELO_CONFIG_TEXT_DSC_H
#define TESTS_SQL_NELO_CONFIG_TEXT_DSC_H

#include <sql_nelo/descriptor.h>

#include <cstring>

inline dsc_descriptor text_dsc(const char* s) {
  dsc_descriptor d;
  d.dsc_w_length = static_cast<uint16_t>(std::strlen(s));
  d.dsc_b_dtype = DSC_K_DTYPE_T;
  d.dsc_b_class = DSC_K_CLASS_S;
  d.dsc_a_pointer = const_cast<char*>(s);
  return d;
}

// A class 1 descriptor over a caller's buffer.
inline dsc_descriptor buffer_dsc(char* buffer, uint16_t size) {
  dsc_descriptor d;
  d.dsc_w_length = size;
  d.dsc_b_dtype = DSC_K_DTYPE_T;
  d.dsc_b_class = DSC_K_CLASS_S;
  d.dsc_a_pointer = buffer;
  return d;
}

#endif
