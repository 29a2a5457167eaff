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

NELO_END_DECLS

#endif
