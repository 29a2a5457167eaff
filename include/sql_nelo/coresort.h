/* In-place sorts of count fixed-length records laid end to end, each a key at offset 0
 * followed by tag length octets that travel with it. The sort is not stable. Integers
 * are little-endian; records need no alignment. Records of up to 64 octets need no
 * memory; longer ones take one record's worth from the current client's pool (when none
 * can be had, the records are left as they were). Reentrant; the records are the
 * caller's and are not shared during the call. */
#ifndef SQL_NELO_CORESORT_H
#define SQL_NELO_CORESORT_H

#include <sql_nelo/abi.h>

NELO_BEGIN_DECLS

/* Unsigned 4-octet keys. */
NELO_API void nelo_coresort_ulong_tag(void *records, uint32_t count, uint32_t tag_length);
/* Signed 4-octet keys. */
NELO_API void nelo_coresort_long_tag(void *records, uint32_t count, uint32_t tag_length);
/* Unsigned 8-octet keys (high half, then low half). */
NELO_API void nelo_coresort_uquad_tag(void *records, uint32_t count, uint32_t tag_length);
/* Signed 8-octet keys (high half signed, then low half unsigned). */
NELO_API void nelo_coresort_quad_tag(void *records, uint32_t count, uint32_t tag_length);
/* Single- / double-precision keys by floating-point less-than (a NaN key is neither
 * less nor greater than any other: where NaNs end up is unspecified, and the other
 * keys still never move past memory the records occupy). */
NELO_API void nelo_coresort_float_tag(void *records, uint32_t count, uint32_t tag_length);
NELO_API void nelo_coresort_double_tag(void *records, uint32_t count, uint32_t tag_length);
/* Keys of key_length octets ordered by compare (record a, record b, key length):
 * negative when a sorts before b, 0 when equal, positive otherwise. A compare that is
 * not a consistent order gives an unspecified order but never reaches outside the
 * records. A null compare leaves the records as they are. */
typedef int (*nelo_coresort_compare)(const void *a, const void *b, uint32_t key_length);
NELO_API void nelo_coresort_tag(void *records, uint32_t count, uint32_t tag_length, uint32_t key_length,
                                nelo_coresort_compare compare);

NELO_END_DECLS

#endif
