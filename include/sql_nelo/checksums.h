/* Checksums and digests of octet buffers: a table-driven CRC with a caller-chosen
 * reflected polynomial, the MD5 digest (RFC 1321), the signature digest of the same
 * family, and the next prime (for sizing hash tables). All are reentrant. */
#ifndef SQL_NELO_CHECKSUMS_H
#define SQL_NELO_CHECKSUMS_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/nelo_status.h>

NELO_BEGIN_DECLS

/* Fills table with the 16 entries of the 4-bit CRC table of *polynomial, given in
 * reflected (least significant bit first) form: entry i is the reflected CRC of the four
 * bits of i. Returns 1, or NELO$_ACCESS_VIOLATION for a null argument. */
NELO_API cond_value nelo_crc_table(const uint32_t *polynomial, uint32_t table[16]);
/* The CRC of length octets at data, starting from *start (null: 0), four bits at a time
 * through table: for each octet b, t = table[(b ^ r) & 15] ^ (r >> 4), then
 * r = (t >> 4) ^ table[(b >> 4) ^ (t & 15)]. No inversion is applied (the common CRC-32
 * is ~nelo_crc(table of 0xEDB88320, &0xFFFFFFFF, ...)). Any table gives the result of
 * that rule; a length below 1, a null table or null data give the starting value. */
NELO_API uint32_t nelo_crc(const uint32_t table[16], const uint32_t *start, int32_t length, const void *data);

/* The MD5 digest (RFC 1321) of length octets at data, into digest in the RFC's octet
 * order. Returns 1; NELO$_INVALID_ARGUMENT for a negative length; NELO$_ACCESS_VIOLATION
 * for a null digest, or null data with a positive length (digest untouched). */
NELO_API cond_value nelo_gen_md5(const void *data, int32_t length, uint8_t digest[16]);
/* The signature digest: MD5 computed with two changes, so that its values differ from
 * MD5 values:
 *   - the last block is completed with the octet 0x01 (MD5: 0x80), zero octets up to 56
 *     modulo 64, then the message length in octets (MD5: in bits), 64-bit little-endian;
 *   - the third round's function is x ^ y ^ ~z (MD5: x ^ y ^ z).
 * Programs that compare signatures must all use this definition. Results as nelo_gen_md5. */
NELO_API cond_value nelo_gen_signature(const void *data, int32_t length, uint8_t digest[16]);

/* The smallest prime not below n; 1, 2, 3, 5 and 7 are returned as they are. n below 1
 * is an internal error: NELO$_BUGCHECK is signalled (the process is stopped). */
NELO_API int32_t nelo_next_prime(int32_t n);

NELO_END_DECLS

#endif
