// Statements: preparing, describing, executing, immediate execution and release.
#include "statements.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "cursors.h"
#include "diagnostics.h"
#include "imports.h"
#include "keyinfo.h"
#include "longvalues.h"
#include "quillon.h"
#include "transactions.h"

using namespace zel;

namespace zel {

// Kinds that need a transaction even when neither forceTransType nor a switched-off
// autoTransaction asks for one. Kinds 1 and 15 are left to isTransactionalKind, so they start one
// only in the forced case.
bool isAlwaysStartKind(int32_t kind) {
  switch (kind) {
    case 2: case 3: case 4: case 5: case 12: case 14: case 16: case 18: case 22: case 23: case 24:
      return true;
    default:
      return false;
  }
}

bool isTransactionalKind(int32_t kind) { return kind == 1 || kind == 15 || isAlwaysStartKind(kind); }

// Returns a statement with one reference, holding its own copies of both texts, or null with
// everything undone if an allocation fails. It is not yet in ctx->stmtList; the callers link it.
// The remaining fields are not set here, so later null tests such as the one on inputDa rely on
// trackedAlloc giving zeroed memory.
Stmt* newStmt(CCtx* ctx, const char* text, const char* tableName) {
  auto* s = static_cast<Stmt*>(trackedAlloc(ctx, sizeof(Stmt), "stmt"));
  if (s == nullptr) return nullptr;
  s->ctx = ctx;
  s->usage = 1;
  if (text != nullptr && (s->src = trackedStrdup(ctx, text, "stmt->src")) == nullptr) {
    trackedFree(ctx, s, "stmt");
    return nullptr;
  }
  if (tableName != nullptr && (s->tableName = trackedStrdup(ctx, tableName, "stmt->tableName")) == nullptr) {
    trackedFree(ctx, s->src, "stmt->src");
    trackedFree(ctx, s, "stmt");
    return nullptr;
  }
  return s;
}

// Hands out a scratch buffer that belongs to the statement, taking the first free one that is
// large enough. The caller gets the address just behind the TempBuf header, so the pointer must
// not be passed to trackedFree itself.
char* allocTempBuf(CCtx* ctx, Stmt* stmt, uint32_t size) {
  TempBuf* tooSmall = nullptr;
  for (TempBuf* b = stmt->tempBuf; b != nullptr; b = b->next) {
    if (b->inUse) continue;
    if (b->capacity >= size) {
      b->inUse = 1;
      return reinterpret_cast<char*>(b + 1);
    }
    // Remembers the first free buffer that is too small. If nothing fits, that one is given up
    // before a new one is made, which keeps the list from growing with outgrown buffers. With free
    // buffers of 40 and 60 bytes and a request for 100, the 40 is freed, the 60 stays and a 100 is
    // added at the head.
    if (tooSmall == nullptr) tooSmall = b;
  }
  if (tooSmall != nullptr) {
    if (tooSmall->prev != nullptr) tooSmall->prev->next = tooSmall->next;
    else stmt->tempBuf = tooSmall->next;
    if (tooSmall->next != nullptr) tooSmall->next->prev = tooSmall->prev;
    trackedFree(ctx, tooSmall, "stC");
  }
  auto* b = static_cast<TempBuf*>(trackedAlloc(ctx, sizeof(TempBuf) + size, "st"));
  if (b == nullptr) {
    reportOutOfMemory(ctx, ctx->zelDriver, "@ allocTempBuf", size);
    return nullptr;
  }
  b->capacity = size;
  b->inUse = 1;
  b->next = stmt->tempBuf;
  if (b->next != nullptr) b->next->prev = b;
  stmt->tempBuf = b;
  return reinterpret_cast<char*>(b + 1);
}

// Frees the buffers whether or not they are marked inUse, so pointers from allocTempBuf are dead
// after this.
void freeTempBufs(CCtx* ctx, Stmt* stmt) {
  while (TempBuf* b = stmt->tempBuf) {
    stmt->tempBuf = b->next;
    trackedFree(ctx, b, "st");
  }
}

// Returns a buffer of at least n bytes that is reused between calls and never shrinks. Growing it
// frees the old block first, so earlier contents are lost and earlier pointers become invalid. If
// the allocation fails the length is set to 0 and null is returned.
char* segmentBuffer(CCtx* ctx, Stmt* stmt, uint32_t n) {
  if (stmt->blobBuf != nullptr && static_cast<uint32_t>(stmt->blobBufLen) >= n) return stmt->blobBuf;
  trackedFree(ctx, stmt->blobBuf, "stmt->blobBuf");
  stmt->blobBuf = static_cast<char*>(trackedAlloc(ctx, n, "stmt->blobBuf"));
  stmt->blobBufLen = stmt->blobBuf != nullptr ? static_cast<int32_t>(n) : 0;
  return stmt->blobBuf;
}

namespace {

void unlinkStmt(CCtx* ctx, Stmt* stmt) {
  // Walks the links rather than the nodes, so removing the head needs no special case. A statement
  // that is not in the list is left untouched.
  for (Stmt** p = &ctx->stmtList; *p != nullptr; p = &(*p)->nextStmt) {
    if (*p == stmt) {
      *p = stmt->nextStmt;
      stmt->nextStmt = nullptr;
      return;
    }
  }
}

// Drops what an execution has built up but keeps the text and the descriptions, which a cached
// statement needs for its next use. The pointers are cleared because the block itself may live on.
void freeBuffers(CCtx* ctx, Stmt* s) {
  trackedFree(ctx, s->inputBuf, "stmt->inputBuf");
  trackedFree(ctx, s->outputBuf, "stmt->outputBuf");
  s->inputBuf = s->outputBuf = nullptr;
  freeTempBufs(ctx, s);
  trackedFree(ctx, s->blobBuf, "stmt->blobBuf");
  s->blobBuf = nullptr;
}

}  // namespace

// Gives up one reference. The block is freed when the last one goes; until then a cached statement
// is stripped of its buffers and stays in the list. Cursors still open on the statement are freed
// in both cases.
void releaseStmtBlock(CCtx* ctx, Stmt* s, bool) {
  if (s == nullptr) return;
  // Tested before the count is lowered, so 1 here means this is the last reference.
  if (s->usage <= 1) unlinkStmt(ctx, s);
  for (Curs* c = ctx->cursList; c != nullptr;) {
    // The successor is read first because freeCurs may take the cursor out of the list or free it.
    Curs* next = c->nextCurs;
    if (c->stmt == s) freeCurs(ctx, c);
    c = next;
  }
  // The system statement is shared by the prepares and immediate executions of the context, so a
  // release normally empties it and leaves its areas in place.
  if (s == ctx->sysStmt) {
    trackedFree(ctx, s->src, "stmt->src");
    trackedFree(ctx, s->tableName, "stmt->tableName");
    s->src = s->tableName = nullptr;
    freeBuffers(ctx, s);
    if (s->usage <= 1 && ctx->stmtList != s) {
      // The context is going away: the system statement goes with it.
      freeZelDa(ctx, s->inputDa);
      freeZelDa(ctx, s->outputDa);
      trackedFree(ctx, s->sqlca, "sqlcaIn");
      trackedFree(ctx, s, "stmt");
    }
    return;
  }
  --s->usage;
  if (s->parent != nullptr) {
    Stmt* parent = s->parent;
    // The link is cleared before the recursion, so this copy gives back its reference to the
    // parent once only. The parent may be freed by this call if nothing else holds it.
    s->parent = nullptr;
    releaseStmtBlock(ctx, parent, (parent->STMT_FLAGS & STMT_CACHED) != 0);
  }
  freeBuffers(ctx, s);
  // A statement prepared with PREPARE_CACHED starts with usage 2: the first release leaves 1 and
  // ends here, the second reaches 0 and frees it. Resetting the flags to STMT_CACHED alone drops
  // modes that the last user had added.
  if (s->usage > 0) {
    s->inputLen = s->outputLen = s->blobBufLen = 0;
    s->STMT_FLAGS = STMT_CACHED;
    s->curs = nullptr;
    return;
  }
  for (ZelDa* da : {s->paramDa, s->inputDa, s->outputDa, s->prefetchDa, s->insertDa, s->updateDa}) freeZelDa(ctx, da);
  trackedFree(ctx, s->tableName, "stmt->tableName");
  trackedFree(ctx, s->src, "stmt->src");
  // An id still set means the server side was not released through this block. The counter was
  // raised when the id was assigned in prepareOnServer, so it is lowered here to stay paired.
  if (s->id != 0) {
    traceHex(ctx, " *** stmt unreleased stmtId : ", s->id, TRACE_ENTRY);
    --ctx->stmtIdCounter;
  }
  trackedFree(ctx, s, "stmt");
}

// Makes sure a suitable transaction is running and returns false if it could not be started. A
// running transaction is kept, except a read-only one under autoCommit, for which StartTrans is
// called again.
bool needTransaction(CCtx* ctx) {
  traceLine(ctx, "zelSetTrans", TRACE_CALLS);
  if (!(ctx->currTrans == TRANS_NONE || (ctx->currTrans == TRANS_READ_ONLY && ctx->autoCommit))) return true;
  // The form -1 - n passes the same default as a negative number and keeps 0 distinguishable: a
  // default of 0 becomes -1, and 2 becomes -3.
  const int32_t kind = (ctx->currTrans == TRANS_READ_ONLY || ctx->autoCommit) ? -1 - ctx->defRWTrans : ctx->defRWTrans;
  // A return of 1 is not enough, since an exception may have been raised on the way.
  return StartTrans(ctx, kind) == 1 && !ctx->exceptionRaised;
}

namespace {

// The system statement's 256-entry areas emptied before a prepare describes into them.
// Only the entries the last describe filled (the first min(SQLD, SQLN)) can be non-zero:
// the area is zero-filled when made and every describe goes through here first.
void emptyArea(ZelDa* da) {
  SQLDA2* s = sqlda(da);
  // SQLD may exceed SQLN when the description did not fit. With SQLD 300 and SQLN 256 the count is
  // held at 256, so the memset stays inside the area; a negative SQLD clears all SQLN entries.
  const int used = s->SQLD < 0 ? s->SQLN : (s->SQLD < s->SQLN ? s->SQLD : s->SQLN);
  std::memset(&s->SQLVAR[0], 0, kSqlvarSize * static_cast<size_t>(used));
  s->SQLD = 0;
}

// Prepares the text under a new server id and leaves the descriptions in the system statement's
// areas, where describe picks them up. Both areas are emptied first so that nothing of the
// previous statement shows through.
int32_t prepareOnServer(CCtx* ctx, Stmt* stmt, const char* text) {
  Stmt* sys = ctx->sysStmt;
  emptyArea(sys->inputDa);
  emptyArea(sys->outputDa);
  SQLDA2* in = sqlda(sys->inputDa);
  SQLDA2* out = sqlda(sys->outputDa);
  int id = 0;
  const int32_t st =
      callQuillon(ctx, stmt, "<prepare>", [&] { return quillon_prepare(assoc(ctx), 0, text, &id, &in, &out); });
  // Id and counter change only on success, so a statement with id 0 is never counted.
  if (!failed(st)) {
    stmt->id = static_cast<uint32_t>(id);
    ++ctx->stmtIdCounter;
  }
  sys->status = st;
  return st;
}

// Binds the shared description of the latest prepare into the statement and returns the number of
// columns or parameters. A statement that already has its area returns the stored count, so
// repeated calls are cheap and do not look at the shared area. The first call must come before the
// next prepare on this context, which overwrites that area.
int32_t describe(CCtx* ctx, Stmt* stmt, bool select) {
  // A reference to the statement's own field, so the assignment from bindZelDa further down stores
  // the new area in the statement.
  ZelDa*& mine = select ? stmt->outputDa : stmt->inputDa;
  if (mine != nullptr) return sqlda(mine)->SQLD;
  ZelDa* sys = select ? ctx->sysStmt->outputDa : ctx->sysStmt->inputDa;
  if (failed(stmt->status)) {
    if (sqlda(sys)->SQLD > sqlda(sys)->SQLN)
      traceLine(ctx, select ? "output SQLDA size increased" : "input SQLDA size increased", TRACE_ENTRY);
    return checkQuillonStatus(ctx, stmt, select ? "describe_select" : "describe_parm", true, false);
  }
  traceLine(ctx, select ? "zelDescribeSel  SQLDA2 " : "zelDescribeParam SQLDA2 ", TRACE_SQLDA);
  traceSqlda(ctx, sqlda(sys), false);
  SQLDA2* s = sqlda(sys);
  if (s->SQLD > s->SQLN) {
    // A description larger than the 256-entry area cannot be bound: report it.
    traceLine(ctx, select ? "output SQLDA size increased" : "input SQLDA size increased", TRACE_ENTRY);
    return throwSQLException(ctx, "Too many columns or parameters in the statement", QUILLON_INVALID_SQLDA, 0);
  }
  if (select) {
    int32_t len = 0;
    for (int i = 0; i < s->SQLD; ++i) {
      const SQLVAR* v = &s->SQLVAR[0] + i;
      len += v->SQLOCTET_LEN;
      if (v->SQLTYPE == SQLDA_VARCHAR || v->SQLTYPE == SQLDA_CHAR || v->SQLTYPE == SQLDA_VARBYTE) ++len;
    }
    // Sums the octet lengths, with one extra byte for each character or VARBYTE column, two for
    // each column and two at the end. An integer of 4 bytes and a VARCHAR with octet length 20
    // give 4 + 21 + 4 + 2 = 31.
    stmt->outputLen = len + 2 * s->SQLD + 2;
  }
  mine = bindZelDa(ctx, sys, 0);
  if (mine == nullptr) return reportOutOfMemory(ctx, ctx->zelDriver, select ? "@new outputDA" : "@new inputDA", 0);
  return sqlda(mine)->SQLD;
}

// List columns described without a character-set name: a CHAR(8) variable becomes a list
// column only when it carries no character-set name (a genuine CHAR(8) text column keeps
// its type); the key column named DBKEY keeps its type too.
int markListColumns(ZelDa* da, bool output) {
  if (da == nullptr) return 0;
  int lists = 0;
  SQLDA2* s = sqlda(da);
  for (int i = 0; i < s->SQLD; ++i) {
    SQLVAR* v = &s->SQLVAR[0] + i;
    const bool isDbkey = output && v->SQLNAME_LEN == 5 && strncasecmp(v->SQLNAME, "DBKEY", 5) == 0;
    if (v->SQLTYPE == SQLDA_CHAR && v->SQLLEN == 8 && !isDbkey && v->SQLCHAR_SET_NAME[0] == '\0') {
      v->SQLTYPE = QUILLON_LIST_VARBYTE;
      // The saved head is refreshed from the SQLVAR and must be copied after SQLTYPE has been
      // changed, or the two would disagree.
      std::memcpy(par(da, i)->sqlvarHead, v, 2);
    }
    // Counts the columns converted just above as well as those the server already described as
    // lists.
    if (isListType(v->SQLTYPE)) ++lists;
  }
  return lists;
}

// Shared path of PrepareStmt and PrepareStmt2. It links a new statement, prepares and describes
// it, optionally reads key information, and then marks list columns. It returns null after a
// failure, with the statement already given up.
Stmt* prepare(CCtx* ctx, int32_t kind, int32_t flags, const char* text, const char* table, int32_t* result) {
  Stmt* stmt = newStmt(ctx, text, table);
  if (stmt == nullptr) {
    reportOutOfMemory(ctx, ctx->zelDriver, "@new stmt", sizeof(Stmt));
    return nullptr;
  }
  stmt->nextStmt = ctx->stmtList;
  ctx->stmtList = stmt;
  stmt->type = kind;
  if (flags & PREPARE_RELEASE_AT_END) stmt->STMT_FLAGS |= STMT_RELEASE_AT_END;
  if (flags & PREPARE_CACHE_REQUEST) stmt->STMT_FLAGS |= STMT_CACHE_REQUEST;
  if (flags & PREPARE_CACHED) stmt->STMT_FLAGS |= STMT_CACHED;
  if (flags & PREPARE_KEY_INFO) stmt->STMT_FLAGS |= STMT_KEY_INFO;
  // The extra reference stands for the cache, so the first release does not free the statement.
  if (stmt->STMT_FLAGS & STMT_CACHED) ++stmt->usage;
  traceText(ctx, "zelPrepareStmt sql: ", text, TRACE_CALLS);
  const int32_t st = prepareOnServer(ctx, stmt, text);
  if (failed(st)) {
    // The message and the fatal check both come before the release. The probe borrows stmt->src,
    // which the release frees.
    const std::string message = formatQuillonError(ctx, "zelPrepareStmt <prepare_stmt>", st);
    if (st == ZEL_FATAL) {
      Stmt probe{};
      probe.status = st;
      probe.src = stmt->src;
      checkQuillonStatus(ctx, &probe, "zelPrepareStmt <prepare_stmt>", false, true);
    }
    // Dropping the cache's reference and the flags forces the release to free the block; with
    // usage 2 it would be kept as a cached statement.
    stmt->usage = 1;
    stmt->STMT_FLAGS = 0;
    releaseStmtBlock(ctx, stmt, false);
    throwSQLException(ctx, message.c_str(), st, sqlcode(ctx));
    return nullptr;
  }
  tracePtrHex(ctx, "zelPrepareStmt <prepare_stmt> ", stmt, stmt->id, TRACE_ENTRY);
  describe(ctx, stmt, true);
  if (!ctx->exceptionRaised) describe(ctx, stmt, false);
  if (ctx->exceptionRaised) {
    stmt->usage = 1;
    releaseStmtBlock(ctx, stmt, false);
    return nullptr;
  }
  if (stmt->STMT_FLAGS & STMT_KEY_INFO) {
    // A statement whose key information could not be read is given back at the server.
    auto giveBack = [&] {
      stmt->usage = 1;
      stmt->STMT_FLAGS = 0;
      CloseCursor(ctx, nullptr, stmt, 1);
    };
    try {
      zelKeyInfo(ctx, ctx->dbAlias, stmt);
    } catch (...) {
      // An exception thrown while giving the statement back is swallowed, so the caller receives
      // the original one.
      try {
        giveBack();
      } catch (...) {
      }
      throw;
    }
    if (ctx->exceptionRaised) {
      giveBack();
      return nullptr;
    }
  }
  const int outLists = markListColumns(stmt->outputDa, true);
  const int inLists = markListColumns(stmt->inputDa, false);
  // The caller's array needs room for four values: columns, parameters, list columns, list
  // parameters. A query with 5 columns, one of them a list, and 2 plain parameters gives 5, 2, 1,
  // 0.
  if (result != nullptr) {
    result[0] = stmt->outputDa != nullptr ? sqlda(stmt->outputDa)->SQLD : 0;
    result[1] = stmt->inputDa != nullptr ? sqlda(stmt->inputDa)->SQLD : 0;
    result[2] = outLists;
    result[3] = inLists;
  }
  return stmt;
}

// Turns a zero-terminated 16-bit text into bytes by keeping the low half of each unit, so 0x00E9
// becomes the byte E9. A null pointer gives an empty string.
std::string lowBytes(const uint16_t* text) {
  std::string out;
  for (const uint16_t* p = text; p != nullptr && *p != 0; ++p) out += static_cast<char>(*p & 0xFF);
  return out;
}

// Byte texts of the provider: copied, and in a database whose identifier set is the kanji
// set, translated from SHIFT_JIS to DEC_KANJI.
std::string byteText(CCtx* ctx, const char* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return {};
  std::string text(bytes, static_cast<size_t>(length));
  // The test for 0 matters because two sets that are both unset would otherwise compare equal and
  // trigger a translation.
  if (ctx->attIdCset != 0 && ctx->attIdCset == ctx->attKanjiCset) {
    // Leaves room for the text to double in length: 10 bytes get a buffer of 22. If the
    // translation fails, the original bytes are returned.
    std::string out(text.size() * 2 + 2, '\0');
    uint32_t produced = 0;
    if (translateText(ctx->attSjisCset, ctx->attKanjiCset, text.data(), static_cast<uint32_t>(text.size()), out.data(),
                      static_cast<uint32_t>(out.size()), &produced))
      text.assign(out.data(), produced);
  }
  return text;
}

// Common core of the three execute calls. With into set the output area is filled and the result
// is the number of columns, unless rowCount asks for the affected rows; without into it is the
// affected rows. commitAfter set to false leaves the commit to the caller.
int32_t executeCommon(CCtx* ctx, Stmt* stmt, bool into, const char* traceIn, const char* traceOut, bool rowCount = false,
                      bool commitAfter = true) {
  // Parameters discovered only now cannot have been given values by the caller, so a count above 0
  // is an error. A statement without parameters simply gets its empty area and goes on.
  if (stmt->inputDa == nullptr && describe(ctx, stmt, false) > 0 && !ctx->exceptionRaised)
    return throwSQLException(ctx, "Input params required", ZEL_NOT_DESCRIBED, 0);
  if (ctx->exceptionRaised) return 0;
  if (into && stmt->outputDa == nullptr && describe(ctx, stmt, true) > 0 && !ctx->exceptionRaised)
    return throwSQLException(ctx, "Output params required", ZEL_NOT_DESCRIBED, 0);
  if (ctx->exceptionRaised) return 0;
  const int32_t kind = stmt->type;
  // Statements that begin or end a transaction themselves just update currTrans. Starting one for
  // them through needTransaction would get in their way.
  if (!into && (kind == KIND_ENDS_TRANSACTION || kind == KIND_ENDS_TRANSACTION_2)) {
    ctx->currTrans = TRANS_NONE;
  } else if (!into && kind == KIND_STARTS_READ_WRITE) {
    ctx->currTrans = TRANS_SERIALIZABLE;
  } else if (!into && kind == KIND_STARTS_READ_ONLY) {
    ctx->currTrans = TRANS_READ_ONLY;
  } else if (!ctx->manualTransaction) {
    const bool forced = ctx->forceTransType || !ctx->autoTransaction;
    // With into, the forced case starts a transaction for any kind; without it, only for
    // transactional kinds. Kind 1 run through ExecuteStmt therefore starts none unless forced,
    // while kind 2 does in either case.
    const bool start = into ? (forced || isAlwaysStartKind(kind)) : ((forced && isTransactionalKind(kind)) || isAlwaysStartKind(kind));
    if (start && !needTransaction(ctx)) return 0;
  }
  SQLDA2* in = sqlda(stmt->inputDa);
  SQLDA2* out = stmt->outputDa != nullptr ? sqlda(stmt->outputDa) : nullptr;
  if (traceEnabled(ctx, TRACE_SQLDA | TRACE_CALLS)) {
    traceLine(ctx, traceIn, TRACE_SQLDA | TRACE_CALLS);
    traceSqlda(ctx, in, true);
  }
  // STMT_MODE_2 wins when both mode bits are set.
  const int mode = (stmt->STMT_FLAGS & STMT_MODE_2) ? 2 : ((stmt->STMT_FLAGS & STMT_MODE_1) ? 1 : 0);
  const int32_t st = callQuillon(ctx, stmt, "<execute_in_out>", [&] {
    // An area without entries is passed as null rather than as an empty description.
    return quillon_execute_in_out(assoc(ctx), 0, static_cast<int>(stmt->id), mode, in->SQLN != 0 ? in : nullptr,
                                  into && out != nullptr && out->SQLN != 0 ? out : nullptr);
  });
  if (failed(st)) return checkQuillonStatus(ctx, stmt, "execute_in_out", true, false);
  if (into && traceOut != nullptr && traceEnabled(ctx, TRACE_SQLDA | TRACE_CALLS)) {
    traceLine(ctx, traceOut, TRACE_SQLDA | TRACE_CALLS);
    traceSqlda(ctx, out, true);
  }
  // Read before the commit, which is a further server call made on the same context.
  const int32_t rows = ctx->sqlca != nullptr ? ctx->sqlca->SQLERRD[2] : 0;
  // STMT_MODE_1 holds back the automatic commit. An execution with into is committed whatever its
  // kind, because it may have started a transaction for any kind.
  const bool commit =
      commitAfter && ctx->autoCommit && (stmt->STMT_FLAGS & STMT_MODE_1) == 0 && (into || isTransactionalKind(kind));
  if (commit) {
    const int32_t r = endTransaction(ctx, true, "<commit_transaction>", "commit_transaction");
    if (r != 1) return r;
    ctx->currTrans = TRANS_NONE;
  }
  return into && !rowCount ? (out != nullptr ? out->SQLD : 0) : rows;
}

// Runs a text once without a statement of its own, returning the affected rows. The system
// statement carries the text and kind meanwhile, so that the error check has them at hand; after a
// failure the text stays there until the next immediate call or release replaces or frees it.
int32_t immediate(CCtx* ctx, int32_t kind, const std::string& text) {
  if (text.empty()) return 0;
  Stmt* sys = ctx->sysStmt;
  trackedFree(ctx, sys->src, "stmt->src");
  sys->src = trackedStrdup(ctx, text.c_str(), "stmt->src");
  sys->type = kind;
  traceText(ctx, "zelExecuteImmed sql: ", text.c_str(), TRACE_CALLS);
  if (kind == KIND_ENDS_TRANSACTION || kind == KIND_ENDS_TRANSACTION_2) {
    ctx->currTrans = TRANS_NONE;
  } else if (kind == KIND_STARTS_READ_WRITE) {
    ctx->currTrans = TRANS_SERIALIZABLE;
  } else if (kind == KIND_STARTS_READ_ONLY) {
    ctx->currTrans = TRANS_READ_ONLY;
  } else if (kind == KIND_MANUAL_TRANSACTIONS) {
    // From here on neither this function nor executeCommon starts transactions by itself.
    ctx->manualTransaction = 1;
  } else if (!ctx->manualTransaction) {
    const bool forced = ctx->forceTransType || !ctx->autoTransaction;
    if (((forced && isTransactionalKind(kind)) || isAlwaysStartKind(kind)) && !needTransaction(ctx)) return 0;
  }
  const int32_t st = runImmediate(ctx, "<execute_immediate>", text.c_str());
  if (failed(st)) return checkQuillonStatus(ctx, sys, "execute_immediate", true, false);
  const int32_t rows = ctx->sqlca != nullptr ? ctx->sqlca->SQLERRD[2] : 0;
  if (ctx->autoCommit && isTransactionalKind(kind)) {
    const int32_t r = endTransaction(ctx, true, "<commit_transaction>", "commit_transaction");
    if (r != 1) return r;
    ctx->currTrans = TRANS_NONE;
  }
  trackedFree(ctx, sys->src, "stmt->src");
  sys->src = nullptr;
  return rows;
}

}  // namespace

// Entry points for callers inside the library: unlike DescribeSel and DescribeParm they do no
// entry step and expect a non-null context and statement.
int32_t describeSel(CCtx* ctx, Stmt* stmt) { return describe(ctx, stmt, true); }
int32_t describeParm(CCtx* ctx, Stmt* stmt) { return describe(ctx, stmt, false); }

}  // namespace zel

extern "C" Stmt* PrepareStmt(CCtx* ctx, int32_t kind, int32_t flags, const uint16_t* text, const uint16_t* table,
                             int32_t* result) {
  if (ctx == nullptr) return nullptr;
  enterAssoc(ctx, "zelPrepareStmt");
  const std::string t = lowBytes(text), tn = lowBytes(table);
  // A null table is passed on as null, not as an empty name, because ExecuteInsert tells a missing
  // table by the null pointer.
  return prepare(ctx, kind, flags, t.c_str(), table != nullptr ? tn.c_str() : nullptr, result);
}

// Same as PrepareStmt for byte texts with explicit lengths, which need no terminating zero and go
// through the kanji translation where the database calls for it.
extern "C" Stmt* PrepareStmt2(CCtx* ctx, int32_t kind, int32_t flags, int32_t textLen, const char* text, int32_t tableLen,
                              const char* table, int32_t* result) {
  if (ctx == nullptr) return nullptr;
  enterAssoc(ctx, "zelPrepareStmt2");
  const std::string t = byteText(ctx, text, textLen), tn = byteText(ctx, table, tableLen);
  return prepare(ctx, kind, flags, t.c_str(), table != nullptr ? tn.c_str() : nullptr, result);
}

// Makes an independent statement from a cached one, with its own server id, so both can be in use
// at once. The descriptions are copied from the cached statement instead of being bound again from
// the shared areas.
extern "C" Stmt* PrepareStmt3(CCtx* ctx, Stmt* cached) {
  if (ctx == nullptr) return nullptr;
  enter(ctx, "PrepareStmt3");
  if (cached == nullptr) {
    reportMissing(ctx, "Stmt", "PrepareStmt3");
    return nullptr;
  }
  Stmt* copy = newStmt(ctx, cached->src, cached->tableName);
  if (copy == nullptr) {
    reportOutOfMemory(ctx, ctx->zelDriver, "@new stmt", sizeof(Stmt));
    return nullptr;
  }
  copy->type = cached->type;
  copy->inputDa = cached->inputDa != nullptr ? copyZelDa(ctx, cached->inputDa) : nullptr;
  copy->outputDa = cached->outputDa != nullptr ? copyZelDa(ctx, cached->outputDa) : nullptr;
  // The copy holds a reference to its origin, which keeps the cached statement alive until
  // releaseStmtBlock frees the copy and gives the reference back.
  copy->parent = cached;
  ++cached->usage;
  copy->nextStmt = ctx->stmtList;
  ctx->stmtList = copy;
  traceText(ctx, "zelSelect cached sql: ", copy->src, TRACE_CALLS);
  prepareOnServer(ctx, copy, copy->src != nullptr ? copy->src : "");
  tracePtr(ctx, "zelSelect <prepare_stmt> handle : ", copy, TRACE_ENTRY);
  traceHex(ctx, "zelSelect <prepare_stmt> id : ", copy->id, TRACE_ENTRY);
  return copy;
}

extern "C" int32_t DescribeSel(CCtx* ctx, Stmt* stmt) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelDescribeSel");
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelDescribeSel");
  return describe(ctx, stmt, true);
}

extern "C" int32_t DescribeParm(CCtx* ctx, Stmt* stmt) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelDescribeParm");
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelDescribeParm");
  return describe(ctx, stmt, false);
}

// Reports what is already known and does not describe: before a description has been bound the
// answer is 0, where DescribeSel would bind it first.
extern "C" int32_t GetColCount(CCtx* ctx, Stmt* stmt) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelGetColCount");
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelGetColCount");
  return stmt->outputDa != nullptr ? sqlda(stmt->outputDa)->SQLD : 0;
}

extern "C" int32_t GetParCount(CCtx* ctx, Stmt* stmt) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelGetParamCount");
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelGetParamCount");
  return stmt->inputDa != nullptr ? sqlda(stmt->inputDa)->SQLD : 0;
}

// When quillon_get_sqlerrd fails the row count is 0 (the status stays in the association).
extern "C" int32_t GetRowCount(CCtx* ctx) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelGetRowCount");
  int32_t errd[6] = {};
  // The provider is called directly here and not through callQuillon, so the context and the
  // status are recorded by hand.
  lastCtx = ctx;
  const int32_t st = quillon_get_sqlerrd(assoc(ctx), errd);
  ctx->dotnetCtx->lastStatus = st;
  return failed(st) ? 0 : errd[2];
}

extern "C" int32_t ExecuteStmt(CCtx* ctx, Stmt* stmt) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelExecuteStmt");
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelExecuteStmt");
  return executeCommon(ctx, stmt, false, "zelExecuteStmt input SQLDA2 ", nullptr);
}

extern "C" int32_t ExecuteInto(CCtx* ctx, Stmt* stmt) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelExecuteInto");
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelExecuteInto");
  return executeCommon(ctx, stmt, true, "zelExecuteInto input SQLDA2 ", "zelExecuteInto output SQLDA2 ");
}

// Execution with segmented strings: list parameters that a setter gave a value (a 32-bit
// length and the bytes) go to the server as lists still to be written (-1) and are written
// into the new row after it is inserted, before the automatic commit, so that the row and
// its lists are one transaction. A list parameter no setter touched goes as it is.
extern "C" int32_t ExecuteInsert(CCtx* ctx, Stmt* stmt) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelExecuteInsert");
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelExecuteInsert");
  if (stmt->inputDa == nullptr && describe(ctx, stmt, false) > 0 && !ctx->exceptionRaised)
    return throwSQLException(ctx, "Input params required", ZEL_NOT_DESCRIBED, 0);
  if (ctx->exceptionRaised) return 0;
  SQLDA2* in = sqlda(stmt->inputDa);
  // The database key of the new row: the last output value for kind 4, else the last
  // parameter, which is then not scanned.
  const int scanned = stmt->type == KIND_INSERT ? in->SQLD : in->SQLD - 1;
  // One list value waiting to be written: its parameter index, a copy of its bytes and the 8 bytes
  // that the mark replaces.
  struct Pending {
    int index;
    std::string value;
    char sent[8];
  };
  std::vector<Pending> pending;
  for (int i = 0; i < scanned; ++i) {
    SQLVAR* v = &in->SQLVAR[0] + i;
    // Null list parameters are passed over, since there is nothing to write after the insert.
    if (!isListType(v->SQLTYPE) || v->SQLDATA == nullptr || (v->SQLIND != nullptr && quillon_indicator(v) < 0)) continue;
    const char* bytes = nullptr;
    uint32_t length = 0;
    if (!listValue(stmt->inputDa, i, &bytes, &length)) continue;
    pending.push_back({i, std::string(bytes != nullptr ? bytes : "", length), {}});
  }
  if (!pending.empty() && stmt->tableName == nullptr) return reportMissing(ctx, "tableName", "zelExecuteInsert");
  // The first 8 bytes of each value go as -1 and are put back afterwards, whatever happens.
  struct Marks {
    SQLDA2* in;
    std::vector<Pending>& pending;
    // Running this in a destructor covers early returns and exceptions alike, so the caller's
    // parameters are intact for another execution. pending is declared earlier and therefore still
    // exists at that point.
    ~Marks() {
      for (const Pending& p : pending) std::memcpy((&in->SQLVAR[0] + p.index)->SQLDATA, p.sent, 8);
    }
  } marks{in, pending};
  for (Pending& p : pending) {
    char* data = (&in->SQLVAR[0] + p.index)->SQLDATA;
    std::memcpy(p.sent, data, 8);
    // Eight bytes of 0xFF read as -1 in a 64-bit integer. The value itself was copied into pending
    // before, so overwriting it here loses nothing.
    std::memset(data, 0xFF, 8);
  }
  // Asks for the row count instead of the column count, and lets the commit happen at once only
  // when no lists remain to be written.
  const int32_t rows = executeCommon(ctx, stmt, true, "zelExecuteInsert input SQLDA2 ", "zelExecuteInsert output SQLDA2 ",
                                     true, pending.empty());
  if (ctx->exceptionRaised || pending.empty() || rows < 0) return rows;
  SQLDA2* out = stmt->outputDa != nullptr ? sqlda(stmt->outputDa) : nullptr;
  const SQLVAR* keyVar = stmt->type == KIND_INSERT ? (out != nullptr && out->SQLD > 0 ? &out->SQLVAR[0] + (out->SQLD - 1) : nullptr)
                                         : &in->SQLVAR[0] + (in->SQLD - 1);
  uint8_t key[8];
  dbkeyBytes(keyVar, key);
  for (const Pending& p : pending) {
    const std::string column = columnName(&in->SQLVAR[0] + p.index);
    // A failed list write returns 0 before the commit below, so the row is not committed without
    // its lists.
    if (writeLob(ctx, stmt, stmt->tableName, column.c_str(), key, p.value.data(), static_cast<uint32_t>(p.value.size())) != 1)
      return 0;
  }
  // Makes up for the commit that executeCommon was told to skip, under the same autoCommit and
  // STMT_MODE_1 conditions.
  if (ctx->autoCommit && (stmt->STMT_FLAGS & STMT_MODE_1) == 0) {
    const int32_t r = endTransaction(ctx, true, "<commit_transaction>", "commit_transaction");
    if (r != 1) return r;
    ctx->currTrans = TRANS_NONE;
  }
  return rows;
}

extern "C" int32_t ExecuteImmed(CCtx* ctx, int32_t kind, const uint16_t* text) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelExecuteImmed");
  return immediate(ctx, kind, lowBytes(text));
}

extern "C" int32_t ExecuteImmed2(CCtx* ctx, int32_t kind, int32_t length, const char* text) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelExecuteImmed2");
  // The length is taken as an unsigned 16-bit number, so one that arrives as -25536 counts as
  // 40000.
  return immediate(ctx, kind, byteText(ctx, text, static_cast<int32_t>(static_cast<uint16_t>(length))));
}

// Adds flags and never clears one; passing 0 just reads the current set. The bits are those of
// STMT_FLAGS, not the PREPARE_ flags that prepare translates, and only the low 16 are kept.
extern "C" int32_t AddStatementFlags(CCtx* ctx, Stmt* stmt, int32_t flags) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelAddStatementFlags");
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelAddStatementFlags");
  stmt->STMT_FLAGS = static_cast<uint16_t>(stmt->STMT_FLAGS | flags);
  return stmt->STMT_FLAGS;
}

// The handle is lent: usage is not raised, so the caller must not release it as a reference of its
// own.
extern "C" Stmt* GetStmtHandle(CCtx* ctx, Curs* curs) {
  if (ctx == nullptr) return nullptr;
  enter(ctx, "zelGetStmtHandle");
  if (curs == nullptr) {
    reportMissing(ctx, "Curs", "zelGetStmtHandle");
    return nullptr;
  }
  return curs->stmt;
}

// Closes the statement together with a cursor. A null curs stands for the statement's current
// cursor, and a real one replaces it.
extern "C" int32_t ReleaseStmt(CCtx* ctx, Stmt* stmt, Curs* curs) {
  if (ctx == nullptr || stmt == nullptr) return 0;
  ctx->exceptionRaised = 0;
  tracePtr(ctx, "zelReleaseStmt handle ", stmt, TRACE_ENTRY);
  traceHex(ctx, "zelReleaseStmt id ", stmt->id, TRACE_ENTRY);
  Curs* c = stmt->curs;
  // The value -1 is a signal and is never followed as a pointer. It takes the statement out of the
  // cached state and still closes the statement's current cursor.
  if (curs == reinterpret_cast<Curs*>(static_cast<intptr_t>(-1))) {
    stmt->STMT_FLAGS &= static_cast<uint16_t>(~STMT_CACHED);
    traceLine(ctx, "zelReleaseStmt cached released", TRACE_ENTRY);
  } else if (curs != nullptr) {
    c = curs;
  }
  tracePtr(ctx, "zelReleaseStmt curs handle", c, TRACE_ENTRY);
  return CloseCursor(ctx, c, stmt, 1);
}
