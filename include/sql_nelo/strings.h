/* The string library: analysing, copying, building, comparing and searching the texts of
 * descriptors (descriptor.h), dynamic strings, the line editor and rounding of digit
 * strings.
 *
 * Two families share one design:
 *   nelo_str_*  report a bad descriptor class (NELO$_ILLSTRCLA), a result longer than
 *               65,535 characters (NELO$_STRTOOLON), a failed allocation or a failed free
 *               (NELO$_FREEFAIL) by signalling the condition with nelo_chf_signal; when a
 *               handler continues, the routine goes on as documented below. A truncation
 *               is returned as NELO$_STRTRU (warning).
 *   nelo_lib_*  never signal: every failure is the returned status (NELO$_INVSTRDES for a
 *               bad class, NELO$_LIBSTRTRU for a truncation).
 *
 * The text of a descriptor: classes 1 (fixed), 2 (dynamic) and 9 (decimal scalar) hold
 * length octets at the pointer; class 11 (varying) points at a 16-bit current length
 * followed by up to length octets. Every other class is illegal for these routines. A
 * null descriptor address is treated as a descriptor of an illegal class; a null text
 * pointer is an empty text whatever the length says.
 *
 * Dynamic strings (class 2) own a block of the memory service (memory.h); the capacity
 * of the descriptor is the usable size recorded in the block header. A block is reused
 * whenever it is large enough; otherwise the new block is taken and filled first and the
 * old one is freed afterwards, so a source that lies inside the old block stays valid.
 *
 * All routines keep no state of their own and may run on any thread; two threads must not
 * update one destination at once. */
#ifndef SQL_NELO_STRINGS_H
#define SQL_NELO_STRINGS_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/nelo_status.h>

NELO_BEGIN_DECLS

/* The longest text any routine of the library produces. */
#define NELO_STR_MAX_LENGTH 65535u

/* ---- analysis and storage ---- */

/* Stores the length and address of d's text (classes 1, 2, 9: length and pointer; class
 * 11: current length and pointer + 2, or 0 for a null pointer). For an illegal class the
 * address receives the pointer (null for a null d), the length is left alone, and
 * NELO$_ILLSTRCLA is signalled. Returns 1. Either out-address may be null. */
NELO_API cond_value nelo_str_analyze_sdesc(const dsc_descriptor *d, uint16_t *length, char **address);
/* As nelo_str_analyze_sdesc, but an illegal class returns NELO$_INVSTRDES unsignalled. */
NELO_API cond_value nelo_lib_analyze_sdesc(const dsc_descriptor *d, uint16_t *length, char **address);

/* Frees the block of a class 2 descriptor: the pointer becomes null, the length 0.
 * Another class signals NELO$_ILLSTRCLA; a block the memory service does not know
 * signals NELO$_FREEFAIL (the descriptor is left as it was). Returns 1. */
NELO_API cond_value nelo_str_free1_dx(dsc_descriptor *d);
/* Makes d a class 2 descriptor of *length octets: the length field changes when the
 * length fits the capacity, else the old block is freed and a new zero-filled block is
 * taken (a length of 0 gives a null pointer). Returns 1, NELO$_FREEFAIL,
 * NELO$_ALLOC_FAILED (d is then left empty), NELO$_INVSTRDES for a null d or
 * NELO$_ACCESS_VIOLATION for a null length address. */
NELO_API cond_value nelo_lib_sget1_dd(const uint16_t *length, dsc_descriptor *d);
/* Frees a class 2 descriptor's block. Returns 1, NELO$_INVSTRDES when d is not class 2,
 * or NELO$_FREEFAIL (d left as it was). */
NELO_API cond_value nelo_lib_sfree1_dd(dsc_descriptor *d);
/* The capacity (usable size) of the block at address; 0 for null or an address that is
 * not a block of the memory service. */
NELO_API uint32_t nelo_str_al_len(const void *address);
/* The capacity of a class 2 descriptor's block; 0 for a null pointer. Another class
 * signals NELO$_ILLSTRCLA and gives 0. */
NELO_API uint32_t nelo_str_dyn_al_len(const dsc_descriptor *d);

/* ---- copying ---- */

/* Copies length octets at source (null: nothing) into dest by dest's class:
 *   1, 9: cut to dest's length (NELO$_STRTRU) or filled with blanks;
 *   2:    a new block when the length exceeds the capacity; the length becomes length;
 *   11:   cut to the maximum (NELO$_STRTRU), current length set; a null pointer stores
 *         nothing and returns the same status;
 *   other: NELO$_ILLSTRCLA signalled, nothing stored.
 * Returns 1 or NELO$_STRTRU; after a signalled failed allocation, NELO$_ALLOC_FAILED with
 * dest unchanged. The source may overlap dest's text. */
NELO_API cond_value nelo_str_copy_r(dsc_descriptor *dest, uint16_t length, const char *source);
/* nelo_str_copy_r with the text of the source descriptor. */
NELO_API cond_value nelo_str_copy_dx(dsc_descriptor *dest, const dsc_descriptor *source);
/* As nelo_str_copy_dx without signalling: NELO$_LIBSTRTRU for a cut, NELO$_INVSTRDES for
 * an illegal source or destination class, NELO$_ALLOC_FAILED, NELO$_FREEFAIL (the length
 * is still set). */
NELO_API cond_value nelo_lib_scopy_dxdx(const dsc_descriptor *source, dsc_descriptor *dest);
/* As nelo_lib_scopy_dxdx with a length and an address. */
NELO_API cond_value nelo_lib_scopy_r_dx(uint16_t length, const char *source, dsc_descriptor *dest);

/* ---- building strings ---- */

/* Appends source's text to dest (class 2 or 11, else NELO$_ILLSTRCLA). A sum above
 * 65,535 signals NELO$_STRTOOLON and keeps the first 65,535 octets. Class 11 cuts at the
 * maximum and returns NELO$_STRTRU. Returns 1. */
NELO_API cond_value nelo_str_append(dsc_descriptor *dest, const dsc_descriptor *source);
/* Concatenates count sources (null ones are skipped) into dest. count below 1 signals
 * NELO$_WRONUMARG and returns it, storing nothing. A class 10 destination signals NELO$_ILLSTRCLA and, if continued, is
 * written as class 1. Sources may overlap dest. Returns 1, NELO$_STRTRU (cut to a class
 * 1, 9, 10 or 11 destination), 1 after signalling NELO$_STRTOOLON (class 2, kept to
 * 65,535), or the status of a failed step after signalling NELO$_OPFAIL with it. */
NELO_API cond_value nelo_str_concat(int count, dsc_descriptor *dest, ...);
/* Fills dest with *count (null: 1) copies of *character (null: a blank). A negative count
 * is taken as 0 and returns NELO$_NEGSTRLEN; above 65,535 signals NELO$_STRTOOLON and
 * uses 65,535. Classes 1, 9, 10 (after signalling NELO$_ILLSTRCLA): the rest is blanks;
 * a cut returns NELO$_STRTRU. */
NELO_API cond_value nelo_str_dupl_char(dsc_descriptor *dest, const int32_t *count, const char *character);
/* Copies source into dest (unless both texts are at one address; the copy's status is
 * the result), then maps every octet of dest's text through the DEC MCS upper- or
 * lower-case table. */
NELO_API cond_value nelo_str_upcase(dsc_descriptor *dest, const dsc_descriptor *source);
NELO_API cond_value nelo_str_downcase(dsc_descriptor *dest, const dsc_descriptor *source);
/* Copies source's text without its trailing blanks and tabs into dest; *out_length (when
 * given) receives min(dest's length after the copy, the trimmed length). A null source
 * copies nothing, stores 0 and returns 1. */
NELO_API cond_value nelo_str_trim(dsc_descriptor *dest, const dsc_descriptor *source, uint16_t *out_length);

/* ---- comparing and searching (positions are 1-based; 0 means not found) ---- */

/* -1, 0 or 1: octets compared unsigned, the shorter text taken as filled with blanks. */
NELO_API int nelo_str_compare(const dsc_descriptor *d1, const dsc_descriptor *d2);
/* As nelo_str_compare, but over the common length both octets are folded to ASCII upper
 * case and compared as signed values (0x80-0xFF sort below ASCII). */
NELO_API int nelo_str_case_blind_compare(const dsc_descriptor *d1, const dsc_descriptor *d2);
/* The first occurrence of substring in source at or after start (below 1: 1). An empty
 * substring gives min(source length + 1, start); an empty source gives 0. */
NELO_API int nelo_str_position(const dsc_descriptor *source, const dsc_descriptor *substring, int start);
/* The first source octet that is in set's text; 0 when either is empty or none is. */
NELO_API int nelo_str_find_first_in_set(const dsc_descriptor *source, const dsc_descriptor *set);
/* The first source octet not in set's text; 0 for an empty source or when all are in
 * it; 1 for an empty set. */
NELO_API int nelo_str_find_first_not_in_set(const dsc_descriptor *source, const dsc_descriptor *set);
/* Searches source for count substrings (null ones skipped, keeping their number). The
 * earliest position wins, then the lower number; an empty substring matches at 1 at once.
 * Returns 1 with *position and *number set, or 0 with both 0. count below 1 signals
 * NELO$_WRONUMARG and returns 0. */
NELO_API int nelo_str_find_first_substring(int count, const dsc_descriptor *source, int *position, int *number,
                                           ...);

/* ---- line editing ---- */

#define STREDIT_COLLAPSE 0x001       /* drop every blank and tab outside quoted parts */
#define STREDIT_COMPRESS 0x002       /* tab to blank; white space after a stored blank dropped */
#define STREDIT_LOWERCASE 0x004      /* characters through tolower */
#define STREDIT_TRIM 0x008           /* leading and trailing blanks and tabs dropped */
#define STREDIT_UNCOMMENT 0x010      /* '!' ends the line */
#define STREDIT_UPCASE 0x020         /* lower-case letters up; with LOWERCASE, the rest down */
#define STREDIT_KEEP_QUOTED 0x080    /* "...", '...' and <...> copied unchanged */
#define STREDIT_UNCOMMENT_HASH 0x100 /* '#' ends the line */

/* Copies the NUL-terminated line source into dest, edited by flags (CR, LF and FF are
 * always dropped), and returns dest. dest may be source itself; it must have room for
 * the whole source and its terminator. A null source stores an empty line; a null dest
 * stores nothing and returns null. */
NELO_API char *stredit(char *dest, const char *source, int flags);

/* ---- rounding decimal digit strings ---- */

/* Rounds (flag 0) or truncates (flag != 0) the leading decimal digits of input's text to
 * places digits (negative: 0). *out_sign and *out_exponent receive the result's sign (the
 * input's) and exponent (the input's, plus the digits dropped, plus 1 when a carry
 * leaves the leftmost digit); output receives the digits (class 1 longer than the
 * digits: right-aligned behind '0's; other classes as by nelo_str_copy_r). No digit left
 * gives sign 0, exponent 0 and "0". An input or output that fails analysis signals
 * NELO$_INVARG and returns it. Otherwise returns the status of storing the digits. */
NELO_API cond_value nelo_str_round(int places, int truncate, int sign, int exponent, const dsc_descriptor *input,
                                   int *out_sign, int *out_exponent, dsc_descriptor *output);

NELO_END_DECLS

#endif
