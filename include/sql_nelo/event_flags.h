/* Event flags (64 per client; flags 0, 15, 24, 25 and 50 are never handed out), ASTs and
 * the timer place-holders. Flag numbers above 63 give NELO$_ILLEGAL_EFN; without a
 * current client, get gives NELO$_NO_EVENT_FLAG and the others NELO$_ILLEGAL_EFN or
 * NELO$_EFN_NOT_ALLOCATED. A null number address gives NELO$_ACCESS_VIOLATION. */
#ifndef SQL_NELO_EVENT_FLAGS_H
#define SQL_NELO_EVENT_FLAGS_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/nelo_status.h>

NELO_BEGIN_DECLS

/* Takes a free flag (63 down to 1): 1 with its number in *number, or NELO$_NO_EVENT_FLAG. */
NELO_API uint32_t nelo_ef_get_ef(uint32_t *number);
/* Frees a taken flag (clears it and *number): 1; a reserved flag NELO$_IN_USE; a flag not
 * taken is cleared, NELO$_EFN_NOT_ALLOCATED. */
NELO_API uint32_t nelo_ef_free_ef(uint32_t *number);
/* Set / clear: the flag's previous state, NELO$_WASCLR or NELO$_WASSET. Setting releases
 * a waiter. */
NELO_API uint32_t nelo_ef_setef(uint32_t number);
NELO_API uint32_t nelo_ef_clref(uint32_t number);
/* Waits until the flag is set: 1, or NELO$_OPFAIL when its event cannot be created. */
NELO_API uint32_t nelo_ef_waitfr(uint32_t number);
/* Sets up the current client's flags (done by client set-up). Returns 1. */
NELO_API uint32_t nelo_init_timers_efn(void);
/* Timers are not supported: nelo_init_timer gives NELO$_UNSUPPORTED, the others 1. */
NELO_API uint32_t nelo_init_timer(void);
NELO_API uint32_t nelo_show_timer(void);
NELO_API uint32_t nelo_stat_timer(void);
NELO_API uint32_t nelo_free_timer(void);

/* ASTs of the current client. nelo_process_asts queues routine(argument) (when routine
 * is not null) and delivers the queued ASTs in order unless delivery is blocked (then
 * whoever unblocks delivers them). Returns 0. */
typedef void (*nelo_ast_routine)(void *argument);
NELO_API uint32_t nelo_process_asts(nelo_ast_routine routine, void *argument);
/* Block / unblock delivery (nested); blocking waits for a delivery on another thread to
 * end; the last unblock delivers what was queued meanwhile. */
NELO_API void nelo_ast_block_function(void);
NELO_API void nelo_ast_unblock_function(void);
/* Returns the client's pending AST entries to the free queue (they are not delivered). */
NELO_API void nelo_free_ast_data(void);

NELO_END_DECLS

#endif
