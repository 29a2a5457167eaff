/* The argument descriptor: how every string and typed value crosses an interface of
 * sql_nelo. 8 octets, no gaps: 16-bit length, 8-bit data type, 8-bit class, 32-bit address.
 * A decimal scalar descriptor (class 9) carries one more octet, the signed scale. */
#ifndef SQL_NELO_DESCRIPTOR_H
#define SQL_NELO_DESCRIPTOR_H

#include <sql_nelo/abi.h>

typedef struct dsc_descriptor {
  uint16_t dsc_w_length; /* octets; maximum for varying text; digits for packed decimal */
  uint8_t dsc_b_dtype;   /* DSC_K_DTYPE_... */
  uint8_t dsc_b_class;   /* DSC_K_CLASS_... */
  char *dsc_a_pointer;   /* first octet of the data; may be null */
} dsc_descriptor;

/* Class 9: the value is the stored integer times ten to the scale. */
typedef struct dsc_descriptor_sd {
  uint16_t dsc_w_length;
  uint8_t dsc_b_dtype;
  uint8_t dsc_b_class;
  char *dsc_a_pointer;
  int8_t dsc_b_scale;
} dsc_descriptor_sd;

NELO_STATIC_ASSERT(sizeof(dsc_descriptor) == 8, "dsc_descriptor is 8 octets");
NELO_STATIC_ASSERT(offsetof(dsc_descriptor, dsc_w_length) == 0, "length at 0");
NELO_STATIC_ASSERT(offsetof(dsc_descriptor, dsc_b_dtype) == 2, "dtype at 2");
NELO_STATIC_ASSERT(offsetof(dsc_descriptor, dsc_b_class) == 3, "class at 3");
NELO_STATIC_ASSERT(offsetof(dsc_descriptor, dsc_a_pointer) == 4, "pointer at 4");
NELO_STATIC_ASSERT(offsetof(dsc_descriptor_sd, dsc_b_scale) == 8, "scale at 8");

/* Class codes. */
#define DSC_K_CLASS_S 1    /* fixed length */
#define DSC_K_CLASS_D 2    /* dynamic, block owned by the descriptor */
#define DSC_K_CLASS_SD 9   /* decimal scalar; as class 1 for the string library */
#define DSC_K_CLASS_NCA 10 /* non-contiguous array; an illegal string class */
#define DSC_K_CLASS_VS 11  /* varying: 16-bit current length, then up to length octets */

/* Data type codes. */
#define DSC_K_DTYPE_Z 0
#define DSC_K_DTYPE_BU 2
#define DSC_K_DTYPE_WU 3
#define DSC_K_DTYPE_LU 4
#define DSC_K_DTYPE_QU 5
#define DSC_K_DTYPE_B 6
#define DSC_K_DTYPE_W 7
#define DSC_K_DTYPE_L 8
#define DSC_K_DTYPE_Q 9
#define DSC_K_DTYPE_F 10
#define DSC_K_DTYPE_T 14
#define DSC_K_DTYPE_NU 15
#define DSC_K_DTYPE_NL 16
#define DSC_K_DTYPE_NLO 17
#define DSC_K_DTYPE_NR 18
#define DSC_K_DTYPE_NRO 19
#define DSC_K_DTYPE_P 21
#define DSC_K_DTYPE_G 27
#define DSC_K_DTYPE_VT 37
#define DSC_K_DTYPE_FS 52
#define DSC_K_DTYPE_FT 53
#define DSC_K_DTYPE_FS2 134 /* second code for IEEE single, handled as 52 */
#define DSC_K_DTYPE_FT2 135 /* second code for IEEE double, handled as 53 */

#endif
