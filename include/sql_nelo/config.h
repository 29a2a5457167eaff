/* Configuration: logical names in the per-client USER table and the process-wide SYSTEM
 * table, filled from the registry, initialisation files and the process environment; the
 * installation directory, the SQL initialisation file name and the debug flags.
 *
 * Table arguments are descriptors of a table name: "NELO_ENV_SYSTEM", "LNM$SYSTEM",
 * "LNM$SYSTEM_TABLE", "LNM$SYSTEM_DIRECTORY" and "LNM$PERMANENT_MAILBOX" (in any case)
 * select the SYSTEM table, every other name and a null descriptor the USER table.
 * Names are looked up and stored in canonical form: upper case, with the prefixes
 * PLVS$ PLV$ FYT$ WUX$ read as ZEL_, SQL$ ZEL$ as SQL_, NELO$ as NELO_.
 * Arguments the interface names as ignored (attributes, access mode) may be null.
 * Every routine is thread-safe: one process-wide lock serialises definitions, loads and
 * lookups. */
#ifndef SQL_NELO_CONFIG_H
#define SQL_NELO_CONFIG_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/itemlist.h>
#include <sql_nelo/nelo_status.h>

NELO_BEGIN_DECLS

/* Creates the client environment when there is none and reads the product version's
 * key "Software\Karvel\KarvelZel\<version>\" below the local-machine root: its value
 * "Installation Location" becomes the installation directory. The first successful call
 * of a client also reads the debug flags. Returns 1, or NELO$_OPFAIL with the system
 * error status in *out_status (when not null); a failure discards an environment that
 * this call created. */
NELO_API cond_value nelo_env_init(const dsc_descriptor *program, const dsc_descriptor *version, cond_value *out_status);

/* Translates a logical name: for the USER table the process environment first (the
 * canonical name, then the name as given), then the USER table, the SYSTEM table and
 * the loaded registry keys; for the SYSTEM table the last two only. Copies at most
 * buffer_length characters (no terminator). *out_length (when not null) receives the
 * full length of an environment value, the copied length otherwise. Returns 1,
 * NELO$_TXTTRU (cut), NELO$_NO_TRANSLATION (none, or the name translates to itself),
 * NELO$_ACCESS_VIOLATION (null name or buffer), NELO$_ENV_NOT_INITIALISED. */
NELO_API cond_value nelo_env_get(const uint32_t *attributes, const dsc_descriptor *table, const uint8_t *access_mode,
                                 const dsc_descriptor *name, uint32_t buffer_length, char *buffer, uint16_t *out_length);
/* nelo_env_get with the name as address and length and a 255-character buffer; returns
 * 1 when the lookup gave 1 or NELO$_TXTTRU, else 0. */
NELO_API int nelo_env_getc(const dsc_descriptor *table, const char *name, uint32_t name_length, char *buffer, uint16_t *out_length);
/* One nelo_env_get per item (item code 2, the value string; any other code gives
 * NELO$_INVALID_ARGUMENT). Returns the first status that is not 1, else 1. */
NELO_API cond_value nelo_env_get_list(const uint32_t *attributes, const dsc_descriptor *table, const uint8_t *access_mode,
                                      const dsc_descriptor *name, const nelo_item3 *items);

/* Defines a name in a table, replacing an existing value. Returns 1 (new entry),
 * NELO$_SUPERSEDED (replaced), NELO$_ACCESS_VIOLATION (null name, or null value with a
 * non-zero length), NELO$_ENV_NOT_INITIALISED, NELO$_INSVIRMEM (a name or value that
 * cannot be stored: longer than 65,535 characters, or memory refused). *out_length
 * (when not null) receives the value length. */
NELO_API cond_value nelo_env_set(const dsc_descriptor *table, const uint8_t *access_mode, const dsc_descriptor *name,
                                 uint32_t value_length, const char *value, uint16_t *out_length);
NELO_API cond_value nelo_env_set_list(const dsc_descriptor *table, const uint8_t *access_mode, const dsc_descriptor *name,
                                      const nelo_item3 *items);

/* Adds a registry key below the local-machine root to the keys that SYSTEM lookups
 * query (a name without the "Software\Karvel\KarvelZel\" prefix is taken below the
 * product key); when no such key opens, reads the name as an initialisation file into
 * the SYSTEM table. Returns the status of the load; *out_status receives the system
 * error status of a failure. */
NELO_API cond_value nelo_env_load_system(const dsc_descriptor *name, cond_value *out_status);
/* Defines ZEL_CLIENT_PID and ZEL_CLIENT_NAME, then reads the string values of the key
 * "Software\Karvel\KarvelZel\<name>\" below the current-user root into the USER table,
 * or, when the key does not exist, the file of that name. */
NELO_API cond_value nelo_env_load_user(const dsc_descriptor *name, cond_value *out_status);
/* Reads an initialisation file into a table: lines "name value", "name 'quoted value'",
 * with "!" and "#" comments; lines over 768 characters, with an unterminated quote or
 * without a value are skipped. NELO$_OPEN_FAILED when the file cannot be opened. */
NELO_API cond_value nelo_env_open_and_load(const dsc_descriptor *table, const char *file_name, cond_value *out_status);

/* The USER table as 512-byte records (name in bytes 0-255, value in 256-511, each
 * NUL-padded) ended by a record whose first byte is 0. The caller frees it with
 * nelo_env_free_buffer. Null without a client environment, or when the buffer would
 * pass the 65,535 bytes its size can report (*out_size is then 0). */
NELO_API void *nelo_env_create_buffer(uint16_t *out_size);
NELO_API void nelo_env_free_buffer(void *buffer);
/* Defines each record of a transfer buffer in the USER table; stops at the first status
 * that is not 1 and returns it (NELO$_SUPERSEDED included). */
NELO_API cond_value nelo_env_load_buffer(const void *buffer);

/* The installation directory (NUL-terminated), or null before nelo_env_init. */
NELO_API const char *nelo_env_get_root(void);
/* A product version's "Installation Location", or null. The text stays valid until the
 * calling thread's next call of this routine. */
NELO_API const char *nelo_env_get_named_root(const char *version);
/* "Software\Karvel\KarvelZel\<version>\" when that key exists, else null. Valid until
 * the calling thread's next call of this routine. */
NELO_API const char *nelo_env_get_named_config_root(const char *version);

/* The SQL initialisation file name: the one stored by nelo_env_set_sqlinit, else the
 * value of the environment variable DBSINIT, else the empty name. *out_length receives
 * the name's length. Returns 1, NELO$_TRUNCATE_ERROR (name longer than the buffer,
 * nothing copied), NELO$_ENV_NOT_INITIALISED. */
NELO_API cond_value nelo_env_get_sqlinit(char *buffer, uint32_t buffer_length, uint16_t *out_length);
/* Stores the name (at most 256 characters; a longer name is refused with
 * NELO$_INVALID_ARGUMENT and the stored one kept). */
NELO_API cond_value nelo_env_set_sqlinit(const char *name, uint32_t length);

/* The client's debug flags (NELO$DEBUG_FLAGS: "A" sets bit 0, "B" bit 1, ... "Z" bit 25). */
NELO_API uint32_t nelo_get_debug_flags(void);
/* Loads the product's ZelCommonConfig key and ORs the flags NELO$DEBUG_FLAGS names into
 * the client's flags. */
NELO_API void nelo_set_debug_flags(const dsc_descriptor *program, const dsc_descriptor *version);

/* Writes the configuration report through the terminal output: environment, USER and
 * SYSTEM tables, loaded registry keys. Values of names holding "PASSWORD" show as
 * "******". */
NELO_API void nelo_log_config_params(void);

/* Process attach: the environment lock, the SYSTEM table and the loaded-key list. 1. */
NELO_API cond_value nelo_env_process_init(void);
/* Frees the client's USER table and environment. 1, or NELO$_ENV_NOT_INITIALISED. */
NELO_API cond_value nelo_env_client_run_down(void);
NELO_API cond_value nelo_check_hw_version(void);
NELO_API cond_value nelo_check_os_version(void);

NELO_END_DECLS

#endif
