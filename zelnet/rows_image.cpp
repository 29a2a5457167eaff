// Row images: the current output row of a statement packed into one byte image for the
// provider (GetRow), the value kind of each column (GetRowInfo), values loaded from the
// provider's image into the output area (PutRow), and the reset of an area (ClearALL).
#include <cstring>
#include <string>

#include "imports.h"
#include "longvalues.h"
#include "outline.h"
#include "values.h"

using namespace zel;

namespace zel {
char* textToUtf8(CCtx* ctx, Stmt* stmt, uint32_t n, const char* bytes, const char* set, uint32_t* outLength);
}  // namespace zel

namespace {

constexpr uint8_t kImageVersion = 0x31;
constexpr uint8_t TAG_TINYINT = 0x00, TAG_SMALLINT = 0x01, TAG_INTEGER = 0x02, TAG_QUAD = 0x03, TAG_SINGLE = 0x04,
                  TAG_DOUBLE = 0x05, TAG_UTF8 = 0x0C, TAG_TEXT = 0x0E, TAG_NULL = 0x0F;
// A column of a type the image has no entry for: its tag byte, the kind GetRowInfo gives it.
constexpr uint8_t TAG_OTHER = 0xFF;
constexpr int32_t kDirectTextVersion = 71300;  // providers from here on convert text themselves
constexpr int kTimeOfDay = 2;
constexpr uint32_t kLengthMax = 0xFFFF;  // entry lengths are 16 bits

// One column of the image between the two passes.
struct Pair {
  const char* bytes;  // text bytes (text entries only)
  uint32_t length;    // payload width, or text length
  uint8_t tag;
  uint8_t scratch;    // the text lives in a scratch block to give back after copying
  uint16_t cset;      // character-set id of a 0x0E entry
};
static_assert(sizeof(Pair) == 12);

void giveBack(const char* block) {
  if (block != nullptr) reinterpret_cast<TempBuf*>(const_cast<char*>(block) - sizeof(TempBuf))->inUse = 0;
}

bool isTextType(int type) {
  return type == SQLDA_VARCHAR || type == SQLDA_CHAR || type == SQLDA_ASCIZ || type == SQLDA_VARBYTE;
}

int32_t indicator(const SQLVAR* v) { return v->SQLIND != nullptr ? quillon_indicator(v) : 0; }

// The text of a text column inside its data area.
std::string_view columnText(const SQLVAR* v) {
  const uint32_t room = dataRoom(v);
  if (room == 0) return {};
  switch (v->SQLTYPE) {
    case SQLDA_CHAR: return {v->SQLDATA, room};
    case SQLDA_ASCIZ: return {v->SQLDATA, strnlen(v->SQLDATA, room)};
    default: {
      if (room < 4) return {};
      int32_t n = 0;
      std::memcpy(&n, v->SQLDATA, 4);
      const uint32_t len = n < 0 ? 0u : static_cast<uint32_t>(n);
      return {v->SQLDATA + 4, len < room - 4 ? len : room - 4};
    }
  }
}

// The column's character-set name cut at its first blank.
std::string setName(const SQLVAR* v) {
  const size_t n = strnlen(v->SQLCHAR_SET_NAME, sizeof v->SQLCHAR_SET_NAME);
  const std::string name(v->SQLCHAR_SET_NAME, n);
  return name.substr(0, name.find(' '));
}

bool isRowId(const SQLVAR* v) { return v->SQLNAME_LEN == 15 && std::memcmp(v->SQLNAME, "ZEL$JDBC_ROW_ID", 15) == 0; }

// The whole segmented string of the column in the current row of the statement's cursor,
// in the statement's segment buffer (valid until the next long value); null after a
// reported failure.
const uint8_t* readListValue(CCtx* ctx, Stmt* stmt, const char* column, uint32_t* length) {
  const char* value = readLobFromCurs(ctx, stmt, stmt->curs, column, length);
  return value != nullptr ? reinterpret_cast<const uint8_t*>(value) + 4 : nullptr;
}

void setText(Pair& p, const char* bytes, uint32_t n, bool scratch, uint8_t tag, uint16_t cset) {
  if (bytes == nullptr || n == 0) {
    giveBack(scratch ? bytes : nullptr);
    p = {nullptr, 0, tag, 0, cset};
    return;
  }
  p = {bytes, n > kLengthMax ? kLengthMax : n, tag, static_cast<uint8_t>(scratch ? 1 : 0), cset};
}

void textPair(CCtx* ctx, Stmt* stmt, const SQLVAR* v, Pair& p, bool direct) {
  const std::string_view text = columnText(v);
  const std::string set = setName(v);
  const uint16_t cset = isRowId(v) ? 0xFFFF : static_cast<uint16_t>(charsetId(set.c_str()));
  if (text.empty()) return setText(p, nullptr, 0, false, direct ? TAG_TEXT : TAG_UTF8, cset);
  if (direct) return setText(p, text.data(), static_cast<uint32_t>(text.size()), false, TAG_TEXT, cset);
  uint32_t n = 0;
  const char* utf8 = textToUtf8(ctx, stmt, static_cast<uint32_t>(text.size()), text.data(), set.c_str(), &n);
  setText(p, utf8, n, true, TAG_UTF8, cset);
}

// Segmented-string content sent as text (a negative mode).
void listPair(CCtx* ctx, Stmt* stmt, const SQLVAR* v, int8_t mode, Pair& p, bool direct) {
  const uint8_t tag = direct ? TAG_TEXT : TAG_UTF8;
  const uint16_t mcs = static_cast<uint16_t>(charsetId("DEC_MCS"));
  char column[32];
  const size_t nl = v->SQLNAME_LEN < 0 ? 0 : (v->SQLNAME_LEN > 31 ? 31 : static_cast<size_t>(v->SQLNAME_LEN));
  std::memcpy(column, v->SQLNAME, nl);
  column[nl] = '\0';
  uint32_t n = 0;
  const uint8_t* content = readListValue(ctx, stmt, column, &n);
  if (content == nullptr || n == 0) return setText(p, nullptr, 0, false, tag, mcs);
  uint32_t m = 0;
  char* text = nullptr;
  if (mode == -2) {
    text = blrLiteralToText(ctx, stmt, n, content, &m);
  } else if (mode == -3) {
    text = formatOutline(ctx, stmt, n, content, &m);
  } else if (!direct) {
    text = textToUtf8(ctx, stmt, n, reinterpret_cast<const char*>(content), "DEC_MCS", &m);
  } else if ((text = allocTempBuf(ctx, stmt, n)) != nullptr) {
    std::memcpy(text, content, n);
    m = n;
  }
  setText(p, text, m, true, tag, mcs);
}

uint32_t entrySize(const Pair& p) {
  switch (p.tag) {
    case TAG_NULL: case TAG_OTHER: return 1;
    case TAG_UTF8: case TAG_TEXT: return p.length == 0 ? 3 : 5 + p.length;
    default: return 1 + p.length;
  }
}

// First pass: what each column sends.
Pair describeColumn(CCtx* ctx, Stmt* stmt, const SQLVAR* v, const int8_t* modes, int i, bool direct) {
  Pair p{nullptr, 0, TAG_OTHER, 0, 0};
  if (indicator(v) != 0) {
    p.tag = TAG_NULL;
    return p;
  }
  switch (v->SQLTYPE) {
    case SQLDA_TINYINT: p = {nullptr, 1, TAG_TINYINT, 0, 0}; break;
    case SQLDA_SMALLINT: p = {nullptr, 2, TAG_SMALLINT, 0, 0}; break;
    case SQLDA_INTEGER: p = {nullptr, 4, TAG_INTEGER, 0, 0}; break;
    case SQLDA_FLOAT: p = v->SQLLEN > 4 ? Pair{nullptr, 8, TAG_DOUBLE, 0, 0} : Pair{nullptr, 4, TAG_SINGLE, 0, 0}; break;
    case SQLDA_DECIMAL: case SQLDA_DATE: case SQLDA_QUADWORD: case SQLDA2_DATETIME: case SQLDA2_INTERVAL:
      p = {nullptr, 8, TAG_QUAD, 0, 0};
      break;
    case SQLDA_SEGSTRING: case QUILLON_LIST_VARBYTE:
      if (modes != nullptr && modes[i] < 0) listPair(ctx, stmt, v, modes[i], p, direct);
      else p = {nullptr, 8, TAG_QUAD, 0, 0};
      break;
    default:
      if (isTextType(v->SQLTYPE)) textPair(ctx, stmt, v, p, direct);
      break;
  }
  return p;
}

class Out {
 public:
  explicit Out(char* at) : at_(reinterpret_cast<uint8_t*>(at)) {}
  void u8(uint8_t b) { *at_++ = b; }
  void be(uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) *at_++ = static_cast<uint8_t>(v >> (8 * i));
  }
  void bytes(const void* p, size_t n) {
    if (n != 0) std::memcpy(at_, p, n);
    at_ += n;
  }

 private:
  uint8_t* at_;
};

// A stored number of width bytes; 0 when the data area is smaller.
template <class T>
T stored(const SQLVAR* v) {
  T value{};
  if (dataRoom(v) >= sizeof(T)) std::memcpy(&value, v->SQLDATA, sizeof(T));
  return value;
}

// (t - 1970-01-01) / 10000, truncated toward zero, without overflowing for any t.
int64_t millisecondsSince1970(int64_t t) {
  const int64_t q = t / 10000 - kEpoch1970 / 10000, r = t % 10000;
  if (q > 0 && r < 0) return q - 1;
  if (q < 0 && r > 0) return q + 1;
  return q;
}

uint64_t quadValue(const SQLVAR* v) {
  const int64_t t = stored<int64_t>(v);
  if (v->SQLTYPE == SQLDA_DATE || v->SQLTYPE == SQLDA2_DATETIME)
    return static_cast<uint64_t>(v->SQLTYPE == SQLDA2_DATETIME && v->SQLCHRONO_SCALE == kTimeOfDay ? t / 10000
                                                                                                    : millisecondsSince1970(t));
  return static_cast<uint64_t>(t);
}

// Second pass: one entry.
void writeEntry(Out& out, const SQLVAR* v, const Pair& p) {
  out.u8(p.tag);
  switch (p.tag) {
    case TAG_NULL: case TAG_OTHER: return;
    case TAG_TINYINT: out.u8(stored<uint8_t>(v)); return;
    case TAG_SMALLINT: out.be(stored<uint16_t>(v), 2); return;
    case TAG_INTEGER: case TAG_SINGLE: out.be(stored<uint32_t>(v), 4); return;
    case TAG_DOUBLE: out.be(stored<uint64_t>(v), 8); return;
    case TAG_QUAD:
      if (isListType(v->SQLTYPE)) {
        uint8_t id[8] = {};
        if (dataRoom(v) >= 8) std::memcpy(id, v->SQLDATA, 8);
        out.bytes(id, 8);
      } else {
        out.be(quadValue(v), 8);
      }
      return;
    default:  // text
      out.be(p.length, 2);
      if (p.length == 0) return;
      out.be(p.tag == TAG_UTF8 ? p.length : p.cset, 2);
      out.bytes(p.bytes, p.length);
      return;
  }
}

// The entry steps of the row exports: error flag cleared, entry line, the statement (and
// with needArea its output area) checked; false after reporting what is missing.
bool enterRowCall(CCtx* ctx, Stmt* stmt, const char* name, bool needArea) {
  ctx->exceptionRaised = 0;
  traceLine(ctx, name, TRACE_CALLS);
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", name) != 0;
  if (needArea && stmt->outputDa == nullptr) return reportMissing(ctx, "OutputDa", name) != 0;
  return true;
}

}  // namespace

extern "C" {

char* GetRow(CCtx* ctx, Stmt* stmt, const int8_t* modes) {
  if (ctx == nullptr) return nullptr;
  if (!enterRowCall(ctx, stmt, "zelGetRow", true)) return nullptr;
  ZelDa* da = stmt->outputDa;
  const int n = sqlda(da)->SQLD;
  const bool direct = ctx->zelDriver != nullptr && ctx->zelDriver->version >= kDirectTextVersion;
  auto* pairs = reinterpret_cast<Pair*>(allocTempBuf(ctx, stmt, static_cast<uint32_t>(sizeof(Pair) * n)));
  if (pairs == nullptr) return nullptr;
  uint32_t size = 1;
  for (int i = 0; i < n; ++i) {
    pairs[i] = describeColumn(ctx, stmt, sqlvar(da, i), modes, i, direct);
    size += entrySize(pairs[i]);
  }
  auto release = [&] {
    for (int i = 0; i < n; ++i)
      if (pairs[i].scratch) giveBack(pairs[i].bytes);
    giveBack(reinterpret_cast<char*>(pairs));
  };
  if (stmt->outputBuf == nullptr || static_cast<uint32_t>(stmt->outputLen) < size) {
    trackedFree(ctx, stmt->outputBuf, "stmt->outputBuf");
    stmt->outputLen = 0;
    stmt->outputBuf = static_cast<char*>(trackedAlloc(ctx, size, "stmt->outputBuf"));
    if (stmt->outputBuf == nullptr) {
      release();
      reportOutOfMemory(ctx, ctx->zelDriver, "@alloc outputBuf", size);
      return nullptr;
    }
    stmt->outputLen = static_cast<int32_t>(size);
  }
  Out out(stmt->outputBuf);
  out.u8(kImageVersion);
  for (int i = 0; i < n; ++i) writeEntry(out, sqlvar(da, i), pairs[i]);
  release();
  return stmt->outputBuf;
}

int8_t* GetRowInfo(CCtx* ctx, Stmt* stmt, const int8_t* modes) {
  if (ctx == nullptr) return nullptr;
  if (!enterRowCall(ctx, stmt, "zelGetRowInfo", true)) return nullptr;
  const int n = sqlda(stmt->outputDa)->SQLD;
  auto* kinds = reinterpret_cast<int8_t*>(allocTempBuf(ctx, stmt, static_cast<uint32_t>(n)));
  if (kinds == nullptr) return nullptr;
  for (int i = 0; i < n; ++i) {
    const SQLVAR* v = sqlvar(stmt->outputDa, i);
    int8_t k = -1;
    switch (v->SQLTYPE) {
      case SQLDA_TINYINT: k = 0; break;
      case SQLDA_SMALLINT: k = 1; break;
      case SQLDA_INTEGER: k = 2; break;
      case SQLDA_DECIMAL: case SQLDA_QUADWORD: case SQLDA2_INTERVAL: k = 3; break;
      case SQLDA_SEGSTRING: case QUILLON_LIST_VARBYTE: k = modes != nullptr && modes[i] < 0 ? 10 : 3; break;
      case SQLDA_FLOAT: k = v->SQLLEN > 4 ? 5 : 4; break;
      case SQLDA_DATE: case SQLDA2_DATETIME: k = 11; break;
      default: k = isTextType(v->SQLTYPE) ? 10 : -1; break;
    }
    kinds[i] = k;
  }
  return kinds;
}

// The image's leading 16-bit length counts the whole image, the length word included:
// entries are read from behind the length word up to that end and never past it. An entry
// whose value would reach past the end ends the walk without being stored.
int32_t PutRow(CCtx* ctx, Stmt* stmt, const uint8_t* image) {
  if (ctx == nullptr) return 0;
  if (!enterRowCall(ctx, stmt, "zelPutRow", true) || image == nullptr) return 0;
  uint16_t total = 0;
  std::memcpy(&total, image, 2);
  if (total < 2) return 0;
  auto* copy = reinterpret_cast<uint8_t*>(allocTempBuf(ctx, stmt, total));
  if (copy == nullptr) return 0;
  std::memcpy(copy, image, total);
  ZelDa* da = stmt->outputDa;
  const int n = sqlda(da)->SQLD;
  uint32_t at = 2;
  int32_t entries = 0;
  for (int i = 0; i < n && at < total; ++i) {
    SQLVAR* v = sqlvar(da, i);
    const int32_t nullByte = static_cast<int8_t>(copy[at++]);
    ++entries;
    if (v->SQLIND != nullptr) quillon_set_indicator(v, nullByte);
    if (nullByte != 0) {
      if (v->SQLTYPE == SQLDA_VARCHAR && dataRoom(v) >= 4) std::memset(v->SQLDATA, 0, 4);
      continue;
    }
    if (at >= total) break;
    const uint8_t kind = copy[at++];
    uint32_t width = 0;
    switch (kind) {
      case 0: width = 1; break;
      case 1: width = 2; break;
      case 2: case 4: width = 4; break;
      case 3: case 5: width = 8; break;
      default: break;
    }
    if (width != 0) {
      if (at + width > total) break;
      if (dataRoom(v) >= width) std::memcpy(v->SQLDATA, copy + at, width);
      at += width;
    } else if (kind == 10) {
      // The column's current text, written into the working copy behind the kind byte.
      const char* text = M_GetStrVal(ctx, stmt, i, 0, 0);
      if (ctx->exceptionRaised) {
        giveBack(reinterpret_cast<char*>(copy));
        return 0;
      }
      uint32_t len = 0;
      if (text != nullptr) {
        const uint32_t capacity = reinterpret_cast<const TempBuf*>(text - sizeof(TempBuf))->capacity;
        while (len + 2 <= capacity && (text[len] != 0 || text[len + 1] != 0)) len += 2;
      }
      if (at + 2 > total) break;
      if (len > total - at - 2) len = total - at - 2;
      const uint16_t l16 = static_cast<uint16_t>(len);
      std::memcpy(copy + at, &l16, 2);
      if (len != 0) std::memcpy(copy + at + 2, text, len);
      at += 2 + len;
    }
  }
  giveBack(reinterpret_cast<char*>(copy));
  return entries;
}

void ClearALL(CCtx* ctx, Stmt* stmt, int32_t which, int32_t nullFlag) {
  if (ctx == nullptr) return;
  ctx->exceptionRaised = 0;
  traceLine(ctx, "ClearAll", 0x190);
  if (stmt == nullptr) return;
  ZelDa* da = which == 1 ? stmt->inputDa : stmt->outputDa;
  if (da == nullptr) return;
  const int32_t value = which == 1 ? (nullFlag == 1 ? 1 : 0) : (nullFlag == 1 ? -1 : -2);
  for (int i = 0; i < sqlda(da)->SQLD; ++i) {
    SQLVAR* v = sqlvar(da, i);
    const ZelDaPar* p = par(da, i);
    if (v->SQLIND != nullptr) quillon_set_indicator(v, value);
    int32_t bound = 0;
    std::memcpy(&bound, p->sqlvarHead + 8, 4);
    // The area that is really there: a replaced block's size, else the bound length.
    const uint32_t capacity = (p->flags & ZELPAR_OWN_DATA) ? p->dataSize : static_cast<uint32_t>(bound < 0 ? 0 : bound);
    const uint32_t clear = dataRoom(v) < capacity ? dataRoom(v) : capacity;
    if (clear != 0) std::memset(v->SQLDATA, 0, clear);
    v->SQLOCTET_LEN = bound;
  }
}

int32_t GetRowObjs(CCtx* ctx, Stmt* stmt) {
  if (ctx == nullptr) return 0;
  enterRowCall(ctx, stmt, "zelGetRowObjs", false);
  return 0;
}

}  // extern "C"
