/* Message files, message lookup and message output; the event log, agent events and
 * call-stack dumps.
 *
 * A message file holds the identifiers and texts of one facility's conditions. Its
 * layout (little-endian) is fixed: a header, an index of record offsets, and records. */
#ifndef SQL_NELO_MESSAGES_H
#define SQL_NELO_MESSAGES_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/nelo_status.h>
#include <sql_nelo/signal_record.h>

#define NELO_MSG_FILE_MAGIC 0x19930301u
#define NELO_MSG_FACNAM_SIZE 224
#define NELO_MSG_MAX_TEXT 254  /* a text holds fewer than 255 characters */
#define NELO_MSG_MAX_IDENT 31  /* an identifier fewer than 32 */
#define NELO_MSG_NO_RECORD 0xFFFFFFFFu /* index entry of a message that is not in the file */

/* The file's header; the index follows it: highest_index + 1 32-bit file offsets. */
typedef struct nelo_msg_file_header {
  uint32_t magic;                          /* NELO_MSG_FILE_MAGIC */
  uint32_t facility;                       /* bits 16-27 of the facility's conditions */
  uint32_t highest_index;                  /* n: the index has n + 1 entries */
  char facility_name[NELO_MSG_FACNAM_SIZE]; /* NUL-terminated */
} nelo_msg_file_header;

NELO_STATIC_ASSERT(sizeof(nelo_msg_file_header) == 236, "message file header is 236 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_msg_file_header, facility) == 4, "facility at 4");
NELO_STATIC_ASSERT(offsetof(nelo_msg_file_header, highest_index) == 8, "highest index at 8");
NELO_STATIC_ASSERT(offsetof(nelo_msg_file_header, facility_name) == 12, "facility name at 12");

/* A message record's head, followed by the identifier and then the text (neither is
 * NUL-terminated). The library reads only the lengths and the information bytes; the
 * message compiler stores the condition value in the first word. */
typedef struct nelo_msg_record {
  uint32_t condition;  /* not read by the library */
  uint16_t text_length;
  uint8_t ident_length;
  uint8_t info1;
  uint8_t info2;
  uint8_t reserved[3]; /* not read by the library */
} nelo_msg_record;

NELO_STATIC_ASSERT(sizeof(nelo_msg_record) == 12, "message record head is 12 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_msg_record, text_length) == 4, "text length at 4");
NELO_STATIC_ASSERT(offsetof(nelo_msg_record, ident_length) == 6, "identifier length at 6");
NELO_STATIC_ASSERT(offsetof(nelo_msg_record, info1) == 7, "information byte 1 at 7");
NELO_STATIC_ASSERT(offsetof(nelo_msg_record, info2) == 8, "information byte 2 at 8");

/* The message index of a condition: bits 3-14 (bit 15 is not part of it). */
#define NELO_MSG_INDEX(c) (((uint32_t)(c) >> 3) & 0xFFFu)

/* Message-part flags; 0 means all four. */
#define NELO_MSG_TEXT 1u
#define NELO_MSG_IDENT 2u
#define NELO_MSG_SEVERITY 4u
#define NELO_MSG_FACILITY 8u
#define NELO_MSG_ALL 15u

/* The name of the library's own message file (facility 1390). A lookup of a condition
 * of facility 1390 while no file of that facility is open opens this file once. */
#define NELO_MSG_LIBRARY_FILE "nelo_msg.dat"

NELO_BEGIN_DECLS

/* Opens a message file and adds it to the process's open files (a file already open by
 * the same path is kept once). A relative name is looked for in the running program's
 * directory, then in this library's directory, then directly behind the installation
 * directory; "%l" and "%t" in the name stand for the locale's language and territory.
 * facility 0 accepts any file; another value must match the file's facility.
 * Returns 1, NELO$_BAD_MSG_FILE (not a message file), NELO$_INVALID_ARGUMENT (no text,
 * or another facility), NELO$_OPFAIL (*out_secondary: the system error), or
 * NELO$_OPEN_FAILED (no such file). A corrupt index stops with NELO$_BUGCHECK.
 * Thread-safe (the message-file lock). */
NELO_API cond_value nelo_msg_open(const dsc_descriptor *file_name, uint32_t facility, cond_value *out_secondary);
/* Closes the first open file of the facility: 1, or NELO$_MSG_NOT_FOUND. (A file is read
 * whole when it is opened, so closing it cannot fail: NELO$_CLOSE_FAILED and
 * *out_secondary stay for callers that test for them.) */
NELO_API cond_value nelo_msg_close(uint32_t facility, cond_value *out_secondary);

/* Looks a condition's text up and assembles "%FAC-S-IDENT, text" from the parts the flags
 * ask for (0: all), as far as it fits in out. *out_length (when not null) receives the
 * length stored; info (when not null, 3 bytes) receives in bytes 1 and 2 the record's
 * information bytes. The facility name is the caller's when given (at most 31
 * characters), else the file's. Without a message a fallback text is made ("%NONAME-F-
 * NOMSG, Message number 056ec02c") and the result is NELO$_MSG_NOT_FOUND. Returns 1,
 * NELO$_TXTTRU (cut), NELO$_MSG_NOT_FOUND, NELO$_INVSTRDES (a descriptor of a class other
 * than 1 or 2, or a null output), NELO$_INVALID_ARGUMENT (facility name too long). */
NELO_API cond_value nelo_msg_get_fac(cond_value condition, uint16_t *out_length, dsc_descriptor *out,
                                     const dsc_descriptor *facility_name, uint32_t flags, uint8_t *info);
NELO_API cond_value nelo_msg_get(cond_value condition, uint16_t *out_length, dsc_descriptor *out, uint32_t flags, uint8_t *info);

/* The message text alone, as a new counted string (length byte, then the text) that the
 * caller frees with nelo_mem_free. A failing lookup signals NELO$_BUGCHECK. */
NELO_API uint8_t *nelo_msg_to_ascic(cond_value condition);

/* An action routine of message output: receives the joined text of a message vector and
 * the caller's argument; the text is written only when it returns an odd value. */
typedef uint32_t (*nelo_msg_action_routine)(const dsc_descriptor *text, void *argument);

/* Writes a message vector (see signal_record.h) as text: each condition's message,
 * formatted with its arguments, one line each ("%" of later lines made "-"), to standard
 * error after flushing standard output, or to the action routine. Conditions with the
 * inhibit bit are skipped. Returns 1, NELO$_INVSTRDES, or the first failing lookup status. */
NELO_API cond_value nelo_msg_put(const uint32_t *message_vector, nelo_msg_action_routine action,
                                 const dsc_descriptor *facility_name, void *action_argument);

/* The message text of a condition for a caller: the texts of the vector {condition,
 * formatting word} joined with ", ", copied into out (when not null) with its length in
 * *out_length (when not null). A condition of 0 gives the empty text. */
NELO_API void nelo_set_err_return_items(uint32_t unused, cond_value condition, uint32_t formatting_word, uint16_t *out_length,
                                        dsc_descriptor *out);

/* Writes length characters of text and a line feed to standard error. */
NELO_API void nelo_put_stderr(uint32_t length, const char *text);

/* ---- the event-log source "Karvel Zel8" and diagnostic records ---- */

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

/* ---- call-stack dumps ---- */

/* Writes a counted text naming address into text (a 256-byte area: length, then up to
 * 255 characters): "module!symbol + offset", "module! + offset - symbol not found", or
 * "module not found". *displacement (when not null) receives the offset. Returns 1 when
 * a symbol was found, NELO$_MSG_NOT_FOUND otherwise, NELO$_ACCESS_VIOLATION for a null
 * text. */
NELO_API cond_value nelo_std_lookup_symbol(uint8_t *text, uint32_t *displacement, const void *address);
/* Makes the symbol handler ready (once). Returns 1. */
NELO_API int nelo_std_load_symbols(void);

/* The routine a stack dump calls for the frames of the product's interpreter: the frame's
 * saved registers (null when the walker has none), its first parameter (0 when unknown)
 * and whether it is the failing frame. */
typedef void (*nelo_dmp_interp_routine)(const void *registers, uint32_t first_parameter, int failing_frame);
/* Registers the routine (null: none); returns it. */
NELO_API nelo_dmp_interp_routine nelo_register_dmp_interp_routine(nelo_dmp_interp_routine routine);

/* Writes the current thread's call stack through the terminal output: a first line for
 * the exception (with exception pointers) or the caller, the signal of a signal record
 * as a message, then per frame its handler line, frame and return addresses and the
 * saved PC with its symbol. called_by: the dump is made on behalf of the caller (the
 * dumping routine's own frame is left out); with_interpreter: interpreter frames are
 * handed to the registered routine. */
NELO_API void nelo_std_dump_nt_stack(const nelo_exception_pointers *exception, const nelo_signal_record *signal, int called_by,
                                     int with_interpreter);

NELO_END_DECLS

#endif
