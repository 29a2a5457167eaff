/* The checksums' public header compiles as C. */
#include <sql_nelo/checksums.h>

int32_t checksums_c_header_prime(void) { return nelo_next_prime(8); }
