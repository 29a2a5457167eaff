// Positioned row operations: a fetched row written back, deleted or read again, and a new
// row inserted, through SQL the bridge builds from the table name and the column names of
// the statement's output area.
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "longvalues.h"
#include "quillon.h"
#include "transactions.h"

using namespace zel;

namespace {

// Mode 2 wins when both flags are set; 0 means that neither is.
int executeMode(const Stmt* s) { return (s->STMT_FLAGS & STMT_MODE_2) ? 2 : ((s->STMT_FLAGS & STMT_MODE_1) ? 1 : 0); }

// With a manual transaction needTransaction is not called at all. On false the row operations
// return 0 before any SQL is built.
bool transactionFirst(CCtx* ctx) { return ctx->manualTransaction || needTransaction(ctx); }

// The connection's general pair of scratch areas (those of the system statement).
SQLDA2* generalParams(CCtx* ctx) { return sqlda(ctx->sysStmt->inputDa); }

// The markers are described into the system statement's areas, which all row operations share. The
// next prepare through here overwrites them, so a caller must fill and execute them, or copy them,
// before that.
bool prepareGeneral(CCtx* ctx, Stmt* st, const std::string& text, uint32_t* id) {
  return prepareInto(ctx, st, text.c_str(), generalParams(ctx), sqlda(ctx->sysStmt->outputDa), id, "prepare");
}

bool release(CCtx* ctx, Stmt* st, uint32_t& id, const char* trace, bool reportFailure = true) {
  std::vector<int> ids;
  if (id != 0) ids.push_back(static_cast<int>(id));
  // The id is cleared before the call, so a release that fails is not tried again with the same
  // id. An id of 0 passes an empty list. Cleanup after an error already reported uses
  // reportFailure false.
  id = 0;
  return releaseStatements(ctx, st, ids, trace, reportFailure);
}

// An area with SQLN 0 is passed as null. No separate output area is given: the key returned by an
// insert comes back through params. The status is stored in st.
int32_t execute(CCtx* ctx, Stmt* st, uint32_t id, SQLDA2* params) {
  return callQuillon(ctx, st, "<execute_in_out>", [&] {
    return quillon_execute_in_out(assoc(ctx), 0, static_cast<int>(id), executeMode(st), params->SQLN != 0 ? params : nullptr,
                                  nullptr);
  });
}

// Commits after a row operation when autoCommit is on (and, with checkMode, the statement
// does not ask for execute mode 1). Returns 1, or the failed commit's result.
int32_t commitAfter(CCtx* ctx, const Stmt* st, bool checkMode) {
  // Returning 1 when there is nothing to commit lets the callers treat "not needed" and "done"
  // alike and hand back their own result.
  if (!ctx->autoCommit || (checkMode && (st->STMT_FLAGS & STMT_MODE_1))) return 1;
  const int32_t r = endTransaction(ctx, true, "<commit_transaction>", "commit_transaction");
  if (r == 1) ctx->currTrans = TRANS_NONE;
  return r;
}

std::string tableOf(const char* name) { return sqlName(name != nullptr ? name : ""); }
// The table a cursor's row belongs to: the cursor's, or when it has none (a cursor made by
// DeclareCurs) its statement's.
std::string tableOf(const Curs* c) { return tableOf(c->tableName != nullptr ? c->tableName : c->stmt->tableName); }
std::string cursorName(const Curs* c) { return sqlName(std::string(c->name, static_cast<size_t>(c->nameTrimLen))); }

// A database-key parameter: the key bytes (behind a 32-bit length for a counted type) in
// area, which the variable's octet length is kept within; indicator 0.
void setKeyParam(SQLVAR* p, const uint8_t* key, uint32_t n, uint8_t* area, size_t room, int32_t* indicator) {
  std::memset(area, 0, room);
  const bool counted = p->SQLTYPE == SQLDA_VARCHAR || p->SQLTYPE == QUILLON_VARCHAR;
  const uint32_t skip = counted ? 4 : 0;
  // The key is cut to the room left behind the length word. With a 16-byte area and a counted
  // type, 8 key bytes give a length in bytes 0 to 3, the key in 4 to 11 and zeros after it; more
  // than 12 would be cut to 12.
  if (n > room - skip) n = static_cast<uint32_t>(room - skip);
  if (counted) std::memcpy(area, &n, 4);
  std::memcpy(area + skip, key, n);
  // Only pointers are stored, so area and indicator must live until the statement has been
  // executed; the callers keep both as locals around the execute.
  p->SQLDATA = reinterpret_cast<char*>(area);
  if (p->SQLOCTET_LEN <= 0 || static_cast<size_t>(p->SQLOCTET_LEN) > room) p->SQLOCTET_LEN = static_cast<int32_t>(room);
  *indicator = 0;
  p->SQLIND = indicator;
}

// A variable without an indicator pointer reads as 0, which the row operations take as "not
// changed".
int32_t indicatorOf(const SQLVAR* v) { return v->SQLIND != nullptr ? quillon_indicator(v) : 0; }

// Undoes changes of type, SQLLEN and octet length from the side-table snapshot, so that the next
// fetch into the area uses the bound layout. Data and indicator pointers are left alone.
void restoreBound(ZelDa* da, int i) {
  SQLVAR* v = sqlvar(da, i);
  const ZelDaPar* p = par(da, i);
  std::memcpy(&v->SQLTYPE, p->sqlvarHead, 2);
  std::memcpy(&v->SQLLEN, p->sqlvarHead + 4, 4);
  std::memcpy(&v->SQLOCTET_LEN, p->sqlvarHead + 8, 4);
}

// Reads the type from the snapshot because the variable's current SQLTYPE may have been changed
// since binding, and a list column must still be recognised then.
int16_t boundType(ZelDa* da, int i) {
  int16_t t = 0;
  std::memcpy(&t, par(da, i)->sqlvarHead, 2);
  return t;
}

// A list parameter sent as a list still to be written (-1): its value, the list's content,
// is written by the row's key once the statement has run.
struct ToBeWritten {
  char id[8];
  int32_t indicator = 0;
  // Eight bytes of 0xFF are -1 as a 64-bit number in either byte order.
  ToBeWritten() { std::memset(id, 0xFF, sizeof id); }
  // Points the parameter into this object, which must therefore outlive the execute. One object
  // can serve several list columns, since they all send the same id.
  void mark(SQLVAR* p, int16_t type) {
    p->SQLTYPE = type;
    p->SQLDATA = id;
    p->SQLOCTET_LEN = p->SQLLEN = sizeof id;
    p->SQLIND = &indicator;
  }
};

// Content put aside until the row's key can be used. The column is an index into the output area,
// and bytes is borrowed: nothing here frees it.
struct ListWrite {
  int column;
  const char* bytes;
  uint32_t length;
};

// Writes the lists of the row with the key; 1, or 0 after a reported error.
int32_t writeLists(CCtx* ctx, Stmt* stmt, const char* table, const std::vector<ListWrite>& lists, const uint8_t key[8]) {
  // Stops at the first list that fails, with the earlier ones already written. Both callers then
  // return 0 without reaching their commit.
  for (const ListWrite& w : lists)
    if (writeLob(ctx, stmt, table, columnName(sqlvar(stmt->outputDa, w.column)).c_str(), key, w.bytes, w.length) != 1) return 0;
  return 1;
}

void traceArea(CCtx* ctx, const char* label, const SQLDA2* s) {
  if (!traceEnabled(ctx, TRACE_SQLDA)) return;
  traceLine(ctx, label, TRACE_SQLDA);
  traceSqlda(ctx, s, true);
}

}  // namespace

extern "C" {

// Reads one row again by its key into the statement's output area, through a cursor that is built
// on first use and kept in stmt->refreshCurs. Returns the number of columns, -1 when no row has
// the key any more, and 0 after a failure.
int32_t RefreshRow(CCtx* ctx, Curs* curs, const uint8_t* record) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelRefreshRow");
  if (curs == nullptr) return reportMissing(ctx, "Curs", "zelRefreshRow");
  Stmt* stmt = curs->stmt;
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelRefreshRow");
  if (stmt->outputDa == nullptr || sqlda(stmt->outputDa)->SQLD < 1) return reportMissing(ctx, "OutputDa", "zelRefreshRow");
  // needTransaction is asked last, and only when there is neither a manual transaction nor an
  // automatic one with forceTransType 0.
  if (!ctx->manualTransaction && !(ctx->forceTransType == 0 && ctx->autoTransaction) && !needTransaction(ctx)) return 0;
  ZelDa* out = stmt->outputDa;
  SQLDA2* o = sqlda(out);
  const int n = o->SQLD;
  Curs* r = stmt->refreshCurs;
  if (r == nullptr) {
    char name[40];
    // The counter makes each name different: 26 gives "CC_0000001A".
    std::snprintf(name, sizeof name, "CC_%08X", ctx->nextCursId++);
    r = newCurs(ctx, name, nullptr, stmt);
    auto* keyArea = static_cast<SQLDA2*>(r != nullptr ? trackedAlloc(ctx, 560, "curs->segSqlda") : nullptr);
    if (keyArea == nullptr) {
      freeCurs(ctx, r);
      return reportOutOfMemory(ctx, ctx->zelDriver, "@new refreshCurs", sizeof(Curs));
    }
    r->segSqlda = keyArea;
    std::string text = "select ";
    // The loop leaves out the last output column, which is the key and is added below as dbkey.
    // Columns A, B and the key give "select A,B, dbkey as ZEL$JDBC_ROW_ID from T where dbkey = ?".
    // The select list must match the output area column by column, because the fetch writes
    // straight into it.
    for (int i = 0; i + 1 < n; ++i) text += (i != 0 ? "," : "") + sqlName(columnName(sqlvar(out, i)));
    text += std::string(n > 1 ? ", " : "") + "dbkey as ZEL$JDBC_ROW_ID from " + tableOf(curs) + " where dbkey = ?";
    traceText(ctx, "zelRefreshRow sql:", text.c_str(), TRACE_ENTRY);
    bool ok = prepareGeneral(ctx, stmt, text, &r->stmtId);
    if (ok) {
      traceHex(ctx, "zelRefreshRow <prepare_stmt> ", r->stmtId, TRACE_ENTRY);
      // The key marker's description stays with the cursor for every later refresh.
      std::memcpy(keyArea, generalParams(ctx), 560);
      keyArea->SQLN = 1;
      keyArea->SQLDABC = 560;
      keyArea->SQLD = 1;
      const int32_t s = callQuillon(ctx, stmt, "<declare_cursor>", [&] {
        return quillon_declare_cursor(assoc(ctx), r->name, static_cast<int>(r->stmtId), 0, 0);
      });
      if (failed(s)) {
        checkQuillonStatus(ctx, stmt, "declare_cursor", false, false);
        ok = false;
      }
    }
    if (!ok) {
      // The statement is released before the cursor is freed, because its id is stored in the
      // cursor. The release stays silent since the first error has been reported.
      release(ctx, stmt, r->stmtId, "zelRefreshRow <release_stmt> ", false);
      freeCurs(ctx, r);
      return 0;
    }
    // Stored only once prepare and declare have both succeeded, so after a failure the next call
    // builds the cursor anew.
    stmt->refreshCurs = r;
  }
  // The length is taken from a single byte, at most 255, so 256 bytes hold any record key.
  uint8_t key[256] = {};
  uint32_t keyLength = 0;
  if (record != nullptr) {
    keyLength = record[0];
    std::memcpy(key, record, keyLength);
  } else {
    // Without a record the key comes from the last column of the row now in the output area. It
    // has to be read before the fetch below overwrites that row.
    keyLength = dbkeyBytes(sqlvar(out, n - 1), key);
  }
  if (failed(openByDbkey(ctx, stmt, r, static_cast<SQLDA2*>(r->segSqlda), key, static_cast<uint16_t>(keyLength)))) return 0;
  // Changed lengths go back to the bound ones first, so that the fetch is offered the full room of
  // every column.
  if (out->ZELDA_FLAGS & ZELDA_LENGTHS_CHANGED) restoreZelDaLengths(out);
  const int32_t s = callQuillon(ctx, stmt, "<fetch>", [&] { return quillon_fetch(assoc(ctx), r->name, 0, 0, o); });
  // End of data does not count as a failure for failed(), so -1 stands. A real error replaces the
  // result with what checkQuillonStatus returns.
  int32_t result = s == QUILLON_END_OF_DATA ? -1 : o->SQLD;
  if (failed(s)) result = checkQuillonStatus(ctx, stmt, "fetch", false, false);
  // The cursor is closed even after a failed fetch, because the next refresh opens it again.
  // Remembering the earlier error keeps a failing close from reporting a second one, and using
  // sysStmt leaves the fetch status in stmt.
  const bool reported = ctx->exceptionRaised != 0;
  const int32_t c = callQuillon(ctx, ctx->sysStmt, "<close_cursor>", [&] { return quillon_close_cursor(assoc(ctx), r->name); });
  r->CURS_FLAGS &= ~(CURS_OPEN | CURS_ON_ROW);
  if (failed(c) && c != QUILLON_CURSOR_NOT_OPEN && !reported) return checkQuillonStatus(ctx, ctx->sysStmt, "close_cursor", false, false);
  return result;
}

// Writes the changed columns of the output area back, either by the given key or at the cursor's
// position, then stores list contents, reads the row again and commits. Returns what RefreshRow
// gives, the result of a failed commit, -4 for a tolerated error, or 0 after a failure.
int32_t UpdateRow(CCtx* ctx, Curs* curs, const uint8_t* record) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelUpdateRow");
  if (curs == nullptr) return reportMissing(ctx, "Curs", "zelUpdateRow");
  Stmt* stmt = curs->stmt;
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelUpdateRow");
  if (stmt->outputDa == nullptr) return reportMissing(ctx, "OutputDa", "zelUpdateRow");
  if (!transactionFirst(ctx)) return 0;
  ZelDa* out = stmt->outputDa;
  SQLDA2* o = sqlda(out);
  std::string text = "update " + tableOf(curs) + " set ";
  std::vector<int> changed;
  for (int i = 0; i < o->SQLD; ++i) {
    SQLVAR* v = sqlvar(out, i);
    // A positive indicator marks a changed column; 0 and negative values mean it was left as
    // fetched.
    if (indicatorOf(v) <= 0) continue;
    if (!changed.empty()) text += ",";
    text += sqlName(columnName(v)) + " = ? ";
    changed.push_back(i);
    // Subtracting 2 turns the mark into the indicator to send: 2 becomes 0, a value, and 1 becomes
    // -1, a null. The mark is used up by this, so a later call sees the column as unchanged.
    quillon_set_indicator(v, quillon_indicator(v) - 2);
  }
  // With changed columns A and B and a key the text is "update T set A = ? ,B = ?  where dbkey =
  // ?". The key marker comes last, behind the column markers.
  text += record != nullptr ? std::string(" where dbkey = ?") : " where current of " + cursorName(curs);
  traceText(ctx, "UpdateRow sql: ", text.c_str(), TRACE_CALLS);
  uint32_t id = 0;
  if (!prepareGeneral(ctx, stmt, text, &id)) return 0;
  if (!release(ctx, stmt, stmt->updateStmtId, "UpdateRow <release_stmt> ")) return 0;
  stmt->updateStmtId = id;
  traceHex(ctx, "UpdateRow <prepare_stmt> ", id, TRACE_ENTRY);
  SQLDA2* params = generalParams(ctx);
  const int markers = static_cast<int>(changed.size()) + (record != nullptr ? 1 : 0);
  if (params->SQLD != markers) throwSQLException(ctx, "Internal Error", ZEL_NOT_DESCRIBED, 0);
  // When errors go to a callback, the code carries on after the report above. The smaller of the
  // two counts then keeps the loop and the key within the entries that exist.
  const int usable = params->SQLD < params->SQLN ? params->SQLD : params->SQLN;
  ToBeWritten pending;
  std::vector<ListWrite> lists;
  for (size_t k = 0; k < changed.size() && static_cast<int>(k) < usable; ++k) {
    SQLVAR* p = &params->SQLVAR[0] + k;
    const SQLVAR* v = sqlvar(out, changed[k]);
    // Only type, lengths and pointers are taken over, so the parameter reads the value directly
    // from the output area and no data is copied.
    p->SQLTYPE = v->SQLTYPE;
    p->SQLLEN = v->SQLLEN;
    p->SQLOCTET_LEN = v->SQLOCTET_LEN;
    p->SQLDATA = v->SQLDATA;
    p->SQLIND = v->SQLIND;
    ListWrite w{changed[k], nullptr, 0};
    // A list column with new content is sent as the -1 id and its content is kept for later. A
    // null, or a column for which listValue finds nothing, is sent as it stands.
    if (isListType(boundType(out, changed[k])) && quillon_indicator(v) >= 0 && listValue(out, changed[k], &w.bytes, &w.length)) {
      pending.mark(p, boundType(out, changed[k]));
      lists.push_back(w);
    }
    // Must come after the parameter has taken the current type and lengths: the update needs the
    // changed ones, the refresh at the end the bound ones.
    restoreBound(out, changed[k]);
  }
  // 260 bytes are room for the 4-byte length of a counted type and the largest length one byte can
  // give, 255.
  uint8_t keyArea[260];
  int32_t keyIndicator = 0;
  if (record != nullptr && static_cast<int>(changed.size()) < usable)
    setKeyParam(&params->SQLVAR[0] + changed.size(), record, record[0], keyArea, sizeof keyArea, &keyIndicator);
  traceArea(ctx, "zelUpdateRow SQLDA2 ", params);
  const int32_t s = execute(ctx, stmt, id, params);
  if (failed(s)) {
    const int32_t r = checkQuillonStatus(ctx, stmt, "execute_in_out", true, false);
    release(ctx, stmt, stmt->updateStmtId, "UpdateRow <release_stmt> ", false);
    return r;
  }
  if (!release(ctx, stmt, stmt->updateStmtId, "UpdateRow <release_stmt> ")) return 0;
  if (!lists.empty()) {
    uint8_t key[8] = {};
    // Without a record the lists need the key from the last output column, and only a column
    // marked ZELPAR_DBKEY is accepted as one.
    const int last = o->SQLD - 1;
    if (record != nullptr) std::memcpy(key, record, record[0] < 8 ? record[0] : 8);
    else if ((par(out, last)->flags & ZELPAR_DBKEY) != 0) dbkeyBytes(sqlvar(out, last), key);
    else return reportMissing(ctx, "dbkey", "zelUpdateRow");
    if (writeLists(ctx, stmt, curs->tableName != nullptr ? curs->tableName : stmt->tableName, lists, key) != 1) return 0;
  }
  // The row is read again after the lists are written and before the commit, so it is read within
  // the same transaction. If an error was raised, the function returns without committing.
  const int32_t result = RefreshRow(ctx, curs, record);
  if (ctx->exceptionRaised) return result;
  const int32_t committed = commitAfter(ctx, stmt, true);
  return committed == 1 ? result : committed;
}

// Deletes the row under the cursor when byKey is 0, otherwise the row whose key is in the output
// area. Returns the number of rows deleted, or the result of a failed commit, -4 for a tolerated
// error and 0 after other failures.
int32_t DeleteRow(CCtx* ctx, Curs* curs, int32_t byKey) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelDeleteRow");
  if (curs == nullptr) return reportMissing(ctx, "Curs", "zelDeleteRow");
  Stmt* stmt = curs->stmt;
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelDeleteRow");
  if (!transactionFirst(ctx)) return 0;
  std::string text = "delete from " + tableOf(curs) + " where ";
  if (byKey == 0) {
    text += "current of " + cursorName(curs);
    traceText(ctx, "zelDeleteRow sql:", text.c_str(), TRACE_CALLS);
    if (failed(runImmediate(ctx, "<execute_immediate>", text.c_str())))
      return checkQuillonStatus(ctx, ctx->sysStmt, "execute_immediate", true, false);
  } else {
    // By key: the key of the row the cursor stands on, the last column of the output area.
    ZelDa* out = stmt->outputDa;
    // A missing output area and one with no columns both give -1, which is rejected before the
    // side table is read.
    const int last = out != nullptr ? sqlda(out)->SQLD - 1 : -1;
    if (last < 0 || (par(out, last)->flags & ZELPAR_DBKEY) == 0) return reportMissing(ctx, "dbkey", "zelDeleteRow");
    uint8_t key[8];
    const uint32_t keyLength = dbkeyBytes(sqlvar(out, last), key);
    text += "dbkey = ?";
    traceText(ctx, "zelDeleteRow sql:", text.c_str(), TRACE_CALLS);
    uint32_t id = 0;
    if (!prepareGeneral(ctx, stmt, text, &id)) return 0;
    traceHex(ctx, "zelDeleteRow <prepare_stmt> ", id, TRACE_ENTRY);
    SQLDA2* params = generalParams(ctx);
    // 16 bytes hold the 4-byte length of a counted type and the 8-byte key, with 4 to spare.
    uint8_t keyArea[16];
    int32_t keyIndicator = 0;
    if (params->SQLD >= 1) setKeyParam(&params->SQLVAR[0], key, keyLength, keyArea, sizeof keyArea, &keyIndicator);
    const int32_t s = execute(ctx, stmt, id, params);
    if (failed(s)) {
      const int32_t r = checkQuillonStatus(ctx, stmt, "execute_in_out", true, false);
      release(ctx, stmt, id, "zelDeleteRow <release_stmt> ", false);
      return r;
    }
    if (!release(ctx, stmt, id, "zelDeleteRow <release_stmt> ")) return 0;
  }
  // Read before the commit, because that is a database call of its own and may set the SQLCA anew.
  // Without an SQLCA the count is 0.
  const int32_t rows = ctx->sqlca != nullptr ? ctx->sqlca->SQLERRD[2] : 0;
  // With checkMode false, autoCommit commits here even when the statement asks for execute mode 1,
  // unlike after an update or insert.
  const int32_t committed = commitAfter(ctx, stmt, false);
  return committed == 1 ? rows : committed;
}

// Inserts the changed columns of the output area as a new row and gets its key back into the
// area's last column. Returns the number of output columns, the result of a failed commit, -4 for
// a tolerated error, or 0 after a failure.
int32_t InsertRow(CCtx* ctx, Stmt* stmt) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelInsertRow");
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "zelInsertRow");
  if (stmt->outputDa == nullptr || sqlda(stmt->outputDa)->SQLD < 1) return reportMissing(ctx, "OutputDa", "zelInsertRow");
  if (!transactionFirst(ctx)) return 0;
  ZelDa* out = stmt->outputDa;
  const int n = sqlda(out)->SQLD;
  // Statement and parameter area left from an earlier insert go first, since both fields are
  // filled again below.
  if (!release(ctx, stmt, stmt->insertStmtId, "InsertRow <release_stmt> ")) return 0;
  freeZelDa(ctx, stmt->insertDa);
  // n entries are enough: at most n - 1 changed columns and the key. The block has no side table,
  // so freeing it later never frees the column data it points to, which belongs to the output
  // area.
  stmt->insertDa = newZelDa(ctx, n, 0);
  if (stmt->insertDa == nullptr) return reportOutOfMemory(ctx, ctx->zelDriver, "@new insertDA", 0);
  // Every changed column but the key takes part. A list column goes as a list still to be
  // written (-1) and its value, the list's content, is written by the new key afterwards.
  std::vector<int> columns;
  for (int i = 0; i + 1 < n; ++i)
    if (indicatorOf(sqlvar(out, i)) > 0 && (par(out, i)->flags & ZELPAR_DBKEY) == 0) columns.push_back(i);
  const std::string table = tableOf(stmt->tableName);
  std::string names, markers;
  for (size_t k = 0; k < columns.size(); ++k) {
    names += (k != 0 ? "," : "") + sqlName(columnName(sqlvar(out, columns[k])));
    markers += k != 0 ? ",?" : "?";
  }
  // Changed columns A and B give "insert into T (A,B) values (?,?) returning dbkey into ?".
  const std::string text = "insert into " + table + " (" + names + ") values (" + markers + ") returning dbkey into ?";
  traceText(ctx, "InsertRow sql: ", text.c_str(), TRACE_CALLS);
  if (!prepareGeneral(ctx, stmt, text, &stmt->insertStmtId)) return 0;
  traceHex(ctx, "InsertRow <prepare_stmt> ", stmt->insertStmtId, TRACE_ENTRY);
  SQLDA2* ins = sqlda(stmt->insertDa);
  int copies = 0;
  ToBeWritten pending;
  std::vector<ListWrite> writes;
  for (int i : columns) {
    SQLVAR* v = sqlvar(out, i);
    // Turns the mark into the indicator to send, 2 into 0 and 1 into -1. It happens after the
    // prepare, so a failed prepare leaves the marks in place.
    quillon_set_indicator(v, quillon_indicator(v) - 2);
    SQLVAR* p = &ins->SQLVAR[0] + copies++;
    // The whole entry is copied, pointers included, so the insert reads its values from the output
    // area. Entries follow the order of columns, which is also the order of the markers.
    std::memcpy(p, v, sizeof(SQLVAR));
    ListWrite w{i, nullptr, 0};
    if (!isListType(boundType(out, i)) || quillon_indicator(v) < 0 || !listValue(out, i, &w.bytes, &w.length)) continue;
    pending.mark(p, boundType(out, i));
    writes.push_back(w);
  }
  // The last marker receives the new key. Its entry shares the data pointer of the last output
  // column, so the key lands where dbkeyBytes reads it below. Two changed columns make SQLD 3.
  std::memcpy(&ins->SQLVAR[0] + copies++, sqlvar(out, n - 1), sizeof(SQLVAR));
  ins->SQLD = static_cast<int16_t>(copies);
  traceArea(ctx, "zelInsertRow SQLDA2 ", ins);
  const int32_t s = execute(ctx, stmt, stmt->insertStmtId, ins);
  if (failed(s)) {
    const int32_t r = checkQuillonStatus(ctx, stmt, "execute_in_out", true, false);
    release(ctx, stmt, stmt->insertStmtId, "InsertRow <release_stmt> ", false);
    return r;
  }
  uint8_t key[8];
  dbkeyBytes(sqlvar(out, n - 1), key);
  // The list contents can only be written now, since they are addressed by the key that the insert
  // has just returned. On failure the statement is released silently and nothing is committed
  // here.
  if (writeLists(ctx, stmt, stmt->tableName, writes, key) != 1) {
    release(ctx, stmt, stmt->insertStmtId, "InsertRow <release_stmt> ", false);
    return 0;
  }
  const int32_t committed = commitAfter(ctx, stmt, true);
  // The commit result is held until the statement is released, so a failed commit does not leave
  // the statement prepared. If the release fails, 0 is returned whatever the commit gave.
  if (!release(ctx, stmt, stmt->insertStmtId, "InsertRow <release_stmt> ")) return 0;
  return committed == 1 ? n : committed;
}

}  // extern "C"
