/* The library's event-log source "Karvel Zel8" and its diagnostic records. */
#ifndef SQL_NELO_LOGGING_H
#define SQL_NELO_LOGGING_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/nelo_status.h>

NELO_BEGIN_DECLS

/* Registers the event source and switches event logging on (the output services then
 * write their lines as events). 1 or NELO$_OPFAIL. */
NELO_API cond_value nelo_log_open(void);
/* Deregisters the source and switches event logging off. 1, or NELO$_OPFAIL when no
 * source was registered. */
NELO_API cond_value nelo_log_close(void);
/* The category of later reports. */
NELO_API void nelo_log_category(uint16_t category);
/* Reports an information event with count NUL-terminated strings (1-50), event
 * identifier 8799 + count and the client's user identity. 1, NELO$_INVALID_ARGUMENT (a
 * count outside 1-50), or the system error status of a failed report. */
NELO_API cond_value nelo_log_mon_entry(int count, ...);
/* Diagnostic records: each is built and handed to nelo_log_entry, which keeps nothing.
 * All return 1. */
NELO_API cond_value nelo_log_entry(const char *record);
NELO_API cond_value nelo_log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
NELO_API cond_value nelo_log_syi(void);
NELO_API cond_value nelo_log_nt_error_RFL(const char *routine, const char *file, int line);
NELO_API cond_value nelo_log_nt_status_SFL(cond_value condition, const char *file, int line);
/* Ends the process with exit code 0xC0000025 (its low 8 bits on this platform); a second
 * call during the ending terminates at once. */
NELO_API __attribute__((noreturn)) void nelo_log_nt_abort_FL(const char *file, int line);

/* Hands an event to the management agent's event library, when it is installed:
 * level 0 does nothing, 1 is a "warning", any other level an "alert"; CR LF pairs in the
 * text become two blanks. Always 1. */
NELO_API cond_value nelo_send_event_to_oem(const dsc_descriptor *source, const dsc_descriptor *event, uint32_t level,
                                           uint32_t text_length, const char *text);

NELO_END_DECLS

#endif
