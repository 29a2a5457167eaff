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

/* ---- floating text ----------------------------------------------------------------- */

/* Writes the value in the E form into the field of out (its length is the width w; for
 * a VT descriptor the field starts after the count word, which is left alone): d digits
 * after the point, scale factor k (k <= 0: 0.ddd with -k leading zeros; k > 0: k digits
 * before the point), at least e exponent digits (0: "E+nn", or "+nnn" without the letter
 * for three digits and more). Digits are rounded half up on the exact value. The whole field
 * is written. Returns 1; NELO$_CVTFLTFLD when the field was filled with asterisks (or no work
 * area was obtained: the field is then unchanged); for a NaN or an infinity the field holds
 * " NaN" or " Infinity"/"-Infinity" (asterisks when too narrow) and the result is
 * NELO$_FLTNAN or NELO$_FLTINF. `unused` is not examined. */
NELO_API cond_value nelo_cvt_ieees_to_text(const float *value, dsc_descriptor *out, int32_t d, int32_t k,
                                           int32_t unused, int32_t e);
NELO_API cond_value nelo_cvt_ieeet_to_text(const double *value, dsc_descriptor *out, int32_t d, int32_t k,
                                           int32_t unused, int32_t e);
/* The same for VAX F and VAX G values, converted to IEEE single or double first: a status
 * of that conversion other than 1 is returned and nothing is written. */
NELO_API cond_value nelo_exe_cvt_vaxf_to_text(const void *value, dsc_descriptor *out, int32_t d, int32_t k,
                                              int32_t unused, int32_t e);
NELO_API cond_value nelo_cvt_vaxg_to_text(const void *value, dsc_descriptor *out, int32_t d, int32_t k,
                                          int32_t unused, int32_t e);
NELO_API cond_value nelo_exe_cvt_vaxg_to_text(const void *value, dsc_descriptor *out, int32_t d, int32_t k,
                                              int32_t unused, int32_t e);

/* Reads decimal text (T or VT) as a VAX G value: d implied fraction digits when the text
 * has no point, k the scale factor, options the reader's option bits (0x40 blank as zero,
 * 0x20 leading white space skipped, 0x80 NaN and Infinity, 0x2000 overflow and 0x8000
 * trailing characters reported are always added). An empty text is 0. Returns the status
 * of the format conversion (1, NELO$_FLTNAN, NELO$_FLTOVF...), or NELO$_CVTERR for text
 * that does not convert, leaving *out_g alone. */
NELO_API cond_value nelo_cvt_t_g(const dsc_descriptor *text, void *out_g, int32_t d, int32_t k, uint32_t options);

/* ---- text and 32-bit integers ---------------------------------------------------- */

/* Decimal (dtb), hexadecimal (htb) and octal (otb) text of `len` characters to a 32-bit
 * value. Leading blanks and tabs, an optional sign and leading zeros are skipped; at most
 * 10 decimal (the first of ten at most 2), 8 significant hexadecimal or 11 octal (the first
 * of eleven at most 3) digits follow, and nothing after them. A decimal value must fit a
 * signed 32-bit word with the sign written; "-" negates a hexadecimal or octal value modulo
 * 2^32. Return 1 and store *out, or 0 (boolean, not a condition value) leaving *out alone. */
NELO_API int32_t nelo_cvt_dtb(int32_t len, const char *text, int32_t *out);
NELO_API int32_t nelo_cvt_htb(int32_t len, const char *text, int32_t *out);
NELO_API int32_t nelo_cvt_otb(int32_t len, const char *text, int32_t *out);

/* Flags of nelo_cvt_ti_l, nelo_cvt_tu_l and nelo_cvt_tz_l. */
#define NELO_CVT_M_SKIPBLANKS 0x01u /* blanks within the digits are skipped, not zeros */
#define NELO_CVT_M_SKIPTABS 0x10u   /* tabs within the digits are skipped, not errors */

/* Signed decimal (ti), unsigned decimal (tu) and hexadecimal (tz) text to a value of `size`
 * octets (1, 2 or 4) at out. Leading blanks and tabs are skipped, then an optional sign
 * (ti; "+" also for tu); a blank after the first significant digit counts as a zero unless
 * NELO_CVT_M_SKIPBLANKS is set; a tab there is an error unless NELO_CVT_M_SKIPTABS is set.
 * Blank text is 0. Returns 1, or NELO$_CVTERR (not a number of that kind, out of range,
 * another size) leaving out alone. */
NELO_API cond_value nelo_cvt_ti_l(const dsc_descriptor *text, void *out, uint32_t size, uint32_t flags);
NELO_API cond_value nelo_cvt_tu_l(const dsc_descriptor *text, void *out, uint32_t size, uint32_t flags);
NELO_API cond_value nelo_cvt_tz_l(const dsc_descriptor *text, void *out, uint32_t size, uint32_t flags);

/* The value of `size` octets (1, 2 or 4) at value as decimal (ti signed, tu unsigned) or
 * upper-case hexadecimal (tz) text with at least min_digits digits ("%.Nd"; a "+" for a
 * non-negative value when flags bit 0 is set, ti only). A zero with min_digits 0 is one
 * blank. A class 1 output is right-aligned and blank-filled on the left; other text classes
 * receive the text as the string library copies it. Returns 1; NELO$_CVTFLDOVF (class 1
 * output filled with asterisks, or a varying output cut) when the text does not fit;
 * NELO$_INVALID_ARGUMENT for another size or min_digits outside 0 to 300. */
NELO_API cond_value nelo_cvt_l_ti(const void *value, dsc_descriptor *out, int32_t min_digits, uint32_t size,
                                  uint32_t flags);
NELO_API cond_value nelo_cvt_l_tu(const void *value, dsc_descriptor *out, int32_t min_digits, uint32_t size,
                                  uint32_t flags);
NELO_API cond_value nelo_cvt_l_tz(const void *value, dsc_descriptor *out, int32_t min_digits, uint32_t size,
                                  uint32_t flags);

/* ---- 64-bit arithmetic ------------------------------------------------------------- */
/* Operands by address (the nelo_iquad_ forms take their 32-bit operands by value), two's
 * complement, results through the out address; overflow wraps. Each returns 1, or
 * NELO$_INVALID_ARGUMENT where it writes nothing (a refused divisor or size). */

NELO_API cond_value nelo_quad_addq3(const int64_t *a, const int64_t *b, int64_t *out); /* a + b */
NELO_API cond_value nelo_quad_subq3(const int64_t *a, const int64_t *b, int64_t *out); /* b - a */
NELO_API cond_value nelo_quad_mulq3(const int64_t *a, const int64_t *b, int64_t *out); /* low 64 bits of a * b */
NELO_API cond_value nelo_quad_negq(const int64_t *a, int64_t *out);
NELO_API cond_value nelo_quad_addlq(const int32_t *v, int64_t *q); /* q += v */
NELO_API cond_value nelo_iquad_addlq(int32_t v, int64_t *q);
NELO_API cond_value nelo_quad_mull(const int32_t *a, const int32_t *b, int64_t *out); /* a * b */
NELO_API cond_value nelo_iquad_mull(int32_t a, int32_t b, int64_t *out);
NELO_API cond_value nelo_quad_emul(const int32_t *a, const int32_t *b, const int32_t *c, int64_t *out); /* a*b + c */
NELO_API cond_value nelo_iquad_emul(int32_t a, int32_t b, int32_t c, int64_t *out);
/* Truncating division by a 32-bit divisor; a zero divisor writes nothing. */
NELO_API cond_value nelo_quad_divqlq(const int32_t *divisor, const int64_t *dividend, int64_t *quotient,
                               int32_t *remainder);
NELO_API cond_value nelo_iquad_divqlq(int32_t divisor, const int64_t *dividend, int64_t *quotient, int32_t *remainder);
/* Truncating division; a divisor of zero or below writes nothing. */
NELO_API cond_value nelo_quad_divq(const int64_t *divisor, const int64_t *dividend, int64_t *quotient,
                             int64_t *remainder);
/* Arithmetic shift: left for a positive count, right for a negative one. */
NELO_API cond_value nelo_quad_ashq(const int32_t *count, const int64_t *value, int64_t *out);
NELO_API cond_value nelo_iquad_ashq(int32_t count, const int64_t *value, int64_t *out);
NELO_API cond_value nelo_quad_ashift(int32_t count, const int64_t *value, int64_t *out);
/* Logical shifts by count (0 to 63; larger counts give 0). */
NELO_API cond_value nelo_quad_shiftl(int32_t count, const int64_t *value, int64_t *out);
NELO_API cond_value nelo_quad_shiftr(int32_t count, const int64_t *value, int64_t *out);
NELO_API cond_value nelo_quad_abs(int64_t *q);
NELO_API cond_value nelo_quad_incr(int64_t *q);
/* -1, 0 or 1. nelo_quad_cmpu compares the low 32 bits of both values, unsigned. */
NELO_API int32_t nelo_quad_cmp(const int64_t *a, const int64_t *b);
NELO_API int32_t nelo_quad_cmpu(const int64_t *a, const int64_t *b);
NELO_API int32_t nelo_quad_cmp_ql(const int64_t *q, int32_t v);
NELO_API int32_t nelo_quad_cmpu_ql(const int64_t *q, uint32_t v);
/* out = a + b (addx) or b - a (subx) over size 32-bit words (1 to 3), least significant
 * first, with carry. Another size prints a line on standard output and writes nothing. */
NELO_API cond_value nelo_quad_addx(const uint32_t *a, const uint32_t *b, uint32_t *out, int32_t size);
NELO_API cond_value nelo_quad_subx(const uint32_t *a, const uint32_t *b, uint32_t *out, int32_t size);
/* The low 32 bits of *value as signed decimal text, NUL-terminated (at most 12 octets);
 * returns the characters written. */
NELO_API int32_t nelo_quad_cvtqc(const int64_t *value, char *text);

/* ---- floating utilities ------------------------------------------------------------ */

NELO_API cond_value nelo_sqrt(const float *x, float *out);
NELO_API cond_value nelo_log(const float *x, float *out);
NELO_API cond_value nelo_exp(const float *x, float *out);
NELO_API cond_value log2_float(const float *x, float *out);
NELO_API cond_value nelo_divt(const double *a, const double *b, double *out); /* b / a */
NELO_API cond_value nelo_mult(const double *a, const double *b, double *out); /* a * b */
/* x rounded half away from zero into 32 bits (also returned). A value outside the 32-bit
 * range, or a NaN, gives INT32_MIN, the processor's integer-indefinite value. */
NELO_API int32_t nelo_cvt_round_float_long(const float *x, int32_t *out);
NELO_API int32_t nelo_cvt_round_dbfloat_long(const double *x, int32_t *out);
/* The integer as a VAX F value; returns the status of the format conversion. */
NELO_API cond_value nelo_cvtlf(const int32_t *value, void *out_vax_f);
/* The x87 control word, sign-extended; and loading it (returns 1). */
NELO_API int32_t nelo_cvt_intel_fnstcw(void);
NELO_API int32_t nelo_cvt_intel_fldcw(const uint16_t *control_word);

NELO_END_DECLS

#endif
