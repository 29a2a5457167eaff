/* Signalling conditions, matching them, and the condition helpers of the library. See
 * cond_value.h for the condition layout, nelo_status.h for the library's own condition
 * values and handlers.h for establishing handlers.
 *
 * THE TWO LINKAGES
 *   A routine named nelo_xxx_yyy takes its argument count, where it has one, as its first
 *   declared argument. A routine named nelo$xxx_yyy has the BLISS linkage, which on this
 *   platform (32-bit x86, cdecl) is: when its argument list is variable
 *   (nelo$chf_signal, nelo$chf_stop, nelo$msg_match, and any routine called through
 *   bli$callg), the caller pushes the number of argument words as a hidden first word
 *   before the arguments, and pops everything after the call. The macros of the same
 *   name below insert that count for C and C++ callers, so one writes
 *       nelo$chf_signal(NELO$_INVALID_ARGUMENT, 5);
 *   and the routine receives (2, NELO$_INVALID_ARGUMENT, 5). Each argument is one 32-bit
 *   word (integers, condition values, addresses). $ routines with a fixed argument list
 *   take exactly their declared arguments; $ handlers are called as every handler is
 *   (handlers.h). Wrap the name in parentheses, (nelo$chf_signal)(count, ...), to pass
 *   the count yourself. */
#ifndef SQL_NELO_CONDITIONS_H
#define SQL_NELO_CONDITIONS_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/nelo_status.h>
#include <sql_nelo/signal_record.h>

NELO_BEGIN_DECLS

/* Signals a condition, continuable. n (1-20) counts the condition and its n-1 argument
 * words. Returns when a handler asked to continue. A condition that no handler takes
 * ends the process (nelo_last_chance) when it is a warning, error or fatal condition; a
 * success or informational one is written (message output) and the signal returns.
 * A NELO$_BUGCHECK condition is stopped instead, alone. n outside 1-20 stops
 * NELO$_BUGCHECK with no arguments. */
NELO_API void nelo_chf_signal(int n, cond_value condition, ...);
/* As nelo_chf_signal with no arguments. */
NELO_API void nelo_chf_signal_1(cond_value condition);
/* Signals a condition, noncontinuable; does not return normally (a handler that asks to
 * continue gets NELO$_BUGCHECK with secondary NELO$_EXC_NONCONTINUABLE_EXCEPTION instead). */
NELO_API __attribute__((noreturn)) void nelo_chf_stop(int n, cond_value condition, ...);

/* BLISS forms: as above, the count from the linkage; a NELO$_BUGCHECK condition is
 * signalled like any other. */
NELO_API void(nelo$chf_signal)(int count, ...);
NELO_API __attribute__((noreturn)) void(nelo$chf_stop)(int count, ...);

/* Raises the exception for the condition in words[0] with words[1..count-1] as its
 * arguments; noncontinuable when the flag is 1. A count outside 1-20 stops NELO$_BUGCHECK;
 * null words with a count signals NELO$_ACCESS_VIOLATION. */
NELO_API void nelo_nt_raise_exception(uint32_t noncontinuable, uint32_t count, const uint32_t *words);

/* Returns the 1-based position of the first candidate that names the same message as
 * condition, else 0. With bit 15 of the condition set bits 3-27 are compared, otherwise
 * bits 3-14 only (system-wide messages match across facilities). Zero candidates are
 * skipped. count counts the condition and the candidates (BLISS linkage). */
NELO_API uint32_t(nelo$msg_match)(int count, ...);

/* Converts a signal record into a message vector of at most size bytes (0: no limit). */
NELO_API void nelo$m_sigvec_msgvec(uint32_t *out, const nelo_signal_record *record, uint32_t size);

/* Message-output action routine that captures a message: copies the text from its fifth
 * character on into out (at most out's length; out's length becomes the copied count)
 * and returns 0 so that message output prints nothing. Null arguments return 0. */
NELO_API uint32_t nelo$excmsg_actrtn(const dsc_descriptor *text, dsc_descriptor *out);

/* Writes a message vector of the given form (1-8) with message output, then stops with
 * the same words, the condition made fatal. Form 1: condition; 2: condition, secondary;
 * 3: condition with a1, secondary; 4-8: condition with a1..a(form-2), secondary. Any other
 * form stops NELO$_BUGCHECK. Does not return. */
NELO_API __attribute__((noreturn)) void nelo_chf_excmsg(int form, cond_value condition, cond_value secondary, ...);

/* Stores address in the current client's bugcheck word. Returns 1. */
NELO_API uint32_t nelo_setbugcheckaddr(void *address);

/* Records a Windows error code in the next slot k of the current client's system-error
 * ring and returns NELO$_SYSTEM_ERROR + 8k. */
NELO_API cond_value syserr_to_status(uint32_t error);
/* Hands out size bytes (at most 2048) of the current client's scratch ring; pieces are
 * reused after the ring wraps, so hold them only briefly. More than 2048 signals
 * NELO$_BUGCHECK (and returns null if that is continued). Null without a client block. */
NELO_API void *nelo_chf_user_read(uint32_t size);

/* A routine called with the BLISS linkage: the count first, then the words. */
typedef uint32_t (*nelo_bliss_routine)(int count, ...);
/* Calls routine with list words 1..list[0] (and the count through the linkage) and
 * returns its result. A count above 20 returns NELO$_UNSUPPORTED without calling; a null
 * list or routine returns NELO$_ACCESS_VIOLATION. */
NELO_API uint32_t bli$callg(const uint32_t *list, nelo_bliss_routine routine);

/* Any routine taking up to 16 32-bit words, called with the C linkage. */
typedef void (*nelo_any_routine)(void);
/* Call routine with list words 1..list[0] (at most 16) and store its 32-bit, double or
 * 64-bit result at *result. A count above 16 (or a null routine or list) calls nothing
 * and stores 0. A null result is not written. Return 1. */
NELO_API uint32_t nelo_call_ret(nelo_any_routine routine, const uint32_t *list, uint32_t *result);
NELO_API uint32_t nelo_call_retg(nelo_any_routine routine, const uint32_t *list, double *result);
NELO_API uint32_t nelo_call_retq(nelo_any_routine routine, const uint32_t *list, uint64_t *result);

/* Place-holders kept for callers: the first does nothing, the second returns 1. */
NELO_API void nelo_ignore_align_error(void);
NELO_API uint32_t get_bugchk_mutex(void);

NELO_END_DECLS

/* The hidden argument count of the BLISS linkage, inserted for C callers (1-21 words). */
#define NELO_ARG_COUNT_(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, \
                        a21, n, ...)                                                                             \
  n
#define NELO_ARG_COUNT(...) \
  NELO_ARG_COUNT_(__VA_ARGS__, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define nelo$chf_signal(...) (nelo$chf_signal)(NELO_ARG_COUNT(__VA_ARGS__), __VA_ARGS__)
#define nelo$chf_stop(...) (nelo$chf_stop)(NELO_ARG_COUNT(__VA_ARGS__), __VA_ARGS__)
#define nelo$msg_match(...) (nelo$msg_match)(NELO_ARG_COUNT(__VA_ARGS__), __VA_ARGS__)

#endif
