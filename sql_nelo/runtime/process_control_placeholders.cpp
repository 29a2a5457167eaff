// Process-control routines kept for callers that have no work on this system: those that
// set up a master process's callbacks refuse (illegal operation), those that cancel them
// succeed.
#include <sql_nelo/runtime.h>

extern "C" uint32_t nelo_pctl_setup_delprc_callback(void) { return NELO$_ILLEGAL_OPERATION; }
extern "C" uint32_t nelo_pctl_setup_forcex_callback(void) { return NELO$_ILLEGAL_OPERATION; }
extern "C" uint32_t nelo_salute_master_process(void) { return NELO$_ILLEGAL_OPERATION; }
extern "C" uint32_t nelo_pctl_cancel_delprc_callbac(void) { return 1; }
extern "C" uint32_t nelo_pctl_cancel_forcex_callbac(void) { return 1; }
extern "C" uint32_t nelo_pctl_ss_service(void) { return 1; }
