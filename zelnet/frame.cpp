// The bridge's frame: tracing, the counted allocator, error reporting and the small exports.
#include "frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "os.h"

namespace zel {

// Turns labelled values into trace lines, hands out counted memory and delivers errors to the
// caller. The labelled trace helpers and the allocator meet in traceFormat, which checks the
// context's level, builds the line in a fixed buffer and passes it to emit. The Driver decides how
// an error travels: with an exception callback the reporter sets exceptionRaised and returns 0,
// without one it throws a C string. The exports at the end create or reuse the Driver in Init and
// delete it in Finalize, so it must outlive the contexts that point to it. The last-error exports
// fall back on lastCtx when given a null context.
CCtx* lastCtx = nullptr;
const char* failAllocationLabel = nullptr;

namespace {

constexpr size_t kLineMax = 4096;

// Rewrites "%p" as "%08X" so that pointers print as eight upper-case hexadecimal digits.
// Only "%p" without flags or width is rewritten; the bridge's formats use no other form.
void rewritePointerFormat(const char* format, char* out, size_t size) {
  size_t o = 0;
  // The margin leaves room for the longest step and the terminator: with size 1024 the last pass
  // starts at o = 1018, a four-byte write ends at 1022, and the terminator goes there. A longer
  // format is cut.
  for (const char* f = format; *f != '\0' && o + 5 < size; ++f) {
    // Both percent signs are copied together, so that in "%%p" the second one is not taken for the
    // start of a pointer conversion.
    if (f[0] == '%' && f[1] == '%') {
      out[o++] = '%';
      out[o++] = '%';
      ++f;
    } else if (f[0] == '%' && f[1] == 'p') {
      std::memcpy(out + o, "%08X", 4);
      o += 4;
      ++f;
    } else {
      out[o++] = *f;
    }
  }
  out[o] = '\0';
}

// Reads ctx without a check, so callers must have ruled out null, as traceEnabled does. The
// callback gets the text without a line end; standard output gets one added.
void emit(const CCtx* ctx, const char* text) {
  const Driver* d = ctx->zelDriver;
  if (d != nullptr && d->traceCallback != nullptr) {
    d->traceCallback(text);
  } else {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
  }
}

}  // namespace

int formatTextV(char* out, size_t size, const char* format, va_list ap) {
  char fmt[1024];
  rewritePointerFormat(format, fmt, sizeof fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The result is vsnprintf's: the length the whole text would need, which can exceed size - 1
  // when the text was cut. Don't use it unchecked as an index into out.
  return std::vsnprintf(out, size, fmt, ap);
#pragma GCC diagnostic pop
}

int formatText(char* out, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = formatTextV(out, size, format, ap);
  va_end(ap);
  return n;
}


void emitTraceLine(const CCtx* ctx, const char* text) { emit(ctx, text); }

void traceFormat(const CCtx* ctx, uint32_t mask, const char* format, ...) {
  // A null context stops here, which is what lets emit read ctx freely. A mask of 0 passes at
  // every trace level.
  if (!traceEnabled(ctx, mask)) return;
  char line[kLineMax];
  va_list ap;
  va_start(ap, format);
  formatTextV(line, sizeof line, format, ap);
  va_end(ap);
  emit(ctx, line);
}

void traceHex(const CCtx* ctx, const char* label, uint32_t value, uint32_t mask) {
  traceFormat(ctx, mask, "%.4096s%8X", label, value);
}
void tracePtr(const CCtx* ctx, const char* label, const void* value, uint32_t mask) {
  traceFormat(ctx, mask, "%.4096s%p", label, value);
}
void traceHex2(const CCtx* ctx, const char* label, uint32_t a, uint32_t b, uint32_t mask) {
  traceFormat(ctx, mask, "%.4096s%8X : %8X", label, a, b);
}
void tracePtrHex(const CCtx* ctx, const char* label, const void* p, uint32_t b, uint32_t mask) {
  traceFormat(ctx, mask, "%.4096s%p : %8X", label, p, b);
}
void traceText(const CCtx* ctx, const char* label, const char* text, uint32_t mask) {
  if (!traceEnabled(ctx, mask)) return;
  traceFormat(ctx, mask, "%.4096s%s", label, text != nullptr ? text : "");
}
void traceCounted(const CCtx* ctx, const char* label, const char* text, size_t length, uint32_t mask) {
  // The precision bounds the read, so text needs no terminator as long as length bytes are
  // readable.
  traceFormat(ctx, mask, "%.4096s%.*s", label, static_cast<int>(length), text != nullptr ? text : "");
}

namespace {

void* countedAlloc(CCtx* ctx, size_t size, const char* label, bool secret) {
  // The hook acts before the counter changes, so a forced failure leaves the same state as a
  // refused calloc.
  if (failAllocationLabel != nullptr && std::strcmp(failAllocationLabel, label) == 0) return nullptr;
  // A request for 0 bytes takes one byte, because calloc may return null for size 0 and callers
  // read null as a refusal.
  void* p = std::calloc(1, size == 0 ? 1 : size);
  if (p == nullptr) return nullptr;
  // Without a context the block is neither counted nor traced. Free it the same way, or
  // allocCounter goes out of balance.
  if (ctx != nullptr) {
    ++ctx->allocCounter;
    // The size is left out because it would give away the secret's length, being that length plus
    // one.
    if (secret) traceFormat(ctx, TRACE_MEMORY, "%s : 0x%p ( %s )", " ALLOC   : ", p, label);
    else traceFormat(ctx, TRACE_MEMORY, "%s : 0x%p ( %s %d )", " ALLOC   : ", p, label, static_cast<int>(size));
  }
  return p;
}

}  // namespace

void* trackedAlloc(CCtx* ctx, size_t size, const char* label) { return countedAlloc(ctx, size, label, false); }

char* trackedSecretDup(CCtx* ctx, const char* text, const char* label) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(countedAlloc(ctx, n + 1, label, true));
  if (copy != nullptr) std::memcpy(copy, text, n + 1);
  return copy;
}

void trackedSecretFree(CCtx* ctx, char*& secret, const char* label) {
  if (secret == nullptr) return;
  // Written through a volatile pointer, so that the clearing of memory about to be freed
  // is not optimised away.
  volatile char* p = secret;
  while (*p != '\0') *p++ = '\0';
  trackedFree(ctx, secret, label);
  // The caller's own pointer is cleared through the reference, so a repeated call returns at the
  // null check instead of freeing twice.
  secret = nullptr;
}

void trackedFree(CCtx* ctx, void* p, const char* label) {
  if (p == nullptr) return;
  if (ctx != nullptr) {
    // The block's size is not known at this point, so the line shows 0 in its place.
    traceFormat(ctx, TRACE_MEMORY, "%s : 0x%p ( %s %d )", " DEALLOC : ", p, label, 0);
    --ctx->allocCounter;
  }
  std::free(p);
}

char* trackedStrdup(CCtx* ctx, const char* text, const char* label) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(trackedAlloc(ctx, n + 1, label));
  if (copy != nullptr) std::memcpy(copy, text, n + 1);
  return copy;
}

int32_t throwSQLException(CCtx* ctx, const char* message, int32_t status, int32_t code) {
  // A driver is found only through a context, so the callback branch below can use ctx without
  // checking it.
  const Driver* d = ctx != nullptr ? ctx->zelDriver : nullptr;
  if (d != nullptr && d->exceptionCallback != nullptr) {
    char statusText[16];
    // The status goes out as bare hexadecimal digits: 0x23000 becomes "23000".
    std::snprintf(statusText, sizeof statusText, "%X", static_cast<unsigned>(status));
    if (traceEnabled(ctx, TRACE_ENTRY)) {
      char line[kLineMax];
      unsigned assoc = ctx->dotnetCtx != nullptr ? ctx->dotnetCtx->assocId : 0;
      std::snprintf(line, sizeof line, "throwSQLException sqlstatus : %s  AssociateId: 0x%X >> %s ", statusText, assoc,
                    message);
      traceHex2(ctx, line, static_cast<uint32_t>(status), static_cast<uint32_t>(code), TRACE_ENTRY);
    }
    d->exceptionCallback(message, statusText, code);
    // The callback path returns normally, so callers have to stop their work themselves; the flag
    // tells them an error was reported until enter or enterAssoc clears it.
    ctx->exceptionRaised = 1;
    return 0;
  }
  char head[64];
  std::snprintf(head, sizeof head, " status : %X , zelCode : %X\n", static_cast<unsigned>(status),
                static_cast<unsigned>(code));
  if (ctx == nullptr) throw static_cast<const char*>("OutOfMemoryError : ");
  // The text must live in the context, since a local string would be destroyed while the exception
  // unwinds and leave the caught pointer dangling.
  ctx->thrownText = std::string(head) + message;
  throw static_cast<const char*>(ctx->thrownText.c_str());
}

// A message longer than the 255 characters the area holds is cut to 255 characters.
void recordLastException(CCtx* ctx, const char* message, int32_t status, int32_t code) {
  if (ctx == nullptr) return;
  // The area is allocated at the first error and reused afterwards. If that allocation is refused,
  // the earlier status and code stay as they were.
  if (ctx->lastExcMessage == nullptr) {
    ctx->lastExcMessage = static_cast<char*>(trackedAlloc(ctx, 256, "lastExcMessage"));
    if (ctx->lastExcMessage == nullptr) return;
  }
  // The message is passed as an argument, not as the format, so percent signs in it are copied
  // literally.
  std::snprintf(ctx->lastExcMessage, 256, "%s", message);
  ctx->lastStatus = status;
  ctx->lastCode = code;
}

// The driver is a separate parameter because the context may be the very thing that could not be
// allocated. With a null ctx the trace does nothing and the callback can still be reached.
int32_t reportOutOfMemory(CCtx* ctx, const Driver* driver, const char* label, size_t size) {
  if (size != 0) traceFormat(ctx, TRACE_ENTRY, " error while trying to allocate  %d bytes \n", static_cast<int>(size));
  std::string text = std::string("OutOfMemoryError : ") + label;
  if (driver != nullptr && driver->exceptionCallback != nullptr) {
    driver->exceptionCallback(text.c_str(), "", 0);
    if (ctx != nullptr) ctx->exceptionRaised = 1;
    return 0;
  }
  if (ctx != nullptr) {
    ctx->thrownText = text;
    throw static_cast<const char*>(ctx->thrownText.c_str());
  }
  // Without a context there is nothing to keep the text in; the label texts are fixed.
  throw static_cast<const char*>("OutOfMemoryError : @new CTX");
}

int32_t reportMissing(CCtx* ctx, const char* kind, const char* operation) {
  std::string message = std::string("Missing ") + kind + " in " + operation;
  // The local string is enough here: throwSQLException copies it into the context before throwing,
  // and on the callback path it lives until the call returns.
  return throwSQLException(ctx, message.c_str(), ZEL_MISSING_HANDLE, 0);
}

void enter(CCtx* ctx, const char* traceName) {
  // Clearing first means that a set flag after the call belongs to this call. ctx is used
  // unchecked, so exports test for null before entering.
  ctx->exceptionRaised = 0;
  traceLine(ctx, traceName, TRACE_ENTRY);
}

void enterAssoc(CCtx* ctx, const char* traceName) {
  ctx->exceptionRaised = 0;
  if (traceEnabled(ctx, TRACE_ENTRY)) {
    char label[128];
    std::snprintf(label, sizeof label, "%s AssociateId : ", traceName);
    // The id is passed as a pointer value to get the zero-filled eight-digit form: 0x1F prints as
    // 0000001F. Without an association block it prints as zeros.
    tracePtr(ctx, label, reinterpret_cast<void*>(ctx->dotnetCtx != nullptr ? ctx->dotnetCtx->assocId : 0), TRACE_ENTRY);
  }
}

std::string localTimestamp() {
  const os::LocalTime t = os::localTimeNow();
  char out[96];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return out;
}

}  // namespace zel

using namespace zel;

namespace {

// Keeps the lower half of a slot and ignores whatever the upper half holds: 0x1FFFFFFFF gives -1.
int32_t low32(int64_t slot) { return static_cast<int32_t>(static_cast<uint64_t>(slot) & 0xFFFFFFFFu); }

// Slots 0 to 3 carry Init's input as well (count, version, instance and flags), so Init has to
// read them before calling this.
void fillPid(InitBlock* block) {
  block->slot[0] = ZEL_SHARED_IMAGE_VERSION;
  block->slot[1] = ZEL_BUILD_DATE;
  block->slot[2] = static_cast<int64_t>(os::processId());
  block->slot[3] = 0;
}

}  // namespace

extern "C" int32_t GetPID(InitBlock* block) {
  if (block != nullptr) fillPid(block);
  return os::processId();
}

// A null block is treated as an empty one: a new Driver with no version, instance or flags.
extern "C" Driver* Init(InitBlock* block, int32_t, ZelExceptionCallback exceptionCallback, int32_t callerValue,
                        ZelTraceCallback traceCallback) {
  InitBlock empty{};
  if (block == nullptr) block = &empty;
  const int32_t count = low32(block->slot[0]);
  const int32_t version = low32(block->slot[1]);
  const uint32_t flags = static_cast<uint32_t>(low32(block->slot[3]));
  if (flags & ZEL_INIT_CHECK_ONLY) {
    if (version != ZEL_SHARED_IMAGE_VERSION) {
      std::printf("%s ZELACCESS_Init *** INFO: driver version %d differs from shared image version %d \n",
                  localTimestamp().c_str(), version, ZEL_SHARED_IMAGE_VERSION);
      std::fflush(stdout);
    }
    fillPid(block);
    // No Driver exists in this mode. The 1 only signals success as a non-null value and must not
    // be dereferenced or given to Finalize. A version mismatch is printed but does not change the
    // result.
    return reinterpret_cast<Driver*>(1);
  }
  Driver* d = nullptr;
  // Slot 6 is read only when the block declares at least seven slots; a shorter block leads to a
  // new Driver.
  if (count >= 7 && block->slot[6] != 0) {
    // A reused Driver keeps its connects and DRIVER_FLAGS; the other fields are overwritten below.
    d = reinterpret_cast<Driver*>(static_cast<uintptr_t>(static_cast<uint64_t>(block->slot[6])));
    d->initFlags = flags | ZEL_INIT_REUSED;
  } else {
    // The non-throwing form lets a refused allocation reach the caller as null, and the braces
    // zero the fields not set below.
    d = new (std::nothrow) Driver{};
    if (d == nullptr) return nullptr;
    d->initFlags = flags;
  }
  d->version = version;
  d->instance = low32(block->slot[2]);
  d->thread = low32(block->slot[4]);
  d->exceptionCallback = exceptionCallback;
  d->callerValue = callerValue;
  d->traceCallback = traceCallback;
  d->pid = os::processId();
  fillPid(block);
  return d;
}

extern "C" int32_t InitExec(void) { return 0; }

extern "C" void Finalize(Driver* driver) { delete driver; }

extern "C" int32_t SetTraceLev(CCtx* ctx, int32_t mask) {
  if (ctx == nullptr) return 0;
  ctx->traceLevel = static_cast<uint32_t>(mask);
  return mask;
}

extern "C" int32_t GetInfo(CCtx* ctx) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelInfo");
  return 0;
}

extern "C" const char* GetLastErrorMessage(CCtx* ctx) {
  if (ctx == nullptr) ctx = lastCtx;
  if (ctx == nullptr) return nullptr;
  enter(ctx, "zelGetLastErrorMessage");
  // Only the status and code are reset. The message stays, so a second call returns the same text.
  // The pointer belongs to the context and the next recorded error overwrites its contents.
  ctx->lastStatus = 0;
  ctx->lastCode = 0;
  return ctx->lastExcMessage;
}

extern "C" const char* GetLastException(CCtx* ctx, int32_t* status, int32_t* code) {
  if (ctx == nullptr) ctx = lastCtx;
  if (ctx == nullptr) return nullptr;
  enter(ctx, "zelGetLastException");
  // The values are copied out before the reset below; a caller may pass null for either one.
  if (status != nullptr) *status = ctx->lastStatus;
  if (code != nullptr) *code = ctx->lastCode;
  ctx->lastStatus = 0;
  ctx->lastCode = 0;
  return ctx->lastExcMessage;
}

extern "C" void ReleaseMemory(CCtx* ctx, void* block) {
  if (block == nullptr) return;
  // The block must come from the counted allocator under the same context, so that the counter
  // matches. A null context just frees it.
  trackedFree(ctx, block, "mem");
}

extern "C" int32_t Action(void* record16) {
  if (record16 == nullptr) return 1;
  auto* b = static_cast<uint8_t*>(record16);
  // Clears bytes 0 to 1 and 8 to 15 and leaves 2 to 7 alone, so the record must be at least 16
  // bytes long.
  std::memset(b, 0, 2);
  std::memset(b + 8, 0, 8);
  return 1;
}
