// Connecting and disconnecting: Connect, Disconnect, Cleanup, GetDbInfo.
#include "imports.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cursors.h"
#include "diagnostics.h"
#include "os.h"
#include "quillon.h"
#include "transactions.h"

using namespace zel;

namespace zel {

namespace {

// GetDbInfo returns this text as the first part of its answer when ZEL_INIT_NO_SETTINGS has made
// Connect skip the information query.
constexpr const char* kNoInfoVersion = "Karvel Zel V0.0-00:00000000 <info not loaded>";
// The class name field holds 29 characters; a longer class is cut to 29.
constexpr size_t kClassMax = 29;

// Cuts the text to room - 1 bytes and ends it with a zero, so a 32-byte field takes at most 31
// characters. Room must be at least 1, because room - 1 is unsigned and would wrap at 0. Bytes
// behind the zero stay as they were.
void putText(uint8_t* rec, size_t offset, size_t room, const std::string& text) {
  const size_t n = text.size() < room - 1 ? text.size() : room - 1;
  std::memcpy(rec + offset, text.data(), n);
  rec[offset + n] = '\0';
}
// Copied bytewise because the record is a plain byte array whose offsets need not suit a direct
// 16-bit or 32-bit store; the value keeps the machine's byte order.
void put16(uint8_t* rec, size_t offset, uint16_t v) { std::memcpy(rec + offset, &v, 2); }
void put32(uint8_t* rec, size_t offset, uint32_t v) { std::memcpy(rec + offset, &v, 4); }

// "//node[:class]/dbspec": two leading characters skipped, the node up to the colon (or
// the slash), the class between colon and slash (GENERIC when absent), the database
// specification after the first slash that follows the leading two characters.
void splitAttachSpec(const char* spec, std::string& node, std::string& klass, std::string& db) {
  // The outputs get their defaults first, so a null specification, or one of two characters or
  // fewer, yields an empty node, class GENERIC and an empty database.
  node.clear();
  klass = "GENERIC";
  db.clear();
  if (spec == nullptr) return;
  const std::string s(spec);
  if (s.size() <= 2) return;
  const size_t slash = s.find('/', 2);
  const size_t colon = s.find(':', 2);
  // A colon counts as the class separator only in front of the first slash. In
  // "//alpha/disk:[db]x" the slash is at 7 and the colon at 12, so the node is "alpha", the class
  // stays GENERIC and the colon remains part of the database text.
  const size_t nodeEnd = (colon != std::string::npos && (slash == std::string::npos || colon < slash)) ? colon : slash;
  // With neither colon nor slash everything after the two leading characters is the node.
  node = s.substr(2, nodeEnd == std::string::npos ? std::string::npos : nodeEnd - 2);
  // The second test is needed because nodeEnd and colon are both npos when neither separator
  // exists. For "//alpha:ACCT/disk:x" the class is "ACCT"; for "//alpha:/disk:x" it becomes empty,
  // not GENERIC.
  if (nodeEnd == colon && colon != std::string::npos) {
    klass = s.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1);
    if (klass.size() > kClassMax) klass.resize(kClassMax);
  }
  // Only the first slash separates; further slashes and colons belong to the database
  // specification.
  if (slash != std::string::npos) db = s.substr(slash + 1);
}

// Doubles every single quote so that a path cannot end the ATTACH literal.
std::string quoteLiteral(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out += c;
    // The quote has already been copied once, so a'b comes out as a''b.
    if (c == '\'') out += '\'';
  }
  return out;
}

// Builds the block that holds the association's parameter record. The record stores addresses in
// 32-bit fields, so this works only where pointers fit in 32 bits. Only some fields are set here;
// the rest, such as the option bits that are later changed one by one, rely on the allocation
// being zeroed. Returns null when the allocation fails, and the caller then owns nothing.
DotnetCtx* makeDotnetCtx(CCtx* ctx, const std::string& node, const std::string& klass, const char* user) {
  auto* d = static_cast<DotnetCtx*>(trackedAlloc(ctx, sizeof(DotnetCtx), "dotnetCtx"));
  if (d == nullptr) return nullptr;
  uint8_t* rec = d->params;
  put16(rec, 6, 700);
  put16(rec, assocrec::kTextAreaSize, 512);
  // The record points into itself here and in the class address below, so the block must stay
  // where it was allocated for as long as the record is in use.
  put32(rec, assocrec::kTextAreaAddr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec + assocrec::kErrorText)));
  put32(rec, assocrec::kClassAddr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec + assocrec::kClass)));
  put16(rec, assocrec::kWord28, 2);
  // Static storage, because the record keeps the address after this function has returned.
  static const char kAppName[] = "ZelDotNet";
  put32(rec, assocrec::kAppName, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kAppName)));
  putText(rec, assocrec::kNode, 128, node);
  putText(rec, assocrec::kUser, 32, user != nullptr ? user : "");
  putText(rec, assocrec::kClass, 32, klass);
  putText(rec, assocrec::kConName, 32, ctx->conName != nullptr ? ctx->conName : "");
  // A primary context uses its own option word; Connect redirects this pointer to the parent's
  // word for a secondary one.
  d->optionWord = &d->options;
  return d;
}

// Creates a context with its SQLCA, the internal statement and that statement's two descriptors,
// or nothing at all: when one allocation fails, all are undone and null is returned. The braces in
// new CCtx{} zero the members that have no default here, which the list heads and counters rely
// on.
CCtx* newContext(Driver* driver, uint32_t traceLevel) {
  auto* ctx = new (std::nothrow) CCtx{};
  if (ctx == nullptr) return nullptr;
  ctx->zelDriver = driver;
  ctx->traceLevel = traceLevel;
  ctx->processId = os::processId();
  ctx->nextCursId = 1;
  ctx->defTrans = TRANS_READ_ONLY;
  ctx->defRWTrans = TRANS_SERIALIZABLE;
  ctx->maxTries = 1;
  ctx->lockWait = 2;
  // A starting value only: Connect replaces it with the caller's init flag once the database is
  // attached.
  ctx->autoCommit = 1;
  ctx->autoTransaction = 1;
  auto* sqlca = static_cast<SQLCA*>(trackedAlloc(ctx, sizeof(SQLCA), "nSqlca"));
  Stmt* sys = newStmt(ctx, nullptr, nullptr);
  ZelDa* in = newZelDa(ctx, 256, 1);
  ZelDa* out = newZelDa(ctx, 256, 1);
  // None of the four blocks is hooked into the context yet, so each must be freed here by hand
  // before the context goes.
  if (sqlca == nullptr || sys == nullptr || in == nullptr || out == nullptr) {
    freeZelDa(ctx, in);
    freeZelDa(ctx, out);
    if (sys != nullptr) trackedFree(ctx, sys, "stmt");
    trackedFree(ctx, sqlca, "nSqlca");
    delete ctx;
    return nullptr;
  }
  // Exactly eight characters, five letters and three blanks, with no terminating zero.
  std::memcpy(sqlca->SQLCAID, "SQLCA   ", 8);
  sqlca->SQLCABC = 128;
  ctx->sqlca = sqlca;
  sys->inputDa = in;
  sys->outputDa = out;
  ctx->sysStmt = sys;
  // The internal statement is a member of the statement list as well as sysStmt: destroyContext
  // frees it through the list, while Cleanup recognises it there and keeps it.
  ctx->stmtList = sys;
  return ctx;
}

// Runs the session settings in order and stops at the first failure, returning whatever the status
// check gives; 1 means that all of them were accepted.
int32_t settingStatements(CCtx* ctx) {
  static const char* const kSettings[] = {"set dialect 'SQL99'", "set hold cursors 'ALL'",
                                          "set prepare transactions 'mode unchanged'"};
  for (const char* text : kSettings) {
    const int32_t st = runImmediate(ctx, "<execute_immediate>", text);
    if (failed(st)) return checkQuillonStatus(ctx, ctx->sysStmt, "execute_immediate", true, false);
  }
  return 1;
}

// The database-information query: flags, the three character-set ids and the server
// identification, by the internal prepare-and-execute routine on the association.
int32_t databaseInformation(CCtx* ctx) {
  // Builds one compound statement with five output markers: four from the select and the server
  // identification from the diagnostics. For alias A it begins "BEGIN ON ALIAS A select" and reads
  // from A.zel$database; without an alias both additions are left out.
  std::string text = "BEGIN";
  if (ctx->dbAlias != nullptr && ctx->dbAlias[0] != '\0') text += std::string(" ON ALIAS ") + ctx->dbAlias;
  text += " select zel$flags, zelvms$character_set_id, zelvms$character_set_default,";
  text += "zelvms$character_set_national into ?, ?, ?, ? from ";
  if (ctx->dbAlias != nullptr && ctx->dbAlias[0] != '\0') text += std::string(ctx->dbAlias) + ".";
  text += "zel$database;";
  text += " GET DIAGNOSTICS ? = SERVER_IDENTIFICATION; END";
  Stmt* sys = ctx->sysStmt;
  DotnetCtx* d = ctx->dotnetCtx;
  const int a = assoc(ctx);
  // The option is switched for this internal prepare only. Clearing the bit records that finish
  // has to switch it back.
  if (d->options & OPTION_RESEND) {
    callQuillon(ctx, sys, "<set_option>", [&] { return quillon_set_option(a, 1, 1, 0); });
    d->options &= ~OPTION_RESEND;
  }
  int stmtId = 0;
  SQLDA2* params = nullptr;
  SQLDA2* select = nullptr;
  int32_t st = callQuillon(ctx, sys, "<get_db_info>", [&] { return quillon_prepare(a, 0, text.c_str(), &stmtId, &params, &select); });
  // Every way out after the prepare has to go through here. It releases the statement if the
  // prepare gave it an id, restores the option if it was switched, and sets the bit again, so that
  // the next call finds the same state as this one did. The id is read when finish runs, not when
  // it is defined.
  auto finish = [&] {
    const int id = stmtId;
    if (id != 0) quillon_release_statement(a, 1, &id);
    if ((d->options & OPTION_RESEND) == 0) quillon_set_option(a, 1, 2, 0);
    d->options |= OPTION_RESEND;
  };
  if (failed(st)) {
    finish();
    return checkQuillonStatus(ctx, sys, "get_db_info", false, false);
  }
  if (params != nullptr) {
    st = callQuillon(ctx, sys, "<get_db_info>", [&] { return quillon_allocate_data(a, params); });
    finish();
    return failed(st) ? checkQuillonStatus(ctx, sys, "get_db_info", false, false) : 1;
  }
  if (select != nullptr) {
    st = callQuillon(ctx, sys, "<get_db_info>", [&] { return quillon_allocate_data(a, select); });
    // The parameter descriptor is null on this path, since the branch above has returned for any
    // other value; the results arrive through the select descriptor alone.
    if (!failed(st)) st = callQuillon(ctx, sys, "<get_db_info>", [&] { return quillon_execute_in_out(a, 0, stmtId, 0, params, select); });
    if (failed(st)) {
      finish();
      return checkQuillonStatus(ctx, sys, "get_db_info", false, false);
    }
    // The order must match the select list in the text above: flags, identifier set, default set,
    // national set. Changing one without the other would file the ids under the wrong names.
    int32_t* fields[4] = {&ctx->attFlags, &ctx->attIdCset, &ctx->attDefCset, &ctx->attNatCset};
    for (int v = 0; v < 4 && v < select->SQLD; ++v) {
      int16_t type = 0, prec = 0, *ind = nullptr;
      int32_t len = 0;
      char* data = nullptr;
      *fields[v] = 0;
      // The field was zeroed just before, so a null column or a variable that cannot be read
      // leaves 0. For the default character set that 0 later makes characterSetStatements do
      // nothing. The value is parsed as decimal text, and quillon_end_var is called only for a
      // variable that was obtained.
      if (quillon_get_var(select, v, &type, &len, &prec, &data, &ind, 0) == 0) {
        if (ind != nullptr && *ind >= 0 && data != nullptr) *fields[v] = static_cast<int32_t>(std::strtol(data, nullptr, 10));
        quillon_end_var(select, v);
      }
    }
    std::string ident;
    // Index 4 is the fifth marker, the server identification. How its length is found depends on
    // the type that the library reports.
    if (select->SQLD > 4) {
      int16_t type = 0, prec = 0, *ind = nullptr;
      int32_t len = 0;
      char* data = nullptr;
      if (quillon_get_var(select, 4, &type, &len, &prec, &data, &ind, 0) == 0) {
        if (ind != nullptr && *ind >= 0 && data != nullptr) {
          if (type == QUILLON_ASCII_STRING) {
            // The length comes from the descriptor, with a negative one taken as 0; a terminating
            // zero is not relied on.
            ident.assign(data, static_cast<size_t>(len < 0 ? 0 : len));
          } else if (type == QUILLON_VARCHAR) {
            int32_t n = 0;
            // The text is preceded by a 4-byte count: a count of 5 means that the five bytes from
            // data + 4 are taken. It is copied out because data need not be aligned for an
            // integer.
            std::memcpy(&n, data, 4);
            if (n > 0) ident.assign(data + 4, static_cast<size_t>(n));
          } else if (type == QUILLON_GENERALIZED_NUMBER || type == QUILLON_GENERALIZED_DATE || type == QUILLON_INTERVAL) {
            // These types are read as zero-terminated text.
            ident = data;
          }
        }
        quillon_end_var(select, 4);
      }
    }
    // The version field holds 63 characters and a zero: a longer identification is cut.
    std::snprintf(ctx->version, sizeof ctx->version, "%s", ident.c_str());
  }
  finish();
  return 1;
}

int32_t characterSetStatements(CCtx* ctx) {
  // An id of 0 means that the query gave no default character set, so there is no name to set and
  // the session keeps what it has.
  if (ctx->attDefCset == 0) return 1;
  char defName[33] = "", idName[33] = "";
  nelo_cs_id_to_name_z(ctx->attDefCset, defName);
  nelo_cs_id_to_name_z(ctx->attIdCset, idName);
  // Literals and the default follow the database's default set, while identifiers follow the
  // identifier set, which may be a different one.
  const std::string texts[] = {std::string("set literal character set '") + defName + "'",
                               std::string("set identifier character set '") + idName + "'",
                               std::string("set default character set '") + defName + "'"};
  for (const auto& t : texts) {
    if (failed(runImmediate(ctx, "<execute_immediate>", t.c_str())))
      return checkQuillonStatus(ctx, ctx->sysStmt, "execute_immediate", true, false);
  }
  return 1;
}

// Shortens the text in place; "V7  " becomes "V7" and a text of blanks only becomes empty.
void trimTrailingBlanks(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}


}  // namespace

// Frees everything the context owns, without talking to the server, then the context.
void destroyContext(CCtx* ctx) {
  while (ctx->cursList != nullptr) freeCurs(ctx, ctx->cursList);
  // Statements go after the cursors, because freeCurs looks into the cursor's statement to clear
  // its link and so needs that block to exist still.
  while (ctx->stmtList != nullptr) {
    Stmt* s = ctx->stmtList;
    ctx->stmtList = s->nextStmt;
    if (s->id != 0) traceHex(ctx, " *** stmt unreleased stmtId : ", s->id, TRACE_ENTRY);
    // A cached statement holds an extra use. With the count forced to 1 and the cached bit
    // cleared, the release below is the last one, whoever else still counted on the block.
    s->usage = 1;
    s->STMT_FLAGS &= static_cast<uint16_t>(~STMT_CACHED);
    s->nextStmt = nullptr;
    releaseStmtBlock(ctx, s, false);
  }
  for (char** t : {&ctx->dbSpec, &ctx->dbAttachSpec, &ctx->dbUser, &ctx->dbFlags, &ctx->conName, &ctx->dbAlias})
    trackedFree(ctx, *t, "ctx texts");
  trackedSecretFree(ctx, ctx->dbPass, "pass");  // the password does not outlive the context
  freeTransactionBlocks(ctx);
  if (DotnetCtx* d = ctx->dotnetCtx) {
    // Starts at 1 because slot 0 refers to the descriptors of the internal statement, which went
    // with the statement list above. Slots 1 and 2 hold the blocks that Connect allocated.
    for (int i = 1; i < 3; ++i) {
      trackedFree(ctx, reinterpret_cast<void*>(static_cast<uintptr_t>(d->selectSqldaId[i])), "sqlda");
      trackedFree(ctx, reinterpret_cast<void*>(static_cast<uintptr_t>(d->paramSqldaId[i])), "sqlda");
    }
    trackedFree(ctx, d, "dotnetCtx");
  }
  // A secondary context uses its parent's SQLCA, which the parent frees.
  if (ctx->parent == nullptr) trackedFree(ctx, ctx->sqlca, "nSqlca");
  trackedFree(ctx, ctx->lastExcMessage, "lastExcMessage");
  // Checked last, when everything the context owned should be back; a remaining count points to a
  // block, statement id or cursor that was not returned.
  if (ctx->allocCounter > 0) std::printf("<~CCtx>: Some memory retained : %d\n", ctx->allocCounter);
  if (ctx->stmtIdCounter != 0) std::printf("<~CCtx>: Some stmts not released : %d\n", ctx->stmtIdCounter);
  if (ctx->cursorCounter != 0) std::printf("<~CCtx>: Some cursors not released : %d\n", ctx->cursorCounter);
  std::fflush(stdout);
  // Otherwise a later Disconnect with a null context would reach the deleted block.
  if (lastCtx == ctx) lastCtx = nullptr;
  delete ctx;
}

}  // namespace zel

// Opens a connection, or with a parent a secondary one that shares the parent's association and
// SQLCA. Out of memory gives null. A failed association or attach gives a context whose connected
// is 0, which the caller still has to pass to Disconnect. Later failures give null or a status in
// place of the pointer.
extern "C" CCtx* Connect(Driver* driver, CCtx* parent, const char* attachSpec, const char* user, const char* password,
                         const char* flags, const char* conName, int32_t assocSize, int32_t traceLevel) {
  if (parent != nullptr) driver = parent->zelDriver;
  CCtx* ctx = newContext(driver, static_cast<uint32_t>(traceLevel));
  if (ctx == nullptr) {
    reportOutOfMemory(nullptr, driver, "@new CTX", sizeof(CCtx));
    return nullptr;
  }
  // Recorded this early so that Disconnect with a null context can find the block when the caller
  // gets no pointer to it.
  lastCtx = ctx;
  tracePtr(ctx, "zelConnect  : 0x", ctx, TRACE_ENTRY);
  if (driver != nullptr) ++driver->connects;
  const uint32_t initFlags = driver != nullptr ? driver->initFlags : 0;
  bool ok = true;
  if (parent != nullptr) {
    ctx->parent = parent;
    ctx->conName = trackedStrdup(ctx, parent->conName, "ctx->conName");
    // Both contexts now share one association, so the parent too is switched to manual
    // transactions; a fetch on either no longer starts one by itself.
    ctx->sharedAssociation = parent->sharedAssociation = 1;
    ctx->manualTransaction = parent->manualTransaction = 1;
    // For a secondary connection the given name is the database alias, and the connection name is
    // taken over from the parent.
    if (conName != nullptr) ok = (ctx->dbAlias = trackedStrdup(ctx, conName, "ctx->dbAlias")) != nullptr;
  } else {
    if (initFlags & ZEL_INIT_MANUAL_TRANSACTIONS) ctx->manualTransaction = 1;
    if (conName != nullptr) ok = (ctx->conName = trackedStrdup(ctx, conName, "ctx->conName")) != nullptr;
  }
  if (attachSpec != nullptr) ok = ok && (ctx->dbAttachSpec = trackedStrdup(ctx, attachSpec, "ctx->dbAttachSpec"));
  if (user != nullptr) ok = ok && (ctx->dbUser = trackedStrdup(ctx, user, "ctx->dbUser"));
  // The password is kept only until the association is opened (a reconnect would ask
  // the caller again); a secondary connection opens none and keeps none.
  if (password != nullptr && parent == nullptr) ok = ok && (ctx->dbPass = trackedSecretDup(ctx, password, "pass"));
  if (flags != nullptr) ok = ok && (ctx->dbFlags = trackedStrdup(ctx, flags, "ctx->dbFlags"));
  std::string node, klass, db;
  splitAttachSpec(attachSpec, node, klass, db);
  // Stored even when empty, in which case Disconnect sends no DISCONNECT statement.
  if (ok) ok = (ctx->dbSpec = trackedStrdup(ctx, db.c_str(), "ctx->dbSpec")) != nullptr;
  DotnetCtx* d = ok ? makeDotnetCtx(ctx, node, klass, user) : nullptr;
  SQLDA2* extra[4] = {};
  if (d != nullptr)
    for (auto& s : extra) ok = ok && (s = newSqlda1(ctx)) != nullptr;
  if (!ok || d == nullptr) {
    // The descriptors and the block are not attached to the context yet, so destroyContext would
    // not find them; the driver's count raised above is taken back too.
    for (auto* s : extra) trackedFree(ctx, s, "sqlda");
    if (d != nullptr) trackedFree(ctx, d, "dotnetCtx");
    if (driver != nullptr) --driver->connects;
    reportOutOfMemory(ctx, driver, "@new CTX", 0);
    destroyContext(ctx);
    return nullptr;
  }
  ctx->dotnetCtx = d;
  if (parent != nullptr) {
    std::memcpy(d->params + assocrec::kTextAreaSize, parent->dotnetCtx->params + assocrec::kTextAreaSize, 8);
    // The context's own SQLCA has to be freed before the pointer is replaced, or nothing would
    // refer to it any more.
    trackedFree(ctx, ctx->sqlca, "nSqlca");
    ctx->sqlca = parent->sqlca;
    d->assocId = parent->dotnetCtx->assocId;
    d->options = parent->dotnetCtx->options;
    // The options were copied just above, but this pointer leads into the parent's block. The
    // parent therefore has to outlive its secondary connections.
    d->optionWord = parent->dotnetCtx->optionWord;
    callQuillon(ctx, ctx->sysStmt, "<set_option>", [&] { return quillon_set_option(assoc(ctx), 1, 2, 0); });
  }
  // Must follow the parent branch, which may have exchanged the SQLCA.
  d->sqlca = ctx->sqlca;
  d->selectSqldaId[0] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sqlda(ctx->sysStmt->outputDa)));
  d->paramSqldaId[0] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sqlda(ctx->sysStmt->inputDa)));
  d->selectSqldaId[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(extra[0]));
  d->selectSqldaId[2] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(extra[1]));
  d->paramSqldaId[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(extra[2]));
  d->paramSqldaId[2] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(extra[3]));
  // Zero or a negative size selects 5000; a primary connection passes the result for both size
  // arguments of the association.
  d->assocSize = assocSize > 0 ? assocSize : 5000;
  d->callTimer.depth = 0;
  if (ctx->traceLevel & TRACE_ELAPSED) d->options |= OPTION_CALL_TIMING;
  ctx->execProcessId = ctx->processId;

  int32_t st = 0;
  if (!db.empty()) {
    std::string attach;
    if (ctx->dbAlias != nullptr) attach = std::string("alias ") + ctx->dbAlias + " ";
    attach += "filename " + db;
    if (parent != nullptr) {
      // The parent's open work is committed before the attach. A failure here is checked but does
      // not stop the connect, since st is then overwritten by the attach.
      if (parent->autoCommit) {
        st = runImmediate(ctx, "<commit_transaction>", "COMMIT");
        if (failed(st)) checkQuillonStatus(ctx, ctx->sysStmt, "commit_transaction", false, false);
        ctx->currTrans = TRANS_NONE;
      }
      // Quotes are doubled over the whole text, alias included. Alias A and database disk:x give
      // attach 'alias A filename disk:x'.
      const std::string text = "attach '" + quoteLiteral(attach) + "'";
      st = runImmediate(ctx, "<attach>", text.c_str());
    }
  }
  if (parent == nullptr) {
    const int32_t size = d->assocSize;
    int a = 0;
    st = callQuillon(ctx, ctx->sysStmt, "<connect>", [&] {
      return quillon_associate(node.c_str(), user != nullptr ? user : "", ctx->dbPass != nullptr ? ctx->dbPass : "", 0, 0,
                               size, size, ctx->sqlca, d->params, &a);
    });
    // Freed right after the one call that needs it, whether or not that call succeeded.
    trackedSecretFree(ctx, ctx->dbPass, "pass");
    // Stored before the status is tested: if the attach below fails, Disconnect finds the id here
    // and releases the association.
    d->assocId = static_cast<uint32_t>(a);
    if (!failed(st)) {
      // Option value and bit are set as a pair, the same state that databaseInformation leaves
      // behind.
      quillon_set_option(a, 1, 2, 0);
      d->options |= OPTION_RESEND;
      if (!db.empty()) {
        const std::string text = "ATTACH '" + quoteLiteral("filename " + db) + "'";
        st = runImmediate(ctx, "<execute_immediate>", text.c_str());
      }
    }
  }
  if (failed(st)) {
    checkQuillonStatus(ctx, ctx->sysStmt, "connect failure", false, true);
    return ctx;
  }
  lastCtx = ctx;
  ctx->autoCommit = (initFlags & ZEL_INIT_AUTO_COMMIT) ? 1 : 0;
  ctx->connected = 1;
  if ((initFlags & ZEL_INIT_NO_SETTINGS) == 0) {
    const int32_t r = settingStatements(ctx);
    // The status travels in the pointer, so the result is not an address here. Disconnect accepts
    // the value -1 and returns 1 for it.
    if (r != 1) return reinterpret_cast<CCtx*>(static_cast<intptr_t>(r));
  }
  if (!ctx->manualTransaction) {
    // A null return leaves the context in lastCtx, where Disconnect with a null argument picks it
    // up. The transaction is started before the information query, which reads a table.
    if (StartTrans(ctx, ctx->defTrans) != 1 || ctx->exceptionRaised) return nullptr;
  }
  if ((initFlags & ZEL_INIT_NO_SETTINGS) == 0) {
    if (databaseInformation(ctx) != 1) return nullptr;
    const int32_t r = characterSetStatements(ctx);
    if (r != 1) return reinterpret_cast<CCtx*>(static_cast<intptr_t>(r));
  } else {
    ctx->attFlags = ctx->attIdCset = ctx->attDefCset = ctx->attNatCset = 0;
    std::snprintf(ctx->version, sizeof ctx->version, "%s", kNoInfoVersion);
  }
  trimTrailingBlanks(ctx->version);
  const int a = assoc(ctx);
  int len = 0;
  char discard[64];
  quillon_association_info(a, 2, 64, ctx->serverText[0], &len);
  quillon_association_info(a, 0, 64, ctx->serverText[1], &len);
  quillon_association_info(a, 1, 64, discard, &len);
  char pidBuf[64] = {};
  // Only the first four bytes are the process id. If the call fails, execProcessId keeps this
  // process's own id, set earlier.
  if (quillon_association_info(a, 4, 64, pidBuf, &len) == 0) std::memcpy(&ctx->execProcessId, pidBuf, 4);
  ctx->attUniCset = charsetId("UNICODE");
  ctx->attUTF8Cset = charsetId("UTF8");
  ctx->attKanjiCset = charsetId("DEC_KANJI");
  ctx->attSjisCset = charsetId("SHIFT_JIS");
  return ctx;
}

// Ends the connection and frees the context in every case, even when the server reports an error;
// that error is thrown only after the local clean-up. With a null context it frees the one in
// lastCtx, if there is one.
extern "C" int32_t Disconnect(CCtx* ctx, int32_t finalize) {
  if (ctx == reinterpret_cast<CCtx*>(static_cast<intptr_t>(-1))) return 1;
  if (ctx == nullptr) {
    if (lastCtx == nullptr) return 1;
    CCtx* last = lastCtx;
    lastCtx = nullptr;
    // Nothing is said to the server, but an association that a failed attach left open
    // is ended with the context rather than left behind.
    if (!last->connected && last->parent == nullptr && last->dotnetCtx != nullptr && last->dotnetCtx->assocId != 0)
      quillon_release(static_cast<int>(last->dotnetCtx->assocId), 0);
    destroyContext(last);
    return 1;
  }
  ctx->exceptionRaised = 0;
  if (traceEnabled(ctx, TRACE_ENTRY)) {
    char label[64];
    std::snprintf(label, sizeof label, "Disconnect AssociateId : ");
    const char* fin = (finalize != 0 && ctx->parent == nullptr) ? " - finalize" : "";
    traceFormat(ctx, TRACE_ENTRY, "%s%p%s", label, reinterpret_cast<void*>(ctx->dotnetCtx != nullptr ? ctx->dotnetCtx->assocId : 0), fin);
  }
  int32_t st = 0;
  // An association opened by a connect whose attach failed is never connected: it is
  // released here all the same, so that it does not outlive its context.
  if (!ctx->connected && ctx->parent == nullptr && ctx->dotnetCtx != nullptr && ctx->dotnetCtx->assocId != 0) {
    callQuillon(ctx, ctx->sysStmt, "<disconnect>", [&] { return quillon_release(assoc(ctx), 0); });
    ctx->dotnetCtx->assocId = 0;
  }
  if (ctx->connected && ctx->dotnetCtx != nullptr) {
    ctx->connected = 0;
    traceLine(ctx, "<disconnect>", TRACE_CALLS);
    const bool secondary = ctx->parent != nullptr;
    // A secondary connection with an alias sends nothing here, because the default database
    // belongs to the parent.
    if (ctx->dbSpec != nullptr && ctx->dbSpec[0] != '\0' && !(secondary && ctx->dbAlias != nullptr))
      st = runImmediate(ctx, "<disconnect>", "DISCONNECT DEFAULT");
    // The association is shared, so only the connection that opened it may release it.
    if (!secondary) {
      const int32_t rel = callQuillon(ctx, ctx->sysStmt, "<disconnect>", [&] { return quillon_release(assoc(ctx), 0); });
      // The first failure is the one reported; the result of the release counts only if the
      // DISCONNECT went well.
      if (!failed(st)) st = rel;
    }
    if (failed(st)) {
      char text[256];
      getQuillonErrorText(ctx, text, sizeof text);
      std::string message = std::string("in <zelaccess> :") + (ctx->conName != nullptr ? ctx->conName : "") + "\n" + text;
      try {
        throwSQLException(ctx, message.c_str(), st, 0);
      } catch (...) {
        // The local clean-up still runs; the caller gets the error after it.
        Driver* d = ctx->zelDriver;
        destroyContext(ctx);
        if (d != nullptr) --d->connects;
        throw;
      }
    }
  }
  // Read before destroyContext, which deletes the context holding the pointer.
  Driver* d = ctx->zelDriver;
  destroyContext(ctx);
  if (d != nullptr) --d->connects;
  lastCtx = nullptr;
  return 1;
}

// Returns the context to a state close to a fresh one without giving up the association:
// statements are released at the server, then cursors and statement blocks are freed, and finally
// the transaction is rolled back. Only the internal statement survives.
extern "C" int32_t Cleanup(CCtx* ctx) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelCleanup");
  lastCtx = ctx;
  for (Stmt* s = ctx->stmtList != nullptr ? ctx->stmtList->nextStmt : nullptr; s != nullptr; s = s->nextStmt) {
    if (s->id == 0) continue;
    traceHex(ctx, "Cleanup <release_stmt>", s->id, TRACE_CALLS);
    const int id = static_cast<int>(s->id);
    const int32_t st = quillon_release_statement(assoc(ctx), 1, &id);
    if (failed(st) && st != QUILLON_UNKNOWN_STATEMENT) {
      char text[256];
      getQuillonErrorText(ctx, text, sizeof text);
      throwSQLException(ctx, (std::string("in <zelaccess:Cleanup>\n") + text).c_str(), st, 0);
    }
    // Zeroed one at a time, so that if an error ends the loop early, a repeated call skips the ids
    // already released.
    s->id = 0;
  }
  while (ctx->cursList != nullptr) freeCurs(ctx, ctx->cursList);
  // Drops what stands in front of the internal statement; the block after it handles what stands
  // behind. Between them they empty the list on both sides wherever that statement is.
  while (ctx->stmtList != nullptr && ctx->stmtList != ctx->sysStmt) {
    Stmt* s = ctx->stmtList;
    ctx->stmtList = s->nextStmt;
    s->usage = 1;
    s->STMT_FLAGS &= static_cast<uint16_t>(~STMT_CACHED);
    releaseStmtBlock(ctx, s, false);
  }
  if (ctx->stmtList != nullptr) {
    // Statements behind the system statement (the list's tail) go too.
    Stmt* sys = ctx->stmtList;
    while (sys->nextStmt != nullptr) {
      Stmt* s = sys->nextStmt;
      sys->nextStmt = s->nextStmt;
      s->usage = 1;
      s->STMT_FLAGS &= static_cast<uint16_t>(~STMT_CACHED);
      releaseStmtBlock(ctx, s, false);
    }
  }
  ctx->holdCursors = 0;
  ctx->exceptionRaised = 0;
  ctx->autoCommit = 1;
  freeTransactionBlocks(ctx);
  RollTrans(ctx);
  return 1;
}

// Returns "version:image version:build date" and, if words is given, fills it with up to six
// numbers. On entry the first two bytes of words hold how many the caller has room for.
extern "C" const char* GetDbInfo(CCtx* ctx, int32_t* words) {
  if (ctx == nullptr) return nullptr;
  enter(ctx, "zelGetDbInfo");
  if (words != nullptr) {
    uint16_t n = 0;
    // Has to be read before the loop, which overwrites words[0]. A count of 2 stores the default
    // and identifier character sets; a count of 0 stores nothing.
    std::memcpy(&n, words, 2);
    // The array holds n words; at most 6 are defined, so a request for more fills 6.
    const int32_t values[6] = {ctx->attDefCset, ctx->attIdCset, ctx->attNatCset, ctx->attFlags, ctx->processId, ctx->execProcessId};
    for (int i = 0; i < n && i < 6; ++i) words[i] = values[i];
  }
  std::string text = std::string(ctx->version) + ":" + std::to_string(ZEL_SHARED_IMAGE_VERSION) + ":" + std::to_string(ZEL_BUILD_DATE);
  char* buf = allocTempBuf(ctx, ctx->sysStmt, static_cast<uint32_t>(text.size() + 1));
  if (buf == nullptr) return nullptr;
  std::memcpy(buf, text.c_str(), text.size() + 1);
  // The buffer goes back to the pool at once: it stays valid until the next request.
  reinterpret_cast<TempBuf*>(buf - sizeof(TempBuf))->inUse = 0;
  return buf;
}
