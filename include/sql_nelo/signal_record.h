/* The records of condition handling: the signal record every handler receives, the
 * message vector that message output reads, and this platform's stand-ins for the
 * exception records that exception filters and the handler dispatcher take. */
#ifndef SQL_NELO_SIGNAL_RECORD_H
#define SQL_NELO_SIGNAL_RECORD_H

#include <sql_nelo/cond_value.h>

/* Signal record (32-bit words): the first argument of every condition handler.
 *   0      condition value (a handler may overwrite it)
 *   1      exception flags (NELO_EXC_...)
 *   2      0
 *   3      address at which the exception was raised
 *   4      n, the number of argument words that follow
 *   5..    the signalled arguments
 * A signal carries at most 20 words (condition plus 19 arguments). */
#define NELO_SIGNAL_MAX_WORDS 20
typedef struct nelo_signal_record {
  cond_value condition;
  uint32_t flags;
  uint32_t zero;
  uint32_t address;
  uint32_t arg_count;
  uint32_t args[NELO_SIGNAL_MAX_WORDS - 1];
} nelo_signal_record;

NELO_STATIC_ASSERT(offsetof(nelo_signal_record, flags) == 4, "flags at word 1");
NELO_STATIC_ASSERT(offsetof(nelo_signal_record, address) == 12, "address at word 3");
NELO_STATIC_ASSERT(offsetof(nelo_signal_record, arg_count) == 16, "count at word 4");
NELO_STATIC_ASSERT(offsetof(nelo_signal_record, args) == 20, "arguments from word 5");

/* Exception flags (signal record word 1, exception record flags). */
#define NELO_EXC_NONCONTINUABLE 0x01u
#define NELO_EXC_UNWINDING 0x02u
#define NELO_EXC_EXIT_UNWIND 0x04u
#define NELO_EXC_NESTED 0x10u
#define NELO_EXC_TARGET_UNWIND 0x20u
#define NELO_EXC_COLLIDED_UNWIND 0x40u
#define NELO_EXC_UNWIND_ANY (NELO_EXC_UNWINDING | NELO_EXC_EXIT_UNWIND | NELO_EXC_TARGET_UNWIND | NELO_EXC_COLLIDED_UNWIND)

/* Message vector: word 0 holds the count of words that follow (low 16 bits) and the
 * default message-part flags (high 16 bits); then per message a condition value, a word
 * whose low 16 bits count its formatting arguments (a value above 65535 also replaces the
 * flags with its high 16 bits), and those arguments. It is an array of 32-bit words. */
typedef uint32_t nelo_msgvec_word;
#define NELO_MSGVEC_COUNT(w0) ((uint32_t)(w0) & 0xFFFFu)
#define NELO_MSGVEC_FLAGS(w0) (((uint32_t)(w0) >> 16) & 0xFFFFu)

/* Platform exception codes by severity; the facility field 0x29A marks the library's own
 * conditions. An exception of any other facility is foreign (processor or platform). */
#define NELO_EXC_CODE_WARNING 0x829A0000u
#define NELO_EXC_CODE_SUCCESS 0x029A0001u
#define NELO_EXC_CODE_ERROR 0xC29A0002u
#define NELO_EXC_CODE_INFO 0x429A0003u
#define NELO_EXC_CODE_FATAL 0xC29A0004u
#define NELO_EXC_FACILITY_OF(code) (((uint32_t)(code) >> 16) & 0xFFFu)
#define NELO_EXC_LIBRARY_FACILITY 0x29Au

/* Foreign exception codes, as the processor-exception layer reports them. */
#define NELO_EXC_ACCESS_VIOLATION 0xC0000005u
#define NELO_EXC_IN_PAGE_ERROR 0xC0000006u
#define NELO_EXC_INVALID_HANDLE 0xC0000008u
#define NELO_EXC_ILLEGAL_INSTRUCTION 0xC000001Du
#define NELO_EXC_NONCONTINUABLE_EXCEPTION 0xC0000025u
#define NELO_EXC_INVALID_DISPOSITION 0xC0000026u
#define NELO_EXC_ARRAY_BOUNDS_EXCEEDED 0xC000008Cu
#define NELO_EXC_FLT_DENORMAL_OPERAND 0xC000008Du
#define NELO_EXC_FLT_DIVIDE_BY_ZERO 0xC000008Eu
#define NELO_EXC_FLT_INEXACT_RESULT 0xC000008Fu
#define NELO_EXC_FLT_INVALID_OPERATION 0xC0000090u
#define NELO_EXC_FLT_OVERFLOW 0xC0000091u
#define NELO_EXC_FLT_STACK_CHECK 0xC0000092u
#define NELO_EXC_FLT_UNDERFLOW 0xC0000093u
#define NELO_EXC_INT_DIVIDE_BY_ZERO 0xC0000094u
#define NELO_EXC_INT_OVERFLOW 0xC0000095u
#define NELO_EXC_PRIV_INSTRUCTION 0xC0000096u
#define NELO_EXC_STACK_OVERFLOW 0xC00000FDu

/* Exception record: the platform's description of one exception. Same shape as the
 * original platform's record so that callers written for it keep working: code, flags,
 * the record of an exception this one interrupted (or null), the faulting address, and up
 * to 15 parameter words. For a library condition the parameters are the signalled words
 * (parameter 0 is the condition value). */
#define NELO_EXCEPTION_MAX_PARAMETERS 15
typedef struct nelo_exception_record {
  uint32_t code;
  uint32_t flags;
  struct nelo_exception_record *nested;
  void *address;
  uint32_t parameter_count;
  uint32_t parameters[NELO_EXCEPTION_MAX_PARAMETERS];
} nelo_exception_record;

NELO_STATIC_ASSERT(sizeof(nelo_exception_record) == 80, "exception record is 80 octets");
NELO_STATIC_ASSERT(offsetof(nelo_exception_record, address) == 12, "address at 12");
NELO_STATIC_ASSERT(offsetof(nelo_exception_record, parameter_count) == 16, "count at 16");
NELO_STATIC_ASSERT(offsetof(nelo_exception_record, parameters) == 20, "parameters at 20");

/* Processor state at the exception: the integer registers of 32-bit x86. Only the fields
 * that a return unwind restores (frame, stack and instruction pointers and the three
 * callee-saved registers) are ever written by the library; the rest are informative. */
typedef struct nelo_context {
  uint32_t flags; /* which groups below are valid; 0 when none */
  uint32_t edi, esi, ebx, edx, ecx, eax;
  uint32_t ebp, eip, esp, eflags;
} nelo_context;

NELO_STATIC_ASSERT(sizeof(nelo_context) == 44, "context is 44 octets");
NELO_STATIC_ASSERT(offsetof(nelo_context, ebp) == 28, "ebp at 28");

/* What an exception filter receives. */
typedef struct nelo_exception_pointers {
  nelo_exception_record *record;
  nelo_context *context;
} nelo_exception_pointers;

NELO_STATIC_ASSERT(sizeof(nelo_exception_pointers) == 8, "exception pointers are two addresses");

#endif
