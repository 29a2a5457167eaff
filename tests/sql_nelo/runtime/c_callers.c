/* The public headers from C, and the BLISS linkage's hidden count inserted by the macros
 * for a C caller. */
#include <sql_nelo/conditions.h>
#include <sql_nelo/event_flags.h>
#include <sql_nelo/handle_wait.h>
#include <sql_nelo/handlers.h>
#include <sql_nelo/images.h>
#include <sql_nelo/memory.h>
#include <sql_nelo/queues.h>
#include <sql_nelo/runtime.h>

void c_signal_three_words(cond_value condition) { nelo$chf_signal(condition, 10, 20); }

uint32_t c_match_second(cond_value condition) { return nelo$msg_match(condition, 0x056E8010u, condition); }
