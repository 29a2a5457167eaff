/* Signalling conditions. See cond_value.h for the condition layout and nelo_status.h for
 * the library's own condition values. */
#ifndef SQL_NELO_CONDITIONS_H
#define SQL_NELO_CONDITIONS_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/nelo_status.h>
#include <sql_nelo/signal_record.h>

NELO_BEGIN_DECLS

/* Signals a condition, continuable. n (1-20) counts the condition and its n-1 argument
 * words. Returns when every handler that saw it asked to continue. A NELO$_BUGCHECK
 * condition is stopped instead. */
NELO_API void nelo_chf_signal(int n, cond_value condition, ...);
/* As nelo_chf_signal with no arguments. */
NELO_API void nelo_chf_signal_1(cond_value condition);
/* Signals a condition, noncontinuable; does not return normally. */
NELO_API __attribute__((noreturn)) void nelo_chf_stop(int n, cond_value condition, ...);

NELO_END_DECLS

#endif
