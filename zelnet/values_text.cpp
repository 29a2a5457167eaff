// Text and binary values: column text as UTF-16, as bytes or as a counted block, and the
// provider's text or bytes stored into a parameter or column.
#include <cstring>
#include <string>

#include "imports.h"
#include "longvalues.h"
#include "quillon.h"
#include "records.h"
#include "values.h"

using namespace zel;

namespace {

// Whether name begins with prefix (strncmp over the prefix's length, compared in place:
// the text getters ask it of every value's set name).
bool prefixIs(const char* name, const char* prefix) {
  for (; *prefix != '\0'; ++name, ++prefix)
    if (*name != *prefix) return false;
  return true;
}
// Whether name is whole, compared in place likewise.
bool nameIs(const char* name, const char* whole) {
  for (; *whole != '\0'; ++name, ++whole)
    if (*name != *whole) return false;
  return *name == '\0';
}

// The column's character-set name, always terminated inside its 128-byte field.
std::string setName(const SQLVAR* v) { return std::string(v->SQLCHAR_SET_NAME, strnlen(v->SQLCHAR_SET_NAME, 128)); }

struct Located {
  const char* bytes = nullptr;
  uint32_t length = 0;
  bool supported = false;
  bool list = false;
};

// Where a value's bytes are, by its type; lengths never reach past the data area.
Located locate(const SQLVAR* v) {
  Located r;
  const uint32_t room = dataRoom(v);
  switch (v->SQLTYPE) {
    case QUILLON_ASCII_STRING:
    case SQLDA_CHAR:
      r = {v->SQLDATA, room, true, false};
      break;
    case QUILLON_GENERALIZED_NUMBER:
    case QUILLON_GENERALIZED_DATE:
    case SQLDA_ASCIZ:
      r = {v->SQLDATA, room == 0 ? 0u : static_cast<uint32_t>(strnlen(v->SQLDATA, room)), true, false};
      break;
    case QUILLON_VARCHAR:
    case SQLDA_VARCHAR: {
      int32_t n = 0;
      if (room >= 4) std::memcpy(&n, v->SQLDATA, 4);
      uint32_t len = n < 0 ? 0u : static_cast<uint32_t>(n);
      if (room < 4) len = 0;
      else if (len > room - 4) len = room - 4;
      r = {room >= 4 ? v->SQLDATA + 4 : nullptr, len, true, false};
      break;
    }
    case QUILLON_LIST_VARBYTE:
    case SQLDA_SEGSTRING:
      r.supported = r.list = true;
      break;
    default:
      break;
  }
  return r;
}

// The entry of the text getters: the trace, the variable (or null after reporting a bad
// index) and where its bytes are.
const SQLVAR* textVar(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, const char* trace, Located* at) {
  if (ctx == nullptr) return nullptr;
  ctx->exceptionRaised = 0;
  traceLine(ctx, trace, TRACE_CALLS);
  const SQLVAR* v = valueVar(ctx, stmt, index, area);
  if (v != nullptr) *at = locate(v);
  return v;
}

// The pool's block given back at once: the result stays valid until the statement's next
// scratch request.
char* scratchResult(char* block) {
  if (block != nullptr) reinterpret_cast<TempBuf*>(block - sizeof(TempBuf))->inUse = 0;
  return block;
}

// The content of a list column: the whole list of the statement's cursor's current row,
// named by the column's name (at most 31 characters); with literal, the SQL text of the
// stored literal it holds. A null column has no content. False after a reported error.
// *scratch is a block to give back once the content has been used (or null).
bool listContent(CCtx* ctx, Stmt* stmt, const SQLVAR* v, bool literal, const char** bytes, uint32_t* length, char** scratch) {
  *bytes = nullptr;
  *length = 0;
  *scratch = nullptr;
  if (v->SQLIND != nullptr && quillon_indicator(v) < 0) return true;
  uint32_t n = 0;
  char* whole = readLobFromCurs(ctx, stmt, stmt->curs, columnName(v, 31).c_str(), &n);
  if (whole == nullptr) return false;
  if (!literal) {
    *bytes = whole + 4;
    *length = n;
    return true;
  }
  *scratch = blrLiteralToText(ctx, stmt, n, reinterpret_cast<const uint8_t*>(whole + 4), length);
  *bytes = *scratch;
  return !ctx->exceptionRaised;
}

// DEC_MCS bytes as UTF-16 in a scratch block of the statement, translated piece by piece so
// that no length is cut to the translator's 16-bit limits; *outLength bytes.
char* mcsToUnicode(CCtx* ctx, Stmt* stmt, const char* bytes, uint32_t n, uint32_t* outLength) {
  constexpr uint32_t kPiece = 16000;
  *outLength = 0;
  char* out = allocTempBuf(ctx, stmt, 2 * n + 2);
  if (out == nullptr) return nullptr;
  const int32_t mcs = charsetId("DEC_MCS");
  uint32_t produced = 0;
  for (uint32_t at = 0; at < n; at += kPiece) {
    const uint32_t k = n - at < kPiece ? n - at : kPiece;
    uint32_t got = 0;
    if (!translateText(mcs, ctx->attUniCset, bytes + at, k, out + produced, 2 * n + 2 - produced, &got)) break;
    produced += got;
  }
  *outLength = produced & ~1u;
  return out;
}

constexpr uint32_t kNoOctetUnit = 0xFFFFFFFF;    // the translation gives no single unit
constexpr uint32_t kOctetUnknown = 0xFFFFFFFE;  // not translated yet

// The context's table of UTF-16 units for the octets of set id (taking the place of the
// table used less lately when the set has none); null for a set of more than one octet
// a character.
CCtx::OctetUnits* octetUnits(CCtx* ctx, int32_t id) {
  for (CCtx::OctetUnits& t : ctx->octetUnits)
    if (t.used && t.set == id) return &t;
  if (maxOctets(id) != 1) return nullptr;
  CCtx::OctetUnits& t = ctx->octetUnits[ctx->octetUnitsNext++ % 2];
  t.used = true;
  t.set = id;
  for (uint32_t& u : t.units) u = kOctetUnknown;
  for (uint32_t& o : t.octets) o = kOctetUnknown;
  t.asciiSame = -1;
  return &t;
}

// The octet of one unit below 256 by the table, translating the unit when first met;
// kNoOctetUnit when the translation gives no single octet for it.
uint32_t unitOctet(CCtx* ctx, CCtx::OctetUnits& t, uint16_t unit) {
  uint32_t& o = t.octets[unit];
  if (o == kOctetUnknown) {
    uint8_t octet[4] = {};
    uint32_t produced = 0;
    const bool one = translateText(ctx->attUniCset, t.set, &unit, 2, octet, sizeof octet, &produced) && produced == 1;
    o = one ? octet[0] : kNoOctetUnit;
  }
  return o;
}

// The four octets of four units below 0x80 read as two 32-bit words (lo the first two).
uint32_t packAscii(uint32_t lo, uint32_t hi) {
  return (lo & 0xFFu) | ((lo >> 8) & 0xFF00u) | ((hi & 0xFFu) << 16) | ((hi & 0xFF0000u) << 8);
}

// The ASCII units that begin text (n units), four at a time by shifts of two 32-bit
// words (none above 0x7F), as as many octets into out; the units taken (a multiple of four).
uint32_t narrowAscii(const uint16_t* text, uint32_t n, char* out) {
  uint32_t k = 0;
  for (uint32_t lo, hi; n - k >= 4; k += 4) {
    std::memcpy(&lo, text + k, 4);
    std::memcpy(&hi, text + k + 2, 4);
    if (((lo | hi) & 0xFF80FF80u) != 0) break;
    const uint32_t word = packAscii(lo, hi);
    std::memcpy(out + k, &word, 4);
  }
  return k;
}

// Whether the table's set gives every unit below 0x80 its own value as its octet; the
// units are translated (and kept in the table) when first asked.
bool asciiSame(CCtx* ctx, CCtx::OctetUnits& t) {
  if (t.asciiSame < 0) {
    t.asciiSame = 1;
    for (uint16_t u = 0; u < 0x80 && t.asciiSame == 1; ++u)
      if (unitOctet(ctx, t, u) != u) t.asciiSame = 0;
  }
  return t.asciiSame == 1;
}

// UTF-16 text of n units (without surrogates) as UTF-8 into out, which holds 3 octets a
// unit; its length, or -1 for a text with surrogates (the translation then writes it).
int64_t utf16ToUtf8(const uint16_t* text, uint32_t n, char* out) {
  uint32_t o = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t u = text[i];
    if (u < 0x80) {
      // from an ASCII unit on, four at a time; a unit after other characters does not
      // try it again
      const uint32_t k = narrowAscii(text + i, n - i, out + o);
      i += k;
      o += k;
      if (i == n) break;
      u = text[i];
    }
    if (u < 0x80) {
      out[o++] = static_cast<char>(u);
    } else if (u < 0x800) {
      out[o++] = static_cast<char>(0xC0 | (u >> 6));
      out[o++] = static_cast<char>(0x80 | (u & 0x3F));
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      return -1;
    } else {
      out[o++] = static_cast<char>(0xE0 | (u >> 12));
      out[o++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out[o++] = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return o;
}

// The provider's UTF-16 text of n units in set `to` (named set) into out (room octets);
// as translateText, with UTF8 and the sets of one octet a character written here when
// the text allows (no surrogates; every unit below 256 with an octet in the set).
bool fromUnicode(CCtx* ctx, int32_t to, const char* set, const uint16_t* text, uint32_t n, char* out, uint32_t room,
                 uint32_t* produced) {
  if (nameIs(set, "UTF8") && room >= 3 * n) {
    const int64_t k = utf16ToUtf8(text, n, out);
    if (k >= 0) {
      *produced = static_cast<uint32_t>(k);
      return true;
    }
  } else if (room >= n && 2 * n <= 0xFFFF) {
    if (CCtx::OctetUnits* t = octetUnits(ctx, to)) {
      uint32_t i = 0;
      // ASCII four units at a time where the set keeps it as it is
      if (n >= 4 && asciiSame(ctx, *t)) i = narrowAscii(text, n, out);
      for (uint32_t o; i < n && text[i] < 256 && (o = unitOctet(ctx, *t, text[i])) != kNoOctetUnit; ++i)
        out[i] = static_cast<char>(o);
      if (i == n) {
        *produced = n;
        return true;
      }
    }
  }
  return translateText(ctx->attUniCset, to, text, 2 * n, out, room, produced);
}

// The unit of one octet by the table, translating the octet when first met.
uint32_t octetUnit(CCtx* ctx, CCtx::OctetUnits& t, unsigned char octet) {
  uint32_t& u = t.units[octet];
  if (u == kOctetUnknown) {
    uint8_t unit[4] = {};
    uint32_t produced = 0;
    const bool one = translateText(t.set, ctx->attUniCset, &octet, 1, unit, sizeof unit, &produced) && produced == 2;
    u = one ? static_cast<uint32_t>(unit[0] | (unit[1] << 8)) : kNoOctetUnit;
  }
  return u;
}

}  // namespace

namespace zel {

// Column text as UTF-16 in a scratch block of the statement; *outLength bytes.
char* toUnicode(CCtx* ctx, Stmt* stmt, uint32_t n, const char* bytes, const char* set, uint32_t* outLength) {
  *outLength = 0;
  if (n == 0) return nullptr;
  // the names' first letters sort out the sets named below before any comparison
  const char first = set[0];
  if ((first == 'A' && prefixIs(set, "ASCII")) || (first == 'D' && prefixIs(set, "DEC_MCS"))) {
    char* out = allocTempBuf(ctx, stmt, 2 * n + 2);
    if (out == nullptr) return nullptr;
    for (uint32_t i = 0; i < n; ++i) {
      out[2 * i] = bytes[i];
      out[2 * i + 1] = 0;
    }
    out[2 * n] = out[2 * n + 1] = 0;
    *outLength = 2 * n;
    return out;
  }
  if (first == 'U' && set[1] == 'N' && (prefixIs(set, "UNICODE") || prefixIs(set, "UNSPECIFIED"))) {
    char* out = allocTempBuf(ctx, stmt, n + 1);
    if (out == nullptr) return nullptr;
    std::memcpy(out, bytes, n);
    out[n] = 0;
    *outLength = n;
    return out;
  }
  const uint32_t room = (2 * n) & 0xFFFF;
  char* out = allocTempBuf(ctx, stmt, room == 0 ? 2 : room);
  if (out == nullptr) return nullptr;
  // Well-formed UTF8 of one-, two- and three-octet characters (the common case) is
  // decoded here into the units the translation would give; any other text (four-octet
  // characters, malformed sequences, a cut last character) goes to the translation.
  if (first == 'U' && nameIs(set, "UTF8") && room == 2 * n) {
    // pointers rather than indices: the loop's values stay in the few registers there are
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* const end = p + n;
    char* q = out;
    bool whole = true;
    while (p != end) {
      // four ASCII octets at a time (none with its top bit set), spread into four units
      // by shifts of one 32-bit word
      uint32_t w;
      if (end - p >= 4 && (std::memcpy(&w, p, 4), (w & 0x80808080u) == 0)) {
        const uint32_t low = (w & 0xFFu) | ((w & 0xFF00u) << 8);
        const uint32_t high = ((w >> 16) & 0xFFu) | ((w >> 8) & 0xFF0000u);
        std::memcpy(q, &low, 4);
        std::memcpy(q + 4, &high, 4);
        p += 4;
        q += 8;
        continue;
      }
      // two two-octet characters (leads C2..DF, each followed by a continuation octet)
      // into two units at a time
      if (end - p >= 4 && (w & 0xC0E0C0E0u) == 0x80C080C0u && (w & 0x1Eu) != 0 && (w & 0x1E0000u) != 0) {
        const uint32_t pair = ((w & 0x1Fu) << 6) | ((w >> 8) & 0x3Fu) | ((w & 0x1F0000u) << 6) | (((w >> 24) & 0x3Fu) << 16);
        std::memcpy(q, &pair, 4);
        p += 4;
        q += 4;
        continue;
      }
      uint32_t u = *p;
      if (u < 0x80) {
        p += 1;
      } else if (u - 0xC2u <= 0xDFu - 0xC2u && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
        u = ((u & 0x1F) << 6) | (p[1] & 0x3F);
        p += 2;
      } else if (u - 0xE0u <= 0xEFu - 0xE0u && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
                 !(u == 0xE0 && p[1] < 0xA0)) {
        u = ((u & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        p += 3;
      } else {
        whole = false;
        break;
      }
      const auto unit = static_cast<uint16_t>(u);
      std::memcpy(q, &unit, 2);
      q += 2;
    }
    if (whole) {
      *outLength = static_cast<uint32_t>(q - out);
      return out;
    }
  }
  const int32_t id = charsetId(ctx, set);
  // A set of one octet a character (ISOLATIN1, WIN1252, ...) is widened through the
  // context's table of its units, which gives what the translation gives octet by octet.
  if (room == 2 * n) {
    if (CCtx::OctetUnits* units = octetUnits(ctx, id)) {
      const auto* b = reinterpret_cast<const unsigned char*>(bytes);
      uint32_t i = 0;
      for (uint32_t u; i < n && (u = octetUnit(ctx, *units, b[i])) != kNoOctetUnit; ++i) {
        out[2 * i] = static_cast<char>(u & 0xFF);
        out[2 * i + 1] = static_cast<char>(u >> 8);
      }
      if (i == n) {
        *outLength = 2 * n;
        return out;
      }
    }
  }
  uint32_t produced = 0;
  if (!translateText(id, ctx->attUniCset, bytes, n, out, room, &produced)) produced = 0;
  *outLength = produced;
  return out;
}

// Column text as UTF-8 (providers below version 71300).
char* textToUtf8(CCtx* ctx, Stmt* stmt, uint32_t n, const char* bytes, const char* set, uint32_t* outLength) {
  *outLength = 0;
  if (n == 0) return nullptr;
  uint32_t m = n;
  while (m > 1 && bytes[m - 1] == ' ') --m;
  if (prefixIs(set, "UNSPECIFIED") || prefixIs(set, "DEC_MCS")) {
    char* out = allocTempBuf(ctx, stmt, 2 * m + 1);
    if (out == nullptr) return nullptr;
    uint32_t o = 0;
    for (uint32_t i = 0; i < m; ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b < 0x80) {
        out[o++] = static_cast<char>(b);
      } else {
        out[o++] = static_cast<char>(0xC0 | (b >> 6));
        out[o++] = static_cast<char>(0x80 | (b & 0x3F));
      }
    }
    *outLength = o;
    return out;
  }
  const uint32_t room = (2 * n + 1) & 0xFFFF;
  char* out = allocTempBuf(ctx, stmt, room == 0 ? 1 : room);
  if (out == nullptr) return nullptr;
  uint32_t produced = 0;
  if (!translateText(charsetId(ctx, set), ctx->attUTF8Cset, bytes, n, out, room, &produced)) produced = 0;
  *outLength = produced;
  return out;
}

}  // namespace zel

namespace {

// Puts back the bound data area (and character-set name) that an earlier set replaced.
void restoreBoundArea(CCtx* ctx, ZelDa* da, SQLVAR* v, ZelDaPar* p) {
  if ((p->flags & ZELPAR_OWN_DATA) == 0) {
    // A list column renamed UNICODE in its bound area gets its own set name back.
    if (p->text[0] != '\0') {
      std::memcpy(v->SQLCHAR_SET_NAME, p->text, sizeof p->text);
      std::memset(p->text, 0, sizeof p->text);
    }
    return;
  }
  const char* base = reinterpret_cast<const char*>(da);
  if (v->SQLDATA != nullptr && (v->SQLDATA < base || v->SQLDATA >= base + da->len)) trackedFree(ctx, v->SQLDATA, "var->sqldata");
  v->SQLDATA = reinterpret_cast<char*>(static_cast<uintptr_t>(p->word));
  if (p->text[0] != '\0') std::memcpy(v->SQLCHAR_SET_NAME, p->text, sizeof p->text);
  p->flags &= ~ZELPAR_OWN_DATA;
  p->word = 0;
  p->dataSize = 0;
  std::memset(p->text, 0, sizeof p->text);
}

// Replaces the data area by a separate block of size bytes; the bound area and the set
// name are kept in the side entry for the next set.
bool replaceDataArea(CCtx* ctx, SQLVAR* v, ZelDaPar* p, uint32_t size) {
  auto* block = static_cast<char*>(trackedAlloc(ctx, size, "var->sqldata"));
  if (block == nullptr) {
    reportOutOfMemory(ctx, ctx->zelDriver, "@sqldata", size);
    return false;
  }
  p->word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v->SQLDATA));
  p->flags |= ZELPAR_OWN_DATA;
  p->dataSize = size;
  std::memcpy(p->text, v->SQLCHAR_SET_NAME, sizeof p->text);
  v->SQLDATA = block;
  return true;
}

uint32_t savedCapacity(const ZelDaPar* p) {
  int32_t c = 0;
  std::memcpy(&c, p->sqlvarHead + 8, 4);
  return c < 0 ? 0u : static_cast<uint32_t>(c);
}

void markChanged(ZelDa* da, SQLVAR* v, int16_t type, uint32_t octets) {
  v->SQLTYPE = type;
  v->SQLOCTET_LEN = static_cast<int32_t>(octets);
  da->ZELDA_FLAGS |= ZELDA_LENGTHS_CHANGED;
}

}  // namespace

extern "C" {

char* M_GetStrVal(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, int32_t mode) {
  Located at;
  const SQLVAR* v = textVar(ctx, stmt, index, area, "zelGetStrValue", &at);
  if (v == nullptr) return nullptr;
  if (!at.supported) return nullptr;
  if (at.list) {
    const char* bytes = nullptr;
    uint32_t n = 0, produced = 0;
    char* literal = nullptr;
    if (!listContent(ctx, stmt, v, mode == 2 || mode == -2, &bytes, &n, &literal)) return nullptr;
    char* out = n != 0 ? mcsToUnicode(ctx, stmt, bytes, n, &produced) : nullptr;
    scratchResult(literal);
    if (out == nullptr && ctx->exceptionRaised) return nullptr;
    return scratchResult(produced != 0 ? out : allocTempBuf(ctx, stmt, 2));
  }
  if (at.length == 0) return scratchResult(allocTempBuf(ctx, stmt, 2));
  uint32_t n = 0;
  // The name field is zero-filled past the name; one without a terminator is copied first.
  const bool terminated = std::memchr(v->SQLCHAR_SET_NAME, 0, sizeof v->SQLCHAR_SET_NAME) != nullptr;
  const std::string copied = terminated ? std::string() : setName(v);
  char* out = toUnicode(ctx, stmt, at.length, at.bytes, terminated ? v->SQLCHAR_SET_NAME : copied.c_str(), &n);
  if (out == nullptr) return ctx->exceptionRaised ? nullptr : scratchResult(allocTempBuf(ctx, stmt, 2));
  return scratchResult(out);
}

char* M_GetLatinStrVal(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, int32_t mode) {
  Located at;
  const SQLVAR* v = textVar(ctx, stmt, index, area, "zelGetLatinStrValue", &at);
  if (v == nullptr) return nullptr;
  // A type that holds no text gives null, as the other text getters do.
  if (!at.supported) return nullptr;
  const char* bytes = at.bytes;
  uint32_t length = at.length;
  char* literal = nullptr;
  if (at.list && !listContent(ctx, stmt, v, mode == 2 || mode == -2, &bytes, &length, &literal)) return nullptr;
  char* out = allocTempBuf(ctx, stmt, length + 1);
  if (out != nullptr) {
    if (length != 0) std::memcpy(out, bytes, length);
    out[length] = 0;
  }
  scratchResult(literal);
  return scratchResult(out);
}

char* M_GetBinVal(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, int32_t mode) {
  Located at;
  const SQLVAR* v = textVar(ctx, stmt, index, area, "zelGetBinVal", &at);
  if (v == nullptr) return nullptr;
  if (!at.supported) return nullptr;
  const char* bytes = at.bytes;
  uint32_t length = at.length;
  char* kanji = nullptr;
  if (at.list) {
    // Compared as a byte: the provider passes the mode in the low byte.
    const auto m = static_cast<int8_t>(mode & 0xFF);
    if (!listContent(ctx, stmt, v, m == 2 || m == -2, &bytes, &length, &kanji)) return nullptr;
    const bool oldProvider = ctx->zelDriver != nullptr && ctx->zelDriver->version < 71300;
    if (kanji == nullptr && oldProvider && length != 0) {
      kanji = textToUtf8(ctx, stmt, length, bytes, "DEC_MCS", &length);
      bytes = kanji;
    }
  } else if (length != 0 && std::memcmp(v->SQLCHAR_SET_NAME, "DEC_KANJI", sizeof "DEC_KANJI") == 0) {
    // The name and its terminator compared in place (the 128-octet field holds them).
    const uint32_t room = (2 * length) & 0xFFFF;
    kanji = allocTempBuf(ctx, stmt, room == 0 ? 2 : room);
    if (kanji == nullptr) return nullptr;
    uint32_t produced = 0;
    if (translateText(ctx->attKanjiCset, ctx->attSjisCset, bytes, length, kanji, room, &produced)) {
      bytes = kanji;
      length = produced;
    }
  }
  if (length == 0 || bytes == nullptr) {
    scratchResult(kanji);
    return nullptr;
  }
  char* out = allocTempBuf(ctx, stmt, length + 4);
  if (out != nullptr) {
    std::memcpy(out, &length, 4);
    std::memcpy(out + 4, bytes, length);
  }
  scratchResult(kanji);
  return scratchResult(out);
}

void SetStrVal(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, const uint16_t* text) {
  if (ctx == nullptr) return;
  ctx->exceptionRaised = 0;
  traceLine(ctx, "zelSetStrValue", TRACE_CALLS);
  ZelDa* da = nullptr;
  SQLVAR* v = valueVar(ctx, stmt, index, area, &da);
  if (v == nullptr) return;
  const int i = static_cast<int>(v - sqlvar(da, 0));
  ZelDaPar* p = par(da, i);
  uint32_t n = 0;
  while (text != nullptr && text[n] != 0) ++n;
  if (v->SQLCHAR_SET_NAME[0] == '\0') {
    // Without a set name the low bytes and a terminator go into the area, cut to fit it.
    const uint32_t room = dataRoom(v);
    if (room == 0) return;
    const uint32_t k = n < room - 1 ? n : room - 1;
    for (uint32_t j = 0; j < k; ++j) v->SQLDATA[j] = static_cast<char>(text[j] & 0xFF);
    v->SQLDATA[k] = 0;
  } else {
    restoreBoundArea(ctx, da, v, p);
    uint32_t c = savedCapacity(p);
    // The name field is zero-filled past the name; one without a terminator is copied first.
    const bool terminated = std::memchr(v->SQLCHAR_SET_NAME, 0, sizeof v->SQLCHAR_SET_NAME) != nullptr;
    const std::string copied = terminated ? std::string() : setName(v);
    const char* const set = terminated ? v->SQLCHAR_SET_NAME : copied.c_str();
    if (prefixIs(set, "ASCII")) {
      const uint32_t k = n < c ? n : c;
      for (uint32_t j = 0; j < k; ++j) v->SQLDATA[j] = static_cast<char>(text[j] & 0xFF);
      if (!(k == static_cast<uint32_t>(v->SQLOCTET_LEN) && v->SQLTYPE == QUILLON_ASCII_STRING))
        markChanged(da, v, QUILLON_ASCII_STRING, k);
    } else if (set[0] == 'U' && set[1] == 'N' && (nameIs(set, "UNICODE") || nameIs(set, "UNSPECIFIED"))) {
      const uint32_t k = 2 * n < c ? 2 * n : c;
      std::memcpy(v->SQLDATA, text, k);
      if (v->SQLTYPE == SQLDA_CHAR && k < static_cast<uint32_t>(v->SQLOCTET_LEN)) {
        const uint32_t end = static_cast<uint32_t>(v->SQLOCTET_LEN) & ~1u;
        for (uint32_t j = k; j + 1 < end + 1 && j + 2 <= end; j += 2) {
          v->SQLDATA[j] = 0x20;
          v->SQLDATA[j + 1] = 0;
        }
      } else {
        markChanged(da, v, QUILLON_ASCII_STRING, k);
      }
    } else if (isListType(v->SQLTYPE)) {
      if (2 * n > c) {
        if (!replaceDataArea(ctx, v, p, 2 * n + 4)) return;
        c = 2 * n;
      }
      const uint32_t k = 2 * n < c ? 2 * n : c;
      std::memcpy(v->SQLDATA, text, k);
      markChanged(da, v, QUILLON_ASCII_STRING, k);
      if (p->text[0] == '\0') std::memcpy(p->text, v->SQLCHAR_SET_NAME, sizeof p->text);
      std::memset(v->SQLCHAR_SET_NAME, 0, sizeof v->SQLCHAR_SET_NAME);
      std::memcpy(v->SQLCHAR_SET_NAME, "UNICODE", 7);
    } else {
      const uint32_t room = (4 * n + 2) & 0xFFFF;
      // a short text is made on the stack, a long one in a block of its own
      char small[512];
      std::string large;
      if (room > sizeof small) large.assign(room, '\0');
      char* out = room > sizeof small ? large.data() : small;
      uint32_t produced = 0;
      const int32_t to = charsetId(ctx, set);
      if (n != 0 && !fromUnicode(ctx, to, set, text, n, out, room, &produced)) {
        // A text that cannot be translated is refused rather than stored as an empty value.
        throwSQLException(ctx, (std::string("Cannot translate the text into character set ") + set).c_str(), QUILLON_INCOMPATIBLE_TYPE, 0);
        return;
      }
      const uint32_t L = produced;
      // The bound area (put back above) holds c octets: a separate block is made only for a
      // longer text, so that a fetch, which restores the bound length, stays inside it.
      if (v->SQLDATA == nullptr || L > c) {
        if (!replaceDataArea(ctx, v, p, L + 4)) return;
        da->ZELDA_FLAGS |= ZELDA_LENGTHS_CHANGED;
      }
      std::memcpy(v->SQLDATA, out, L);
      if (L != static_cast<uint32_t>(v->SQLOCTET_LEN) || v->SQLTYPE != QUILLON_ASCII_STRING) {
        markChanged(da, v, QUILLON_ASCII_STRING, L);
        v->SQLLEN = static_cast<int32_t>(L / static_cast<uint32_t>(maxOctets(to)));
      }
    }
  }
  if (v->SQLIND != nullptr) quillon_set_indicator(v, notNullIndicator(area));
}

void SetBinValL(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, const char* bytes, int32_t length) {
  if (ctx == nullptr) return;
  ctx->exceptionRaised = 0;
  traceLine(ctx, "zelSetBinValue", TRACE_CALLS);
  ZelDa* da = nullptr;
  SQLVAR* v = valueVar(ctx, stmt, index, area, &da);
  if (v == nullptr) return;
  ZelDaPar* p = par(da, static_cast<int>(v - sqlvar(da, 0)));
  restoreBoundArea(ctx, da, v, p);
  uint32_t L = length < 0 || bytes == nullptr ? 0u : static_cast<uint32_t>(length);
  const uint32_t c = savedCapacity(p);
  if (isListType(v->SQLTYPE)) {
    if (L + 4 > c && !replaceDataArea(ctx, v, p, L + 4)) return;
    v->SQLOCTET_LEN = static_cast<int32_t>(L);
    da->ZELDA_FLAGS |= ZELDA_LENGTHS_CHANGED;
    std::memcpy(v->SQLDATA, &L, 4);
    if (L != 0) std::memcpy(v->SQLDATA + 4, bytes, L);
  } else {
    if (L > c) L = c;
    markChanged(da, v, QUILLON_ASCII_STRING, L);
    v->SQLLEN = static_cast<int32_t>(L);
    if (L != 0) std::memcpy(v->SQLDATA, bytes, L);
  }
  if (v->SQLIND != nullptr) quillon_set_indicator(v, notNullIndicator(area));
}

void SetBinVal(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, const char* block, int32_t, int32_t) {
  uint16_t L = 0;
  if (block != nullptr) std::memcpy(&L, block, 2);
  SetBinValL(ctx, stmt, index, area, block, L);
}

}  // extern "C"
