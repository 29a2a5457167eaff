// ZelDa: the bridge's wrapper of an SQLDA2, carrying the data areas, a per-variable side
// table and the list of segmented-string variables, in one counted allocation.
#pragma once

#include <quillon/sqlda.h>

#include <cstddef>
#include <cstdint>

#include "frame.h"

namespace zel {

struct ZelDa {
  uint32_t len;            // size of the whole block
  uint32_t varType;        // 0
  uint32_t sqldaLen;       // 16
  uint32_t sqldaOffset;    // 60
  uint32_t varLen;         // 544 * SQLN
  uint32_t varOffset;      // 76
  uint32_t parLen;         // 168 * variables
  uint32_t parOffset;      // varOffset + varLen
  uint32_t blobCount;      // segmented-string variables
  uint32_t blobVarLen;     // 12 * blobCount
  uint32_t blobVarOffset;  // parOffset + parLen
  uint32_t varDataLen;     // data bytes in use
  uint32_t varDataOffset;  // blobVarOffset + blobVarLen
  uint32_t numDataAreas;   // 0
  uint32_t ZELDA_FLAGS;
  // The SQLDA2 follows at offset 60.
};
static_assert(sizeof(ZelDa) == 60);

constexpr uint32_t kSqlvarSize = 544;
constexpr uint32_t kZelDaFixed = 620;  // header, SQLDA2 header and one spare SQLVAR

// Side-table entry, one per variable at parOffset.
struct ZelDaPar {
  uint8_t sqlvarHead[28];  // copy of the SQLVAR's first 28 bytes
  uint32_t word;
  uint32_t flags;          // ZELPAR_...
  uint32_t dataSize;       // size of a separately allocated data block
  char text[128];
};
static_assert(sizeof(ZelDaPar) == 168);
static_assert(offsetof(ZelDaPar, flags) == 32);

// Segmented-string entry, one per list variable at blobVarOffset.
struct ZelDaBlob {
  uint32_t word0;
  uint32_t word1;
  uint32_t index;
};
static_assert(sizeof(ZelDaBlob) == 12);

inline SQLDA2* sqlda(ZelDa* da) { return reinterpret_cast<SQLDA2*>(reinterpret_cast<char*>(da) + 60); }
inline SQLVAR* sqlvar(ZelDa* da, int i) { return &sqlda(da)->SQLVAR[0] + i; }
inline ZelDaPar* par(ZelDa* da, int i) {
  return reinterpret_cast<ZelDaPar*>(reinterpret_cast<char*>(da) + da->parOffset) + i;
}
inline ZelDaBlob* blob(ZelDa* da, int i) {
  return reinterpret_cast<ZelDaBlob*>(reinterpret_cast<char*>(da) + da->blobVarOffset) + i;
}
inline bool isListType(int type) { return type == SQLDA_SEGSTRING || type == QUILLON_LIST_VARBYTE; }

// A zero-filled block for n variables (SQLDAID "SQLDA2 ", SQLN n, SQLD 0); null when the
// memory is refused.
ZelDa* newZelDa(CCtx* ctx, int n, int systemFlag);
// A new block sized for the data of the described source; the source is not changed.
ZelDa* bindZelDa(CCtx* ctx, ZelDa* described, int32_t initialIndicator);
// A copy of a bound block whose data pointers point into the copy.
ZelDa* copyZelDa(CCtx* ctx, ZelDa* bound);
void restoreZelDaLengths(ZelDa* bound);
void freeZelDa(CCtx* ctx, ZelDa* da);

// A single-entry SQLDA2 of 560 bytes (label "sqlda").
SQLDA2* newSqlda1(CCtx* ctx);

}  // namespace zel
