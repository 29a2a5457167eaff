/* The bridge's exported calls, as the managed data provider sees them. Every export is a
 * plain cdecl function of 32-bit integers and pointers (a few value accessors pass 64-bit
 * integers and floating values). Handles (Driver*, CCtx*, Stmt*, Curs*) are opaque.
 *
 * Errors reach the caller through the exception callback given to Init: the export then
 * returns 0. Without a callback the export throws a C++ exception whose payload is a
 * `const char*` text " status : %X , zelCode : %X\n<message>"; the text stays valid until
 * the next error of the same connection or until the connection is freed.
 *
 * Rules every export below keeps unless its own line says otherwise:
 * - "0 on error" means: the error was reported (callback or thrown text) and 0 (a null
 *   pointer, for pointer results) is returned; GetLastErrorMessage then gives its text.
 * - A null CCtx* returns 0 (or null, or nothing) at once, reports nothing and changes
 *   nothing.
 * - A null Stmt* or Curs* that the operation needs is reported as
 *   "Missing <Stmt|Curs> in zel<operation>" with status 23000, and 0 is returned.
 * - A handle must be live: the bridge keeps no registry of handles, so a Stmt*, Curs* or
 *   CCtx* that was freed (ReleaseStmt, CloseCurs with release, Disconnect, Cleanup) or
 *   made up is not detected, and passing one is undefined. Handles of one connection
 *   must not be passed with another connection's CCtx*.
 * - Threads: a CCtx (with its statements and cursors) is used by one thread at a time;
 *   different connections may be used by different threads at once, except that the
 *   process-wide last context (GetLastErrorMessage and Disconnect with null) is
 *   unsynchronised. A Driver may be shared once Init has returned.
 * - Pointers the bridge returns stay owned by the bridge unless the line says the caller
 *   frees them with ReleaseMemory. */
#ifndef ZELNET_ZELNET_H
#define ZELNET_ZELNET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define ZEL_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define ZEL_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

typedef struct Driver Driver;
typedef struct CCtx CCtx;
typedef struct Stmt Stmt;
typedef struct Curs Curs;

/* Receives every reported error: message text, status as "%X" text, code (SQLCODE). */
typedef void (*ZelExceptionCallback)(const char *message, const char *status_text, int32_t code);
/* Receives every trace line (without a line break). */
typedef void (*ZelTraceCallback)(const char *text);

/* The record handed to Init and GetPID: 64-bit slots of which the low 32 bits are read.
 *   slot 0  in: number of meaningful slots (values up to 7 matter)   out: 73502
 *   slot 1  in: the caller's driver version                          out: 20170104
 *   slot 2  in: instance number                                      out: process id
 *   slot 3  in: init flags, ZEL_INIT_... below                       out: 0
 *   slot 4  in: caller's thread id
 *   slot 5  not read
 *   slot 6  in: an existing Driver to reuse (read only when slot 0 >= 7) */
typedef struct InitBlock {
  int64_t slot[7];
} InitBlock;
ZEL_STATIC_ASSERT(sizeof(InitBlock) == 56, "InitBlock is seven 64-bit slots");

/* Init flags (InitBlock slot 3). */
#define ZEL_INIT_REUSED 0x2u                /* set by Init when it reuses the Driver of slot 6 */
#define ZEL_INIT_CHECK_ONLY 0x4u            /* Init checks the version only; no Driver is made */
#define ZEL_INIT_MANUAL_TRANSACTIONS 0x80u  /* manual transactions for every connection */
#define ZEL_INIT_NO_SETTINGS 0x100u         /* Connect runs no setting statement, no information query */
#define ZEL_INIT_AUTO_COMMIT 0x200u         /* autoCommit on for every connection */

#define ZEL_SHARED_IMAGE_VERSION 73502
#define ZEL_BUILD_DATE 20170104

/* Frame and errors. */
/* Makes a Driver (or reuses the one in slot 6) with the callbacks and fills the block
 * as GetPID does; returns the Driver*, freed with Finalize, or null when memory is refused.
 * In check-only mode (ZEL_INIT_CHECK_ONLY) makes none, writes a line to standard output
 * when the versions differ and returns (Driver*)1. A null block reads as all zeros. */
Driver *Init(InitBlock *block, int32_t reserved, ZelExceptionCallback exception_callback, int32_t caller_value,
             ZelTraceCallback trace_callback);
/* Returns 0; does nothing. */
int32_t InitExec(void);
/* Frees the Driver made by Init (null: nothing). REQUIRES: no connection of it is still
 * in use. */
void Finalize(Driver *driver);
/* Sets the connection's trace mask; returns the mask. */
int32_t SetTraceLev(CCtx *ctx, int32_t mask);
/* Traces the entry line; returns 0. */
int32_t GetInfo(CCtx *ctx);
/* The text of the last error of the connection (null: the last context), null when there
 * was none or there is no context; clears the last status and code. The text stays owned
 * by the context until its next error or its end. */
const char *GetLastErrorMessage(CCtx *ctx);
/* As GetLastErrorMessage, and stores the last status and code (pointers may be null)
 * before clearing them. */
const char *GetLastException(CCtx *ctx, int32_t *status, int32_t *code);
/* Frees a block an export handed over for keeps (GetDateValB, GetAllColInfo, the value
 * texts the lines below name); null does nothing. The block must come from ctx. */
void ReleaseMemory(CCtx *ctx, void *block);
/* Writes slots 0 to 3 of the block (null: none); returns the process id. */
int32_t GetPID(InitBlock *block);
/* Clears the 16-bit field at offset 0 and the 32-bit fields at 8 and 12 of the record
 * (null: nothing); returns 1. */
int32_t Action(void *record16);

/* Connection. Connect returns the context (also, unconnected, when the attach fails:
 * GetLastErrorMessage tells why), 0 when an allocation or a setting statement fails, or
 * -4 when the server does not support a setting statement. */
/* A new connection of driver (or of parent's driver, as a secondary connection on the
 * parent's association); freed with Disconnect. */
CCtx *Connect(Driver *driver, CCtx *parent, const char *attach_spec, const char *user, const char *password,
              const char *flags, const char *con_name, int32_t assoc_size, int32_t trace_level);
/* Ends the connection and frees the CCtx with every statement and cursor of it; null
 * frees the last context without telling the server, (CCtx*)-1 does nothing. Returns 1;
 * a failed disconnect at the server is reported after the context is freed. */
int32_t Disconnect(CCtx *ctx, int32_t finalize);
/* Releases every statement at the server, frees every statement and cursor of the
 * connection (the connection stays), turns autoCommit on and rolls back; returns 1 (a
 * failed release at the server is reported and the clean-up goes on). */
int32_t Cleanup(CCtx *ctx);
/* The text "<version>:73502:20170104" in a scratch block of the connection (valid until
 * its next scratch request), null when memory is refused; when words is not null, the
 * first n of six connection words (n in the first 16 bits of words). */
const char *GetDbInfo(CCtx *ctx, int32_t *words);

/* Statements. Texts of PrepareStmt and ExecuteImmed are UTF-16, zero-terminated. */
/* A new prepared statement of kind (a number of the caller's) with the prepare flags;
 * freed with ReleaseStmt or with its connection. 0 on error. result4 (may be null)
 * receives four result words. */
Stmt *PrepareStmt(CCtx *ctx, int32_t kind, int32_t flags, const uint16_t *text, const uint16_t *table,
                  int32_t *result4);
/* As PrepareStmt, with the texts as byte strings of the given lengths. */
Stmt *PrepareStmt2(CCtx *ctx, int32_t kind, int32_t flags, int32_t text_length, const char *text,
                   int32_t table_length, const char *table, int32_t *result4);
/* A new statement prepared from the text of cached; 0 on error. */
Stmt *PrepareStmt3(CCtx *ctx, Stmt *cached);
/* Describes the select list; returns the column count, 0 on error, -4 when the server
 * does not support the request. */
int32_t DescribeSel(CCtx *ctx, Stmt *stmt);
/* Describes the parameters; returns the parameter count, 0 on error, -4 as DescribeSel. */
int32_t DescribeParm(CCtx *ctx, Stmt *stmt);
/* The described column count; 0 before a description or on error. */
int32_t GetColCount(CCtx *ctx, Stmt *stmt);
/* The described parameter count; 0 before a description or on error. */
int32_t GetParCount(CCtx *ctx, Stmt *stmt);
/* The rows the last statement affected; 0 on error. */
int32_t GetRowCount(CCtx *ctx);
/* Executes the statement (starting or ending a transaction as its kind asks); returns
 * the rows affected, 0 on error, -4 when the server does not support the statement. */
int32_t ExecuteStmt(CCtx *ctx, Stmt *stmt);
/* Executes a statement that returns one row; the number of output values, 0 on error,
 * -4 as ExecuteStmt. */
int32_t ExecuteInto(CCtx *ctx, Stmt *stmt);
/* Executes an insert; the rows affected, 0 on error, -4 as ExecuteStmt. */
int32_t ExecuteInsert(CCtx *ctx, Stmt *stmt);
/* Prepares and executes the text once; the rows affected, 0 on error, -4 when the
 * server does not support the statement. */
int32_t ExecuteImmed(CCtx *ctx, int32_t kind, const uint16_t *text);
/* As ExecuteImmed, with the text as bytes of the given length. */
int32_t ExecuteImmed2(CCtx *ctx, int32_t kind, int32_t length, const char *text);
/* ORs flags into the statement's STMT_FLAGS; returns them. */
int32_t AddStatementFlags(CCtx *ctx, Stmt *stmt, int32_t flags);
/* Closes the statement's cursor (or curs; (Curs*)-1 also drops the cached mark) and frees
 * the statement with it; returns 1, 0 for a null statement or on error. */
int32_t ReleaseStmt(CCtx *ctx, Stmt *stmt, Curs *curs);
/* The cursor's statement; 0 for a null cursor (reported). */
Stmt *GetStmtHandle(CCtx *ctx, Curs *curs);

/* Transactions. */
/* Ends the current transaction (COMMIT for a negative kind k, which means kind -1-k;
 * else ROLLBACK) and starts one of the kind; 1, or 0 on error. Does nothing (1) with
 * manual transactions. */
int32_t StartTrans(CCtx *ctx, int32_t kind);
/* Ends the current transaction (end_flag 1: COMMIT, else ROLLBACK) and starts one with
 * the options; the connection is in manual transactions from then on. 1, or 0 on error. */
int32_t StartTrans2(CCtx *ctx, const uint16_t *options, int32_t end_flag);
/* Sets the default transactions and declares the default one; 1, or 0 on error. */
int32_t SetDefTrans(CCtx *ctx, int32_t auto_commit, int32_t rw_kind, int32_t wait, int32_t force, int32_t auto_flags);
/* Commits, then declares the default transaction with the options; 1, or 0 on error. */
int32_t SetDefTrans2(CCtx *ctx, const uint16_t *options);
/* Commits; 1, or 0 on error. */
int32_t CommitTrans(CCtx *ctx);
/* Rolls back; 1, or 0 on error. */
int32_t RollTrans(CCtx *ctx);
/* A two-phase or one-phase coordinator operation; 0, or the error path's result (0, -4)
 * after a failed client-library call. */
int32_t TXOperation(CCtx *ctx, int32_t unused, int32_t w0, int32_t w1, int32_t w2, int32_t w3, int32_t operation);

/* Cursors. */
/* A new cursor on the statement (an empty name gets a generated one); freed with
 * CloseCurs (release flag) or with its statement. 0 on error. */
Curs *DeclareCurs(CCtx *ctx, const uint16_t *name, Stmt *stmt, int32_t auto_commit);
/* Opens the cursor; 1, or 0 on error. */
int32_t OpenCurs(CCtx *ctx, Curs *curs);
/* Declares and opens the statement's cursor, positioned before the first row; 0 when the
 * result is empty, when the statement lacks a data area, or on error. */
Curs *Select(CCtx *ctx, const uint16_t *name, const uint16_t *table, Stmt *stmt, int32_t flags);
/* Fetches the next row; its column count, -1 when there is none (not open, at end, or
 * end reached now: an auto-commit connection then commits), 0 on error. */
int32_t FetchRow(CCtx *ctx, Curs *curs, int32_t mode);
/* Fetches count rows ahead; 1, -1 when not open or at end, 0 on error. */
int32_t FetchMany(CCtx *ctx, Curs *curs, int32_t count);
/* Fetches the next row ahead; its column count, -1 at end, 0 on error. */
int32_t PrefetchRow(CCtx *ctx, Curs *curs);
/* Moves to a row (absolute, or relative to the current one); the new 1-based row number,
 * 0 before the first row or on error, -1 past the last, -2 for an empty result. */
int32_t FetchRowS(CCtx *ctx, Curs *curs, int32_t unused, int32_t absolute, int32_t position);
/* Closes the cursor (committing when it was declared so on an auto-commit connection);
 * release not 0 also frees it and its statement. 1, or 0 on error. */
int32_t CloseCurs(CCtx *ctx, Curs *curs, int32_t release);
/* FetchRow in mode 2: 1 when it gave no row, else 0. */
int32_t IsEmpty(CCtx *ctx, Curs *curs);

/* Numeric values and null indicators: statement, 0-based index, area (1: parameters,
 * otherwise select-list columns). A bad index reports "Bad variable number " (-7009).
 * Getters return the value read (0 on error); setters write the value and mark the
 * variable set. GetVal copies the raw bytes into the record (16-bit length, then room)
 * and returns the length, 0 on error or for a null record. */
int8_t GetByteVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area);
int16_t GetShortVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area);
int32_t GetIntVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area);
int64_t GetLongVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area);
float GetFloatVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area);
double GetDoubleVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area);
void SetByteVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, int32_t value);
void SetShortVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, int32_t value);
void SetIntVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, int32_t value);
void SetLongVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, int64_t value);
void SetFloatVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, float value);
void SetDoubleVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, double value);
int32_t GetVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, void *record);
int32_t GetNullInd(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area);
void SetNullInd(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, int32_t flag);
int8_t ConvByteVal(CCtx *ctx, Stmt *stmt, int32_t index);

/* Text and binary values. Null on error or for a column of another type. The getters
 * return scratch blocks of the statement, valid until its next value call: M_GetStrVal UTF-16 (no length, no terminator; 2 bytes a character
 * for ASCII and DEC_MCS columns), M_GetLatinStrVal the bytes and a zero, M_GetBinVal a
 * 32-bit length then the bytes (null for an empty value). */
char *M_GetStrVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, int32_t segment_mode);
char *M_GetLatinStrVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, int32_t segment_mode);
char *M_GetBinVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, int32_t segment_mode);
void SetStrVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, const uint16_t *text);
void SetBinValL(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, const char *bytes, int32_t length);
void SetBinVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, const char *block, int32_t w1, int32_t w2);

/* Date values (0 or null on error): milliseconds since 1970-01-01 (since midnight for a
 * time of day); a GENERALIZED_DATE column gives the number YYYYMMDDhhmmsscc. GetDateVal gives a scratch
 * text ("YYYYMMDD", or "hh:mm:ss" for a time; empty for null); GetDateValB the same as a
 * block of 16-bit length 9 and 9 bytes, freed by ReleaseMemory. */
int64_t GetDateValL(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area);
void SetDateValL(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, int64_t milliseconds);
char *GetDateVal(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area);
char *GetDateValB(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area);

/* Column information (null on error). M_GetColInfo fills 13 words (type, length, octet length, data and
 * indicator words, chrono scale and precision, scale, precision, attribute bits, the ids of
 * the character-set name, schema and catalog) and returns the variable's name;
 * GetAllColInfo fills 10 and returns a block of four pointers (UTF-16 name, character-set
 * name, schema, catalog) and the texts, freed with ReleaseMemory. */
const char *M_GetColInfo(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, int32_t *info13);
/* Attribute bits (word 9 of the column information). The key-information bits are set
 * only for a statement prepared with key information. */
#define ZEL_COLATTR_DATA_BIT1 0x04      /* bit 1 of the low 16 bits of the SQLDATA word */
#define ZEL_COLATTR_DATA_BIT2 0x08      /* bit 2 of that value */
#define ZEL_COLATTR_DATA_BIT0 0x10      /* bit 0 of that value */
#define ZEL_COLATTR_PRIMARY 0x20        /* in a constraint of type 2 */
#define ZEL_COLATTR_IN_KEY 0x40         /* in a constraint of type 2 or 4 */
#define ZEL_COLATTR_READ_ONLY 0x200     /* cannot be updated */
#define ZEL_COLATTR_COMPUTED 0x400      /* the field is computed */
#define ZEL_COLATTR_COMPUTED_18 0x800   /* computed, with field flags 18 */
char *GetAllColInfo(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, int32_t *info10);
void SetColInfo(CCtx *ctx, Stmt *stmt, int32_t index, int32_t area, const int32_t *info, const char *const *texts4);

/* Access-control lists: the value of a column holding an ACL (by table, column and 8-byte
 * database key, as names or as byte texts) or an ACL record (16-bit length, then the
 * entries) is decoded; all three return 0 and hand nothing back. */
int32_t GetACL(CCtx *ctx, Stmt *stmt, const char *table, const char *column, const uint8_t *dbkey);
int32_t GetACL2(CCtx *ctx, Stmt *stmt, int32_t table_length, const char *table, int32_t column_length,
                const char *column, const uint8_t *dbkey);
int32_t FormatAcl(CCtx *ctx, const void *record);

/* Row images (0 or null on error). GetRow packs the statement's current output row into one image owned by the
 * statement (valid until its next GetRow or its release): the byte 0x31, then per column a
 * tag and its value, numbers big-endian:
 *   0x0F null; 0x00 tinyint (1 byte); 0x01 smallint (2); 0x02 integer (4);
 *   0x03 (8): bigint and decimal (unscaled), date-time as milliseconds since 1970-01-01
 *        (a time of day since midnight), interval in 100 ns units, a segmented-string id;
 *   0x04 real (4, IEEE single); 0x05 double (8, IEEE double);
 *   0x0E text for providers of version 71300 and above: 16-bit length n, then when n > 0 a
 *        16-bit character-set id (0xFFFF for the row id column) and n bytes in that set;
 *   0x0C text for older providers: 16-bit length n, then when n > 0 n again and n bytes of
 *        UTF-8 (trailing blanks removed);
 *   0xFF a column of any other type (no value).
 * Texts longer than 65535 bytes are cut to 65535. modes (one signed byte per column, or
 * null) asks for segmented strings as text when negative, read from the current row of the
 * statement's cursor: -2 a stored literal value as SQL text, -3 a stored query outline as
 * its "create outline" text, any other negative value DEC_MCS text (id of DEC_MCS); a value
 * that cannot be read is reported and sent as empty text. Otherwise a segmented string is
 * sent as its 8-byte id.
 * GetRowInfo gives SQLD value kinds in a block of the statement (0 tinyint, 1 smallint,
 * 2 integer, 3 eight-byte number or segmented-string id, 4 real, 5 double, 10 text,
 * 11 date-time, -1 other).
 * PutRow loads an image of the provider into the output area: a 16-bit length counting
 * the whole image, then per column a null byte (stored as the indicator) and, when it is
 * 0, a kind byte (0: 1 byte, 1: 2, 2 and 4: 4, 3 and 5: 8, little-endian; 6 to 9 and 11
 * and above: nothing; 10: the column's current text is rendered, nothing is stored);
 * returns the number of entries read.
 * ClearALL sets every indicator of the area (1: parameters: 0, or 1 with null_flag 1;
 * otherwise columns: -2, or -1 with null_flag 1) and clears every data area. */
char *GetRow(CCtx *ctx, Stmt *stmt, const int8_t *modes);
int8_t *GetRowInfo(CCtx *ctx, Stmt *stmt, const int8_t *modes);
int32_t PutRow(CCtx *ctx, Stmt *stmt, const uint8_t *image);
void ClearALL(CCtx *ctx, Stmt *stmt, int32_t which, int32_t null_flag);
int32_t GetRowObjs(CCtx *ctx, Stmt *stmt);

/* Long values (list columns), 0 or null on error. Keys are the 8 bytes of a database key; data blocks are a
 * 16-bit length followed by the bytes. ReadBlob returns the statement's segment buffer
 * (32-bit length, the bytes, two zero bytes), valid until the statement's next long value;
 * M_FetchBlobSeg a scratch block (32-bit length, the bytes), null at the end of the list.
 * DecBlobCurs, DecBlobCursCol and DecBlobCursCol2 return the cursor that OpenBlobCurs,
 * M_FetchBlobSeg and WriteBlobSeg take; it is released with CloseCurs (release flag). */
char *ReadBlob(CCtx *ctx, Stmt *stmt, const char *table, const char *column, const uint8_t *dbkey, int32_t *length);
int32_t WriteBlob(CCtx *ctx, Stmt *stmt, const char *table, const char *column, const uint8_t *dbkey, const char *data);
int32_t WriteBlob2(CCtx *ctx, Stmt *stmt, int32_t table_length, const char *table, int32_t column_length,
                   const char *column, int32_t unused, const uint8_t *dbkey, const char *data);
int32_t WriteClob(CCtx *ctx, Stmt *stmt, const char *table, const char *column, const uint8_t *dbkey, const char *data);
Curs *DecBlobCurs(CCtx *ctx, Curs *curs, int32_t index, int32_t by_key, int32_t write);
Curs *DecBlobCursCol(CCtx *ctx, const char *table, const char *column, int32_t write);
Curs *DecBlobCursCol2(CCtx *ctx, int32_t table_length, const char *table, int32_t column_length, const char *column,
                      int32_t write);
int32_t OpenBlobCurs(CCtx *ctx, Curs *curs, const uint8_t *dbkey);
char *M_FetchBlobSeg(CCtx *ctx, Curs *curs, int32_t largest);
int32_t WriteBlobSeg(CCtx *ctx, Curs *curs, const uint16_t *separator, const char *data);

/* Positioned rows (0 on error). The row's changed columns are those whose output indicator a setter
 * made positive (2 set, 1 null); the operation turns them into 0 and -1. A database-key
 * record is a byte n and key bytes; the n bytes from the record's start are the key.
 * UpdateRow returns RefreshRow's result; RefreshRow the column count, -1 when the row no
 * longer exists; DeleteRow the rows deleted (flag 0: the cursor's current row, else by the
 * key in the output area's last column); InsertRow the column count. */
int32_t UpdateRow(CCtx *ctx, Curs *curs, const uint8_t *dbkey_record);
int32_t DeleteRow(CCtx *ctx, Curs *curs, int32_t by_key);
int32_t InsertRow(CCtx *ctx, Stmt *stmt);
int32_t RefreshRow(CCtx *ctx, Curs *curs, const uint8_t *dbkey_record);

#ifdef __cplusplus
}
#endif

#endif
