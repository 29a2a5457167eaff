// Key information: which output columns of a prepared statement take part in a
// constraint, cannot be updated or are computed, read from the system relations of the
// statement's table with one query on an internal statement and cursor.
#include "keyinfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cursors.h"
#include "longvalues.h"
#include "quillon.h"
#include "values.h"

extern "C" Stmt* PrepareStmt(CCtx* ctx, int32_t kind, int32_t flags, const uint16_t* text, const uint16_t* table,
                             int32_t* result);

namespace zel {

namespace {

constexpr size_t kTableMax = 83;
constexpr uint32_t kSlot = 8;
constexpr uint32_t kAreaSize = 80;

// The query, piece by piece; pieces marked qualified get "<alias>." in front.
struct Piece {
  bool qualified;
  const char* text;
};
constexpr Piece kHead[] = {
    {false, "\nselect Trim(trailing from rf.zel$field_name), \n"},
    {false, " case when  ( \n"},
    {false, "   exists (select rc.zel$constraint_type from "},
    {true, "zel$relation_constraints rc,"},
    {true, "zel$relation_constraint_flds rcf\n"},
    {false, " where rf.zel$relation_name = rc.zel$relation_name and\n"},
    {false, " rc.zel$field_name = ' ' and rc.zel$constraint_type = 2 and rc.zel$constraint_name = rcf.zel$constraint_name and\n"},
    {false, "     rf.zel$field_name = rcf.zel$field_name) \n"},
    {false, "   or exists (select rc.zel$constraint_type from "},
    {true, "zel$relation_constraints rc \n"},
    {false, "    where ( rf.zel$field_name = rc.zel$field_name and\n"},
    {false, "     rf.zel$relation_name = rc.zel$relation_name and ( rc.zel$constraint_type=2 ))\n"},
    {false, " limit to 1 row) ) then 1 else 0 end, \n"},
    {false, " case when  ( \n"},
    {false, "   exists (select rc.zel$constraint_type from "},
    {true, "zel$relation_constraints rc,"},
    {true, "zel$relation_constraint_flds rcf\n"},
    {false, "   where rf.zel$relation_name = rc.zel$relation_name and\n"},
    {false, "    rc.zel$field_name = ' ' and rc.zel$constraint_type = 4 and rc.zel$constraint_name = rcf.zel$constraint_name and\n"},
    {false, "     rf.zel$field_name = rcf.zel$field_name) "},
    {false, "   or exists (select rc.zel$constraint_type from "},
    {true, "zel$relation_constraints rc \n"},
    {false, "    where ( rf.zel$field_name = rc.zel$field_name and\n"},
    {false, "     rf.zel$relation_name = rc.zel$relation_name and ( rc.zel$constraint_type=4 ))\n"},
    {false, " limit to 1 row) ) then 1 else 0 end, \n"},
    {false, " rf.zel$update_flag\n, "},
    {false, " case when  ( exists (select f.zel$computed_source from "},
    {true, "zel$fields f\n"},
    {false, "    where rf.zel$field_source = f.zel$field_name and\n"},
    {false, "     (f.zel$computed_source is not NULL or f.zel$computed_blr is not NULL) ) ) then 1 else 0 end, \n"},
    {false, " case when  ( exists (select f.zel$computed_source from "},
    {true, "zel$fields f\n"},
    {false, "    where rf.zel$field_source = f.zel$field_name and\n"},
    {false, "     (f.zel$computed_source is not NULL or f.zel$computed_blr is not NULL) and\n"},
    {false, "      f.zel$flags = 18"},
    {false, " ) ) then 1 else 0 end \n from "},
    {true, "zel$relation_fields rf, "},
    {true, "zel$relations r where r.zel$relation_name = '"},
};
constexpr const char* kTail = "'\n and rf.zel$relation_name = r.zel$relation_name order by 1";

bool plainIdentifier(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    const char c = *p;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$')) return false;
  }
  return true;
}

// A flag column of the query: a number as text (the engine's form) or as a binary integer.
bool flagSet(const SQLVAR* v) {
  const uint32_t room = dataRoom(v);
  if (room == 0 || (v->SQLIND != nullptr && quillon_indicator(v) < 0)) return false;
  switch (v->SQLTYPE) {
    case SQLDA_TINYINT: return v->SQLDATA[0] != 0;
    case SQLDA_SMALLINT: case SQLDA_INTEGER: case SQLDA_QUADWORD: {
      for (uint32_t i = 0; i < room && i < 8; ++i)
        if (v->SQLDATA[i] != 0) return true;
      return false;
    }
    default: {
      const std::string text(v->SQLDATA, strnlen(v->SQLDATA, room));
      return std::strtol(text.c_str(), nullptr, 10) != 0;
    }
  }
}

// The internal statement and its cursor for the life of one query; whatever is still held
// when the query ends early is closed and released without further reports.
struct Internal {
  CCtx* ctx;
  Stmt* stmt = nullptr;
  Curs* curs = nullptr;
  bool open = false;
  ~Internal() {
    if (stmt == nullptr) return;
    if (open) quillon_close_cursor(assoc(ctx), curs->name);
    if (stmt->id != 0) {
      const int id = static_cast<int>(stmt->id);
      quillon_release_statement(assoc(ctx), 1, &id);
      stmt->id = 0;
      --ctx->stmtIdCounter;
    }
    if (curs != nullptr) curs->stmtId = 0;
    stmt->usage = 1;
    releaseStmtBlock(ctx, stmt, false);
  }
};

std::u16string widen(const std::string& bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (const char c : bytes) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

// Prepares the query as a statement of kind 1 without prepare flags; the texts are handed
// over as copies ("src", "tab") whose code units carry the bytes unchanged.
Stmt* prepareInternal(CCtx* ctx, const std::string& text, const std::string& table) {
  traceLine(ctx, "zelPrepareInternalStmt", TRACE_ENTRY);
  const std::u16string t = widen(text), tn = widen(table);
  auto* src = static_cast<uint16_t*>(trackedAlloc(ctx, 2 * (t.size() + 1), "src"));
  auto* tab = static_cast<uint16_t*>(trackedAlloc(ctx, 2 * (tn.size() + 1), "tab"));
  Stmt* s = nullptr;
  if (src == nullptr || tab == nullptr) {
    reportOutOfMemory(ctx, ctx->zelDriver, src == nullptr ? "@src" : "@tab", 2 * (t.size() + 1));
  } else {
    std::memcpy(src, t.c_str(), 2 * (t.size() + 1));
    std::memcpy(tab, tn.c_str(), 2 * (tn.size() + 1));
    try {
      s = PrepareStmt(ctx, 1, 0, src, tab, nullptr);
    } catch (...) {
      trackedFree(ctx, src, "src");
      trackedFree(ctx, tab, "tab");
      throw;
    }
  }
  trackedFree(ctx, src, "src");
  trackedFree(ctx, tab, "tab");
  return s;
}

// Points the data of columns 1 to 5 into one scratch area of the internal statement: the
// name at its start, the four flags in slots behind it. Slots grow past 8 bytes and the
// area past 80 bytes when the description asks for more, so no value is written outside.
bool bindScratch(CCtx* ctx, Stmt* s) {
  SQLDA2* out = sqlda(s->outputDa);
  if (out->SQLD < 6) return true;
  const uint32_t nameRoom = dataRoom(sqlvar(s->outputDa, 0));
  uint32_t size = nameRoom + kSlot;
  uint32_t slots[4];
  for (int i = 1; i <= 4; ++i) {
    const uint32_t octets = dataRoom(sqlvar(s->outputDa, i));
    slots[i - 1] = octets <= kSlot ? kSlot : (octets + 7) & ~7u;
    size += slots[i - 1];
  }
  char* area = allocTempBuf(ctx, s, size < kAreaSize ? kAreaSize : size);
  if (area == nullptr) return false;
  std::memset(area, 0, size < kAreaSize ? kAreaSize : size);
  sqlvar(s->outputDa, 0)->SQLDATA = area;
  char* at = area + nameRoom + kSlot;
  for (int i = 1; i <= 4; ++i) {
    sqlvar(s->outputDa, i)->SQLDATA = at;
    at += slots[i - 1];
  }
  return true;
}

// Applies one fetched row to the output column of the same name, if there is one.
void applyRow(ZelDa* target, ZelDa* row) {
  const SQLVAR* name = sqlvar(row, 0);
  if (name->SQLDATA == nullptr || name->SQLOCTET_LEN < 4) return;
  int32_t n = 0;
  std::memcpy(&n, name->SQLDATA, 4);
  if (n < 0 || n > name->SQLOCTET_LEN - 4) return;
  SQLDA2* t = sqlda(target);
  for (int i = 0; i < t->SQLD; ++i) {
    const SQLVAR* v = sqlvar(target, i);
    if (v->SQLNAME_LEN != n || std::memcmp(v->SQLNAME, name->SQLDATA + 4, static_cast<size_t>(n)) != 0) continue;
    uint32_t& flags = par(target, i)->flags;
    if (flagSet(sqlvar(row, 1))) flags |= ZELPAR_IN_KEY | ZELPAR_PRIMARY;
    if (flagSet(sqlvar(row, 2))) flags |= ZELPAR_IN_KEY;
    if (flagSet(sqlvar(row, 3))) flags &= ~ZELPAR_READ_ONLY;
    if (flagSet(sqlvar(row, 4))) flags |= ZELPAR_COMPUTED;
    if (flagSet(sqlvar(row, 5))) flags |= ZELPAR_COMPUTED_18;
    return;
  }
}

}  // namespace

std::string keyInfoQuery(const char* alias, const std::string& table) {
  const std::string prefix = alias != nullptr && alias[0] != '\0' ? std::string(alias) + "." : std::string();
  std::string q;
  for (const Piece& p : kHead) {
    if (p.qualified) q += prefix;
    q += p.text;
  }
  for (const char c : table) {
    q += c;
    if (c == '\'') q += c;
  }
  q += kTail;
  return q;
}

int32_t zelKeyInfo(CCtx* ctx, const char* alias, Stmt* stmt) {
  traceLine(ctx, "zelKeyInfo", TRACE_ENTRY);
  if (stmt == nullptr || stmt->outputDa == nullptr) return 0;
  ZelDa* target = stmt->outputDa;
  for (int i = 0; i < sqlda(target)->SQLD; ++i) {
    uint32_t& flags = par(target, i)->flags;
    flags = (flags & ~(ZELPAR_IN_KEY | ZELPAR_PRIMARY | ZELPAR_COMPUTED | ZELPAR_COMPUTED_18)) | ZELPAR_READ_ONLY;
  }
  if (!ctx->manualTransaction && (ctx->forceTransType || !ctx->autoTransaction) && !needTransaction(ctx)) return 0;
  if (stmt->tableName == nullptr || stmt->tableName[0] == '\0') return 0;
  // The alias is placed in front of every relation name: only a plain identifier is used,
  // so that the connection's name cannot change what the query does.
  if (alias != nullptr && alias[0] != '\0' && !plainIdentifier(alias))
    return throwSQLException(ctx, "Invalid database alias for key information", QUILLON_SYNTAX_ERROR, 0);
  const size_t tl = strnlen(stmt->tableName, kTableMax);
  for (size_t i = 0; i < tl; ++i)
    if (stmt->tableName[i] >= 'a' && stmt->tableName[i] <= 'z') stmt->tableName[i] = static_cast<char>(stmt->tableName[i] - 'a' + 'A');
  const std::string table(stmt->tableName, tl);
  const std::string text = keyInfoQuery(alias, table);

  Internal in{ctx};
  in.stmt = prepareInternal(ctx, text, table);
  if (in.stmt == nullptr) return 0;
  char name[40];
  std::snprintf(name, sizeof name, "CC_%08X", ctx->nextCursId++);
  in.curs = newCurs(ctx, name, "", in.stmt);
  if (in.curs == nullptr) return reportOutOfMemory(ctx, ctx->zelDriver, "@new curs", sizeof(Curs));
  in.curs->CURS_FLAGS &= ~(CURS_AUTO_COMMIT | CURS_RELEASE_AT_END | CURS_CACHE_REQUEST);
  in.stmt->curs = in.curs;
  const int id = static_cast<int>(in.stmt->id);

  traceFormat(ctx, TRACE_CALLS, "<<KeyInfo declare_cursor>> %s %8X", name, in.stmt->id);
  int32_t st = callQuillon(ctx, stmt, "<declare_cursor>", [&] { return quillon_declare_cursor(assoc(ctx), name, id, 0, 0); });
  if (failed(st)) return checkQuillonStatus(ctx, stmt, "declare_cursor", false, false);
  in.curs->stmtId = in.stmt->id;

  traceFormat(ctx, TRACE_CALLS, "<<KeyInfo open_cursor>> %s %8X", name, in.stmt->id);
  SQLDA2* params = sqlda(in.stmt->inputDa);
  st = callQuillon(ctx, stmt, "<open_cursor>", [&] {
    return quillon_open_cursor(assoc(ctx), name, id, params->SQLN != 0 ? params : nullptr);
  });
  if (failed(st)) return checkQuillonStatus(ctx, stmt, "open_cursor", false, false);
  in.open = true;

  if (!bindScratch(ctx, in.stmt)) return 0;
  SQLDA2* rows = sqlda(in.stmt->outputDa);
  // A description without the six columns of the query has no rows to apply.
  while (rows->SQLD >= 6) {
    traceFormat(ctx, TRACE_CALLS, "<<ExtraColInfo fetch>> %s %8X", name, in.stmt->id);
    st = callQuillon(ctx, in.stmt, "<fetch>", [&] { return quillon_fetch(assoc(ctx), name, 0, 0, rows); });
    if (st == QUILLON_END_OF_DATA) break;
    if (st != 0) return checkQuillonStatus(ctx, in.stmt, "fetch", false, false);
    applyRow(target, in.stmt->outputDa);
  }

  traceFormat(ctx, TRACE_CALLS, "<<KeyInfo close_cursor>> %s %8X", name, in.stmt->id);
  in.open = false;
  st = callQuillon(ctx, stmt, "<close_cursor>", [&] { return quillon_close_cursor(assoc(ctx), name); });
  if (failed(st)) return checkQuillonStatus(ctx, stmt, "close_cursor", false, false);

  const int ids[1] = {static_cast<int>(in.curs->stmtId)};
  st = callQuillon(ctx, stmt, "<release_statement>", [&] { return quillon_release_statement(assoc(ctx), 1, ids); });
  in.curs->stmtId = 0;
  in.stmt->id = 0;
  in.stmt->status = 0;
  --ctx->stmtIdCounter;
  if (failed(st)) return checkQuillonStatus(ctx, stmt, "release_statement", false, false);
  return 0;
}

}  // namespace zel
