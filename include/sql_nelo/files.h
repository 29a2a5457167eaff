/* Files and file names: record files (stream text lines, or variable- and fixed-length
 * records with length words on disk) and block-mode files (512-byte blocks by virtual
 * block number, shared within the process through the open-file table and transferred
 * through the asynchronous block I/O of ipc.h), opened into file tokens; version
 * naming ("name#3.ext"), time-stamped names, and name parsing, expansion and checking.
 * Most operations also fill a caller's I/O status block (iosb.h).
 *
 * Names on this platform (decided once, tested in tests/sql_nelo/files):
 *   - "/" separates directories (where the product's names use "\"); "\" and ":" are
 *     ordinary characters of a name, so there are no drive letters ("C:" is a name).
 *   - Device paths (the product's "\\.\NAME") are names that begin with "/dev/".
 *   - Names are compared with case, as the file system does: two names that differ only
 *     in case are two files, and the open-file table never shares one file's token for
 *     the other (its buckets still sum the upper-cased characters).
 *   - The device part of a name (extract part 4) is the mount point of the file system
 *     holding it, with a final "/" ("/" for the root file system).
 *   - "%NAME%rest" at the start of a directory is the translation of the logical name
 *     NAME followed by rest.
 * Sharing holds between processes as well as within one: every open takes
 * open-file-description locks that state what it does and what it refuses (see
 * platform/file_system.h); an open that a lock of another open refuses gives
 * NELO$_FILE_LOCKED.
 * Security of new files: a protection word whose 8-bit field is 1 gives a file the create
 * makes the library's default security for binary files (security.h,
 * default_binary_file_lpsa) as the security area turns it into the file's access ACL
 * (its mode bits where the file system keeps no ACLs; security/file_security.h): access
 * for the privileged identities only, so a creator that is not privileged cannot open the
 * file again (it keeps the right to change its security, as it keeps the right to change
 * the list). A file that cannot be given its security is not left behind. Without a
 * descriptor a new file is owner-only (mode 0600 less the umask), as the product's other
 * files (databases, logs) are. An existing file that a create opens or replaces keeps its
 * own security.
 *
 * A token is used by one thread at a time; the open-file table is guarded by the I/O
 * critical section; block transfers on one token may run concurrently. */
#ifndef SQL_NELO_FILES_H
#define SQL_NELO_FILES_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/iosb.h>
#include <sql_nelo/nelo_status.h>

NELO_BEGIN_DECLS

/* Options of the file attribute block. */
#define NELO_FOP_LATEST_VERSION 0x004u  /* open the latest version when the plain name is missing */
#define NELO_FOP_CREATE_ALWAYS 0x008u   /* create replaces an existing file */
#define NELO_FOP_TEMPORARY 0x010u       /* deleted on close */
#define NELO_FOP_EOF_AT_CLOSE 0x080u    /* end of file set at the current position on close */
#define NELO_FOP_STREAM_NO_CRLF 0x200u  /* stream records without line ends */
#define NELO_FOP_APPEND 0x400u          /* create opens an existing file at its end */
#define NELO_FOP_STREAM_KEEP_CRLF 0x800u /* stream records keep CR and LF as data */

/* Record formats. */
#define NELO_RFM_BLOCK 0u
#define NELO_RFM_VARIABLE 1u
#define NELO_RFM_STREAM 2u
#define NELO_RFM_VARIABLE3 3u

/* The file attribute block (build it with nelo_io_fattrs_init). */
typedef struct nelo_fattrs {
  const char *name;        /* the file name */
  char *full_name;         /* receives the full name (optional, 255 characters and a NUL) */
  uint8_t *full_length;    /* receives the full name's length (optional) */
  uint32_t allocation;     /* blocks to allocate when creating (0: none) */
  uint32_t block_count;    /* kept with the file */
  uint32_t options;        /* NELO_FOP_... */
  uint32_t value;          /* kept with the file */
  uint8_t name_length;     /* 0: standard output */
  uint8_t record_format;   /* NELO_RFM_... */
  uint8_t access;          /* bit 0 read, bits 1-4 kinds of write (0 is stored as 1) */
  uint8_t sharing;         /* bit 0 none, bit 1 readers, bits 2-4 writers */
} nelo_fattrs;

NELO_STATIC_ASSERT(sizeof(nelo_fattrs) == 32, "file attribute block is 32 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_fattrs, full_name) == 4, "full name buffer at 4");
NELO_STATIC_ASSERT(offsetof(nelo_fattrs, full_length) == 8, "full name length at 8");
NELO_STATIC_ASSERT(offsetof(nelo_fattrs, allocation) == 12, "allocation at 12");
NELO_STATIC_ASSERT(offsetof(nelo_fattrs, block_count) == 16, "block count at 16");
NELO_STATIC_ASSERT(offsetof(nelo_fattrs, options) == 20, "options at 20");
NELO_STATIC_ASSERT(offsetof(nelo_fattrs, value) == 24, "value at 24");
NELO_STATIC_ASSERT(offsetof(nelo_fattrs, name_length) == 28, "name length at 28");
NELO_STATIC_ASSERT(offsetof(nelo_fattrs, record_format) == 29, "record format at 29");
NELO_STATIC_ASSERT(offsetof(nelo_fattrs, access) == 30, "access at 30");
NELO_STATIC_ASSERT(offsetof(nelo_fattrs, sharing) == 31, "sharing at 31");

/* The record attribute block (nelo_io_rattrs_init). */
typedef struct nelo_rattrs {
  uint32_t record_size;    /* fixed length, or the maximum (0: none) */
  uint16_t kept[3];        /* kept with the file */
  uint8_t record_type;     /* 1 fixed length, else variable */
  uint8_t reserved;
  uint32_t spanning;       /* 0: a record never crosses a 512-byte block boundary */
} nelo_rattrs;

NELO_STATIC_ASSERT(sizeof(nelo_rattrs) == 16, "record attribute block is 16 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_rattrs, kept) == 4, "kept words at 4");
NELO_STATIC_ASSERT(offsetof(nelo_rattrs, record_type) == 10, "record type at 10");
NELO_STATIC_ASSERT(offsetof(nelo_rattrs, spanning) == 12, "spanning at 12");

/* A record file address: virtual block (from 1, 512 bytes) and byte offset in it. Six
 * bytes, two-byte aligned. */
#pragma pack(push, 2)
typedef struct nelo_rfa {
  uint32_t vbn;
  uint16_t offset;
} nelo_rfa;
#pragma pack(pop)

NELO_STATIC_ASSERT(sizeof(nelo_rfa) == 6, "record file address is six bytes");
NELO_STATIC_ASSERT(offsetof(nelo_rfa, offset) == 4, "offset at 4");

/* Attribute blocks. Each fills the caller's block (not null) and returns it; a null
 * block gives null. nelo_io_pattrs_init stores four 4-bit fields in bits 0-15 and an
 * 8-bit field in bits 16-23 of *word, keeping bits 24-31, and returns the new word (0
 * for a null word); an 8-bit field of 1 asks create for the default file security. */
NELO_API nelo_fattrs *nelo_io_fattrs_init(nelo_fattrs *block, const char *name, uint32_t name_length, char *full_name,
                                          uint8_t *full_length, uint32_t allocation, uint32_t block_count,
                                          uint32_t record_format, uint32_t access, uint32_t sharing, uint32_t options,
                                          uint32_t value);
NELO_API nelo_rattrs *nelo_io_rattrs_init(nelo_rattrs *block, uint32_t record_type, uint32_t record_size,
                                          uint32_t kept0, uint32_t kept1, uint32_t spanning, uint32_t kept2);
NELO_API uint32_t nelo_io_pattrs_init(uint32_t *word, uint32_t f0, uint32_t f1, uint32_t f2, uint32_t f3,
                                      uint32_t f8);

/* Create or open a file into *token (type 4). The status block (optional) receives the
 * result and, on failure, the system status as secondary. Statuses: 1;
 * NELO$_ACCESS_VIOLATION (null token or block, or a null name with a length);
 * NELO$_NO_RECORD_ATTRIBUTES, NELO$_BAD_RECORD_SIZE, NELO$_INVALID_ARGUMENT (a record
 * format above 3); open: NELO$_OPEN_FAILED (missing; also a directory, with secondary
 * NELO$_IS_DIRECTORY), NELO$_FILE_LOCKED, NELO$_FILE_OPEN_ERROR; create:
 * NELO$_CREATE_FAILED (also NELO$_FILE_EXISTS as secondary when a new file's name
 * exists), NELO$_DISK_FULL, NELO$_EXTEND_FAILED, NELO$_FILE_LOCKED. The caller owns the
 * token and ends it with nelo_io_close_file. */
NELO_API cond_value nelo_io_create_file(uint32_t *token, nelo_iosb *iosb, const nelo_fattrs *attrs,
                                        const uint32_t *protection, const nelo_rattrs *rattrs);
NELO_API cond_value nelo_io_open_file(uint32_t *token, nelo_iosb *iosb, const nelo_fattrs *attrs,
                                      const uint32_t *protection, const nelo_rattrs *rattrs, uint32_t ignored);
/* Closes the file (a block-mode file when its last reference goes): 1, also for token 0
 * or an unrecognised token; NELO$_FILE_CLOSE_ERROR or NELO$_TRUNCATE_ERROR. */
NELO_API cond_value nelo_io_close_file(uint32_t token, nelo_iosb *iosb);
/* Closes every file of the open-file table, whatever its references. Returns 1. */
NELO_API cond_value nelo_io_close_all_files(void);
NELO_API cond_value nelo_io_close_all_files_mcb(void);

/* Record I/O. A bad token gives NELO$_INVALID_ARGUMENT; a null buffer with a length
 * NELO$_ACCESS_VIOLATION. Read: 1 with the record in buffer and its length in
 * *length; NELO$_END_OF_FILE; NELO$_READ_ERROR (a record longer than the buffer, a
 * stream line that fills it: secondary NELO$_TXTTRU; or a system failure, the position
 * then unchanged). Write: 1; NELO$_WRITE_ERROR (a length other than the fixed record
 * size, longer than the maximum or 65,535, or a system failure: nothing is counted as
 * written and the position is unchanged). *rfa (optional) receives the record's
 * address. */
NELO_API cond_value nelo_io_read_record(uint32_t token, void *buffer, uint32_t buffer_size, nelo_iosb *iosb,
                                        uint16_t *length, nelo_rfa *rfa);
NELO_API cond_value nelo_io_write_record(uint32_t token, const void *data, uint32_t length, nelo_iosb *iosb,
                                         nelo_rfa *rfa);
/* Raw transfers at the current position: 1; read NELO$_END_OF_FILE (zero bytes, also as
 * secondary) or NELO$_READ_ERROR; write NELO$_WRITE_ERROR. The count transferred is in
 * the status block's third word for reads. */
NELO_API cond_value nelo_io_read(void *buffer, uint32_t length, uint32_t token, nelo_iosb *iosb);
NELO_API cond_value nelo_io_write(const void *buffer, uint32_t length, uint32_t token, nelo_iosb *iosb);
/* Reads the next length word (0xFFFF: moves to the next block and reads once more). */
NELO_API cond_value nelo_io_read_pos(uint32_t token, nelo_iosb *iosb, uint16_t *length);
/* One block transfer of length bytes at virtual block vbn (from 1) through the block
 * I/O thread, waited for: 1, NELO$_END_OF_FILE, NELO$_READ_ERROR, NELO$_WRITE_ERROR,
 * NELO$_DISK_FULL, NELO$_INVALID_ARGUMENT (bad token, block 0). */
NELO_API cond_value nelo_io_read_block(uint32_t token, void *buffer, uint32_t length, nelo_iosb *iosb, uint32_t vbn);
NELO_API cond_value nelo_io_write_block(uint32_t token, const void *buffer, uint32_t length, nelo_iosb *iosb,
                                        uint32_t vbn);
/* Writes byte_count (0: block_count * 512) bytes of the pattern (0 or 255, else
 * NELO$_UNSUPPORTED) from block first_vbn on. Block-mode files need a multiple of 512
 * (else NELO$_INVALID_ARGUMENT). */
NELO_API cond_value nelo_io_write_pattern(uint32_t byte_count, uint32_t token, nelo_iosb *iosb, uint32_t pattern,
                                          uint32_t first_vbn, uint32_t block_count);
/* Position at (null: start of file) / end of file at the address: 1, NELO$_LOCATE_FAILED,
 * NELO$_TRUNCATE_ERROR. Flush writes the file's data to its device: 1 or
 * NELO$_WRITE_ERROR. */
NELO_API cond_value nelo_io_locate_record(uint32_t token, nelo_iosb *iosb, const nelo_rfa *rfa);
NELO_API cond_value nelo_io_truncate_file(uint32_t token, nelo_iosb *iosb, const nelo_rfa *rfa);
NELO_API cond_value nelo_io_flush_record(uint32_t token, nelo_iosb *iosb);
/* The end block (size in blocks rounded up) and the allocated blocks (the same here):
 * 1, NELO$_NOT_DISK, NELO$_GET_EOF_FAILED. Modify: record files
 * NELO$_MODIFY_EOF_FAILED; 0xFFFFFFFF or a device path 1; else the end of file at
 * new_end * 512 (NELO$_TRUNCATE_ERROR / NELO$_EXTEND_FAILED). */
NELO_API cond_value nelo_io_get_block_eof(uint32_t token, nelo_iosb *iosb, uint32_t *end_block,
                                          uint32_t *allocated);
NELO_API cond_value nelo_io_modify_block_eof(uint32_t token, nelo_iosb *iosb, uint32_t ignored1, uint32_t ignored2,
                                             uint32_t ignored3, uint32_t new_end);
/* Facts of an open file: get_info 1 or NELO$_INVALID_ARGUMENT; get_fdesc the system
 * handle (-1 for a bad token); is_open 1 or 0; get_dvi the volume number in lower-case
 * hexadecimal as a counted string (first byte the length, at most 31 characters) and
 * get_fid the file index (high word first): 1 or NELO$_INVALID_ARGUMENT. */
NELO_API cond_value nelo_io_get_info(uint32_t token, nelo_fattrs *attrs, uint32_t *record_format, uint32_t *blocks);
NELO_API intptr_t nelo_io_get_fdesc(uint32_t token);
NELO_API int nelo_io_is_open(uint32_t token);
NELO_API cond_value nelo_io_get_dvi(uint32_t token, char *counted);
NELO_API cond_value nelo_io_get_fid(uint32_t token, uint32_t *high, uint32_t *low);

/* The device class of a name (1 disk: a file, directory or block device; 66 terminal: a
 * character device; 200 any other, such as a pipe or socket) and whether it is a device
 * path ("/dev/..."): 1, or NELO$_OPEN_FAILED with the system status in *status (when not
 * null). "SYS$INPUT", "SYS$OUTPUT" and "SYS$ERROR" answer for the standard input, output
 * and error (a closed stream fails). A name with a NUL in it names no file: it fails with
 * the invalid-name system status. Null outputs are not written. Thread-safe. */
NELO_API cond_value nelo_info_getdvi_type(const dsc_descriptor *name, uint32_t *device_class, uint32_t *device_path,
                                          cond_value *status);

/* Versions of the name in name[0..*length) (the buffer holds at least 256 bytes): mode 0
 * gives the time-stamped name "base-YYYYMMDD-HHMMSSmmm.type"; any other mode the latest
 * existing version "base#N.type" (N the highest found, 0 for none; an explicit "#-K"
 * counts back from it; an explicit "#N" is kept as it is), or with `next` the version
 * after it. Returns 1 with the name and *length replaced; NELO$_NO_DIRECTORY (no "/"),
 * NELO$_OPFAIL (the directory cannot be listed), NELO$_TRUNCATE_ERROR (more than 255
 * characters), NELO$_ACCESS_VIOLATION (null name or length). */
NELO_API cond_value nelo_io_latest_fileversion(char *name, uint8_t *length, uint32_t mode, uint32_t next);
NELO_API cond_value nelo_io_new_fileversion(char *name, uint8_t *length, uint32_t mode);

/* Names. Output buffers hold at least 256 bytes and receive NUL-terminated text (cut at
 * 255 characters); length outputs are optional.
 * scan: *length = the count of leading characters before a blank, ",", "(", ")", a
 *   control character or one above 126, at most `maximum`; 1 or NELO$_ACCESS_VIOLATION.
 * parse: directory (to the last "/", "%NAME%" translated), name and type (from the last
 *   "." after the directory) of the name, double quotes removed in pairs; each output
 *   optional.
 * expand (and exp_concealed): the absolute, lexically normal name ("." and ".."
 *   resolved, symbolic links kept): 1, NELO$_LIBSTRTRU (cut), NELO$_OPFAIL.
 * combine: count pairs (const char *, uint32_t) follow; the first that supplies a
 *   directory, a name or a type gives that part; the result is expanded.
 * exp_search_att: combine of name b, then name a.
 * extract: part 0 or 5 directory, 1 name, 2 type, 4 the mount point holding the name
 *   (with a final "/"); another part NELO$_INVALID_ARGUMENT with secondary NELO$_IVCHAR.
 * check: expands the name in place (*length updated); options bits 2-3 need an
 *   existing directory (NELO$_NO_DIRECTORY), bit 1 a disk (NELO$_NOT_DISK), bits 0 and 5
 *   report a network file system (NELO$_REMOTE_DEVICE, with bit 5 _NOTED).
 * file_exist: 1 with the full name; NELO$_OPEN_FAILED with the system status, or with
 *   NELO$_IS_DIRECTORY for a directory.
 * delete_file: the attribute block's name (a device path is left alone): 1 or
 *   NELO$_DELETE_FAILED with the system status.
 * rename_file: replaces an existing target only with `replace`: 1; NELO$_OPEN_FAILED
 *   (missing), NELO$_FILE_EXISTS, NELO$_OPFAIL, NELO$_ACCESS_VIOLATION (null name); the
 *   system status in *status (optional). */
NELO_API cond_value nelo_io_filnam_scan(const char *text, uint32_t maximum, uint32_t *length);
NELO_API cond_value nelo_io_parse_filnam(const char *name, uint32_t length, char *directory, char *name_out,
                                         char *type);
NELO_API cond_value nelo_io_expand_filnam(const char *name, uint32_t length, nelo_iosb *iosb, char *full,
                                          uint8_t *full_length);
NELO_API cond_value nelo_io_exp_concealed_filnam(const char *name, uint32_t length, nelo_iosb *iosb, char *full,
                                                 uint8_t *full_length);
NELO_API cond_value nelo_io_combine_filnams(uint32_t ignored, nelo_iosb *iosb, char *full, uint8_t *full_length,
                                            uint32_t count, ...);
NELO_API cond_value nelo_io_exp_search_att_filnam(const char *name_a, uint32_t length_a, uint32_t ignored,
                                                  const char *name_b, uint32_t length_b, nelo_iosb *iosb, char *full,
                                                  uint8_t *full_length);
NELO_API cond_value nelo_io_extract_filnam(const char *name, uint32_t length, nelo_iosb *iosb, uint32_t part,
                                           char *text, uint8_t *text_length);
NELO_API cond_value nelo_io_check_filnam(char *name, uint8_t *length, uint32_t options, nelo_iosb *iosb);
NELO_API cond_value nelo_io_file_exist(const char *name, uint32_t length, nelo_iosb *iosb, char *full,
                                       uint8_t *full_length);
NELO_API cond_value nelo_io_delete_file(const nelo_fattrs *attrs, nelo_iosb *iosb);
NELO_API cond_value nelo_io_rename_file(const char *old_name, uint32_t old_length, const char *new_name,
                                        uint32_t new_length, uint32_t replace, cond_value *status);

NELO_END_DECLS

#endif
