/* Self-relative interlocked queues and atomic word and bit routines.
 *
 * A queue header is two 32-bit words (offset of the first and of the last entry, relative
 * to the header; both 0 when empty; bit 0 of the first word is the interlock). Each entry
 * starts with two words (offset of the next and of the previous entry, relative to the
 * entry). Headers and entries must be 8-byte aligned. The routines are safe between
 * threads. A null header or entry does nothing (and removes nothing). */
#ifndef SQL_NELO_QUEUES_H
#define SQL_NELO_QUEUES_H

#include <sql_nelo/cond_value.h>

NELO_BEGIN_DECLS

/* Insert at the head / tail: 2 when the queue was empty before, else 0. */
NELO_API uint32_t nelo_atomic_insqhi(void *header, void *entry);
NELO_API uint32_t nelo_atomic_insqti(void *header, void *entry);
/* Remove the first / last entry: the entry, or null when the queue is empty. */
NELO_API void *nelo_atomic_remqhi(void *header);
NELO_API void *nelo_atomic_remqti(void *header);
/* Removes the given entry, which must be on the queue. Naming the header itself signals
 * NELO$_BUGCHECK. */
NELO_API void nelo_atomic_remqei(void *header, void *entry);

/* Adds *addend to the 16-bit *target in one interlocked step; returns the previous value. */
NELO_API uint16_t bliss_atomic_add16(const uint16_t *addend, uint16_t *target);
/* The same on 32 bits. */
NELO_API uint32_t bliss_atomic_add32(uint32_t *target, uint32_t addend);
/* Set / clear bit `bit` counted through consecutive words from base, interlocked; return
 * the bit's previous value (0 or 1). */
NELO_API uint32_t bliss_atomic_setbit32(uint32_t *base, uint32_t bit);
NELO_API uint32_t bliss_atomic_clrbit32(uint32_t *base, uint32_t bit);
/* Set / clear bit (bit modulo 32) of *word, not interlocked; return its previous value. */
NELO_API uint32_t bliss_setbit32(uint32_t *word, uint32_t bit);
NELO_API uint32_t bliss_clrbit32(uint32_t *word, uint32_t bit);

NELO_END_DECLS

#endif
