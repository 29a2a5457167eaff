/* The message formatter: a control text with embedded directives ("!AZ", "!UL", "!XL",
 * "!5<...!>", "!1%Cone!%Emany!%F" and the rest) and a list of 32-bit argument words
 * become output text. One interpreter serves every variant; they differ only in how
 * they receive the control text, the output and the arguments.
 *
 * Arguments are 32-bit words consumed in order: string directives take an address (of
 * a counted string for !AC, a descriptor for !AS, a NUL-terminated string for !AZ) or a
 * length and an address (!AD, !AF); numeric directives take the value (byte forms use
 * its low 8 bits, word forms its low 16 bits); !XQ, !SQ and the time directives !%D and
 * !%T take the address of a 64-bit value.
 *
 * Null addresses: a string directive whose address (or whose descriptor's pointer) is
 * null formats an empty string; a quadword or time directive whose address is null ends
 * formatting with NELO$_ACCESS_VIOLATION, the output so far kept.
 *
 * Results: 1; NELO$_TXTTRU (success level) when the output was cut to its buffer;
 * NELO$_INVALID_ARGUMENT for a malformed directive text (unknown directive, bad syntax,
 * misuse of a choice or a field, a missing width, stepping back too far), with the
 * output so far kept; NELO$_INSUFFICIENT_ARGS when counting is on and too few arguments
 * remain (the rest of the control text is then copied unformatted); NELO$_ACCESS_VIOLATION
 * for a null control or output; the status of the date routine for !%D and !%T.
 * The length out-argument (null when not wanted) receives the characters written.
 *
 * Every call keeps its state to itself: the formatter is reentrant. */
#ifndef SQL_NELO_FORMAT_H
#define SQL_NELO_FORMAT_H

#include <stdarg.h>

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/nelo_status.h>

NELO_BEGIN_DECLS

/* Control and output are taken as fixed descriptors (their length and pointer); an
 * output of length 0 gives NELO$_INVALID_ARGUMENT. Arguments follow as variable
 * arguments (no counting). */
NELO_API cond_value nelo_msg_format(const dsc_descriptor *control, uint16_t *length, dsc_descriptor *output, ...);
/* As nelo_msg_format with the arguments in an array. */
NELO_API cond_value nelo_msg_format_l(const dsc_descriptor *control, uint16_t *length, dsc_descriptor *output,
                                      const uint32_t *arguments);
/* As nelo_msg_format_l with count arguments: counting is on. */
NELO_API cond_value nelo_msg_format_cl(const dsc_descriptor *control, uint16_t *length, dsc_descriptor *output,
                                       uint32_t count, const uint32_t *arguments);
/* As nelo_msg_format with a variable-argument list. */
NELO_API cond_value nelo_msg_format_v(const dsc_descriptor *control, uint16_t *length, dsc_descriptor *output,
                                      va_list arguments);
/* The control may be of any string class and the output of any class, dynamic included:
 * the text is formatted into a 256-character work area and copied into the output with
 * nelo_str_copy_r. A control of length 0 gives NELO$_INVALID_ARGUMENT. *length receives
 * the smaller of the characters formatted and the output's length after the copy; the
 * result is the formatting status when it is not 1, else the copy's status. */
NELO_API cond_value nelo_msg_format_d(const dsc_descriptor *control, uint16_t *length, dsc_descriptor *output, ...);
NELO_API cond_value nelo_msg_format_dl(const dsc_descriptor *control, uint16_t *length, dsc_descriptor *output,
                                       const uint32_t *arguments);
/* NUL-terminated control; the output is NUL-terminated and holds at most size-1
 * formatted characters; a size below 1 gives NELO$_INVALID_ARGUMENT. */
NELO_API cond_value nelo_msg_cformat(const char *control, char *output, int size, ...);
NELO_API cond_value nelo_msg_cformat_l(const char *control, char *output, int size, const uint32_t *arguments);
NELO_API cond_value nelo_msg_cformat_cl(const char *control, char *output, int size, uint32_t count,
                                        const uint32_t *arguments);
NELO_API cond_value nelo_msg_cformat_v(const char *control, char *output, int size, va_list arguments);

NELO_END_DECLS

#endif
