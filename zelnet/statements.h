// Statements: the Stmt block, its list, temporary buffers and the segment buffer.
#pragma once

#include "records.h"

struct Stmt {
  Stmt* nextStmt;
  Stmt* parent;
  CCtx* ctx;
  char* src;
  zel::ZelDa* paramDa;
  zel::ZelDa* inputDa;
  zel::ZelDa* outputDa;
  zel::ZelDa* prefetchDa;
  zel::ZelDa* insertDa;
  zel::ZelDa* updateDa;
  SQLCA* sqlca;
  Curs* curs;
  Curs* refreshCurs;
  char* tableName;
  char* inputBuf;
  char* outputBuf;
  struct TempBuf* tempBuf;
  char* blobBuf;
  uint32_t id;
  uint32_t insertStmtId;
  uint32_t updateStmtId;
  int32_t type;
  int32_t inputLen;
  int32_t outputLen;
  int32_t blobBufLen;
  int32_t usage;
  int32_t status;
  char sqlState[6];
  uint16_t STMT_FLAGS;
};

// A temporary buffer: header, then the data.
struct TempBuf {
  TempBuf* next;
  TempBuf* prev;
  uint32_t capacity;
  uint32_t inUse;
  uint32_t word;
};

namespace zel {

bool isTransactionalKind(int32_t kind);   // kinds committed automatically
bool isAlwaysStartKind(int32_t kind);     // a transaction is always started when none is active
inline bool isReadWriteKind(int32_t kind) { return isAlwaysStartKind(kind); }

// A new statement block with a copy of the text (may be null) and table name.
Stmt* newStmt(CCtx* ctx, const char* text, const char* tableName);
// Frees the statement's buffers and, unless uses remain, the block (see releaseStmtBlock).
void releaseStmtBlock(CCtx* ctx, Stmt* stmt, bool cached);
// Takes a temporary buffer of at least size bytes from the statement's pool.
char* allocTempBuf(CCtx* ctx, Stmt* stmt, uint32_t size);
void freeTempBufs(CCtx* ctx, Stmt* stmt);
// Ensures blobBuf holds at least n bytes.
char* segmentBuffer(CCtx* ctx, Stmt* stmt, uint32_t n);

// Starts a transaction before execution when the rules require one; false when that failed.
bool needTransaction(CCtx* ctx);
// Runs text on the association immediately (the statement status goes to sysStmt).
int32_t runImmediate(CCtx* ctx, const char* label, const char* text);

// Internal prepare-and-execute of a statement on the system statement's areas.
int32_t describeSel(CCtx* ctx, Stmt* stmt);
int32_t describeParm(CCtx* ctx, Stmt* stmt);

}  // namespace zel
