// The bridge's frame: the process-level Driver, the connection context CCtx and its
// association block DotnetCtx, tracing, the counted allocator and the error path.
#pragma once

#include <zelnet/zelnet.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include <quillon/sqlda.h>

#include "constants.h"

namespace zel {

struct ZelDa;

}  // namespace zel

// The handles keep the global names the provider's header gives them.
struct Driver {
  ZelExceptionCallback exceptionCallback;
  int32_t callerValue;
  ZelTraceCallback traceCallback;
  int32_t pid;
  int32_t thread;
  int32_t connects;
  int32_t version;
  int32_t instance;
  uint32_t initFlags;
  uint32_t DRIVER_FLAGS;
};

// Association block. It starts with the parameter record handed to quillon_associate.
struct DotnetCtx {
  uint8_t params[784];  // the parameter record, laid out below
  uint32_t selectSqldaId[4];
  uint32_t paramSqldaId[4];
  uint32_t assocId;
  SQLCA* sqlca;
  uint32_t* optionWord;
  int32_t assocSize;
  int32_t lastStatus;
  struct {
    int32_t depth;
    uint32_t ticks[7];
  } callTimer;
  uint32_t options;  // OPTION_... bits
};

namespace zel {

// Offsets inside DotnetCtx::params.
namespace assocrec {
constexpr size_t kTextAreaSize = 18;   // u16: 512
constexpr size_t kTextAreaAddr = 20;   // u32: error-text area
constexpr size_t kClassAddr = 24;      // u32: class text
constexpr size_t kWord28 = 28;         // u16: 2
constexpr size_t kAppName = 40;        // u32: "ZelDotNet"
constexpr size_t kNode = 48;           // 128 bytes
constexpr size_t kUser = 176;          // 32 bytes
constexpr size_t kClass = 208;         // 32 bytes
constexpr size_t kConName = 240;       // 32 bytes
constexpr size_t kErrorText = 272;     // 512 bytes
constexpr size_t kSize = 784;
}  // namespace assocrec
static_assert(sizeof(DotnetCtx::params) == assocrec::kSize);

}  // namespace zel

struct CCtx {
  Driver* zelDriver;
  DotnetCtx* dotnetCtx;
  SQLCA* sqlca;
  void* twopcCtx;
  void* txCtx;
  char* dbSpec;
  char* dbUser;
  char* dbPass;
  char* dbFlags;
  char* dbAttachSpec;
  char* conName;
  char* dbAlias;
  Stmt* sysStmt;
  Stmt* stmtList;
  Curs* cursList;
  CCtx* parent;
  int32_t sharedAssociation;
  char version[64];
  int32_t processId;
  int32_t execProcessId;
  uint32_t traceLevel;
  uint32_t nextCursId;
  int32_t defTrans, defRWTrans, currTrans;
  int32_t attFlags, attIdCset, attDefCset, attNatCset, attSysCset, attUniCset, attUTF8Cset, attNLSCset;
  int32_t attKanjiCset, attSjisCset;
  int32_t clientCset, serverCset;
  int32_t maxTries;
  int32_t lockWait;
  int32_t allocCounter;
  int32_t stmtIdCounter;
  int32_t cursorCounter;
  int32_t forceTransType, autoCommit, autoTransaction, manualTransaction;
  int32_t connected;
  int32_t exceptionRaised;
  int32_t holdCursors;
  int32_t ZUMConnection;
  char* lastExcMessage;
  int32_t lastCode, lastStatus;
  char serverText[2][64];
  // The last character-set names looked up and their ids: the value accessors look up
  // the same column sets row after row (a row's columns take turns among a few).
  struct CsetName {
    char name[32];
    int32_t id;
  } csetCache[4];
  uint32_t csetCacheNext;
  // The UTF-16 units of the octets of the last two single-octet character sets whose
  // texts were read as UTF-16 (values_text.cpp), each unit found by the translation of
  // that octet when first met.
  // The octets of the units below 256 for the setters likewise (octets[u]).
  struct OctetUnits {
    bool used;
    int32_t set;
    uint32_t units[256];
    uint32_t octets[256];
    // Whether every unit below 0x80 has its own value as its octet (1), not (0), or not
    // yet known (-1): the setters then narrow ASCII runs several units at a time.
    int8_t asciiSame;
  } octetUnits[2];
  uint32_t octetUnitsNext;
  // The text thrown to a caller without an exception callback; kept here so that the
  // pointer the caller catches stays valid until the next error or until the context ends.
  std::string thrownText;
};

namespace zel {

// The process-wide last context: set by Connect and before every call into the client
// library, cleared by Disconnect. Unsynchronised, as contexts are used one thread at a time.
extern CCtx* lastCtx;

// Writes text when all bits of mask are set in the context's traceLevel: to the driver's
// trace callback, or as a line on standard output. A null context writes nothing.
inline void traceLine(const CCtx* ctx, const char* text, uint32_t mask);
// Writes a trace line whatever the trace level (traceLine's output half).
void emitTraceLine(const CCtx* ctx, const char* text);
// Labelled trace lines: the label (cut to 4096 characters) and a value; the whole line is
// limited to 4096 characters. Pointers print as eight upper-case hexadecimal digits.
void traceHex(const CCtx* ctx, const char* label, uint32_t value, uint32_t mask);        // "%8X"
void tracePtr(const CCtx* ctx, const char* label, const void* value, uint32_t mask);     // "%p"
void traceHex2(const CCtx* ctx, const char* label, uint32_t a, uint32_t b, uint32_t mask);  // "%8X : %8X"
void tracePtrHex(const CCtx* ctx, const char* label, const void* p, uint32_t b, uint32_t mask);  // "%p : %8X"
void traceText(const CCtx* ctx, const char* label, const char* text, uint32_t mask);
void traceCounted(const CCtx* ctx, const char* label, const char* text, size_t length, uint32_t mask);
// printf-style trace line; formatting happens only when the mask is enabled. "%p" prints
// as eight upper-case hexadecimal digits.
void traceFormat(const CCtx* ctx, uint32_t mask, const char* format, ...) __attribute__((format(printf, 3, 4)));
inline bool traceEnabled(const CCtx* ctx, uint32_t mask);

// snprintf into a fixed area, with "%p" written as eight upper-case hexadecimal digits
// (the form the bridge's trace and dump lines have always had).
int formatText(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int formatTextV(char* out, size_t size, const char* format, va_list ap);

// The counted allocator: zero-filled blocks, allocCounter kept, ALLOC/DEALLOC traced.
// trackedAlloc returns null when the memory is refused (the caller reports it).
void* trackedAlloc(CCtx* ctx, size_t size, const char* label);
void trackedFree(CCtx* ctx, void* p, const char* label);
char* trackedStrdup(CCtx* ctx, const char* text, const char* label);
// A counted copy of a secret (a password): its trace line names the label but not the
// length. null for a null text or a refused allocation.
char* trackedSecretDup(CCtx* ctx, const char* text, const char* label);
// Overwrites the secret's bytes, frees it and sets the pointer to null; null does nothing.
void trackedSecretFree(CCtx* ctx, char*& secret, const char* label);
// Test hook: when set, an allocation whose label equals this text fails.
extern const char* failAllocationLabel;

// Reports an error to the caller (callback, or a thrown text); returns 0.
int32_t throwSQLException(CCtx* ctx, const char* message, int32_t status, int32_t code);
// Stores the error for GetLastErrorMessage/GetLastException instead of reporting it.
void recordLastException(CCtx* ctx, const char* message, int32_t status, int32_t code);
// "OutOfMemoryError : " + label through the callback or thrown; returns 0.
int32_t reportOutOfMemory(CCtx* ctx, const Driver* driver, const char* label, size_t size);
// "Missing <kind> in <operation>", status 23000; returns 0.
int32_t reportMissing(CCtx* ctx, const char* kind, const char* operation);
// Entry discipline steps 1 and 2: clear exceptionRaised and trace the entry line.
void enter(CCtx* ctx, const char* traceName);
void enterAssoc(CCtx* ctx, const char* traceName);

// Local time as "%04d-%02d-%02d %02d:%02d:%02d.%03d".
std::string localTimestamp();

inline bool traceEnabled(const CCtx* ctx, uint32_t mask) { return ctx != nullptr && (ctx->traceLevel & mask) == mask; }
inline void traceLine(const CCtx* ctx, const char* text, uint32_t mask) {
  if (traceEnabled(ctx, mask)) emitTraceLine(ctx, text);
}

}  // namespace zel
