// Long values: whole-value reads and writes of list columns, list cursors declared for
// streaming, and segment fetching and writing.
#include "longvalues.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "imports.h"
#include "quillon.h"

using namespace zel;

namespace zel {

namespace {

constexpr size_t kNameMax = 64;       // table and column names of the whole-value routines
constexpr uint32_t kPieceMax = 32000;  // the most bytes one written segment holds
constexpr int64_t kValueMax = 0x7FFFFF00;

SQLDA2* areaAt(uint32_t address) { return reinterpret_cast<SQLDA2*>(static_cast<uintptr_t>(address)); }

void emptyArea(SQLDA2* s) {
  if (s == nullptr) return;
  std::memset(&s->SQLVAR[0], 0, kSqlvarSize * static_cast<size_t>(s->SQLN < 0 ? 0 : s->SQLN));
  s->SQLD = 0;
}

bool isWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// A dotted chain of plain or quoted identifiers.
bool isIdentifierChain(std::string_view s) {
  size_t i = 0;
  while (true) {
    if (i >= s.size()) return false;
    if (s[i] == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        ++i;
      }
      if (!closed) return false;
    } else {
      const size_t start = i;
      while (i < s.size() && isWordChar(s[i])) ++i;
      if (i == start) return false;
    }
    if (i == s.size()) return true;
    if (s[i] != '.') return false;
    ++i;
  }
}

// The segment buffer for a longest segment: 256, 2048 or 65538 bytes, and for a segment
// longer than the largest of those, room for it whole (its 32-bit length and the bytes).
uint32_t segmentTier(int64_t longest) {
  if (longest <= 252) return 256;
  if (longest <= 2044) return 2048;
  if (longest <= 65534) return 65538;
  return static_cast<uint32_t>(longest > kValueMax ? kValueMax : longest) + 4;
}

// The cursor's segment buffer of at least size bytes. Its capacity is kept in `handle` and
// the indicator word of the segment variable follows the data.
char* cursorSegmentBuffer(CCtx* ctx, Curs* c, uint32_t size, const char* label) {
  if (c->segBuffer != nullptr && static_cast<uint32_t>(c->handle) >= size) return static_cast<char*>(c->segBuffer);
  trackedFree(ctx, c->segBuffer, "curs->segBuffer");
  const uint32_t room = (size + 3) & ~3u;
  c->segBuffer = trackedAlloc(ctx, room + 4, "curs->segBuffer");
  c->handle = c->segBuffer != nullptr ? static_cast<int32_t>(room) : 0;
  if (c->segBuffer == nullptr) reportOutOfMemory(ctx, ctx->zelDriver, label, room + 4);
  return static_cast<char*>(c->segBuffer);
}

int32_t* segmentIndicator(Curs* c) {
  return reinterpret_cast<int32_t*>(static_cast<char*>(c->segBuffer) + c->handle);
}

bool isCounted(int16_t type) {
  return type == QUILLON_VARCHAR || type == SQLDA_VARCHAR || type == QUILLON_VARBYTE || type == SQLDA_VARBYTE;
}

// Points the single variable of a segment area at the cursor's buffer (size bytes: a 32-bit
// length and the segment), with an indicator of 0.
void pointAtSegment(SQLDA2* area, Curs* c, uint32_t size) {
  area->SQLD = 1;
  SQLVAR* v = &area->SQLVAR[0];
  if (!isCounted(v->SQLTYPE)) v->SQLTYPE = QUILLON_VARBYTE;
  v->SQLDATA = static_cast<char*>(c->segBuffer);
  v->SQLLEN = v->SQLOCTET_LEN = static_cast<int32_t>(size);
  v->SQLIND = segmentIndicator(c);
  quillon_set_indicator(v, 0);
}

uint32_t read32(const char* p) {
  uint32_t n = 0;
  std::memcpy(&n, p, 4);
  return n;
}

int32_t report(CCtx* ctx, Stmt* st, int32_t status, const char* label) {
  st->status = status;
  checkQuillonStatus(ctx, st, label, false, false);
  return status;
}

bool declare(CCtx* ctx, Stmt* st, Curs* c, int kind, int mode) {
  const int32_t s = callQuillon(ctx, st, "<declare_cursor>", [&] {
    return quillon_declare_cursor(assoc(ctx), c->name, static_cast<int>(c->stmtId), kind, mode);
  });
  if (!failed(s)) return true;
  checkQuillonStatus(ctx, st, "declare_cursor", false, false);
  return false;
}

// Closes a cursor of the pair at the server; 0, 100 and 24000 (already closed) count as done.
bool closeAt(CCtx* ctx, Stmt* st, Curs* c, const char* trace, bool reportFailure) {
  if (c == nullptr || (c->CURS_FLAGS & CURS_OPEN) == 0) return true;
  traceText(ctx, trace, c->name, TRACE_CALLS);
  const int32_t s = callQuillon(ctx, st, "<close_cursor>", [&] { return quillon_close_cursor(assoc(ctx), c->name); });
  c->CURS_FLAGS &= ~(CURS_OPEN | CURS_ON_ROW);
  if (!failed(s) || s == QUILLON_CURSOR_NOT_OPEN || !reportFailure) return true;
  checkQuillonStatus(ctx, st, "close_cursor", false, false);
  return false;
}

// The parent cursor and the list cursor of one whole-value operation. Whatever the
// operation leaves open or prepared is closed and released when the pair goes away, also
// when an error ends the operation early (a reported error, or a thrown one).
class LobPair {
 public:
  LobPair(CCtx* ctx, Stmt* stmt) : ctx_(ctx), stmt_(stmt) {}
  LobPair(const LobPair&) = delete;
  LobPair& operator=(const LobPair&) = delete;
  ~LobPair() {
    if (parent == nullptr && list == nullptr) return;
    // Without reports: an error is already on its way to the caller.
    closeAt(ctx_, stmt_, list, "<close_cursor> ", false);
    closeAt(ctx_, stmt_, parent, "<close_cursor> ", false);
    std::vector<int> ids = serverIds();
    releaseStatements(ctx_, stmt_, ids, "<release_stmt> ", false);
    freeBlocks();
  }

  bool make(bool withParent) {
    char name[40];
    if (withParent) {
      std::snprintf(name, sizeof name, "CM_%08X", ctx_->nextCursId++);
      parent = newCurs(ctx_, name, nullptr, nullptr);
      if (parent == nullptr) {
        reportOutOfMemory(ctx_, ctx_->zelDriver, "@new mCurs", sizeof(Curs));
        return false;
      }
      parent->CURS_FLAGS |= CURS_NO_STMT;
    }
    std::snprintf(name, sizeof name, "CB_%08X", ctx_->nextCursId++);
    list = newCurs(ctx_, name, nullptr, nullptr);
    if (list == nullptr) {
      reportOutOfMemory(ctx_, ctx_->zelDriver, "@new bCurs", sizeof(Curs));
      return false;
    }
    list->CURS_FLAGS |= CURS_NO_STMT;
    return true;
  }

  // Closes both cursors, releases both statements in one call and frees the blocks.
  bool finish(const char* listTrace, const char* parentTrace, const char* releaseTrace) {
    bool ok = closeAt(ctx_, stmt_, list, listTrace, true);
    ok = closeAt(ctx_, stmt_, parent, parentTrace, true) && ok;
    std::vector<int> ids = serverIds();
    ok = releaseStatements(ctx_, stmt_, ids, releaseTrace, true) && ok;
    freeBlocks();
    return ok;
  }

  Curs* parent = nullptr;
  Curs* list = nullptr;

 private:
  std::vector<int> serverIds() {
    std::vector<int> ids;
    for (Curs* c : {list, parent}) {
      if (c == nullptr) continue;
      for (uint32_t* id : {&c->segId, &c->stmtId}) {
        if (*id != 0) ids.push_back(static_cast<int>(*id));
        *id = 0;
      }
    }
    return ids;
  }
  void freeBlocks() {
    freeCurs(ctx_, list);
    freeCurs(ctx_, parent);
    list = parent = nullptr;
  }

  CCtx* ctx_;
  Stmt* stmt_;
};

// Fetches the parent's row through the client library's data areas for its select list.
bool fetchByDbkey(CCtx* ctx, Stmt* st, Curs* c) {
  SQLDA2* select = selectArea(ctx, STMTARR_DBK);
  const int a = assoc(ctx);
  int32_t s = callQuillon(ctx, st, "<dbk_fetch>", [&] { return quillon_allocate_data(a, select); });
  if (!failed(s)) {
    s = callQuillon(ctx, st, "<dbk_fetch>", [&] { return quillon_fetch(a, c->name, 0, 0, select); });
    const int32_t freed = quillon_free_data(a, select);
    if (!failed(s) && failed(freed)) s = freed;
  }
  if (failed(s)) {
    report(ctx, st, s, "dbk_fetch");
    return false;
  }
  if (s == 0) c->CURS_FLAGS |= CURS_ON_ROW;
  return true;
}

bool positionParent(CCtx* ctx, Stmt* st, Curs* parent, const uint8_t key[8]) {
  return !failed(openByDbkey(ctx, st, parent, paramArea(ctx, STMTARR_DBK), key, 8)) && fetchByDbkey(ctx, st, parent);
}

// Opens a list cursor and takes the list's longest segment, total length and segment count.
bool openList(CCtx* ctx, Stmt* st, Curs* list, SQLDA2* param) {
  const int a = assoc(ctx);
  const int32_t s = callQuillon(ctx, st, "<open_cursor>", [&] {
    return quillon_open_cursor(a, list->name, static_cast<int>(list->stmtId), param);
  });
  if (failed(s)) {
    checkQuillonStatus(ctx, st, "open_cursor", false, false);
    return false;
  }
  list->CURS_FLAGS &= ~(CURS_ON_ROW | CURS_AT_END);
  list->CURS_FLAGS |= CURS_OPEN;
  list->currId = 0;
  int32_t errd[6] = {};
  lastCtx = ctx;
  quillon_get_sqlerrd(a, errd);
  list->maxSegSize = errd[1];
  list->blobSize = static_cast<int64_t>(static_cast<uint32_t>(errd[4])) | (static_cast<int64_t>(errd[5]) << 32);
  list->numSegs = ctx->sqlca != nullptr ? ctx->sqlca->SQLERRD[3] : errd[3];
  return true;
}

// Fetches the segments of an open list one by one and appends them to out (room bytes).
// Returns the bytes appended, or -1 after a reported error.
int64_t readSegments(CCtx* ctx, Stmt* st, Curs* list, SQLDA2* select, char* out, uint32_t room) {
  traceLine(ctx, "ReadBlobSeg", TRACE_CALLS);
  const uint32_t size = segmentTier(list->maxSegSize);
  char* buf = cursorSegmentBuffer(ctx, list, size, "@allocSeg");
  if (buf == nullptr) return -1;
  uint32_t total = 0;
  for (int32_t i = 0; i < list->numSegs; ++i) {
    pointAtSegment(select, list, size);
    const int32_t s = callQuillon(ctx, st, "<fetch>", [&] { return quillon_fetch(assoc(ctx), list->name, 0, 0, select); });
    if (s == QUILLON_END_OF_DATA) break;
    if (failed(s)) {
      checkQuillonStatus(ctx, st, "fetch", false, false);
      return -1;
    }
    uint32_t n = read32(buf);
    if (n > size - 4) n = size - 4;
    if (n > room - total) n = room - total;
    std::memcpy(out + total, buf + 4, n);
    total += n;
    list->segSize = static_cast<int32_t>(n);
  }
  return total;
}

// Reads the open list into the statement's segment buffer: 32-bit length, data, two zeros.
char* readIntoBlobBuf(CCtx* ctx, Stmt* st, Curs* list, SQLDA2* select, uint32_t* length) {
  const int64_t total = list->blobSize;
  if (total < 0 || total > kValueMax) {
    reportOutOfMemory(ctx, ctx->zelDriver, "@ allocBlobBuf", 0);
    return nullptr;
  }
  const uint32_t room = static_cast<uint32_t>(total);
  char* buf = segmentBuffer(ctx, st, room + 6);
  if (buf == nullptr) {
    reportOutOfMemory(ctx, ctx->zelDriver, "@ allocBlobBuf", room + 6);
    return nullptr;
  }
  const int64_t n = readSegments(ctx, st, list, select, buf + 4, room);
  if (n < 0) return nullptr;
  const uint32_t got = static_cast<uint32_t>(n);
  std::memcpy(buf, &got, 4);
  buf[4 + got] = buf[5 + got] = 0;
  *length = got;
  return buf;
}

// Where the next piece ends: after the next occurrence of the separator, at the end of the
// data, or after kPieceMax bytes, whichever comes first.
uint32_t pieceLength(std::string_view rest, std::string_view separator) {
  const uint32_t most = static_cast<uint32_t>(rest.size() < kPieceMax ? rest.size() : kPieceMax);
  if (separator.empty()) return most;
  const size_t at = rest.substr(0, most).find(separator);
  return at == std::string_view::npos ? most : static_cast<uint32_t>(at + separator.size());
}

// Inserts the data into an open list cursor as segments, through a segment insert
// statement prepared for the call and released after it.
bool insertSegments(CCtx* ctx, Stmt* st, Curs* list, const char* data, uint32_t length, std::string_view separator) {
  traceLine(ctx, "WriteBlobSegs", TRACE_CALLS);
  const std::string text = std::string("insert into cursor ") + list->name + " values (?)";
  traceText(ctx, "WriteBlobSegs sql: ", text.c_str(), TRACE_CALLS);
  alignas(SQLDA2) char areaBytes[560] = {};
  auto* area = reinterpret_cast<SQLDA2*>(areaBytes);
  std::memcpy(area->SQLDAID, "SQLDA2 ", 8);
  area->SQLDABC = 560;
  area->SQLN = 1;
  if (!prepareInto(ctx, st, text.c_str(), area, nullptr, &list->segId, "WriteBlobSegs <prepare_stmt>")) return false;
  const int id = static_cast<int>(list->segId);
  const uint32_t size = segmentTier(length < kPieceMax ? length : kPieceMax);
  bool ok = cursorSegmentBuffer(ctx, list, size, "@allocSeg") != nullptr;
  const std::string_view all(data != nullptr ? data : "", data != nullptr ? length : 0);
  for (uint32_t at = 0; ok && at < all.size();) {
    const uint32_t n = pieceLength(all.substr(at), separator);
    pointAtSegment(area, list, n + 4);
    area->SQLVAR[0].SQLTYPE = QUILLON_VARBYTE;
    area->SQLVAR[0].SQLLEN = static_cast<int32_t>(n);
    std::memcpy(area->SQLVAR[0].SQLDATA, &n, 4);
    std::memcpy(area->SQLVAR[0].SQLDATA + 4, all.data() + at, n);
    const int32_t s = callQuillon(ctx, st, "<execute_in_out>", [&] {
      return quillon_execute_in_out(assoc(ctx), 0, id, 0, area, nullptr);
    });
    if (failed(s)) {
      checkQuillonStatus(ctx, st, "execute_in_out", false, false);
      ok = false;
    }
    at += n;
  }
  std::vector<int> ids{id};
  list->segId = 0;
  return releaseStatements(ctx, st, ids, "WriteBlobSegs <release_stmt> ", ok) && ok;
}

std::string cut(const char* text, size_t max) {
  std::string s = text != nullptr ? text : "";
  if (s.size() > max) s.resize(max);
  return s;
}

char* readBlob(CCtx* ctx, Stmt* stmt, const char* table, const char* column, const uint8_t key[8], uint32_t* length) {
  traceLine(ctx, "zelReadLob", TRACE_CALLS);
  traceLine(ctx, "zelReadLobInt", TRACE_CALLS);
  const std::string col = sqlName(cut(column, kNameMax)), tab = sqlName(cut(table, kNameMax));
  LobPair pair(ctx, stmt);
  if (!pair.make(true)) return nullptr;
  const std::string parentText = "select " + col + " from " + tab + " where DBKEY = ?";
  traceText(ctx, "zelReadLobInt sql: ", parentText.c_str(), TRACE_CALLS);
  if (!prepareInto(ctx, stmt, parentText.c_str(), paramArea(ctx, STMTARR_DBK), selectArea(ctx, STMTARR_DBK),
                   &pair.parent->stmtId, "zelReadLobInt <prepare_stmt(1)>"))
    return nullptr;
  traceText(ctx, "<<ReadLobInt parent declare_cursor>> ", pair.parent->name, TRACE_CALLS);
  if (!declare(ctx, stmt, pair.parent, QUILLON_CURSOR_TABLE, 0)) return nullptr;
  const std::string listText = "select " + col + " where current of " + pair.parent->name;
  if (!prepareInto(ctx, stmt, listText.c_str(), paramArea(ctx, STMTARR_CURRENT_OF), selectArea(ctx, STMTARR_CURRENT_OF),
                   &pair.list->stmtId, "zelReadLobInt <prepare_stmt(2)>"))
    return nullptr;
  traceText(ctx, "<<ReadLobInt declare_rol_cursor>> ", pair.list->name, TRACE_CALLS);
  if (!declare(ctx, stmt, pair.list, QUILLON_CURSOR_LIST, QUILLON_LIST_READ)) return nullptr;
  if (!positionParent(ctx, stmt, pair.parent, key)) return nullptr;
  traceText(ctx, "<<ReadLobInt open_blob_cursor>> ", pair.list->name, TRACE_CALLS);
  if (!openList(ctx, stmt, pair.list, paramArea(ctx, STMTARR_CURRENT_OF))) return nullptr;
  char* result = readIntoBlobBuf(ctx, stmt, pair.list, selectArea(ctx, STMTARR_CURRENT_OF), length);
  if (result == nullptr) return nullptr;
  if (!pair.finish("<<ReadLobInt blob close_cursor>> ", "<<ReadLobInt parent close_cursor>> ", "ReadLobInt <release_stmt> "))
    return nullptr;
  return result;
}

// The list cursor that a streaming export works on: the child of a cursor that has one.
Curs* streamCursor(CCtx* ctx, Curs* c, const char* operation) {
  if ((c->CURS_FLAGS & CURS_HAS_LIST) == 0) return c;
  if (c->childCurs == nullptr) reportMissing(ctx, "ChildCurs", operation);
  return c->childCurs;
}

Stmt* statusStmt(CCtx* ctx, Curs* c) { return c->stmt != nullptr ? c->stmt : ctx->sysStmt; }

// Hangs child at the head of parent's child list.
void hangUnder(Curs* parent, Curs* child) {
  child->owner = parent;
  child->nextChildCurs = parent->childCurs;
  parent->childCurs = child;
}

// A pair being declared: unless kept, its statements are released and its blocks freed,
// without reports (an error is already on its way), also when that error is thrown.
struct PairUnderway {
  CCtx* ctx;
  Stmt* st;
  Curs* top = nullptr;
  ~PairUnderway() {
    if (top == nullptr) return;
    std::vector<int> ids;
    std::vector<Curs*> blocks{top};
    for (Curs* c = top->childCurs; c != nullptr; c = c->nextChildCurs) blocks.push_back(c);
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
      if ((*it)->stmtId != 0) ids.push_back(static_cast<int>((*it)->stmtId));
    releaseStatements(ctx, st, ids, "<release_stmt> ", false);
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) freeCurs(ctx, *it);
  }
};

// Declares a list cursor (and with byKey a parent positioned later by OpenBlobCurs) on a
// column; the pair hangs under owner when one is given. Returns the cursor that the
// streaming exports take: the parent when there is one, else the list cursor.
Curs* declarePair(CCtx* ctx, Curs* owner, Stmt* stmt, const char* table, const std::string& column, bool byKey, bool write,
                  const char* traceName) {
  Stmt* st = stmt != nullptr ? stmt : ctx->sysStmt;
  const uint32_t writeFlag = write ? CURS_LIST_WRITE : 0;
  // The pair has no statement of its own: closing it never releases the select's statement.
  const uint32_t noStmt = CURS_NO_STMT;
  Curs* parent = nullptr;
  PairUnderway underway{ctx, st};
  std::string on = owner != nullptr ? sqlName(owner->name) : "";
  if (byKey) {
    parent = newCurs(ctx, nullptr, table, stmt);
    if (parent == nullptr) {
      reportOutOfMemory(ctx, ctx->zelDriver, "@new curs", sizeof(Curs));
      return nullptr;
    }
    underway.top = parent;
    parent->CURS_FLAGS |= CURS_HAS_LIST | writeFlag | noStmt;
    if (owner != nullptr) hangUnder(owner, parent);
    const std::string text = "select " + sqlName(column) + " from " + sqlName(table != nullptr ? table : "") + " where dbkey = ? ";
    traceText(ctx, (std::string(traceName) + " sql:").c_str(), text.c_str(), TRACE_CALLS);
    if (!prepareInto(ctx, st, text.c_str(), paramArea(ctx, STMTARR_DBK), selectArea(ctx, STMTARR_DBK), &parent->stmtId,
                     "zelDecBlobCurs<prepare_stmt(1)>"))
      return nullptr;
    traceText(ctx, (std::string(traceName) + " cursor name :").c_str(), parent->name, TRACE_ENTRY);
    if (!declare(ctx, st, parent, QUILLON_CURSOR_TABLE, 0)) return nullptr;
    on = parent->name;
  }
  Curs* list = newCurs(ctx, nullptr, table, stmt);
  if (list == nullptr) {
    reportOutOfMemory(ctx, ctx->zelDriver, "@new curs", sizeof(Curs));
    return nullptr;
  }
  if (parent != nullptr) hangUnder(parent, list);
  else if (owner != nullptr) hangUnder(owner, list);
  if (parent == nullptr) underway.top = list;
  auto* seg = static_cast<SQLDA2*>(trackedAlloc(ctx, 560, "curs->segSqlda"));
  if (seg == nullptr) {
    reportOutOfMemory(ctx, ctx->zelDriver, "@new curs", 560);
    return nullptr;
  }
  list->segSqlda = seg;
  list->CURS_FLAGS |= writeFlag | noStmt;
  const std::string text = "select " + sqlName(column) + "  where current of " + on;
  SQLDA2* select = selectArea(ctx, STMTARR_CURRENT_OF);
  bool ok = prepareInto(ctx, st, text.c_str(), paramArea(ctx, STMTARR_CURRENT_OF), select, &list->stmtId,
                        "zelDecBlobCurs <prepare_stmt(2)>");
  if (ok) {
    std::memcpy(seg, select, 560);
    seg->SQLN = 1;
    seg->SQLDABC = 560;
    ok = declare(ctx, st, list, QUILLON_CURSOR_LIST, write ? QUILLON_LIST_WRITE : QUILLON_LIST_READ);
  }
  if (!ok) return nullptr;
  underway.top = nullptr;
  return parent != nullptr ? parent : list;
}

std::string separatorBytes(const uint16_t* separator) {
  std::string s;
  for (const uint16_t* p = separator; p != nullptr && *p != 0; ++p) s += static_cast<char>(*p & 0xFF);
  return s;
}

uint16_t counted16(const char* block) {
  uint16_t n = 0;
  if (block != nullptr) std::memcpy(&n, block, 2);
  return n;
}

// Byte texts of the provider: copied, and translated from SHIFT_JIS to DEC_KANJI in a
// database whose identifier set is the kanji set.
std::string providerText(CCtx* ctx, const char* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return {};
  std::string text(bytes, static_cast<size_t>(length));
  if (ctx->attIdCset == 0 || ctx->attIdCset != ctx->attKanjiCset) return text;
  std::string out(text.size() * 2 + 2, '\0');
  uint32_t produced = 0;
  if (translateText(ctx->attSjisCset, ctx->attKanjiCset, text.data(), static_cast<uint32_t>(text.size()), out.data(),
                    static_cast<uint32_t>(out.size()), &produced))
    out.resize(produced);
  else
    out = text;
  return out;
}

int32_t writeBlobExport(CCtx* ctx, Stmt* stmt, const char* table, const char* column, const uint8_t* key, const char* data,
                        const char* missingIn) {
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", missingIn);
  if (key == nullptr) return reportMissing(ctx, "dbkey", missingIn);
  const char* bytes = data != nullptr ? data + 2 : nullptr;
  return writeLob(ctx, stmt, table, column, key, bytes, counted16(data));
}

}  // namespace

SQLDA2* selectArea(CCtx* ctx, int which) { return areaAt(ctx->dotnetCtx->selectSqldaId[which]); }
SQLDA2* paramArea(CCtx* ctx, int which) { return areaAt(ctx->dotnetCtx->paramSqldaId[which]); }

std::string sqlName(std::string_view name) {
  if (isIdentifierChain(name)) return std::string(name);
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string columnName(const SQLVAR* v, size_t max) {
  size_t n = v->SQLNAME_LEN < 0 ? 0 : static_cast<size_t>(v->SQLNAME_LEN);
  if (n > sizeof v->SQLNAME) n = sizeof v->SQLNAME;
  if (n > max) n = max;
  return std::string(v->SQLNAME, strnlen(v->SQLNAME, n));
}

uint32_t dbkeyBytes(const SQLVAR* v, uint8_t key[8]) {
  std::memset(key, 0, 8);
  if (v == nullptr || v->SQLDATA == nullptr || v->SQLOCTET_LEN <= 0) return 0;
  const uint32_t room = static_cast<uint32_t>(v->SQLOCTET_LEN);
  const uint32_t skip = v->SQLTYPE == SQLDA_VARCHAR ? 4 : v->SQLTYPE == QUILLON_DBKEY ? 2 : 0;
  if (room <= skip) return 0;
  const uint32_t n = room - skip < 8 ? room - skip : 8;
  std::memcpy(key, v->SQLDATA + skip, n);
  return n;
}

bool releaseStatements(CCtx* ctx, Stmt* st, std::vector<int>& ids, const char* trace, bool reportFailure) {
  if (ids.empty()) return true;
  for (int id : ids) traceHex(ctx, trace, static_cast<uint32_t>(id), TRACE_ENTRY);
  const int32_t s = callQuillon(ctx, st, "<release_statement>", [&] {
    return quillon_release_statement(assoc(ctx), static_cast<int>(ids.size()), ids.data());
  });
  ids.clear();
  if (!failed(s) || !reportFailure) return true;
  checkQuillonStatus(ctx, st, "release_statement", false, false);
  return false;
}

bool listValue(ZelDa* da, int i, const char** bytes, uint32_t* length) {
  *bytes = nullptr;
  *length = 0;
  const SQLVAR* v = sqlvar(da, i);
  const ZelDaPar* p = par(da, i);
  int32_t bound = 0;
  std::memcpy(&bound, p->sqlvarHead + 8, 4);
  const bool replaced = (p->flags & ZELPAR_OWN_DATA) != 0;
  if (!replaced && v->SQLOCTET_LEN == bound) return false;
  const uint32_t room = replaced ? p->dataSize : static_cast<uint32_t>(bound < 0 ? 0 : bound);
  if (v->SQLDATA == nullptr || room < 4) return true;
  const uint32_t n = v->SQLOCTET_LEN < 0 ? 0u : static_cast<uint32_t>(v->SQLOCTET_LEN);
  *bytes = v->SQLDATA + 4;
  *length = n < room - 4 ? n : room - 4;
  return true;
}

bool prepareInto(CCtx* ctx, Stmt* status, const char* text, SQLDA2* param, SQLDA2* select, uint32_t* id,
                 const char* errorLabel) {
  emptyArea(param);
  emptyArea(select);
  SQLDA2* in = param;
  SQLDA2* out = select;
  int newId = 0;
  const int32_t s = callQuillon(ctx, status, "<prepare>", [&] {
    return quillon_prepare(assoc(ctx), 0, text, &newId, param != nullptr ? &in : nullptr, select != nullptr ? &out : nullptr);
  });
  if (failed(s)) {
    checkQuillonStatus(ctx, status, errorLabel, false, false);
    return false;
  }
  *id = static_cast<uint32_t>(newId);
  return true;
}

int32_t openByDbkey(CCtx* ctx, Stmt* st, Curs* c, SQLDA2* param, const uint8_t* key, uint16_t keyLength) {
  const int a = assoc(ctx);
  int32_t s = callQuillon(ctx, st, "<open_dbk_cursor>", [&] { return quillon_allocate_data(a, param); });
  if (!failed(s)) {
    int16_t type = 0, precision = 0, *indicator = nullptr;
    int32_t length = 0, octets = 0, scale = 0, chrono = 0;
    char* data = nullptr;
    s = quillon_get_var2(param, 0, &type, &length, &precision, &data, &indicator, &octets, &scale, &chrono, 0);
    if (!failed(s) && data != nullptr) {
      if (indicator != nullptr) *indicator = 0;
      const uint32_t room = octets > 0 ? static_cast<uint32_t>(octets) : 0;
      if (type == QUILLON_ASCII_STRING) {
        uint32_t n = length > 0 ? static_cast<uint32_t>(length) : 0;
        if (n > keyLength) n = keyLength;
        if (n > room) n = room;
        std::memcpy(data, key, n);
      } else if (type == QUILLON_VARCHAR && room >= 4) {
        const uint32_t n = keyLength < room - 4 ? keyLength : room - 4;
        std::memcpy(data, &n, 4);
        std::memcpy(data + 4, key, n);
      } else {
        std::printf("<open_dbk_cursor> Unknown or unsupported data type: %d\n", type);
        std::fflush(stdout);
      }
      quillon_end_var(param, 0);
    }
    if (!failed(s)) {
      s = callQuillon(ctx, st, "<open_dbk_cursor>", [&] {
        return quillon_open_cursor(a, c->name, static_cast<int>(c->stmtId), param);
      });
    }
    const int32_t freed = quillon_free_data(a, param);
    if (!failed(s) && failed(freed)) s = freed;
  }
  if (failed(s)) return report(ctx, st, s, "open_dbk_cursor");
  c->CURS_FLAGS &= ~(CURS_ON_ROW | CURS_AT_END);
  c->CURS_FLAGS |= CURS_OPEN;
  c->currId = 0;
  return s;
}

char* readLobFromCurs(CCtx* ctx, Stmt* stmt, Curs* cursor, const char* column, uint32_t* length) {
  *length = 0;
  traceLine(ctx, "zelReadLobFromCurs", TRACE_CALLS);
  if (cursor == nullptr) {
    reportMissing(ctx, "Curs", "zelReadLobFromCurs");
    return nullptr;
  }
  LobPair pair(ctx, stmt);
  if (!pair.make(false)) return nullptr;
  const std::string text = "select " + sqlName(column) + " where current of " + sqlName(cursor->name);
  traceText(ctx, "zelReadLobFromCurs sql:", text.c_str(), TRACE_CALLS);
  if (!prepareInto(ctx, stmt, text.c_str(), paramArea(ctx, STMTARR_CURRENT_OF), selectArea(ctx, STMTARR_CURRENT_OF),
                   &pair.list->stmtId, "zelReadLobFromCurs <prepare_stmt>"))
    return nullptr;
  traceText(ctx, "<<ReadLobFromCurs declare_rol_cursor>> ", pair.list->name, TRACE_CALLS);
  if (!declare(ctx, stmt, pair.list, QUILLON_CURSOR_LIST, QUILLON_LIST_READ)) return nullptr;
  traceText(ctx, "<<ReadLobFromCurs open_blob_cursor>> ", pair.list->name, TRACE_CALLS);
  if (!openList(ctx, stmt, pair.list, paramArea(ctx, STMTARR_CURRENT_OF))) return nullptr;
  char* result = readIntoBlobBuf(ctx, stmt, pair.list, selectArea(ctx, STMTARR_CURRENT_OF), length);
  if (result == nullptr) return nullptr;
  if (!pair.finish("<<ReadLobFromCurs close_cursor>> ", nullptr, "zelReadLobFromCurs <release_stmt> ")) return nullptr;
  return result;
}

int32_t writeLob(CCtx* ctx, Stmt* stmt, const char* table, const char* column, const uint8_t key[8], const char* data,
                 uint32_t length) {
  traceLine(ctx, "zelWriteLob", TRACE_CALLS);
  const std::string col = sqlName(cut(column, kNameMax)), tab = sqlName(cut(table, kNameMax));
  LobPair pair(ctx, stmt);
  if (!pair.make(true)) return 0;
  const std::string parentText = "select " + col + " from " + tab + " where DBKEY = ?";
  traceText(ctx, "zelWriteLob sql: ", parentText.c_str(), TRACE_CALLS);
  if (!prepareInto(ctx, stmt, parentText.c_str(), paramArea(ctx, STMTARR_DBK), selectArea(ctx, STMTARR_DBK),
                   &pair.parent->stmtId, "zelWriteLob <prepare_stmt(1)>"))
    return 0;
  if (!declare(ctx, stmt, pair.parent, QUILLON_CURSOR_TABLE, 0)) return 0;
  if (failed(openByDbkey(ctx, stmt, pair.parent, paramArea(ctx, STMTARR_DBK), key, 8))) return 0;
  const std::string listText = "select " + col + " where current of " + pair.parent->name;
  if (!prepareInto(ctx, stmt, listText.c_str(), paramArea(ctx, STMTARR_CURRENT_OF), selectArea(ctx, STMTARR_CURRENT_OF),
                   &pair.list->stmtId, "zelWriteLob <prepare_stmt(2)>"))
    return 0;
  if (!declare(ctx, stmt, pair.list, QUILLON_CURSOR_LIST, QUILLON_LIST_WRITE)) return 0;
  if (!fetchByDbkey(ctx, stmt, pair.parent)) return 0;
  traceText(ctx, "<<WriteLob blob open_blob_cursor>> ", pair.list->name, TRACE_CALLS);
  if (traceEnabled(ctx, TRACE_SQLDA)) {
    traceLine(ctx, "<<WriteLob blob open_blob_cursor>> SQLDA2 ", TRACE_SQLDA);
    traceSqlda(ctx, paramArea(ctx, STMTARR_CURRENT_OF), false);
  }
  if (!openList(ctx, stmt, pair.list, paramArea(ctx, STMTARR_CURRENT_OF))) return 0;
  if (!insertSegments(ctx, stmt, pair.list, data, length, {})) return 0;
  return pair.finish("<<WriteLob blob close_cursor>> ", "<<WriteLob parent close_cursor>> ", "zelWriteLob <release_stmt> ")
             ? 1
             : 0;
}

}  // namespace zel

extern "C" {

char* ReadBlob(CCtx* ctx, Stmt* stmt, const char* table, const char* column, const uint8_t* dbkey, int32_t* length) {
  if (ctx == nullptr) return nullptr;
  enter(ctx, "zelReadBlob");
  if (stmt == nullptr) {
    reportMissing(ctx, "Stmt", "zelReadBlob");
    return nullptr;
  }
  if (dbkey == nullptr) {
    reportMissing(ctx, "dbkey", "zelReadBlob");
    return nullptr;
  }
  uint32_t n = 0;
  char* result = readBlob(ctx, stmt, table, column, dbkey, &n);
  if (result != nullptr && length != nullptr) *length = static_cast<int32_t>(n);
  return result;
}

int32_t WriteBlob(CCtx* ctx, Stmt* stmt, const char* table, const char* column, const uint8_t* dbkey, const char* data) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelWriteBlob");
  traceLine(ctx, "zelWriteLobJ", TRACE_CALLS);
  return writeBlobExport(ctx, stmt, table, column, dbkey, data, "zelWriteBlob");
}

int32_t WriteClob(CCtx* ctx, Stmt* stmt, const char* table, const char* column, const uint8_t* dbkey, const char* data) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelWriteClob");
  traceLine(ctx, "zelWriteLobJ", TRACE_CALLS);
  return writeBlobExport(ctx, stmt, table, column, dbkey, data, "zelReadClob");
}

int32_t WriteBlob2(CCtx* ctx, Stmt* stmt, int32_t tableLength, const char* table, int32_t columnLength, const char* column,
                   int32_t, const uint8_t* dbkey, const char* data) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelWriteBlob2");
  const std::string t = providerText(ctx, table, tableLength), c = providerText(ctx, column, columnLength);
  return writeBlobExport(ctx, stmt, t.c_str(), c.c_str(), dbkey, data, "zelWriteBlob");
}

Curs* DecBlobCurs(CCtx* ctx, Curs* curs, int32_t index, int32_t byKey, int32_t write) {
  if (ctx == nullptr) return nullptr;
  enter(ctx, "zelDecBlobCurs");
  if (curs == nullptr) {
    reportMissing(ctx, "Curs", "zelDecBlobCurs");
    return nullptr;
  }
  Stmt* stmt = curs->stmt;
  if (stmt == nullptr || stmt->outputDa == nullptr || index < 0 || index >= sqlda(stmt->outputDa)->SQLD) {
    throwSQLException(ctx, "Bad variable number ", ZEL_BAD_VARIABLE, 0);
    return nullptr;
  }
  const std::string column = columnName(sqlvar(stmt->outputDa, index));
  const char* table = curs->tableName != nullptr ? curs->tableName : stmt->tableName;
  return declarePair(ctx, curs, stmt, table, column, byKey != 0, write != 0, "zelDecBlobCurs");
}

Curs* DecBlobCursCol(CCtx* ctx, const char* table, const char* column, int32_t write) {
  if (ctx == nullptr) return nullptr;
  enter(ctx, "zelDecBlobCursCol");
  return declarePair(ctx, nullptr, nullptr, cut(table, kNameMax).c_str(), cut(column, kNameMax), true, write != 0,
                     "zelDecBlobCursCol");
}

Curs* DecBlobCursCol2(CCtx* ctx, int32_t tableLength, const char* table, int32_t columnLength, const char* column,
                      int32_t write) {
  if (ctx == nullptr) return nullptr;
  enter(ctx, "zelDecBlobCurs2");
  const std::string t = cut(providerText(ctx, table, tableLength).c_str(), kNameMax);
  const std::string c = cut(providerText(ctx, column, columnLength).c_str(), kNameMax);
  return declarePair(ctx, nullptr, nullptr, t.c_str(), c, true, write != 0, "zelDecBlobCursCol");
}

int32_t OpenBlobCurs(CCtx* ctx, Curs* curs, const uint8_t* dbkey) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelOpenBlobCurs");
  if (curs == nullptr) return reportMissing(ctx, "Curs", "zelOpenBlobCurs");
  Stmt* st = statusStmt(ctx, curs);
  if (st == nullptr) return reportMissing(ctx, "Stmt", "zelOpenBlobCurs");
  Curs* list = streamCursor(ctx, curs, "zelOpenBlobCurs");
  if (list == nullptr) return 0;
  const bool hasParent = list != curs;
  if (hasParent && dbkey == nullptr) return reportMissing(ctx, "dbkey", "zelOpenBlobCurs");
  if (CloseCursor(ctx, curs, nullptr, 0) != 1 || ctx->exceptionRaised) return 0;
  if (!ctx->manualTransaction && !needTransaction(ctx)) return 0;
  if (hasParent && !positionParent(ctx, st, curs, dbkey)) return 0;
  return openList(ctx, st, list, static_cast<SQLDA2*>(list->segSqlda)) ? 1 : 0;
}

char* M_FetchBlobSeg(CCtx* ctx, Curs* curs, int32_t largest) {
  if (ctx == nullptr) return nullptr;
  enter(ctx, "zelFetchBlobSeg");
  if (curs == nullptr) {
    reportMissing(ctx, "Curs", "zelFetchBlobSeg");
    return nullptr;
  }
  Curs* list = streamCursor(ctx, curs, "zelFetchBlobSeg");
  if (list == nullptr) return nullptr;
  Stmt* st = statusStmt(ctx, list);
  if (st == nullptr) {
    reportMissing(ctx, "Stmt", "zelFetchBlobSeg");
    return nullptr;
  }
  auto* seg = static_cast<SQLDA2*>(list->segSqlda);
  if (seg == nullptr) {
    reportMissing(ctx, "ChildCurs", "zelFetchBlobSeg");
    return nullptr;
  }
  const int64_t want = largest < 0 ? 0 : static_cast<int64_t>(largest);
  const uint32_t size = static_cast<uint32_t>((want > kValueMax ? kValueMax : want) + 16);
  if (cursorSegmentBuffer(ctx, list, size, "@allocSeg") == nullptr) return nullptr;
  pointAtSegment(seg, list, size);
  if (traceEnabled(ctx, TRACE_SQLDA)) {
    traceLine(ctx, "<<FetchBlobSeg fetch>>  SQLDA2 ", TRACE_SQLDA);
    traceSqlda(ctx, seg, false);
  }
  traceText(ctx, "<<FetchBlobSeg fetch>> ", list->name, TRACE_CALLS);
  const int32_t s = callQuillon(ctx, st, "<fetch>", [&] { return quillon_fetch(assoc(ctx), list->name, 0, 0, seg); });
  const int32_t indicator = *segmentIndicator(list);
  if (s == QUILLON_END_OF_DATA || (s == 0 && indicator == -1)) {
    list->CURS_FLAGS &= ~CURS_ON_ROW;
    return nullptr;
  }
  if (failed(s)) {
    checkQuillonStatus(ctx, st, "fetch", false, false);
    return nullptr;
  }
  if (indicator != 0) {
    char message[96];
    std::snprintf(message, sizeof message, "blob segment too large for buffer : segment size = %d", indicator);
    throwSQLException(ctx, message, ZEL_SEGMENT_TOO_LARGE, 0);
    return nullptr;
  }
  uint32_t n = read32(static_cast<const char*>(list->segBuffer));
  if (n > size - 4) n = size - 4;
  list->segSize = static_cast<int32_t>(n);
  list->CURS_FLAGS |= CURS_ON_ROW;
  char* out = allocTempBuf(ctx, st, n + 4);
  if (out == nullptr) return nullptr;
  std::memcpy(out, list->segBuffer, 4 + n);
  std::memcpy(out, &n, 4);
  reinterpret_cast<TempBuf*>(out - sizeof(TempBuf))->inUse = 0;  // valid until the statement's next scratch request
  return out;
}

int32_t WriteBlobSeg(CCtx* ctx, Curs* curs, const uint16_t* separator, const char* data) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelWriteBlobSeg");
  if (curs == nullptr) return reportMissing(ctx, "Curs", "zelWriteBlobSeg");
  Curs* list = streamCursor(ctx, curs, "zelWriteBlobSeg");
  if (list == nullptr) return 0;
  Stmt* st = statusStmt(ctx, list);
  if (st == nullptr) return reportMissing(ctx, "Stmt", "zelWriteBlobSeg");
  const std::string sep = separatorBytes(separator);
  return insertSegments(ctx, st, list, data != nullptr ? data + 2 : nullptr, counted16(data), sep) ? 1 : 0;
}

}  // extern "C"
