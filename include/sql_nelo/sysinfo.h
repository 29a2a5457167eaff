/* Device, job/process and system information through item lists (nelo_item3,
 * sql_nelo/itemlist.h).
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
 *   dvi names      paths; "SYS$INPUT", "SYS$OUTPUT", "SYS$ERROR" the standard streams;
 *                  device names are the files under "/dev/" (no "\\.\" form)
 *   dvi 4          the class of nelo_info_getdvi_type (sql_nelo/files.h): 1 disk (files,
 *                  directories, block devices), 66 terminal (character devices), 200
 *                  other (pipes, sockets); 2 (tape) never
 *   dvi 6          the kind of drive holding the name, by its mount's file-system type
 *                  (the table in sql_nelo/platform/devices.h): removable 55, fixed 35,
 *                  network 129, CD-ROM 72, RAM disk (tmpfs, ramfs) 58, the kernel's
 *                  virtual file systems and names no mount holds 0; never 18 (tape)
 *   dvi 8          disks: the file system's fundamental block size (statvfs f_frsize);
 *                  terminals: the terminal's width in columns (0 when it has none)
 *   dvi 26, 42     disks: the file system's size and the space available to an
 *                  unprivileged caller (f_blocks, f_bavail) in 512-octet blocks, as far
 *                  as 32 bits go (0xFFFFFFFF beyond); other classes 0; a failing
 *                  statvfs gives 0
 *   dvi 214        0;  dvi 278 "Disk", "Terminal" (never "Tape drive" or "Unknown")
 *   device scan    the drives are the mount points of the mount table
 *                  (/proc/self/mountinfo), in its order, a mount point mounted over
 *                  again counted once; see nelo_info_device_scan
 * This platform has no tape devices. No item reads a registry key here. */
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
/* Device items of `name` (a path or a standard stream's name, see above) for each entry
 * of items, in order until one fails: codes 4, 6, 8, 26, 42, 214, 278 (above); another
 * code gives NELO$_INVALID_ARGUMENT. Returns 1 or the first failure; a name that cannot
 * be reached fails the items that need its class (4, 8, 26, 42, 278) with
 * NELO$_OPEN_FAILED and *status (optional) the system status; *status is otherwise the
 * result. A null list, a null name or an empty name gives NELO$_BAD_ITEM_LIST; a null
 * text address with a length NELO$_ACCESS_VIOLATION. Thread-safe. */
NELO_API cond_value nelo_info_getdvi_list(const dsc_descriptor *name, const nelo_item3 *items, cond_value *status);
/* One matching drive per call: the next mount point after the *context passed by
 * earlier calls (0 to start) whose path equals the search name, or, for a null or empty
 * search name or "*", the next one on a removable, fixed, network, CD-ROM or RAM-disk
 * drive (not the kernel's virtual file systems). Names compare with case. Of items
 * (may be null) only code 1, the class wanted, and code 2, the device type wanted (item
 * 6 above), are read, 32 bits each (0 = any; a type is checked only with a class; a null
 * or short buffer gives NELO$_ACCESS_VIOLATION). With a class wanted, a drive whose class
 * query fails does not match, and when nothing matches that failure is the result.
 * On a match: the mount point's path (as "/" or "/tmp") in result's text, its length
 * in result->dsc_w_length (so the caller sets the length back before the next call)
 * and *result_length (optional), *context the drive's number; returns 1. Without one:
 * lengths and *context 0, NELO$_OPEN_FAILED. A path longer than the result's buffer
 * gives NELO$_INVALID_ARGUMENT with nothing changed (a larger buffer finds it).
 * Result without a text address, null context, or a search descriptor without an
 * address: NELO$_ACCESS_VIOLATION; a result shorter than 64: NELO$_INVALID_ARGUMENT;
 * an unreadable mount table NELO$_OPFAIL. This platform has no tapes: a class 2 wanted
 * or a search name beginning "\\.\TAPE" matches nothing. Thread-safe. */
NELO_API cond_value nelo_info_device_scan(dsc_descriptor *result, uint16_t *result_length,
                                          const dsc_descriptor *search, const nelo_item3 *items, uint32_t *context);
/* The job dump (ending with the image list) and the system dump (with the process
 * list), through terminal output. */
NELO_API void nelo_utiodeb_dump_jpi(void);
NELO_API void nelo_utiodeb_dump_syi(void);
/* The image list through terminal output: after a title and a header, one entry per
 * module loaded into the process (the program, then the shared objects in the loader's
 * order, the kernel's vDSO among them), "!XL !XL !35AZ !AD!/!18* !50AZ": the lowest
 * address of its loaded segments, that address plus their extent, the file's base name,
 * the file's modification time as local time ("Thu Jan 04 10:15:00 2018"; blank for the
 * vDSO, which has no file) and on a second line the file's path; then "Total images =
 * !SL". Nothing is written when the symbol handler is not ready (nelo_std_load_symbols).
 * Uses the current client's output state. */
NELO_API void nelo_info_getjpi_image_list(void);

NELO_END_DECLS

#endif
