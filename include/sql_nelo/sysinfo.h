/* Job/process and system information through item lists (nelo_item3, sql_nelo/itemlist.h).
 *
 * Result rules of every item:
 *   numbers   4 octets (privilege masks 8); a null buffer or one shorter than that gives
 *             NELO$_ACCESS_VIOLATION; the returned length is 4 (8)
 *   texts     job texts: the buffer is filled with blanks first; the text is copied, cut
 *             to the buffer with NELO$_OUTTRUNC when longer; the returned length is the
 *             length copied. A null buffer with a non-zero length: NELO$_ACCESS_VIOLATION
 *   unknown item codes NELO$_INVALID_ARGUMENT; items this platform cannot supply
 *   NELO$_UNSUPPORTED; a failing system call NELO$_OPFAIL (the system status in the
 *   optional status output)
 *
 * What the items mean on this platform, where the platform differs:
 *   job 519        the program file, /proc/self/exe
 *   job 522        $SHELL, else $ComSpec
 *   job 770, 777   the priority class from the nice value (nice <= -10: 13, < 0: 10,
 *                  0: 8, > 0: 6, >= 10: 4); the thread priority is 0, so 770 = 777
 *   job 1025       the resident set of the process now, in octets
 *   job 1026, 1027 the resident set at its peak, in octets
 *   job 1031       user + system time (getrusage), in units of 10 ms
 *   sys 4096       "Version %d.%d [Build %d]" from the kernel release's three numbers
 *   sys 4309       the kernel's name (uname: "Linux")
 *   sys 4311       the first processor's "model name" of /proc/cpuinfo; else $CPU; else
 *                  the processor type ("%d")
 *   sys 4313       the node name (uname), at most 16 characters
 *   sys 4362       the machine type (uname: "x86_64")
 *   sys 8192       the processor type from the machine type: 8664 x86_64, 586 i586/i686,
 *                  486 i486, 386 i386, else 0
 * No item reads a registry key here. */
#ifndef SQL_NELO_SYSINFO_H
#define SQL_NELO_SYSINFO_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/itemlist.h>
#include <sql_nelo/nelo_status.h>

NELO_BEGIN_DECLS

/* One job/process item into buffer[0, buffer_length). Returns 1 or a failure (rules
 * above); *status (optional) receives the system status of an NELO$_OPFAIL, else the
 * result; *returned_length (optional) the length stored. */
NELO_API cond_value nelo_info_getjpi(uint32_t item_code, uint32_t buffer_length, void *buffer, cond_value *status,
                                     uint16_t *returned_length);
/* nelo_info_getjpi for each entry of items until one fails; returns 1 or that failure.
 * A null list gives NELO$_BAD_ITEM_LIST. The first argument is not used. */
NELO_API cond_value nelo_info_getjpi_list(const void *ignored, const nelo_item3 *items, cond_value *status);
/* Sets the client's user name (at most 255 characters are kept; null clears it) and its
 * identification code (member in the low word, group in the high word). */
NELO_API void nelo_info_setjpi_username(const char *name, uint32_t code);
/* One system item, as nelo_info_getjpi (texts are not blank-filled). */
NELO_API cond_value nelo_info_getsyi(uint32_t item_code, uint32_t buffer_length, void *buffer, const void *ignored,
                                     uint16_t *returned_length);
NELO_API cond_value nelo_info_getsyi_list(const void *ignored, const nelo_item3 *items, cond_value *status);
/* The read and write counts of the disk that holds the file or device `name`
 * ("SYS$INPUT", "SYS$OUTPUT", "SYS$ERROR": the standard streams), from /proc/diskstats.
 * Returns 1 with the counts stored; 1 with the counts left as they are and *secondary
 * (optional) the system status when the device keeps no counters (a file system without
 * a block device, such as an overlay or tmpfs); NELO$_OPEN_FAILED (system status in
 * *secondary) when the name cannot be reached. This platform has no tapes. */
NELO_API cond_value nelo_info_getdvi_stats(const dsc_descriptor *name, cond_value *secondary, uint32_t *read_count,
                                           uint32_t *write_count);
/* The job dump and the system dump (with the process list), through terminal output. */
NELO_API void nelo_utiodeb_dump_jpi(void);
NELO_API void nelo_utiodeb_dump_syi(void);

NELO_END_DECLS

#endif
