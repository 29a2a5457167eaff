// Long values: segmented strings (list columns) read and written through a parent cursor
// positioned on the row and a list cursor declared "where current of" that parent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cursors.h"

namespace zel {

// Which pair of the association's single-entry SQLDA2s a prepare describes into.
constexpr int STMTARR_DBK = 1;         // statements that select a row "where dbkey = ?"
constexpr int STMTARR_CURRENT_OF = 2;  // statements "where current of" a parent cursor

// A cursor block (made in cursors.cpp): the given name, or "C_%08X" when name is null.
Curs* newCurs(CCtx* ctx, const char* name, const char* table, Stmt* stmt);

SQLDA2* selectArea(CCtx* ctx, int which);
SQLDA2* paramArea(CCtx* ctx, int which);

// A name as it may stand in SQL text: an identifier, a quoted identifier or a dotted chain
// of them is kept as it is; anything else is quoted as one identifier (inner quotes
// doubled), so that no name can change what the statement does.
std::string sqlName(std::string_view name);
// The SQLNAME of a variable, cut at SQLNAME_LEN (and at max characters).
std::string columnName(const SQLVAR* v, size_t max = 128);
// The key bytes of a database-key value in a data area: behind the 32-bit length of an
// SQLDA_VARCHAR, behind the 16-bit length of a database-key column, else at the start; at
// most 8 bytes, never past the area. Returns the number of bytes copied into key.
uint32_t dbkeyBytes(const SQLVAR* v, uint8_t key[8]);

// Empties the two areas (entries cleared, SQLD 0) and prepares text into them. On
// success stores the statement id; on failure reports with errorLabel and returns false.
bool prepareInto(CCtx* ctx, Stmt* status, const char* text, SQLDA2* param, SQLDA2* select, uint32_t* id,
                 const char* errorLabel);

// Releases the statement ids (none: no call), tracing each; clears the list. With
// reportFailure a failure is reported ("release_statement") and false returned.
bool releaseStatements(CCtx* ctx, Stmt* status, std::vector<int>& ids, const char* trace, bool reportFailure);

// The value a setter stored in list variable i of a bound area (a 32-bit length, then the
// bytes): true when a setter gave the variable a value (its data area was replaced or its
// octet length no longer is the bound one), with the bytes and their count, never reaching
// past the variable's data area.
bool listValue(ZelDa* da, int i, const char** bytes, uint32_t* length);

// Opens a cursor with the parameters of param, the first being the database key (a 16-bit
// length and the key bytes), through data areas of the client library. Returns the first
// failing status (already reported with "open_dbk_cursor"), or 0.
int32_t openByDbkey(CCtx* ctx, Stmt* status, Curs* curs, SQLDA2* param, const uint8_t* key, uint16_t keyLength);

// The whole value of column in the current row of cursor into the statement's segment
// buffer (32-bit length, the bytes, two zero bytes); *length gets the byte count. Null
// after a reported error.
char* readLobFromCurs(CCtx* ctx, Stmt* stmt, Curs* cursor, const char* column, uint32_t* length);
// Writes length bytes as the whole value of column in the row of table with the 8-byte
// key. Returns 1, or 0 after a reported error.
int32_t writeLob(CCtx* ctx, Stmt* stmt, const char* table, const char* column, const uint8_t key[8], const char* data,
                 uint32_t length);

}  // namespace zel
