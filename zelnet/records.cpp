// Creating, binding, copying and freeing ZelDa blocks.
#include "records.h"

#include <cstring>

namespace zel {

namespace {

// Copying 8 bytes takes the seven characters of "SQLDA2 " and the closing zero, which fills
// SQLDAID. SQLDABC counts the 16-byte header and n entries, so n = 2 gives 16 + 1088 = 1104.
void initSqldaHeader(SQLDA2* s, int n) {
  std::memcpy(s->SQLDAID, "SQLDA2 ", 8);
  s->SQLN = static_cast<int16_t>(n);
  s->SQLD = 0;
  s->SQLDABC = static_cast<int32_t>(16 + kSqlvarSize * n);
}

// Half-open test on da->len: the first byte behind the block counts as outside. It depends on len
// being set, which both creating functions do straight after the allocation.
bool insideBlock(const ZelDa* da, const void* p) {
  auto* b = reinterpret_cast<const char*>(da);
  auto* q = static_cast<const char*>(p);
  return q >= b && q < b + da->len;
}

}  // namespace

ZelDa* newZelDa(CCtx* ctx, int n, int systemFlag) {
  if (n < 0) n = 0;
  const uint32_t size = kZelDaFixed + kSqlvarSize * static_cast<uint32_t>(n);
  auto* da = static_cast<ZelDa*>(trackedAlloc(ctx, size, "da"));
  if (da == nullptr) return nullptr;
  // The block is 544 bytes longer than its used part because kZelDaFixed includes a spare SQLVAR.
  // For n = 2 the size is 620 + 1088 = 1708, while the variables end at 76 + 1088 = 1164.
  da->len = size;
  da->sqldaLen = 16;
  da->sqldaOffset = 60;
  da->varLen = kSqlvarSize * static_cast<uint32_t>(n);
  da->varOffset = 76;
  // The side table, list table and data area are all empty here, so their offsets coincide at the
  // end of the variables. parLen stays 0, which tells freeZelDa that there is no side table to
  // read.
  da->parOffset = da->varOffset + da->varLen;
  da->blobVarOffset = da->parOffset;
  da->varDataOffset = da->blobVarOffset;
  if (systemFlag == 1) da->ZELDA_FLAGS = ZELDA_SYSTEM;
  initSqldaHeader(sqlda(da), n);
  return da;
}

// Works in two passes: the first adds up the octet lengths and counts the list variables, the
// second lays out one block and points every variable into it. Negative octet lengths count as 0
// in both passes, so the sizes agree.
ZelDa* bindZelDa(CCtx* ctx, ZelDa* src, int32_t initialIndicator) {
  SQLDA2* s = sqlda(src);
  const uint32_t n = s->SQLD < 0 ? 0u : static_cast<uint32_t>(s->SQLD);
  uint32_t sum = 0, lists = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const SQLVAR* v = sqlvar(src, static_cast<int>(i));
    sum += static_cast<uint32_t>(v->SQLOCTET_LEN < 0 ? 0 : v->SQLOCTET_LEN);
    if (isListType(v->SQLTYPE)) ++lists;
  }
  const uint32_t head = kZelDaFixed + kSqlvarSize * n;
  // Each variable needs its octet length, a 4-byte indicator and a 168-byte side entry; each list
  // variable adds 12 bytes. Two variables of 4 and 10 bytes, one of them a list, give 1708 + 22 +
  // 12 + 336 = 2078.
  const uint32_t size = head + (sum + 4 * n) + 12 * lists + 168 * n;
  auto* da = static_cast<ZelDa*>(trackedAlloc(ctx, size, "da"));
  if (da == nullptr) return nullptr;
  // The source holds SQLN >= n entries, so its first 620 + 544*n bytes are all there
  // whenever n <= SQLN; a description that exceeded its area is cut to SQLN.
  const uint32_t have = kZelDaFixed + kSqlvarSize * static_cast<uint32_t>(s->SQLN < 0 ? 0 : s->SQLN);
  std::memcpy(da, src, head < have ? head : have);
  da->len = size;
  da->varLen = kSqlvarSize * n;
  SQLDA2* d = sqlda(da);
  // SQLN becomes the number of described variables, because copying, restoring and freeing walk
  // SQLN entries and each of those must have a side-table entry.
  d->SQLN = static_cast<int16_t>(n);
  d->SQLDABC = static_cast<int32_t>(kSqlvarSize * n + 16);
  da->parLen = 168 * n;
  // The areas follow one another, so each offset needs the previous length set first. With two
  // variables and one list: side table at 1164, list table at 1500, data at 1512.
  da->parOffset = da->varOffset + da->varLen;
  da->blobCount = lists;
  da->blobVarLen = 12 * lists;
  da->blobVarOffset = da->parOffset + da->parLen;
  da->varDataOffset = da->blobVarOffset + da->blobVarLen;
  da->ZELDA_FLAGS &= ~ZELDA_LENGTHS_CHANGED;
  char* data = reinterpret_cast<char*>(da) + da->varDataOffset;
  std::memset(data, 0, sum + 4 * n);
  uint32_t used = 0, b = 0;
  for (uint32_t i = 0; i < n; ++i) {
    SQLVAR* v = sqlvar(da, static_cast<int>(i));
    if (isListType(v->SQLTYPE)) *blob(da, static_cast<int>(b++)) = ZelDaBlob{0, 0, i};
    ZelDaPar* p = par(da, static_cast<int>(i));
    std::memset(p, 0, sizeof *p);
    const bool rowId = v->SQLNAME_LEN == 15 && std::memcmp(v->SQLNAME, "ZEL$JDBC_ROW_ID", 15) == 0;
    if (v->SQLTYPE == QUILLON_DBKEY || rowId) p->flags = ZELPAR_DBKEY;
    // The indicator sits directly in front of its data. With lengths 4 and 10 the indicators are
    // at 0 and 8, the data at 4 and 12, and used ends at 22.
    v->SQLIND = reinterpret_cast<int32_t*>(data + used);
    quillon_set_indicator(v, initialIndicator);
    v->SQLDATA = data + used + 4;
    if (v->SQLTYPE == SQLDA_VARCHAR || v->SQLTYPE == QUILLON_DBKEY) std::memset(v->SQLDATA, 0, 4 < v->SQLOCTET_LEN ? 4 : v->SQLOCTET_LEN);
    // This snapshot is what later calls go back to when a type or length has been changed: the
    // type is at byte 0, SQLLEN at 4 and SQLOCTET_LEN at 8.
    std::memcpy(p->sqlvarHead, v, 28);
    used += static_cast<uint32_t>(v->SQLOCTET_LEN < 0 ? 0 : v->SQLOCTET_LEN) + 4;
  }
  da->varDataLen = used;
  return da;
}

// Copies the block byte for byte, then repairs the pointers that still lead into the source. The
// source must come from bindZelDa, since the side table is read for every variable without a
// check.
ZelDa* copyZelDa(CCtx* ctx, ZelDa* src) {
  auto* da = static_cast<ZelDa*>(trackedAlloc(ctx, src->len, "da"));
  if (da == nullptr) return nullptr;
  std::memcpy(da, src, src->len);
  const ptrdiff_t shift = reinterpret_cast<char*>(da) - reinterpret_cast<char*>(src);
  const int n = sqlda(da)->SQLN;
  for (int i = 0; i < n; ++i) {
    SQLVAR* v = sqlvar(da, i);
    ZelDaPar* p = par(da, i);
    // The copy starts with the bound length, even if the source's current length has been changed
    // since.
    std::memcpy(&v->SQLOCTET_LEN, p->sqlvarHead + 8, 4);
    if ((p->flags & ZELPAR_OWN_DATA) && !insideBlock(src, v->SQLDATA)) {
      auto* own = static_cast<char*>(trackedAlloc(ctx, p->dataSize, "nvar->sqldata"));
      if (own == nullptr) {
        p->flags &= ~ZELPAR_OWN_DATA;  // the copy must not free the source's block
        freeZelDa(ctx, da);
        return nullptr;
      }
      std::memcpy(own, v->SQLDATA, p->dataSize);
      v->SQLDATA = own;
    } else if (insideBlock(src, v->SQLDATA)) {
      // Data inside the block keeps its offset: what was at src + 1516 is now at da + 1516. The
      // indicator is tested separately below, because data and indicator need not lie in the same
      // place.
      v->SQLDATA += shift;
    }
    if (insideBlock(src, v->SQLIND)) v->SQLIND = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(v->SQLIND) + shift);
  }
  da->ZELDA_FLAGS &= ~ZELDA_LENGTHS_CHANGED;
  return da;
}

// Needs a block with a side table. Only the octet lengths go back to their bound values; types and
// SQLLEN stay as they are.
void restoreZelDaLengths(ZelDa* da) {
  const int n = sqlda(da)->SQLN;
  for (int i = 0; i < n; ++i) std::memcpy(&sqlvar(da, i)->SQLOCTET_LEN, par(da, i)->sqlvarHead + 8, 4);
  da->ZELDA_FLAGS &= ~ZELDA_LENGTHS_CHANGED;
}

void freeZelDa(CCtx* ctx, ZelDa* da) {
  if (da == nullptr) return;
  // A block without a side table (made by newZelDa) has parLen 0 and no own data.
  if (da->parLen != 0) {
    const int n = sqlda(da)->SQLN;
    for (int i = 0; i < n; ++i) {
      SQLVAR* v = sqlvar(da, i);
      // Data is freed separately only when the side table marks it as owned and it lies outside
      // the block. This must happen before the block itself goes, since the flags and pointers are
      // stored in it.
      if ((par(da, i)->flags & ZELPAR_OWN_DATA) && v->SQLDATA != nullptr && !insideBlock(da, v->SQLDATA))
        trackedFree(ctx, v->SQLDATA, "var->sqldata");
    }
  }
  trackedFree(ctx, da, "da");
}

// 560 bytes are the 16-byte header plus one SQLVAR of 544. Null when the memory is refused.
SQLDA2* newSqlda1(CCtx* ctx) {
  auto* s = static_cast<SQLDA2*>(trackedAlloc(ctx, 560, "sqlda"));
  if (s == nullptr) return nullptr;
  std::memcpy(s->SQLDAID, "SQLDA2 ", 8);
  s->SQLDABC = 560;
  s->SQLN = 1;
  return s;
}

}  // namespace zel
