// Where the condition and run-time areas write their messages until message output
// exists: one routine, so that message output can take over every call site at once.
#ifndef NELO_CONDITIONS_INTERIM_OUTPUT_H
#define NELO_CONDITIONS_INTERIM_OUTPUT_H

#include <sql_nelo/cond_value.h>

#include <cstdint>

namespace nelo::conditions {

// Message output takes these over when it is attached (the message-file area's attach step):
// from then on every call below goes to it instead of standard error.
struct message_output_hooks {
  cond_value (*put_message)(const uint32_t* msgvec) = nullptr;  // the message vector, written
  void (*log)(const char* source, const char* what, uint32_t code, bool fatal) = nullptr;
};
void set_message_output_hooks(const message_output_hooks& hooks);

// Writes a message vector (word 0 = count and flags, then per message a condition, its
// argument count and its arguments) to standard error, one line per message, with the
// arguments as hexadecimal words; texts named in detail (may be null) follow on the
// first line. Returns 1 (success), the status message output returns.
cond_value interim_put_message(const uint32_t* msgvec, const char* detail);

// Logs an aborting inconsistency or a failed platform call of a source (pctl_nt, mem_nt,
// windows, timersefn, creprc): "%NELO-F-<source>, <what>" (or -E- when not fatal).
void interim_log(const char* source, const char* what, uint32_t code, bool fatal);

// Logs an abort of a source for a fatal inconsistency and ends the process (status 4,
// the low byte of the bugcheck exception code).
[[noreturn]] void interim_abort(const char* source, const char* what);

}  // namespace nelo::conditions

#endif
