/* This platform's stand-ins for the operating-system objects that exported signatures of
 * sql_nelo take: handles and critical sections. */
#ifndef SQL_NELO_PLATFORM_TYPES_H
#define SQL_NELO_PLATFORM_TYPES_H

#include <sql_nelo/abi.h>

/* A handle names a waitable platform object (event, thread, process) or a loaded module.
 * Null is no object; all bits set (NELO_INVALID_HANDLE) is the failure value of routines
 * that create objects. */
typedef void *nelo_handle;
#define NELO_INVALID_HANDLE ((nelo_handle)(intptr_t)-1)

/* A critical section: a recursive lock that the caller allocates and the library
 * initialises, enters, leaves and deletes. 24 octets, the size callers of the original
 * platform reserve; the platform layer keeps its lock inside. */
typedef struct nelo_critical_section {
  uint32_t opaque[6];
} nelo_critical_section;

NELO_STATIC_ASSERT(sizeof(nelo_critical_section) == 24, "critical section is 24 octets");

#endif
