/* Common definitions of the public headers of sql_nelo: export marking, C linkage and
 * compile-time layout checks. Every record shared with a caller is a plain struct whose
 * size and field offsets are fixed facts of the interface (32-bit x86, ILP32). */
#ifndef SQL_NELO_ABI_H
#define SQL_NELO_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define NELO_EXTERN_C extern "C"
#define NELO_BEGIN_DECLS extern "C" {
#define NELO_END_DECLS }
#define NELO_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define NELO_EXTERN_C
#define NELO_BEGIN_DECLS
#define NELO_END_DECLS
#define NELO_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Which names leave a shared library is decided by its export list alone (the linker
 * version script); symbols keep default visibility so that the list can name them.
 * NELO_API only marks a declaration as part of the public interface. */
#define NELO_API __attribute__((visibility("default")))

NELO_STATIC_ASSERT(sizeof(void *) == 4, "sql_nelo is built for ILP32 (32-bit addresses)");

#endif
