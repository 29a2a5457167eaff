// Cursors: the Curs block and the close-and-release routine.
#pragma once

#include "statements.h"

struct Curs {
  Curs* nextCurs;
  Curs* owner;
  Curs* childCurs;
  Curs* nextChildCurs;
  Stmt* stmt;
  char* tableName;
  void* dbkey;
  void* segBuffer;
  void* segSqlda;
  char name[40];
  uint32_t stmtId;
  uint32_t segId;
  int32_t nameTrimLen;
  int32_t currId;
  int32_t maxId;
  int32_t handle;
  int32_t dbkeyLen;
  int32_t segSize;
  int32_t maxSegSize;
  int32_t numSegs;
  int64_t blobSize;
  uint32_t CURS_FLAGS;
  char tableText[1];  // the copy of the table name
};

namespace zel {

// Frees a cursor block with its segment buffer and segment SQLDA2, after unlinking it.
void freeCurs(CCtx* ctx, Curs* curs);
// Closes a cursor and, with the release flag, gives back what the statement holds at the
// server and frees cursor and statement. Returns 1, or 0 after a reported error.
int32_t CloseCursor(CCtx* ctx, Curs* curs, Stmt* stmt, int32_t release);

}  // namespace zel
