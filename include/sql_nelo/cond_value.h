/* Condition values: 32-bit statuses in the OpenVMS layout.
 *
 *   bits 0-2   severity: 0 warning, 1 success, 2 error, 3 informational, 4 fatal
 *   bit  0     success bit (odd value = success or informational)
 *   bits 3-15  message number; bit 15 set = facility-specific message
 *   bits 16-27 facility; the library's own is 1390 (0x56E)
 *   bit  28    inhibit message (message output skips the condition)
 *   bits 29-31 control, carried and not interpreted
 */
#ifndef SQL_NELO_COND_VALUE_H
#define SQL_NELO_COND_VALUE_H

#include <sql_nelo/abi.h>

typedef uint32_t cond_value;

#define NELO_FACILITY 1390u

#define NELO_SEV_WARNING 0u
#define NELO_SEV_SUCCESS 1u
#define NELO_SEV_ERROR 2u
#define NELO_SEV_INFO 3u
#define NELO_SEV_FATAL 4u

#define NELO_COND_SEVERITY(c) ((uint32_t)(c) & 7u)
#define NELO_COND_SUCCESS(c) (((uint32_t)(c) & 1u) != 0)
#define NELO_COND_MSGNO(c) (((uint32_t)(c) >> 3) & 0x1FFFu)
#define NELO_COND_FACILITY(c) (((uint32_t)(c) >> 16) & 0xFFFu)
#define NELO_COND_INHIBIT(c) (((uint32_t)(c) & 0x10000000u) != 0)
/* Two values with the same identity name the same message whatever their severity. */
#define NELO_COND_IDENTITY(c) ((uint32_t)(c) & 0x0FFFFFF8u)
/* Any condition turned into its fatal form: severity 4, everything else kept. */
#define NELO_COND_FATAL(c) ((((uint32_t)(c)) | 7u) ^ 3u)
#define NELO_COND_MAKE(fac, msgno, sev) \
  ((cond_value)((((uint32_t)(fac) & 0xFFFu) << 16) | (((uint32_t)(msgno) & 0x1FFFu) << 3) | ((uint32_t)(sev) & 7u)))

/* The letter message text uses for a severity: W S E I F, '?' for 5-7. */
#define NELO_SEVERITY_LETTER(c) ("WSEIF???"[(uint32_t)(c) & 7u])

#endif
