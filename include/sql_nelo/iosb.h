/* The I/O status block that most file and I/O operations fill beside their result. */
#ifndef SQL_NELO_IOSB_H
#define SQL_NELO_IOSB_H

#include <sql_nelo/cond_value.h>

typedef struct nelo_iosb {
  cond_value status;    /* the operation's status */
  cond_value secondary; /* status of the failing system call (system-error ring) or a library status */
  uint32_t zero;        /* always 0 */
} nelo_iosb;

NELO_STATIC_ASSERT(sizeof(nelo_iosb) == 12, "I/O status block is three words");
NELO_STATIC_ASSERT(offsetof(nelo_iosb, secondary) == 4, "secondary at 4");
NELO_STATIC_ASSERT(offsetof(nelo_iosb, zero) == 8, "third word at 8");

#endif
