// Reading the system-error ring back: message output turns a NELO$_SYSTEM_ERROR + 8k
// status into the text of the platform error held in slot k.
#ifndef NELO_CONDITIONS_SYSERR_RING_H
#define NELO_CONDITIONS_SYSERR_RING_H

#include <sql_nelo/cond_value.h>

#include <cstdint>

namespace nelo::conditions {

// The platform error code that status stands for in the current client's ring (slot k
// is overwritten after 16 further system errors of the client). False when status is not
// a system-error status or there is no client.
bool syserr_code(cond_value status, uint32_t* code);

}  // namespace nelo::conditions

#endif
