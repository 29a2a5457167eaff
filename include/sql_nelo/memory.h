/* The per-client memory pool: typed blocks with a 16-byte header, and memory lists that
 * release every block linked to them in one call. */
#ifndef SQL_NELO_MEMORY_H
#define SQL_NELO_MEMORY_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>

NELO_BEGIN_DECLS

/* A memory list: a circular list head, pointing to itself when empty. */
typedef struct nelo_memlist {
  struct nelo_memlist *next;
  struct nelo_memlist *prev;
} nelo_memlist;

/* Block header, the 16 bytes before every address the pool hands out. */
typedef struct nelo_mem_header {
  struct nelo_mem_header *next; /* memory-list or free-list links */
  struct nelo_mem_header *prev;
  uint32_t size;        /* usable size, a multiple of 8 */
  uint8_t type;         /* NELO_MEM_TYPE_... */
  uint8_t correction;   /* size correction */
  uint16_t magic;       /* NELO_MEM_MAGIC */
} nelo_mem_header;

NELO_STATIC_ASSERT(sizeof(nelo_mem_header) == 16, "block header is 16 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_mem_header, size) == 8, "size at 8");
NELO_STATIC_ASSERT(offsetof(nelo_mem_header, type) == 12, "type at 12");
NELO_STATIC_ASSERT(offsetof(nelo_mem_header, magic) == 14, "magic at 14");

#define NELO_MEM_MAGIC 0xFACEu
#define NELO_MEM_TYPE_FREE 0
#define NELO_MEM_TYPE_PLAIN 1
#define NELO_MEM_TYPE_DYN_DESCRIPTOR 2
#define NELO_MEM_TYPE_STATIC_DESCRIPTOR 3
#define NELO_MEM_TYPE_CHUNK 4
#define NELO_MEM_TYPE_ROUTINE 6
#define NELO_MEM_TYPE_CRITICAL_SECTION 7

/* Allocates size bytes (rounded up to a multiple of 8, at least 8) from the current
 * client's pool. fill: null leaves the block as it comes, else every byte is set to
 * *fill. list: null, or a memory list the block is linked to (at its head). On failure
 * returns null, after signalling NELO$_ALLOC_FAILED with the NELO$_SYSTEM_ERROR status of
 * the platform's error as its argument when signal_on_failure is non-zero (the pool's
 * lock is released by then, so a handler may unwind). Thread-safe. */
NELO_API void *nelo_mem_get_nt(const uint8_t *fill, uint32_t size, nelo_memlist *list, int signal_on_failure);
/* Releases a block to the pool that owns it (whichever client is current), unlinking it
 * from its memory list; stores its usable size in *out_size when out_size is not null.
 * Returns the address. An address that is not a live pool block (null, freed, foreign,
 * unmapped) is left alone and *out_size is not written. Thread-safe. */
NELO_API void *nelo_mem_free(void *address, uint32_t *out_size);
/* Releases every block linked to the memory list; the list is then empty. A null list
 * does nothing. */
NELO_API void nelo_mem_free_vmlist(nelo_memlist *list);
/* A block of at least size bytes holding the old contents: null address allocates; a
 * block already large enough comes back unchanged; otherwise a new block takes the old
 * one's place (and its place on a memory list) and the old one is released. Null on
 * failure (the old block is kept) or for an address that is not a pool block. */
NELO_API void *nelo_mem_realloc(void *address, uint32_t size);
/* Carves size bytes (rounded to 8) from the type-4 chunk at the head of list, or from a
 * new chunk of at least min_chunk bytes put there (its size in *out_chunk_size when not
 * null). The memory goes away only with the list. Null for a null list, or when no chunk
 * can be had (NELO$_ALLOC_FAILED is signalled). */
NELO_API void *nelo_mem_get_pool(const uint8_t *fill, uint32_t size, uint32_t *out_chunk_size, uint32_t min_chunk,
                                 nelo_memlist *list);
/* A counted string (length octet, then the text) on the memory list (may be null). Null
 * for a length above 255, a null text with a length, or on failure (signalled as by
 * nelo_mem_get_nt when signal_on_failure is set). */
NELO_API uint8_t *nelo_mem_get_ascic(const char *text, uint32_t length, nelo_memlist *list, int signal_on_failure);
/* A text descriptor of length octets on the memory list: dynamic (class D, its string from
 * the string library) or static (class S, with a buffer owned by the descriptor's block).
 * The initial text, when not null, is copied. *out_bytes (when not null) receives 8 plus
 * the buffer size. Null on failure (a dynamic string that cannot be had signals
 * NELO$_OPFAIL, or NELO$_STRING_MEMORY_SHORTAGE for a memory shortage, with the status as argument). */
NELO_API dsc_descriptor *nelo_mem_get_d_dsc(const char *initial, uint16_t length, uint32_t *out_bytes,
                                            nelo_memlist *list, int dynamic);
/* Sets a flag of the current client's pool: 30 whole-fit (take large free blocks without
 * splitting them), 40 poison (fill freed blocks with 0xC3). Other flags are ignored. */
#define NELO_MEM_FLAG_WHOLE_FIT 30
#define NELO_MEM_FLAG_POISON 40
NELO_API void nelo_mem_set_flag(uint32_t flag, uint32_t value);

NELO_END_DECLS

#endif
