/* The Quillon client library: libquillonapi32.so. Twenty-one calls, bound by name (ELF
 * has no ordinals; the ordinals are kept below as constants). Two engines stand behind
 * the same calls: the embedded one (an SQL dialect layer in front of SQLite, on database
 * files of the caller's choosing) and a PostgreSQL server reached through libpq.
 *
 * Attach specifications (the bridge's Connect): "//node[:class]/dbspec".
 *   embedded engine  class absent or anything but PG; dbspec is the database file
 *   PostgreSQL       //node:PG/dbname[?param=value[&param=value]...]
 *                    node is a host name or address, empty for libpq's default socket,
 *                    or a socket directory with its slashes written %2F (as in libpq's
 *                    connection URIs): //%2Ftmp%2Fpg:PG/sales. The parameters are
 *                    port, sslmode, sslrootcert, sslcert, sslkey, sslcrl, connect_timeout,
 *                    application_name and target_session_attrs, with libpq's meanings
 *                    (TLS as libpq offers it); values are %-decoded; any other name is
 *                    refused (-1). The class is read from the parameter record handed to
 *                    quillon_associate (quillon_association_params below); the server is
 *                    connected at ATTACH 'filename dbname[?...]', with the user and
 *                    password given to quillon_associate.
 * On a server, users and passwords are the server's: it checks them at ATTACH (-1030 when
 * it refuses them; -1029 when it cannot be reached). libpq (libpq.so.5) is loaded by the
 * first ATTACH of a server in the process, not linked to this library: a process that
 * attaches only embedded databases never loads it. When it is missing or lacks a routine
 * the library calls, that ATTACH and every later server ATTACH of the process fail with
 * -1029 and a message naming the library and what is wrong. The password is handed to libpq as
 * a connection parameter, never made part of a text, traced or logged, and the library's
 * copy is wiped once the connection is made or refused.
 *
 * Every call returns a 32-bit status (table below) and stores it as SQLCODE in the
 * association's SQLCA, with the message in SQLERRMC; quillon_get_error and
 * quillon_get_error_text give the code and the full message of the last failure.
 * An association is used by one thread at a time; different associations may run on
 * different threads and in different processes on the same database file.
 *
 * Statuses:
 *      0  success
 *    100  end of data (fetch past the last row or segment; open of an empty result)
 *  24000  close of, or fetch from, a cursor that is not open
 *  26000  release of a statement id that the association does not hold
 *   8000  association lost: the database file vanished or is corrupt; the association
 *         accepts nothing but DISCONNECT and quillon_release afterwards
 *  -1003  setting statement or option that the engine does not support (nothing done)
 *  -1     SQL syntax error or statement the dialect does not know; a statement nested
 *         deeper than 32 levels; a column named twice in an INSERT list
 *  -204   unknown table, column, index or other named object
 *  -601   object already exists
 *  -803   constraint violation: unique or primary key
 *  -407   null value into a NOT NULL column
 *  -530   other constraint violation (foreign key, check)
 *  -302   value does not fit its column, or a conversion failed: a text that is not a
 *         value of the type ('abc' into INTEGER, CAST('12abc' AS INTEGER), the date
 *         '2024-02-31'), a date-time result that does not exist (2024-02-29 + INTERVAL
 *         '1' YEAR), a text a character set cannot hold, text that is not UTF-8
 *  -817   write in a READ ONLY transaction
 *  -913   lock conflict: the lock wait ran out (at once with NOWAIT)
 *  -1023  the file cannot be opened, or is not a database
 *  -1024  a transaction is active: SET TRANSACTION, CREATE DATABASE, ATTACH or DISCONNECT
 *         of an alias wait for COMMIT or ROLLBACK
 *  -1025  no database is attached
 *  -1026  cursor not positioned on a row (where current of, list cursors)
 *  -1027  no room to write: the disk is full or the file-size limit was reached (the
 *         statement is undone; a failing COMMIT rolls the transaction back)
 *  -1028  the transaction was rolled back by an earlier failure in it (a write or
 *         commit that failed): statements are refused and COMMIT fails with this status
 *         until ROLLBACK ends it; nothing of the transaction was kept
 *  -1029  the database server cannot be reached (no such host or socket, connection
 *         refused, server not running or not accepting connections)
 *  -1030  the database server refused the login (user or password), or the user may not
 *         connect to that database
 *  -1099  other engine error (the message says which)
 * A COMMIT that fails (any status) has rolled the transaction back, and its message
 * says so; so does the message of a statement whose failure rolled the transaction
 * back.
 *  -2000  invalid routine parameter          -2005  invalid association id
 *  -2006  invalid SQLDA structure            -2008  invalid statement id
 *  -2009  invalid cursor name                -2013  memory allocation failed
 *  -2019  invalid execute flag               -2029  free of data not allocated here
 *  -2025  duplicate cursor name              -2026  invalid column index number
 *  -2027  invalid column data type           -2028  incompatible column data type
 *  -2030  the statement id already has an active cursor
 *  -2031  request not supported              -2048  invalid select list
 *  -2058  a data value exceeded the maximum allowed for the data type: written (checked
 *         in every way of writing it) or computed (an integer overflow); a division by
 *         zero; a text longer than its column
 *
 * Database files: CREATE DATABASE makes the file mode 0600 (its -wal and -shm files
 * follow it). ATTACH of a file that this process cannot write, or in a directory it
 * cannot write (read-only media), attaches it for reading only: queries run, writes get
 * -817; while no writer has it open, it is read as it stands and no file is made beside
 * it (a transaction that would start once a writer has opened it is refused with -913:
 * attach again). Reads wait for other connections' locks as long as the declared transaction's lock
 * wait (from the first read at ATTACH on); a wait that runs out is -913.
 *
 * SQLERRD words (quillon_get_sqlerrd; also in the SQLCA):
 *   [0] 0   [1] longest segment of the list opened last; after a fetch from a list
 *           cursor, the length of the segment fetched
 *   [2] rows affected by the last statement, or rows fetched so far by a cursor
 *   [3] number of segments of the list opened last
 *   [4] [5] low and high 32 bits of the total length of that list
 *
 * quillon_association_info items (text is zero-terminated, cut to the buffer):
 *   0 the node named at associate ("local" for an empty one)
 *   1 the class ("GENERIC"; "PG" for a server association)
 *   2 the server identification text (QUILLON_SERVER_IDENTIFICATION; on a server,
 *     QUILLON_SERVER_IDENTIFICATION_PG followed by the server's version text,
 *     "PostgreSQL 15.20" for instance, once attached)
 *   4 the process id of the engine, as a 32-bit number in the first 4 bytes: on a server
 *     the process id of the server's backend serving the connection once attached
 *     (PQbackendPID), the caller's process id before that
 *
 * On a server (class PG), where the embedded engine's statuses come from its own checks
 * they come from the server's SQLSTATE: 23505 -803, 23502 -407, other class 23 -530,
 * 55P03/40001/40P01 -913 (WAIT n and NOWAIT run as lock_timeout), 25006 -817, 25P02 -1028, 22003,
 * 22012 and 22001 -2058, other class 22 -302, 42601 -1, 42P01/42703/42704/42883 -204,
 * 42P07/42710/42723/42701 -601, 2BP01 (other objects depend on it) -530, other class 42 -1, 3D000 (no such database) -1023, class 08
 * and 57P0x 8000 (messages of value errors begin with the engine's words: "not a number",
 * "not a date-time", "not an interval", "the value is too large", "the text is not valid
 * UTF-8", "the table is referred to by a foreign key of table T", then the server's). A
 * connection lost in a transaction gives 8000 and the transaction counts as rolled back
 * (a COMMIT the server did not confirm is reported as failed). The engine keeps the
 * product type each column of the tables it creates was declared with in its own table
 * zel$engine_columns in the database (columns and markers are described with it; text in
 * a declared character set other than UTF8 is translated to and from the server's UTF8);
 * a marker is described by the server's inference where it stands for no column. A
 * cursor's first batch is read at open. Lists (segmented strings) are kept in the
 * engine's table ZEL$LIST_SEGMENTS, a list column holding its list's id (docs/sql.md).
 * The system relations are views of the schema zel$system (pg/system.h). Not yet on a
 * server: aliases (ATTACH 'alias ...'), CREATE DATABASE (-2031).
 */
#ifndef QUILLON_QUILLONAPI32_H
#define QUILLON_QUILLONAPI32_H

#include <quillon/sqlda.h>

#define QUILLON_SERVER_IDENTIFICATION "Karvel Quillon V7.3-02 embedded engine on SQLite"
#define QUILLON_SERVER_IDENTIFICATION_PG "Karvel Quillon V7.3-02 on "

/* The parameter record a caller hands to quillon_associate (784 bytes). The library
 * reads only `klass` (zero-terminated, at most 31 characters): "PG" (in any case)
 * selects a PostgreSQL server; a null record or any other class the embedded engine. */
typedef struct quillon_association_params {
  int32_t reserved0;
  int16_t reserved4;
  int16_t version;             /* 700 */
  char reserved8[8];
  int16_t reserved16;
  int16_t error_text_size;     /* 512 */
  char *error_text;            /* address of error_text below */
  char *klass_address;         /* address of klass below */
  int16_t word28;              /* 2 */
  char reserved30[10];
  char *application;           /* "ZelDotNet" */
  char reserved44[4];
  char node[128];
  char user[32];
  char klass[32];
  char connection[32];
  char error_area[512];
} quillon_association_params;

NELO_STATIC_ASSERT(sizeof(quillon_association_params) == 784, "association parameter record size");
NELO_STATIC_ASSERT(offsetof(quillon_association_params, version) == 6, "version");
NELO_STATIC_ASSERT(offsetof(quillon_association_params, error_text_size) == 18, "error_text_size");
NELO_STATIC_ASSERT(offsetof(quillon_association_params, error_text) == 20, "error_text");
NELO_STATIC_ASSERT(offsetof(quillon_association_params, klass_address) == 24, "klass_address");
NELO_STATIC_ASSERT(offsetof(quillon_association_params, word28) == 28, "word28");
NELO_STATIC_ASSERT(offsetof(quillon_association_params, application) == 40, "application");
NELO_STATIC_ASSERT(offsetof(quillon_association_params, node) == 48, "node");
NELO_STATIC_ASSERT(offsetof(quillon_association_params, user) == 176, "user");
NELO_STATIC_ASSERT(offsetof(quillon_association_params, klass) == 208, "klass");
NELO_STATIC_ASSERT(offsetof(quillon_association_params, connection) == 240, "connection");
NELO_STATIC_ASSERT(offsetof(quillon_association_params, error_area) == 272, "error_area");

/* Ordinals of the calls */
#define QUILLON_ORD_ALLOCATE_DATA 3
#define QUILLON_ORD_ASSOCIATE 4
#define QUILLON_ORD_CLOSE_CURSOR 5
#define QUILLON_ORD_DECLARE_CURSOR 6
#define QUILLON_ORD_EXECUTE_IMMEDIATE 8
#define QUILLON_ORD_FETCH 9
#define QUILLON_ORD_FETCH_MANY 10
#define QUILLON_ORD_FREE_DATA 11
#define QUILLON_ORD_OPEN_CURSOR 13
#define QUILLON_ORD_PREPARE 14
#define QUILLON_ORD_RELEASE 15
#define QUILLON_ORD_RELEASE_STATEMENT 16
#define QUILLON_ORD_GET_ERROR 20
#define QUILLON_ORD_GET_ERROR_TEXT 21
#define QUILLON_ORD_GET_SQLERRD 24
#define QUILLON_ORD_GET_VAR 36
#define QUILLON_ORD_END_VAR 37
#define QUILLON_ORD_SET_OPTION 38
#define QUILLON_ORD_GET_VAR2 44
#define QUILLON_ORD_ASSOCIATION_INFO 46
#define QUILLON_ORD_EXECUTE_IN_OUT 50

/* Statuses (see the table above) */
#define QUILLON_OK 0
#define QUILLON_END_OF_DATA 100
#define QUILLON_CURSOR_NOT_OPEN 24000
#define QUILLON_UNKNOWN_STATEMENT 26000
#define QUILLON_ASSOCIATION_LOST 8000
#define QUILLON_UNSUPPORTED (-1003)
#define QUILLON_SYNTAX_ERROR (-1)
#define QUILLON_NO_SUCH_OBJECT (-204)
#define QUILLON_OBJECT_EXISTS (-601)
#define QUILLON_DUPLICATE (-803)
#define QUILLON_NOT_NULL (-407)
#define QUILLON_CONSTRAINT (-530)
#define QUILLON_BAD_VALUE (-302)
#define QUILLON_READ_ONLY (-817)
#define QUILLON_LOCK_CONFLICT (-913)
#define QUILLON_BAD_FILE (-1023)
#define QUILLON_TRANSACTION_ACTIVE (-1024)
#define QUILLON_NOT_ATTACHED (-1025)
#define QUILLON_NO_CURRENT_ROW (-1026)
#define QUILLON_DISK_FULL (-1027)
#define QUILLON_ROLLED_BACK (-1028)
#define QUILLON_SERVER_UNREACHABLE (-1029)
#define QUILLON_LOGIN_REFUSED (-1030)
#define QUILLON_ENGINE_ERROR (-1099)
#define QUILLON_INVALID_PARAMETER (-2000)
#define QUILLON_INVALID_ASSOCIATION (-2005)
#define QUILLON_INVALID_SQLDA (-2006)
#define QUILLON_INVALID_STATEMENT (-2008)
#define QUILLON_INVALID_CURSOR (-2009)
#define QUILLON_NO_MEMORY (-2013)
#define QUILLON_INVALID_EXECUTE_FLAG (-2019)
#define QUILLON_NOT_ALLOCATED (-2029)
#define QUILLON_DUPLICATE_CURSOR (-2025)
#define QUILLON_INVALID_INDEX (-2026)
#define QUILLON_INVALID_TYPE (-2027)
#define QUILLON_INCOMPATIBLE_TYPE (-2028)
#define QUILLON_CURSOR_ACTIVE (-2030)
#define QUILLON_NOT_SUPPORTED_REQUEST (-2031)
#define QUILLON_INVALID_SELECT_LIST (-2048)
#define QUILLON_VALUE_TOO_LARGE (-2058)

/* quillon_declare_cursor kinds and list-cursor modes */
#define QUILLON_CURSOR_TABLE 0
#define QUILLON_CURSOR_LIST 1
#define QUILLON_LIST_WRITE 1
#define QUILLON_LIST_READ 2

NELO_BEGIN_DECLS

/* Opens an association. node, user and password may be null or empty: the embedded
 * engine keeps no users, checks no password and stores neither. size1/size2 are the
 * association size values; size1 is the row count of a quillon_fetch_many that asks
 * for 0 or fewer rows. sqlca (may be null: the library then keeps its own) receives
 * every later outcome. params (may be null) is a quillon_association_params whose class
 * picks the engine; with class PG the association keeps node, user and password (the
 * password in memory only, wiped after ATTACH) and connects at ATTACH. On success
 * stores the association id in *assoc (never 0). */
NELO_API int quillon_associate(const char *node, const char *user, const char *password,
                               int reserved1, int reserved2, int size1, int size2,
                               quillon_sqlca *sqlca, void *params, int *assoc);
/* Ends the association: rolls back an active transaction, closes everything. */
NELO_API int quillon_release(int assoc, int reserved);
/* Option 1 takes 1 (internal prepares) or 2 (normal); the value is kept and reported
 * nowhere else: the engine describes every statement the same way. Other options:
 * -1003. */
NELO_API int quillon_set_option(int assoc, int option, int value, int reserved);
NELO_API int quillon_association_info(int assoc, int item, int size, char *buffer,
                                      int *length);
/* Runs one statement without parameters or results (the dialect's forms included). */
NELO_API int quillon_execute_immediate(int assoc, int reserved, const char *sql);
/* Prepares a statement. *param_sqlda / *select_sqlda (either pointer may be null):
 * when it holds the caller's SQLDA2 the library describes into it: SQLD always (also
 * when it exceeds SQLN), min(SQLN, SQLD) entries, SQLDATA and SQLIND left alone. When
 * it holds null, the library stores there its own SQLDA2 for that side (valid until
 * quillon_release_statement) when the side has entries, and leaves null otherwise.
 * The markers of a compound statement's "into ?" are outputs (select side). */
NELO_API int quillon_prepare(int assoc, int reserved, const char *sql, int *stmt_id,
                             quillon_sqlda2 **param_sqlda, quillon_sqlda2 **select_sqlda);
/* Executes a prepared statement: parameters from param (may be null when there are
 * none), results of a singleton select or "into ?" markers into select. flag is the
 * execute mode (0, 1 or 2); modes are accepted and run the same way. */
NELO_API int quillon_execute_in_out(int assoc, int reserved, int stmt_id, int flag,
                                    quillon_sqlda2 *param, quillon_sqlda2 *select);
NELO_API int quillon_release_statement(int assoc, int count, const int *stmt_ids);
/* kind QUILLON_CURSOR_TABLE or QUILLON_CURSOR_LIST; for list cursors mode
 * QUILLON_LIST_WRITE or QUILLON_LIST_READ; for table cursors mode is the auto-commit
 * flag of the caller, which the library does not act on. Names: 1 to 39 characters. */
NELO_API int quillon_declare_cursor(int assoc, const char *name, int stmt_id, int kind,
                                    int mode);
/* Opens with the parameters of param; 100 when the result is empty (the cursor is
 * open and at its end). A name not declared yet is declared as a table cursor on
 * stmt_id first. */
NELO_API int quillon_open_cursor(int assoc, const char *name, int stmt_id,
                                 quillon_sqlda2 *param);
NELO_API int quillon_fetch(int assoc, const char *name, int reserved1, int reserved2,
                           quillon_sqlda2 *select);
/* Reads up to count rows into the library's buffer; later fetches serve them. */
NELO_API int quillon_fetch_many(int assoc, const char *name, int reserved, int count);
NELO_API int quillon_close_cursor(int assoc, const char *name);
NELO_API int quillon_get_sqlerrd(int assoc, int32_t *errd);
/* code of the last failure; w1, w2 (may be null): the SQLite result code and its
 * extended code behind it, 0 when the failure was not the engine's. */
NELO_API int quillon_get_error(int assoc, int32_t *code, int32_t *w1, int32_t *w2);
/* The message of the last failure, cut to size - 1 bytes and zero-terminated; *length
 * is the length stored (0: none). */
NELO_API int quillon_get_error_text(int assoc, uint16_t *length, char *buffer, int size);
/* Gives every entry 0..SQLD-1 of sqlda (at most SQLN) a data area of SQLOCTET_LEN bytes
 * and a 32-bit indicator owned by the library (zeroed); they stay valid until
 * quillon_free_data, quillon_release_statement of the statement that described the area,
 * or quillon_release, whichever comes first. */
NELO_API int quillon_allocate_data(int assoc, quillon_sqlda2 *sqlda);
NELO_API int quillon_free_data(int assoc, quillon_sqlda2 *sqlda);
/* Entry v of sqlda: type, SQLLEN, the 16-bit field at offset 2, data address and the
 * address of its indicator (writable; read as 16 bits). */
NELO_API int quillon_get_var(quillon_sqlda2 *sqlda, int v, int16_t *type, int32_t *length,
                             int16_t *precision, char **data, int16_t **indicator,
                             int reserved);
/* As quillon_get_var, plus SQLOCTET_LEN, SQLCHRONO_SCALE and SQLCHRONO_PRECISION. */
NELO_API int quillon_get_var2(quillon_sqlda2 *sqlda, int v, int16_t *type, int32_t *length,
                              int16_t *precision, char **data, int16_t **indicator,
                              int32_t *octet_length, int32_t *chrono_scale,
                              int32_t *chrono_precision, int reserved);
NELO_API int quillon_end_var(quillon_sqlda2 *sqlda, int v);

NELO_END_DECLS

#endif
