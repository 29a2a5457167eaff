// Condition matching, shared by the entry points that test for a condition.
#ifndef NELO_CONDITIONS_MATCH_H
#define NELO_CONDITIONS_MATCH_H

#include <sql_nelo/cond_value.h>

#include <cstdint>

namespace nelo::conditions {

// The 1-based position of the first of count candidates that names condition's message,
// else 0 (see nelo$msg_match).
uint32_t msg_match(cond_value condition, const uint32_t* candidates, uint32_t count);

}  // namespace nelo::conditions

#endif
