// Transactions.
#pragma once

#include <string>

#include "frame.h"


namespace zel {

// RM block: the branch of a two-phase transaction.
struct RmBlock {
  int32_t version;   // tidCtx.version
  int32_t type;      // tidCtx.type
  int32_t length;    // tidCtx.length
  uint8_t guid[16];  // tidCtx.guid
  int32_t end;       // tidCtx.end
  uint8_t branchId[16];
  void* rmi;
  uint32_t txRM_FLAGS;
};
static_assert(sizeof(RmBlock) == 56);

// RMI block, made by the two-phase OPEN. Its fields are never filled by the bridge.
struct RmiBlock {
  uint8_t tmDomainName[32];
  uint8_t resName[32];
  uint8_t tmLogId[16];
  uint8_t tmDomainNameDsc[8];  // descriptors at 80 and 88
  uint8_t resNameDsc[8];
  int32_t efn;
  int32_t rmId;
  uint32_t txRMI_FLAGS;
};
static_assert(sizeof(RmiBlock) == 108);
static_assert(offsetof(RmiBlock, tmDomainNameDsc) == 80);
static_assert(offsetof(RmiBlock, efn) == 96);
static_assert(offsetof(RmiBlock, rmId) == 100);

void freeTransactionBlocks(CCtx* ctx);
// COMMIT or ROLLBACK on the association; reports a failure with errorLabel. Returns 1 on
// success, else checkQuillonStatus's result.
int32_t endTransaction(CCtx* ctx, bool commit, const char* label, const char* errorLabel);
// The UTF-16 text reduced to its low bytes, appended to prefix, at most 1024 bytes in all.
std::string narrowOptions(const char* prefix, const uint16_t* options);

}  // namespace zel
