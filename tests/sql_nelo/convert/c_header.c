/* The conversion header compiles as C: a C caller converts a longword to text. */
#include <sql_nelo/convert.h>

cond_value convert_c_longword_to_text(int32_t value, char *text, uint16_t length) {
  dsc_descriptor src = {4, DSC_K_DTYPE_L, DSC_K_CLASS_S, (char *)&value};
  dsc_descriptor dst = {length, DSC_K_DTYPE_T, DSC_K_CLASS_S, text};
  return nelo_cvt_dx_dx(&src, &dst, 0);
}
