// Transactions: the texts the bridge sends, the default transaction, explicit
// transactions, commit and rollback, and the coordinator's TXOperation.
#include "transactions.h"

#include <cstdio>
#include <cstring>

#include "quillon.h"

using namespace zel;

namespace zel {

namespace {

// Each text ends with a space so that a wait clause can be appended directly: kind 2 with forStart
// and a wait of 5 gives "SET TRANSACTION READ WRITE ISOLATION LEVEL REPEATABLE READ WAIT 5". With
// forStart false the verb is left out, because SetDefTrans puts its own DECLARE in front. A kind
// outside 1 to 3 falls to read only.
const char* kindText(int32_t kind, bool forStart) {
  switch (kind) {
    case 1: return forStart ? "SET TRANSACTION READ WRITE ISOLATION LEVEL READ COMMITTED " : "READ WRITE ISOLATION LEVEL READ COMMITTED ";
    case 2: return forStart ? "SET TRANSACTION READ WRITE ISOLATION LEVEL REPEATABLE READ " : "READ WRITE ISOLATION LEVEL REPEATABLE READ ";
    case 3: return forStart ? "SET TRANSACTION READ WRITE ISOLATION LEVEL SERIALIZABLE " : "READ WRITE ISOLATION LEVEL SERIALIZABLE ";
    default: return forStart ? "SET TRANSACTION READ ONLY " : "READ ONLY ";
  }
}

std::string startWait(int32_t wait) {
  if (wait == 0) return "NOWAIT";
  if (wait < 0) return "WAIT";
  return "WAIT " + std::to_string(wait);
}

// The wait clause for DECLARE: 0 gives NOWAIT, -1 and -2 both give a plain WAIT, and 30 gives
// "WAIT 30".
std::string declareWait(int32_t wait) {
  if (wait == 0) return "NOWAIT";
  if (wait == -1 || wait == -2) return "WAIT";
  return "WAIT " + std::to_string(wait);
}

// Returns 1 on success, otherwise what checkQuillonStatus makes of the status left in sysStmt. The
// check has to follow the call directly, since a further statement run through sysStmt would
// replace that status.
int32_t runChecked(CCtx* ctx, const char* label, const char* errorLabel, const std::string& text) {
  if (failed(runImmediate(ctx, label, text.c_str()))) return checkQuillonStatus(ctx, ctx->sysStmt, errorLabel, false, false);
  return 1;
}

}  // namespace

int32_t runImmediate(CCtx* ctx, const char* label, const char* text) {
  return callQuillon(ctx, ctx->sysStmt, label, [&] { return quillon_execute_immediate(assoc(ctx), 0, text); });
}

// Leaves currTrans alone. A caller updates it after seeing 1, so a failed COMMIT or ROLLBACK does
// not make the context forget its transaction.
int32_t endTransaction(CCtx* ctx, bool commit, const char* label, const char* errorLabel) {
  return runChecked(ctx, label, errorLabel, commit ? "COMMIT" : "ROLLBACK");
}

std::string narrowOptions(const char* prefix, const uint16_t* options) {
  std::string text = prefix;
  // Stops at a null pointer, a zero unit or a full text. The limit counts the prefix, so the 16
  // characters of "SET TRANSACTION " leave room for 1008 more. Masking keeps the low byte alone:
  // 0x0041 and 0x0141 both become 'A'.
  for (const uint16_t* p = options; p != nullptr && *p != 0 && text.size() < 1024; ++p) text += static_cast<char>(*p & 0xFF);
  return text;
}

// Both pointers are cleared after the free because TXOperation takes a non-null pointer as a live
// block.
void freeTransactionBlocks(CCtx* ctx) {
  trackedFree(ctx, ctx->txCtx, "txCtx");
  ctx->txCtx = nullptr;
  trackedFree(ctx, ctx->twopcCtx, "twopcCtx");
  ctx->twopcCtx = nullptr;
}

}  // namespace zel

extern "C" int32_t StartTrans(CCtx* ctx, int32_t kind) {
  if (ctx == nullptr) return 0;
  enterAssoc(ctx, "zelStartTrans");
  // An explicit transaction from StartTrans2 stays in charge: the call reports success without
  // ending or starting anything.
  if (ctx->manualTransaction) return 1;
  bool commit = false;
  // A negative kind asks for the old transaction to be committed instead of rolled back. The
  // mapping is -1 to 0, -2 to 1 and -4 to 3; plain negation could not express a commit for kind 0.
  if (kind < 0) {
    kind = -1 - kind;
    commit = true;
  }
  const std::string text = std::string(kindText(kind, true)) + startWait(ctx->lockWait);
  // The old transaction must end before SET TRANSACTION is sent. If ending it fails, the new one
  // is not attempted and currTrans keeps its value.
  int32_t r = endTransaction(ctx, commit, "<end_trans>", "end_trans");
  if (r != 1) return r;
  traceText(ctx, "zelStartTrans sql: ", text.c_str(), TRACE_CALLS);
  r = runChecked(ctx, "<execute_immediate>", "execute_immediate", text);
  if (r != 1) return r;
  ctx->currTrans = kind;
  return 1;
}

extern "C" int32_t StartTrans2(CCtx* ctx, const uint16_t* options, int32_t endFlag) {
  if (ctx == nullptr) return 0;
  enterAssoc(ctx, "zelStartTrans2");
  std::string text = narrowOptions("SET TRANSACTION ", options);
  // An endFlag of 1 commits the old transaction; any other value rolls it back.
  int32_t r = endTransaction(ctx, endFlag == 1, "<end_trans>", "end_trans");
  if (r != 1) return r;
  traceText(ctx, "zelStartTrans2 sql: ", text.c_str(), TRACE_CALLS);
  r = runChecked(ctx, "<execute_immediate>", "execute_immediate", text);
  if (r != 1) return r;
  // Reached after the server accepted the options. From here on StartTrans returns early and
  // SetDefTrans by default just stores its settings.
  ctx->manualTransaction = 1;
  ctx->autoCommit = 0;
  ctx->currTrans = TRANS_EXPLICIT;
  return 1;
}

extern "C" int32_t SetDefTrans(CCtx* ctx, int32_t autoCommit, int32_t rwKind, int32_t wait, int32_t force, int32_t autoFlags) {
  if (ctx == nullptr) return 0;
  enterAssoc(ctx, "setDefTrans");
  const bool manual = ctx->manualTransaction != 0;
  // The settings are stored before anything is sent, so they hold even when the function returns
  // early in manual mode or a later statement fails.
  ctx->defTrans = TRANS_READ_ONLY;
  ctx->defRWTrans = rwKind;
  ctx->lockWait = wait;
  ctx->forceTransType = force & SETDEF_FORCE_TRANS_TYPE;
  ctx->autoTransaction = autoFlags & SETDEF_AUTO_TRANSACTION;
  // The default becomes the caller's read-write kind when the flag asks for it or when
  // transactions are manual; otherwise it stays read only.
  if ((autoFlags & SETDEF_AUTO_DEFAULT_IS_RW) || manual) ctx->defTrans = ctx->defRWTrans;
  ctx->autoCommit = autoCommit;
  // In manual mode the open transaction must not be committed behind the caller's back, so without
  // the force flag neither the COMMIT nor the DECLARE is sent.
  if (manual && (force & SETDEF_FORCE_IN_MANUAL) == 0) {
    traceLine(ctx, "MANUAL TRANSACTIONS", TRACE_ENTRY);
    return 1;
  }
  int32_t r = endTransaction(ctx, true, "<commit_transaction>", "commit_transaction");
  if (r != 1) return r;
  ctx->currTrans = TRANS_NONE;
  const bool alias = ctx->dbAlias != nullptr && ctx->dbAlias[0] != '\0';
  std::string text = std::string("DECLARE") + " TRANSACTION ";
  // With an alias the options go inside USING ( ). For alias DB1, kind 1 and a wait of 0 the text
  // is "DECLARE TRANSACTION ON ZEL$DBHANDLE,DB1 USING (READ WRITE ISOLATION LEVEL READ COMMITTED
  // NOWAIT)".
  if (alias) text += std::string("ON ZEL$DBHANDLE,") + ctx->dbAlias + " USING (";
  text += kindText(ctx->defTrans, false) + declareWait(ctx->lockWait);
  if (alias) text += ")";
  traceText(ctx, "DECLARE sql: ", text.c_str(), TRACE_CALLS);
  r = runChecked(ctx, "<execute_immediate>", "execute_immediate", text);
  if (r != 1) return r;
  traceLine(ctx, text.c_str(), TRACE_ENTRY);
  return 1;
}

// Takes the options as ready text and leaves defTrans, defRWTrans and lockWait as they were.
// Unlike SetDefTrans it does not look at manualTransaction, so the open transaction is committed
// in manual mode too.
extern "C" int32_t SetDefTrans2(CCtx* ctx, const uint16_t* options) {
  if (ctx == nullptr) return 0;
  enterAssoc(ctx, "setDefTrans2");
  const std::string text = narrowOptions("DECLARE TRANSACTION ", options);
  int32_t r = endTransaction(ctx, true, "<commit_transaction>", "commit_transaction");
  if (r != 1) return r;
  ctx->currTrans = TRANS_NONE;
  traceText(ctx, "SetDefTrans2 sql: ", text.c_str(), TRACE_CALLS);
  r = runChecked(ctx, "<execute_immediate>", "execute_immediate", text);
  if (r != 1) return r;
  traceLine(ctx, text.c_str(), TRACE_ENTRY);
  return 1;
}

extern "C" int32_t CommitTrans(CCtx* ctx) {
  if (ctx == nullptr) return 0;
  enterAssoc(ctx, "zelCommitTrans");
  const int32_t r = endTransaction(ctx, true, "<commit_transaction>", "commit_transaction");
  if (r != 1) return r;
  ctx->currTrans = TRANS_NONE;
  return 1;
}

extern "C" int32_t RollTrans(CCtx* ctx) {
  if (ctx == nullptr) return 0;
  enterAssoc(ctx, "zelRollTrans");
  const int32_t r = endTransaction(ctx, false, "<rollback_transaction>", "rollback_transaction");
  if (r != 1) return r;
  ctx->currTrans = TRANS_NONE;
  return 1;
}

// Success is 0 here, not the 1 used by the other entry points.
extern "C" int32_t TXOperation(CCtx* ctx, int32_t, int32_t w0, int32_t w1, int32_t w2, int32_t w3, int32_t operation) {
  if (ctx == nullptr) return 0;
  ctx->exceptionRaised = 0;
  auto* rm = static_cast<RmBlock*>(ctx->txCtx);
  auto* rmi = static_cast<RmiBlock*>(ctx->twopcCtx);
  // Turns endTransaction's 1 into this function's 0 and passes other results through unchanged.
  auto endOnePhase = [&](bool commit) {
    const int32_t r = commit ? endTransaction(ctx, true, "<commit_transaction>", "commit_transaction")
                             : endTransaction(ctx, false, "<rollback_transaction>", "rollback_transaction");
    if (r == 1) ctx->currTrans = TRANS_NONE;
    return r == 1 ? 0 : r;
  };
  switch (operation) {
    case 32: {
      traceLine(ctx, "zel2PCOperation START", TRACE_ENTRY);
      // A block left from an earlier START is reused; its guid and flags are overwritten below.
      if (rm == nullptr) {
        rm = static_cast<RmBlock*>(trackedAlloc(ctx, sizeof(RmBlock), "txCtx"));
        if (rm == nullptr) return reportOutOfMemory(ctx, ctx->zelDriver, "@new txCtx", sizeof(RmBlock));
        rm->version = 1;
        rm->type = 1;
        rm->length = 16;
        rm->end = 0;
        // A borrowed pointer: twopcCtx owns the block. OPEN has to come before START for the link
        // to be set.
        rm->rmi = ctx->twopcCtx;
        ctx->txCtx = rm;
      }
      const int32_t words[4] = {w0, w1, w2, w3};
      std::memcpy(rm->guid, words, 16);
      // The autocommit setting is saved in the flags before the next line switches it off; END
      // restores it from there.
      rm->txRM_FLAGS = TXRM_STARTED | (ctx->autoCommit ? TXRM_AUTO_COMMIT : 0);
      ctx->autoCommit = 0;
      return 0;
    }
    case 33:
      traceLine(ctx, "zel2PCOperation END", TRACE_ENTRY);
      if (rm != nullptr) {
        // Must be read before the block is freed.
        ctx->autoCommit = (rm->txRM_FLAGS & TXRM_AUTO_COMMIT) ? 1 : 0;
        trackedFree(ctx, rm, "txCtx");
        ctx->txCtx = nullptr;
      }
      return 0;
    case 34:
      traceLine(ctx, "zel2PCOperation PREPARE", TRACE_ENTRY);
      return 0;
    case 35:
    case 36:
      traceLine(ctx, operation == 35 ? "zel2PCOperation COMMIT" : "zel2PCOperation ROLLBACK", TRACE_ENTRY);
      // While a START block exists, nothing is sent to the association: the guid is wiped and the
      // block stays until END. Without one, the operation is an ordinary one-phase commit or
      // rollback.
      if (rm != nullptr) {
        std::memset(rm->guid, 0, 16);
        return 0;
      }
      return endOnePhase(operation == 35);
    case 38:
      traceLine(ctx, "zel2PCOperation OPEN", TRACE_ENTRY);
      if (rmi != nullptr && rmi->rmId != 0) return 1;
      if (rmi == nullptr) {
        rmi = static_cast<RmiBlock*>(trackedAlloc(ctx, sizeof(RmiBlock), "twopcCtx"));
        if (rmi == nullptr) return reportOutOfMemory(ctx, ctx->zelDriver, "@new twopcCtx", sizeof(RmiBlock));
        ctx->twopcCtx = rmi;
      }
      return 0;
    case 39:
      traceLine(ctx, "zel2PCOperation CLOSE", TRACE_ENTRY);
      trackedFree(ctx, rmi, "twopcCtx");
      ctx->twopcCtx = nullptr;
      // The RM block may outlive this one, so its borrowed pointer is cleared to keep it from
      // pointing at freed memory.
      if (rm != nullptr) rm->rmi = nullptr;
      return 0;
    case 40:
      traceLine(ctx, "zel2PCOperation FORGET", TRACE_ENTRY);
      if (rm != nullptr) std::memset(rm->guid, 0, 16);
      return 0;
    case 41:
      traceLine(ctx, "zel2PCOperation RECOVER_SCAN", TRACE_ENTRY);
      return 0;
    case 42:
      traceLine(ctx, "zel1PCOperation COMMIT", TRACE_ENTRY);
      // Operations 42 and 43 send their statement even when an RM block exists, and leave that
      // block in place.
      return endOnePhase(true);
    case 43:
      traceLine(ctx, "zel1PCOperation ROLLBACK", TRACE_ENTRY);
      return endOnePhase(false);
    default:
      traceLine(ctx, "zel2PCOperation UNKNOWN", TRACE_ENTRY);
      return 0;
  }
}
