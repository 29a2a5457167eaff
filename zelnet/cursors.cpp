// Cursors and fetching: declaring, opening, fetching (plain, prefetched, scrolled),
// closing, and the close-and-release routine.
#include "cursors.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quillon.h"
#include "transactions.h"

using namespace zel;

namespace zel {

namespace {

constexpr size_t kNameMax = 39;  // name[40] holds 39 characters and the terminator

// Walks the links rather than the blocks, so the head of the list needs no special case; a cursor
// that is not in the list changes nothing.
void unlinkCurs(CCtx* ctx, Curs* c) {
  for (Curs** p = &ctx->cursList; *p != nullptr; p = &(*p)->nextCurs) {
    if (*p == c) {
      *p = c->nextCurs;
      return;
    }
  }
}

}  // namespace

// A cursor block with the table name stored behind it. Names longer than 39 characters
// are refused by the caller before this is reached.
Curs* newCurs(CCtx* ctx, const char* name, const char* table, Stmt* stmt) {
  const size_t tl = table != nullptr ? std::strlen(table) : 0;
  // The table name and its zero take tl + 1 bytes from tableText on, while only tl are added. That
  // fits because tableText ends the structure and supplies one byte itself, so no member may be
  // placed behind it. Flags, links and counters are not set here and rely on the block being
  // zeroed.
  auto* c = static_cast<Curs*>(trackedAlloc(ctx, sizeof(Curs) + tl, "curs"));
  if (c == nullptr) return nullptr;
  c->stmt = stmt;
  c->maxId = -1;
  if (name != nullptr) {
    std::snprintf(c->name, sizeof c->name, "%s", name);
  } else {
    // Generated names count up within the context: the first is C_00000001. The number advances
    // only when a name is generated.
    std::snprintf(c->name, sizeof c->name, "C_%08X", ctx->nextCursId++);
  }
  c->nameTrimLen = static_cast<int32_t>(std::strlen(c->name));
  if (table != nullptr) {
    std::memcpy(c->tableText, table, tl + 1);
    c->tableName = c->tableText;
  }
  c->nextCurs = ctx->cursList;
  ctx->cursList = c;
  ++ctx->cursorCounter;
  return c;
}

// Frees the block only, without a call to the server, so an open cursor has to be closed first if
// the server should know. Null is accepted.
void freeCurs(CCtx* ctx, Curs* c) {
  if (c == nullptr) return;
  unlinkCurs(ctx, c);
  // Other cursors may hold this one as first child or as next sibling; both links are moved on to
  // its successor, so the rest of the chain stays reachable.
  for (Curs* o = ctx->cursList; o != nullptr; o = o->nextCurs) {
    if (o->childCurs == c) o->childCurs = c->nextChildCurs;
    if (o->nextChildCurs == c) o->nextChildCurs = c->nextChildCurs;
  }
  // The statement may have been given another cursor meanwhile, hence the comparison before the
  // link is cleared.
  if (c->stmt != nullptr && c->stmt->curs == c) c->stmt->curs = nullptr;
  trackedFree(ctx, c->segBuffer, "curs->segBuffer");
  trackedFree(ctx, c->segSqlda, "curs->segSqlda");
  trackedFree(ctx, c, "curs");
  --ctx->cursorCounter;
}

namespace {

int32_t closeAtServer(CCtx* ctx, Curs* c, const char* label, const char* errorLabel) {
  const int32_t st = callQuillon(ctx, ctx->sysStmt, label, [&] { return quillon_close_cursor(assoc(ctx), c->name); });
  // The flags are cleared whatever the status, so a failed close is not tried again by a later
  // call. A cursor that the server does not have open counts as closed.
  c->CURS_FLAGS &= ~(CURS_OPEN | CURS_ON_ROW);
  if (failed(st) && st != QUILLON_CURSOR_NOT_OPEN) return checkQuillonStatus(ctx, ctx->sysStmt, errorLabel, false, false);
  return 1;
}

// Collects an id for release and zeroes the original through the reference, so the same id cannot
// be released a second time. An id of 0 means there is nothing at the server and adds nothing.
void addId(std::vector<int>& ids, CCtx* ctx, const char* trace, uint32_t& id) {
  if (id == 0) return;
  traceHex(ctx, trace, id, TRACE_ENTRY);
  ids.push_back(static_cast<int>(id));
  id = 0;
}

}  // namespace

// With release 0 this only closes the cursor and its open children at the server, and the blocks
// stay usable. Otherwise the cursor, the ids at the server and the caller's hold on the statement
// go too, and curs and stmt must not be used afterwards. A failed step makes the result 0, but the
// remaining steps still run.
int32_t CloseCursor(CCtx* ctx, Curs* curs, Stmt* stmt, int32_t release) {
  int32_t result = 1;
  if (curs != nullptr) {
    for (Curs* child = curs->childCurs; child != nullptr;) {
      // Taken before the recursive call, which frees the child when release is set.
      Curs* next = child->nextChildCurs;
      if (release || (child->CURS_FLAGS & CURS_OPEN)) CloseCursor(ctx, child, nullptr, release);
      child = next;
    }
    if (release) curs->childCurs = nullptr;
    if (curs->CURS_FLAGS & CURS_OPEN) {
      traceText(ctx, "<close_cursor> ", curs->name, TRACE_CALLS);
      if (closeAtServer(ctx, curs, "<close_cursor>", "CloseCursor") != 1) result = 0;
    } else {
      traceText(ctx, "cursor already closed : ", curs->name, TRACE_CALLS);
    }
  }
  if (!release) return result;
  if (curs != nullptr) {
    // A cursor normally carries its statement's id. If both are 12, the id is left for the
    // statement part below, so it goes to the server once; only a different id, or a cursor closed
    // without a statement, is released here.
    if (curs->stmtId != 0 && (stmt == nullptr || curs->stmtId != stmt->id)) {
      traceHex(ctx, "CloseCursor <release_stmt> ", curs->stmtId, TRACE_ENTRY);
      const int id = static_cast<int>(curs->stmtId);
      const int32_t st =
          callQuillon(ctx, ctx->sysStmt, "<release_statement>", [&] { return quillon_release_statement(assoc(ctx), 1, &id); });
      if (failed(st) && checkQuillonStatus(ctx, ctx->sysStmt, "release_statement", false, false) != 1) result = 0;
      curs->stmtId = 0;
    }
    if (stmt != nullptr && stmt->curs == curs) stmt->curs = nullptr;
    freeCurs(ctx, curs);
  }
  if (stmt != nullptr) {
    // The ids of the refresh cursor, the statement, and its insert and update statements are
    // gathered so that one call can release them all.
    std::vector<int> ids;
    std::vector<Curs*> blocks;
    if (Curs* r = stmt->refreshCurs) {
      if (r->CURS_FLAGS & CURS_OPEN) {
        traceText(ctx, "refresh cursor ", r->name, TRACE_CALLS);
        if (closeAtServer(ctx, r, "refresh <close_cursor>", " refresh CloseCursor") != 1) result = 0;
      }
      addId(ids, ctx, "CloseCursor refresh <release_stmt> ", r->stmtId);
      // For a cached statement the block lives on, so its link is cleared at once and the cursor
      // waits in blocks. For the others the cursor is freed further down. Both happen after the
      // release call.
      if (stmt->STMT_FLAGS & STMT_CACHED) {
        blocks.push_back(r);
        stmt->refreshCurs = nullptr;
      }
    }
    // Remembered here because addId sets the id to 0, and the counter may fall only for a
    // statement that had one.
    const bool hadServerId = stmt->id != 0;
    addId(ids, ctx, "CloseCursor <release_stmt> ", stmt->id);
    if (hadServerId) --ctx->stmtIdCounter;
    addId(ids, ctx, "CloseCursor insert <release_stmt> ", stmt->insertStmtId);
    addId(ids, ctx, "CloseCursor update <release_stmt> ", stmt->updateStmtId);
    traceLine(ctx, "<release_statement>", TRACE_CALLS);
    const int32_t st = callQuillon(ctx, ctx->sysStmt, "<release_statement>", [&] {
      // The call is made even with nothing collected, with a count of 0 and a null list.
      return quillon_release_statement(assoc(ctx), static_cast<int>(ids.size()), ids.empty() ? nullptr : ids.data());
    });
    if (failed(st) && checkQuillonStatus(ctx, ctx->sysStmt, "release_statement", false, false) != 1) result = 0;
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) freeCurs(ctx, *it);
    if (stmt->refreshCurs != nullptr && (stmt->STMT_FLAGS & STMT_CACHED) == 0) {
      freeCurs(ctx, stmt->refreshCurs);
      stmt->refreshCurs = nullptr;
    }
    // Has to come last: the statement may be gone afterwards, and everything above still reads it.
    releaseStmtBlock(ctx, stmt, (stmt->STMT_FLAGS & STMT_CACHED) != 0);
  }
  return result;
}

namespace {

// Narrows UTF-16 text to its low bytes; empty text gives an empty string (no name).
std::string wideToLatin(const uint16_t* text) {
  std::string out;
  // A null pointer ends the loop at once, like empty text. Only the low byte is kept: 0x0041 gives
  // 0x41.
  for (const uint16_t* p = text; p != nullptr && *p != 0; ++p) out += static_cast<char>(*p & 0xFF);
  return out;
}

// Tells whether the fetch may go on, calling needTransaction where one is wanted. In manual mode,
// or when the caller does not require it, nothing is done. Otherwise a forced type, automatic
// transactions switched off or a read-write statement kind leads to the call.
bool transactionCheck(CCtx* ctx, Stmt* stmt, bool required) {
  if (ctx->manualTransaction || !required) return true;
  const bool rw = isReadWriteKind(stmt->type);
  traceFormat(ctx, TRACE_ENTRY, "zelFetchRow TX  force %d auto %d rw %d  AssociateId : %p", ctx->forceTransType,
              ctx->autoTransaction, rw ? 1 : 0, reinterpret_cast<void*>(ctx->dotnetCtx->assocId));
  if (ctx->forceTransType || !ctx->autoTransaction || rw) return needTransaction(ctx);
  return true;
}

int32_t openCursor(CCtx* ctx, Curs* c, Stmt* stmt) {
  SQLDA2* in = sqlda(stmt->inputDa);
  return callQuillon(ctx, stmt, "<open_cursor>", [&] {
    // A statement without parameters has an input descriptor with no entries, and the open then
    // gets null instead.
    return quillon_open_cursor(assoc(ctx), c->name, static_cast<int>(stmt->id), in->SQLN != 0 ? in : nullptr);
  });
}

int32_t commitAfterCursor(CCtx* ctx) {
  const int32_t r = endTransaction(ctx, true, "<commit_transaction>", "commit_transaction");
  // Marked as ended only after a successful commit; otherwise the context keeps the kind it had.
  if (r == 1) ctx->currTrans = TRANS_NONE;
  return r;
}

}  // namespace

}  // namespace zel

// Creates the cursor block, copies the relevant statement flags to it and declares it at the
// server; OpenCurs is still needed before a fetch. Empty or null text gives a generated name.
extern "C" Curs* DeclareCurs(CCtx* ctx, const uint16_t* name, Stmt* stmt, int32_t autoCommit) {
  if (ctx == nullptr) return nullptr;
  enter(ctx, "zelDeclareCursor");
  if (stmt == nullptr) {
    reportMissing(ctx, "Stmt", "zelDeclareCursor");
    return nullptr;
  }
  const std::string n = wideToLatin(name);
  if (n.size() > kNameMax) {
    // A cursor name must fit the 39 characters the library sends: a longer one is refused.
    throwSQLException(ctx, "Cursor name longer than 39 characters", QUILLON_INVALID_CURSOR, 0);
    return nullptr;
  }
  Curs* c = newCurs(ctx, n.empty() ? nullptr : n.c_str(), nullptr, stmt);
  if (c == nullptr) {
    reportOutOfMemory(ctx, ctx->zelDriver, "@new curs", sizeof(Curs));
    return nullptr;
  }
  stmt->curs = c;
  traceText(ctx, "Cursor : ", c->name, TRACE_CALLS);
  if (autoCommit) c->CURS_FLAGS |= CURS_AUTO_COMMIT;
  if (stmt->STMT_FLAGS & STMT_RELEASE_AT_END) c->CURS_FLAGS |= CURS_RELEASE_AT_END;
  if (stmt->STMT_FLAGS & STMT_CACHE_REQUEST) c->CURS_FLAGS |= CURS_CACHE_REQUEST;
  const int32_t st = callQuillon(ctx, stmt, "<declare_cursor>", [&] {
    return quillon_declare_cursor(assoc(ctx), c->name, static_cast<int>(stmt->id), 0, autoCommit ? 1 : 0);
  });
  if (failed(st)) {
    // The block stays in the context's list and linked to the statement; it is freed with them,
    // not here.
    checkQuillonStatus(ctx, stmt, "declare_cursor", false, false);
    return nullptr;
  }
  if (ctx->currTrans == TRANS_NONE) ctx->currTrans = TRANS_READ_ONLY;
  // CloseCursor compares this copy with the statement's id to avoid releasing it twice.
  c->stmtId = stmt->id;
  return c;
}

// Also serves to rewind: with the row count back at 0 and the end mark cleared, fetching starts
// again from the first row. The cursor has to be closed at the server before.
extern "C" int32_t OpenCurs(CCtx* ctx, Curs* c) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelOpenCursor");
  if (c == nullptr) return reportMissing(ctx, "Curs", "zelOpenCursor");
  Stmt* stmt = c->stmt;
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelOpenCursor");
  if (stmt->inputDa == nullptr) return reportMissing(ctx, "InputDa", "zelOpenCursor");
  traceText(ctx, "<<OpenCursor open_cursor>> ", c->name, TRACE_CALLS);
  const int32_t st = openCursor(ctx, c, stmt);
  if (failed(st)) return checkQuillonStatus(ctx, stmt, "open_cursor", false, false);
  c->CURS_FLAGS &= ~(CURS_ON_ROW | CURS_AT_END);
  c->CURS_FLAGS |= CURS_OPEN;
  c->currId = 0;
  return 1;
}

// The name argument is not used: the statement's own cursor is opened.
extern "C" Curs* Select(CCtx* ctx, const uint16_t*, const uint16_t* table, Stmt* stmt, int32_t flags) {
  if (ctx == nullptr) return nullptr;
  enterAssoc(ctx, "zelSelect");
  if (stmt == nullptr) {
    reportMissing(ctx, "Stmt", "zelSelect");
    return nullptr;
  }
  const std::string t = wideToLatin(table);
  // Same rule as transactionCheck, but applied to every select outside manual mode, not only to
  // held cursors.
  if (!ctx->manualTransaction && (ctx->forceTransType || !ctx->autoTransaction || isReadWriteKind(stmt->type)) &&
      !needTransaction(ctx))
    return nullptr;
  Curs* c = stmt->curs;
  // A cursor from DeclareCurs or an earlier Select is used again; otherwise one with a generated
  // name is made, and only then is the table name stored.
  if (c == nullptr) {
    c = newCurs(ctx, nullptr, t.empty() ? nullptr : t.c_str(), stmt);
    if (c == nullptr) {
      reportOutOfMemory(ctx, ctx->zelDriver, "@new curs", sizeof(Curs));
      return nullptr;
    }
    stmt->curs = c;
    c->CURS_FLAGS |= CURS_CACHE_REQUEST;
    c->stmtId = stmt->id;
  }
  if (stmt->inputDa == nullptr || stmt->outputDa == nullptr) return nullptr;
  traceText(ctx, "<<Select open_cursor>> ", c->name, TRACE_CALLS);
  const int32_t st = openCursor(ctx, c, stmt);
  if (failed(st)) {
    checkQuillonStatus(ctx, stmt, "open_cursor", false, false);
    return nullptr;
  }
  c->CURS_FLAGS &= ~(CURS_AT_END | CURS_PREFETCHED | CURS_SELECT_FLAG);
  if (flags & 1) c->CURS_FLAGS |= CURS_SELECT_FLAG;
  c->CURS_FLAGS |= CURS_OPEN;
  // An end of data reported by the open itself is closed without release and gives null, so null
  // does not always mean an error.
  if (st == QUILLON_END_OF_DATA) {
    CloseCursor(ctx, c, stmt, 0);
    return nullptr;
  }
  c->CURS_FLAGS |= CURS_ON_ROW;
  return c;
}

// Fetches the next row into the statement's output descriptor and returns the number of columns,
// or -1 when there is no row. Modes 1 and 2 close the cursor after this one row; mode 2 then opens
// it again, so the next fetch starts at the first row.
extern "C" int32_t FetchRow(CCtx* ctx, Curs* c, int32_t mode) {
  if (ctx == nullptr) return 0;
  ctx->exceptionRaised = 0;
  if (traceEnabled(ctx, TRACE_CALLS))
    tracePtr(ctx, "zelFetchRow AssociateId : ", reinterpret_cast<void*>(ctx->dotnetCtx->assocId), TRACE_CALLS);
  if (c == nullptr) return reportMissing(ctx, "Curs", "zelFetchRow");
  if ((c->CURS_FLAGS & CURS_OPEN) == 0 || (c->CURS_FLAGS & CURS_AT_END)) return -1;
  // Mode 2 must not release, because the cursor is opened again at the end.
  const int32_t release = mode == 2 ? 0 : static_cast<int32_t>(c->CURS_FLAGS & CURS_RELEASE_AT_END);
  Stmt* stmt = c->stmt;
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelFetchRow");
  if (stmt->outputDa == nullptr) return reportMissing(ctx, "OutputDA", "zelFetchRow");
  if (!transactionCheck(ctx, stmt, ctx->holdCursors != 0)) return 0;
  int32_t st;
  if (c->CURS_FLAGS & CURS_PREFETCHED) {
    // The row was read earlier into prefetchDa. It takes the place of the old output descriptor,
    // whose block is freed, and its status comes from the statement instead of a new fetch.
    freeZelDa(ctx, stmt->outputDa);
    stmt->outputDa = stmt->prefetchDa;
    stmt->prefetchDa = nullptr;
    c->CURS_FLAGS &= ~CURS_PREFETCHED;
    st = stmt->status;
  } else {
    ZelDa* out = stmt->outputDa;
    if (out->ZELDA_FLAGS & ZELDA_LENGTHS_CHANGED) restoreZelDaLengths(out);
    SQLDA2* s = sqlda(out);
    // Clears the column buffers, so that nothing of the previous row remains behind a shorter
    // value.
    for (int i = 0; i < s->SQLD; ++i) {
      SQLVAR* v = &s->SQLVAR[0] + i;
      if (v->SQLDATA != nullptr && v->SQLOCTET_LEN > 0) std::memset(v->SQLDATA, 0, static_cast<size_t>(v->SQLOCTET_LEN));
    }
    if (traceEnabled(ctx, TRACE_CALLS)) traceText(ctx, "<<FetchRow fetch>> ", c->name, TRACE_CALLS);
    st = callQuillon(ctx, stmt, "<fetch>", [&] { return quillon_fetch(assoc(ctx), c->name, 0, 0, s); });
  }
  int32_t result;
  if (st == QUILLON_END_OF_DATA) {
    CloseCursor(ctx, c, stmt, release);
    // With release set the cursor block is already freed, so it may be touched only in this
    // branch.
    if (!release) {
      c->CURS_FLAGS &= ~CURS_ON_ROW;
      c->CURS_FLAGS |= CURS_AT_END;
    }
    if (ctx->autoCommit) {
      const int32_t r = commitAfterCursor(ctx);
      if (r != 1) return r;
    }
    result = -1;
  } else if (st == 0) {
    c->CURS_FLAGS |= CURS_ON_ROW;
    ++c->currId;
    // Read before the close below, which can free the statement together with its descriptor.
    result = sqlda(stmt->outputDa)->SQLD;
    if (mode == 1 || mode == 2) {
      CloseCursor(ctx, c, stmt, release);
      // Makes a further fetch return -1 at once, without asking the server.
      if (!release) c->CURS_FLAGS |= CURS_AT_END;
      if (ctx->autoCommit) {
        const int32_t r = commitAfterCursor(ctx);
        if (r != 1) return r;
      }
    }
  } else {
    return checkQuillonStatus(ctx, stmt, "fetch", false, false);
  }
  if (mode == 2) OpenCurs(ctx, c);
  return result;
}

// Passes the request on to the library and returns 1 on success, not a number of rows. The row
// position and flags of the cursor are left alone.
extern "C" int32_t FetchMany(CCtx* ctx, Curs* c, int32_t count) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelFetchMany");
  if (c == nullptr) return reportMissing(ctx, "Curs", "zelFetchMany");
  if (c->stmt == nullptr) return reportMissing(ctx, "Stmt", "zelFetchMany");
  if ((c->CURS_FLAGS & CURS_OPEN) == 0 || (c->CURS_FLAGS & CURS_AT_END)) return -1;
  const int32_t st = callQuillon(ctx, c->stmt, "<fetch_many>", [&] { return quillon_fetch_many(assoc(ctx), c->name, 0, count); });
  if (failed(st)) return checkQuillonStatus(ctx, c->stmt, "fetch_many", false, false);
  return 1;
}

// Reads the next row into a second descriptor, so that the caller can learn whether one follows
// while the current row stays in outputDa. FetchRow later swaps the descriptors. Returns the
// column count, or -1 at the end.
extern "C" int32_t PrefetchRow(CCtx* ctx, Curs* c) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelPreFetchRow");
  if (c == nullptr) return reportMissing(ctx, "Curs", "zelPreFetchRow");
  Stmt* stmt = c->stmt;
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelPreFetchRow");
  if (stmt->outputDa == nullptr) return reportMissing(ctx, "OutputDa", "zelPreFetchRow");
  if (c->CURS_FLAGS & CURS_AT_END) {
    c->CURS_FLAGS &= ~CURS_ON_ROW;
    return -1;
  }
  // A row already waiting is not fetched over; the status kept from that fetch then answers the
  // test below.
  if ((c->CURS_FLAGS & CURS_PREFETCHED) == 0) {
    if (stmt->outputDa->ZELDA_FLAGS & ZELDA_LENGTHS_CHANGED) restoreZelDaLengths(stmt->outputDa);
    // The copy is made only when none is left over; FetchRow takes it away when it uses the row.
    if (stmt->prefetchDa == nullptr) {
      stmt->prefetchDa = copyZelDa(ctx, stmt->outputDa);
      if (stmt->prefetchDa == nullptr) return reportOutOfMemory(ctx, ctx->zelDriver, "@new prefetchDA", 0);
    }
    SQLDA2* s = sqlda(stmt->prefetchDa);
    const int32_t st = callQuillon(ctx, stmt, "<fetch>", [&] { return quillon_fetch(assoc(ctx), c->name, 0, 0, s); });
    if (failed(st)) return checkQuillonStatus(ctx, stmt, "fetch", false, false);
  }
  if (stmt->status == QUILLON_END_OF_DATA) {
    c->CURS_FLAGS &= ~CURS_ON_ROW;
    c->CURS_FLAGS |= CURS_AT_END;
    return -1;
  }
  c->CURS_FLAGS |= CURS_ON_ROW | CURS_PREFETCHED;
  ++c->currId;
  if (ctx->currTrans == TRANS_NONE) ctx->currTrans = TRANS_SERIALIZABLE;
  return sqlda(stmt->outputDa)->SQLD;
}

extern "C" int32_t CloseCurs(CCtx* ctx, Curs* c, int32_t release);

// Moves to a row by number, counted from 1, and returns that number. 0 means before the first row,
// -1 past the last and -2 an empty result. 0 is also returned when a needed transaction, open or
// close fails. The server is only ever asked for the next row, so going back means opening the
// cursor again.
extern "C" int32_t FetchRowS(CCtx* ctx, Curs* c, int32_t, int32_t absolute, int32_t position) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelFetchRowS");
  if (c == nullptr) return reportMissing(ctx, "Curs", "zelFetchRowS");
  Stmt* stmt = c->stmt;
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelFetchRowS");
  if (stmt->outputDa == nullptr) return reportMissing(ctx, "OutputDa", "zelFetchRowS");
  if (!transactionCheck(ctx, stmt, ctx->holdCursors != 0 || (c->CURS_FLAGS & CURS_OPEN) == 0)) return 0;
  SQLDA2* s = sqlda(stmt->outputDa);
  int32_t t;
  if (!absolute) {
    t = c->currId + position;
    if (c->CURS_FLAGS & CURS_PREFETCHED) {
      // The row fetched ahead is already counted in currId but not yet seen by the caller, so one
      // is taken off: currId 4 and position 2 give row 5.
      --t;
      c->CURS_FLAGS &= ~CURS_PREFETCHED;
    }
  } else if (position >= 0) {
    t = position;
    c->CURS_FLAGS &= ~CURS_PREFETCHED;
  } else if (c->maxId != -1) {
    // Negative positions count from the end. With maxId 10, position -1 gives 10 and -3 gives 8.
    t = position + 1 + c->maxId;
    c->CURS_FLAGS &= ~CURS_PREFETCHED;
  } else {
    if ((c->CURS_FLAGS & CURS_OPEN) == 0) {
      OpenCurs(ctx, c);
      if (ctx->exceptionRaised) return 0;
    }
    int32_t st = stmt->status;
    // The number of rows is not known yet, so the cursor is read to its end to count them.
    while (st != QUILLON_END_OF_DATA) {
      traceLine(ctx, "<fetch>", TRACE_CALLS);
      lastCtx = ctx;
      st = quillon_fetch(assoc(ctx), c->name, 0, 0, s);
      stmt->status = st;
      ++c->currId;
      if (failed(st)) return checkQuillonStatus(ctx, stmt, "fetch", true, false);
    }
    // The fetch that met the end was counted as well: ten rows from a fresh open leave currId at
    // 11, so maxId is 10.
    c->maxId = c->currId - 1;
    t = position + 1 + c->maxId;
    // Closed without release, because the same cursor is opened again below to reach the wanted
    // row.
    CloseCurs(ctx, c, 0);
    if (ctx->exceptionRaised) return 0;
    c->CURS_FLAGS &= ~CURS_PREFETCHED;
  }
  // A target before the start, such as -12 with ten rows, is held at 0, the place before the first
  // row.
  if (t < 0) t = 0;
  // The target lies behind the current position. OpenCurs sets currId to 0, and the loop below
  // then counts up from there.
  if (t < c->currId) {
    if (c->CURS_FLAGS & CURS_OPEN) {
      CloseCurs(ctx, c, 0);
      if (ctx->exceptionRaised) return 0;
    }
    OpenCurs(ctx, c);
    if (ctx->exceptionRaised) return 0;
  } else if ((c->CURS_FLAGS & CURS_OPEN) == 0) {
    OpenCurs(ctx, c);
    if (ctx->exceptionRaised) return 0;
  }
  if (stmt->outputDa->ZELDA_FLAGS & ZELDA_LENGTHS_CHANGED) restoreZelDaLengths(stmt->outputDa);
  int32_t i = c->currId;
  // Fetches t - currId rows, each overwriting the one before, so the buffers end up with row t. If
  // the target is the current position nothing is fetched.
  for (; i < t; ++i) {
    traceLine(ctx, "<fetch>", TRACE_CALLS);
    lastCtx = ctx;
    const int32_t st = quillon_fetch(assoc(ctx), c->name, 0, 0, s);
    stmt->status = st;
    if (st == 0) continue;
    if (st == QUILLON_END_OF_DATA) {
      c->CURS_FLAGS &= ~CURS_ON_ROW;
      c->CURS_FLAGS |= CURS_AT_END;
      // The very first fetch found no row, so the result is empty.
      if (i == 0) {
        c->currId = c->maxId = 0;
        return -2;
      }
      // With five rows and target 8 the end shows up at i = 5: maxId becomes 5 and currId 6, one
      // past the last row.
      c->currId = i + 1;
      c->maxId = i;
      return -1;
    }
    return checkQuillonStatus(ctx, stmt, "fetch", false, false);
  }
  c->currId = i;
  if (i != 0) c->CURS_FLAGS |= CURS_ON_ROW;
  else c->CURS_FLAGS &= ~CURS_ON_ROW;
  if (ctx->currTrans == TRANS_NONE) ctx->currTrans = TRANS_READ_ONLY;
  return c->currId;
}

// Closes the cursor and, if it was declared with automatic commit, commits as long as a
// transaction is open and the context commits automatically. A failed commit returns its own
// status.
extern "C" int32_t CloseCurs(CCtx* ctx, Curs* c, int32_t release) {
  if (ctx == nullptr) return 0;
  enterAssoc(ctx, "zelCloseCursor");
  if (c == nullptr) return reportMissing(ctx, "Curs", "zelCloseCursor");
  Stmt* stmt = (c->CURS_FLAGS & CURS_NO_STMT) ? nullptr : c->stmt;
  // Read in advance, since CloseCursor frees the block when release is set.
  const bool autoCommitCursor = (c->CURS_FLAGS & CURS_AUTO_COMMIT) != 0;
  CloseCursor(ctx, c, stmt, release);
  // After a release stmt is only compared with null here and no longer followed.
  if (stmt == nullptr) stmt = ctx->sysStmt;
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelCloseCursor");
  if (ctx->currTrans != TRANS_NONE && ctx->autoCommit && autoCommitCursor) {
    const int32_t r = commitAfterCursor(ctx);
    if (r != 1) return r;
  }
  return 1;
}

// Tries one fetch in mode 2, which opens the cursor again, so the caller's next fetch still gets
// the first row. A cursor that is not open or already at its end also counts as empty, while an
// error result other than -1 gives 0.
extern "C" int32_t IsEmpty(CCtx* ctx, Curs* c) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelIsEmpty");
  return FetchRow(ctx, c, 2) == -1 ? 1 : 0;
}
