/* Terminal output: every line of the library's dumps, reports and messages is built in
 * the current client's line buffer (512 characters of text) and written, ending CR LF,
 * to the output file, the caller's output routine, the event log (while event logging is
 * on) or standard output. Formats are control texts of the message formatter ("!AZ",
 * "!UL", "!80*-" ...); the arguments are 32-bit words in the caller's list.
 *
 * The output state belongs to the current client, which one thread uses at a time.
 * Output failures never reach the caller: they are reported as messages and the line is
 * dropped. */
#ifndef SQL_NELO_TERMINAL_H
#define SQL_NELO_TERMINAL_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/nelo_status.h>

NELO_BEGIN_DECLS

/* The routine that receives each line: the argument given with it, the line's text and
 * its length (the CR LF included). */
typedef void (*nelo_io_output_routine)(void *argument, const char *text, uint32_t length);

/* Writes the pending line, if any; then formats a counted-string control (length octet,
 * text) with the arguments that follow, from column 1, and writes it as one line. A null
 * control only writes the pending line. */
NELO_API void nelo_io_put_output(const uint8_t *control, ...);
/* As nelo_io_put_output with a NUL-terminated control. */
NELO_API void nelo_io_put_output_asciz(const char *control, ...);
/* The descriptor's text (at most 255 characters) as a control without arguments. */
NELO_API void nelo_io_put_dsc(const dsc_descriptor *text);
/* Writes the pending line, then the text as it stands (at most 512 characters) as one
 * line. A null descriptor writes the pending line only. */
NELO_API void nelo_io_put_dsc_nofao(const dsc_descriptor *text);
/* Adds a formatted item to the current line at the next tab stop, starting a new line
 * at the left margin when the item would pass the right margin. A null control writes
 * the pending line. */
NELO_API void nelo_io_put_item(const uint8_t *control, ...);
/* printf-style output: line feeds end lines, carriage returns are dropped, a line is
 * written when it reaches 512 characters (the formatted text is cut at 2,067). */
NELO_API void nelo_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* A non-zero left sets the left margin, then left_change is added (the margin stays at
 * least 1); a non-zero right sets the right margin, then right_change is subtracted; a
 * tab of 0 or more sets the tab width. */
NELO_API void nelo_io_set_spacing(int16_t left_change, int16_t left, int16_t right_change, int16_t right, int8_t tab);
/* Makes routine (null: none) the receiver of every line, with argument; returns it. */
NELO_API nelo_io_output_routine nelo_io_set_output_callback(nelo_io_output_routine routine, void *argument);
/* 1 while an output file is open, else 0. */
NELO_API int nelo_io_is_output_redirected(void);

/* Closes the current output file (flushed first unless it is a character device),
 * clearing the open and copy flags; then, with a name, merges it with default_name,
 * creates the file (replacing an old one, no sharing; flags bit 1: with the security that
 * admits only the client identity, lpsa_file_user_only of security.h, else as any new
 * file, files.h: owner-only either way for a client that is the process's own user),
 * returns its full name (optional outputs) and sets the copy flag from flags bit 0.
 * Returns 1 or the create status (also reported as NELO$_IOERR with NELO$_TXT_CREATE). */
NELO_API cond_value nelo_io_set_output_file(const char *default_name, uint32_t default_length, const char *name,
                                            uint32_t name_length, uint32_t flags, char *full_name,
                                            uint8_t *full_length);
/* As nelo_io_set_output_file with the file made by nelo_io_create_file from attrs (a
 * stream-record file), or, without attrs, the open file of token. NELO$_INVALID_ARGUMENT
 * for a token that is not open. */
struct nelo_fattrs;
NELO_API cond_value nelo_io_set_output_filhndl(const struct nelo_fattrs *attrs, uint32_t token, uint32_t flags);

/* ---- command input. The input stack and the verify switch are process-wide and used
 * by one thread at a time; every change of the stack is made with the client's AST
 * delivery blocked, so an AST routine may push, flush or read input safely. */

/* Pushes a new input source on top of the stack: the file named by name (merged with
 * default_name when opened), or the standard input for a name of length 0. report_mode:
 * 0 message, 1 silent, 2 signalled message for a failure to open it. Returns 1,
 * NELO$_ACCESS_VIOLATION (a null name with a length) or NELO$_INVALID_NAME (over 255). */
NELO_API cond_value nelo_io_open_input_file(const char *default_name, uint32_t default_length, const char *name,
                                            uint32_t name_length, uint32_t report_mode, uint32_t file_flag);
/* The next command line: 1 with *line (valid until the next call; blanks and tabs in
 * front removed) and *length, or 0 when input is exhausted. Lines beginning with "@name"
 * push that command file (flags bit 0: not), lines beginning with "$" run the rest with
 * /bin/sh -c, the rest as one argument (flags bit 1: not); neither is returned. With an
 * empty stack the standard input is read once per call (flags bit 3: return 0 instead).
 * With verify on, lines read from files are echoed with the prompt. */
NELO_API int nelo_io_get_line(const char *default_name, uint32_t default_length, const char *prompt,
                              uint32_t prompt_length, uint32_t flags, const char **line, uint16_t *length);
/* Closes every source and empties the stack: 1, or 0 when it was empty. */
NELO_API int nelo_io_flush_input_queue(void);
/* Sets the verify switch; returns flag. */
NELO_API int nelo_io_set_verify(int flag);
/* Returns 0 and does nothing. */
NELO_API int nelo_io_open_foreign(void);
/* Asks the question of message `code` (formatted with the count arguments that follow,
 * then the affirmative and negative words) and reads the answer through
 * nelo_io_get_line: 1 when the upper-cased answer is not empty and begins the affirmative
 * word, else 0. */
NELO_API int nelo_io_get_confirmation(cond_value code, uint32_t count, ...);
/* Reads one console line into buffer (at least 1,025 bytes; NUL-terminated, at most
 * 1,024 characters) with line editing when the standard input is a terminal and the
 * logical name ZEL_NOLINEDIT is not defined: 1, NELO$_END_OF_FILE, or
 * NELO$_ACCESS_VIOLATION (null buffer or length). */
NELO_API cond_value nelo_term_readline(const char *prompt, char *buffer, uint16_t *length);
/* Keeps the line in a history of the last 20 lines (and the editor's): 1. With
 * ZEL_NOLINEDIT defined it does nothing. */
NELO_API int nelo_term_add_history(const char *line);

NELO_END_DECLS

#endif
