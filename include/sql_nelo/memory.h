/* The per-client memory pool: typed blocks with a 16-byte header, and memory lists that
 * release every block linked to them in one call. */
#ifndef SQL_NELO_MEMORY_H
#define SQL_NELO_MEMORY_H

#include <sql_nelo/cond_value.h>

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

/* Allocates size bytes from the current client's pool. fill: null leaves the block as
 * it comes, else every byte is set to *fill. list: null, or a memory list the block is
 * linked to. On failure returns null, after signalling NELO$_ALLOC_FAILED when
 * signal_on_failure is non-zero. */
NELO_API void *nelo_mem_get_nt(const uint8_t *fill, uint32_t size, nelo_memlist *list, int signal_on_failure);
/* Releases a block (unlinking it from its memory list); stores its usable size in
 * *out_size when out_size is not null. Returns the address. An address that is not a
 * pool block is left alone. */
NELO_API void *nelo_mem_free(void *address, uint32_t *out_size);
/* Releases every block linked to the memory list; the list is then empty. A null list
 * does nothing. */
NELO_API void nelo_mem_free_vmlist(nelo_memlist *list);

NELO_END_DECLS

#endif
