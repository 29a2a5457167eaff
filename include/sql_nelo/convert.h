/* Conversion between data types, numeric texts and floating formats.
 *
 * Every routine returns a cond_value (test the low bit) unless its comment says otherwise.
 * No routine keeps state between calls; all are safe to call from any thread. Null
 * addresses where a value or descriptor is required give NELO$_ACCESS_VIOLATION. */
#ifndef SQL_NELO_CONVERT_H
#define SQL_NELO_CONVERT_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/nelo_status.h>

NELO_BEGIN_DECLS

/* ---- the descriptor conversion engine ---------------------------------------------- */

/* Converts the typed value of src into dst: integers (BU..QU, B..Q), VAX F and G, IEEE
 * single and double (52/134, 53/135), text (T class 1, 2, 9; VT class 11), numeric strings
 * (NU, NL, NLO, NR, NRO, class 9) and packed decimal (P, length = digits). Class 9
 * descriptors (dsc_descriptor_sd) carry a decimal scale. out_len (may be null) receives
 * the length written to a text, numeric-string or packed destination (octets for packed;
 * fixed text without its trailing blanks). Returns 1, NELO$_OUTTRUNC (warning), or one of
 * NELO$_CVTOVF, CVTNEG, CVTBADDST, CVTUNSUP, CVTBADTXT, CVTFLDOVF, CVTTXTLONG, FLTOVF,
 * FLTUND, INVALID_ARGUMENT, ALLOC_FAILED (no work area). Numeric destinations are written
 * only on success; text destinations may hold a partial result (asterisks, a leading part). */
NELO_API cond_value nelo_cvt_dx_dx(const dsc_descriptor *src, dsc_descriptor *dst, uint16_t *out_len);
/* The same routine under its second name. */
NELO_API cond_value nelo_exe_cvt_dx_dx(const dsc_descriptor *src, dsc_descriptor *dst, uint16_t *out_len);

/* ---- floating formats ---------------------------------------------------------------- */

/* Format codes of nelo_cvt_ftof. */
#define NELO_FLT_VAX_F 1
#define NELO_FLT_VAX_D 2
#define NELO_FLT_VAX_G 3
#define NELO_FLT_VAX_H 4
#define NELO_FLT_IEEE_S 5
#define NELO_FLT_IEEE_T 6
#define NELO_FLT_IEEE_X 7
#define NELO_FLT_IEEE_S_BE 8
#define NELO_FLT_IEEE_T_BE 9
#define NELO_FLT_IEEE_X_BE 10
#define NELO_FLT_IBM_S 11
#define NELO_FLT_IBM_D 12
#define NELO_FLT_CRAY 13

/* Converts the value at src (format src_code) into dst (format dst_code). options: bits
 * 0-4 the rounding mode (0 default, 1 nearest-even, 2 truncate, 4 toward +inf, 8 toward
 * -inf, 16 VAX), 0x20 invalid to zero, 0x40 flush denormals, 0x80 no infinities, 0x100
 * all three, 0x200/0x400 Cray wide exponents, 0x800 IBM unnormalised values. Returns 1
 * (inexact results included), NELO$_CVTERR (bad code or options: dst unwritten),
 * NELO$_FLTINF, NELO$_FLTDENORM, NELO$_FLTNAN, NELO$_FLTOVF or NELO$_FLTUND (dst written). */
NELO_API cond_value nelo_cvt_ftof(const void *src, uint32_t src_code, void *dst, uint32_t dst_code,
                                  uint32_t options);

/* ---- packed decimal ------------------------------------------------------------------ */

/* Encodes signed decimal text as packed decimal of `digits` digits (digits / 2 + 1
 * octets, all written). Returns 1; NELO$_INVALID_ARGUMENT (negative length, 32 or more
 * digits, blank text, more than 31 text digits), NELO$_CVTFLDOVF, NELO$_CVTBADTXT. A zero
 * text length returns 1 without writing. out_count (may be null) receives the octets. */
NELO_API cond_value nelo_cvt_t_p(const char *text, int32_t text_len, uint8_t *packed, int32_t digits,
                                 uint16_t *out_count);
/* Decodes packed decimal of `digits` digits into text: "-" first for a negative nonzero
 * value, then text_len digits right-aligned with '0' fill, then a NUL (so the buffer
 * needs text_len + 2 octets). A negative-signed zero is written as positive zero. Returns
 * 1 or NELO$_CVTFLDOVF (nothing written) when a nonzero digit would be lost,
 * NELO$_CVTBADTXT for a digit nibble above 9, NELO$_INVALID_ARGUMENT for digits outside 0
 * to 31 or a negative text_len. out_len (may be null): characters written. */
NELO_API cond_value nelo_cvt_p_t(const uint8_t *packed, int32_t digits, char *text, int32_t text_len,
                                 uint16_t *out_len);

NELO_END_DECLS

#endif
