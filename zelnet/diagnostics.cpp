// Error texts of the client library's codes, the error path after a failed call, the
// SQLDA2 and SQLCA trace dumps and the block dumps of the fatal path.
#include <cstdio>
#include <cstring>

#include "cursors.h"
#include "diagnostics.h"
#include "os.h"
#include "quillon.h"

namespace zel {

namespace {

// One row of the fallback table: a client library code and its fixed text. The texts are string
// literals, so a row owns nothing and needs no cleanup.
struct CodeText {
  int32_t code;
  const char* text;
};

// quillonCodeText searches this from the top and stops at the first match, so the order of rows
// has no effect, but a second row for the same code would never be reached. Code -2003 has no row
// because its text depends on two further values and is built before the search starts.
constexpr CodeText kCodeTexts[] = {
    {-2058, "A data value exceeded the maximum allowed for the data type."},
    {-2057, "quillon_fetch_many is already active for the cursor."},
    {-2053, "Too many network connections at server."},
    {-2052, "Requested service was shut down."},
    {-2051, "Requested service is not running."},
    {-2050, "Server timed-out inactive connection."},
    {-2049, "Password has expired."},
    {-2048, "Invalid select list."},
    {-2046, "Error returned from MS Windows GetProcAddress call."},
    {-2045, "Error returned from MS Windows LoadLibrary call."},
    {-2044, "Error returned from MS Windows LoadLibrary call."},
    {-2043, "Unsupported data type for operation or invalid column lengths."},
    {-2042, "Server doesn't support operation requested by client."},
    {-2041, "Partial write occured while sending a message to the server."},
    {-2040, "Error using the CommToolbox; check node name."},
    {-2039, "Can't access a resource in the Karvel Quillon control panel."},
    {-2038, "Can't find Karvel Quillon control panel file."},
    {-2037, "Network transport not supported on this platform."},
    {-2036, "Unable to connect to specified server using TCP/IP.\nCheck host name, hosts file, or name server."},
    {-2035, "The executor process has encountered an internal error."},
    {-2034, "User authentication failed."},
    {-2033, "No executor processes are available."},
    {-2032, "Service doesn't exist or is not running."},
    {-2031, "Karvel Quillon client API request is not supported."},
    {-2030, "The statement ID already has an active cursor."},
    {-2029, "Attempt to free SQLDA data memory not allocated by Karvel Quillon."},
    {-2028, "Incompatible column data type."},
    {-2027, "Invalid column data type."},
    {-2026, "Invalid column index number."},
    {-2025, "Duplicate cursor name."},
    {-2021, "Invalid parameter in ASSOCIATE_STR."},
    {-2019, "Invalid execute flag."},
    {-2016, "A batched quillon_execute or quillon_fetch_many context is active."},
    {-2015, "Attempt to free SQLDA memory not allocated by Karvel Quillon."},
    {-2014, "Invalid SQLCA structure."},
    {-2013, "Memory allocation failed."},
    {-2012, "Unable to open log file"},
    {-2011, "Internal client or server error. Examine log files for details"},
    {-2009, "Invalid cursor name."},
    {-2008, "Invalid statement ID."},
    {-2007, "Internal error parsing message protocol."},
    {-2006, "Invalid SQLDA structure."},
    {-2005, "Invalid association ID."},
    {-2001, "Invalid read or write buffer size."},
    {-2000, "Invalid routine parameter."},
};

}  // namespace

// Writes the text for a code into the caller's buffer without asking the library. Each path goes
// through snprintf, so the result is cut to size - 1 characters and ends in a zero. The values w1
// and w2 matter only for code -2003; for other codes they are ignored.
void quillonCodeText(int32_t code, int32_t w1, int32_t w2, char* area, size_t size) {
  // With size 0 there is no room even for the closing zero, so area is left untouched.
  if (size == 0) return;
  // For a network error w1 selects the text. With w1 = -2056 the text ends in w2 as the primary
  // error; with a w1 such as 10061, which matches none of the three, both numbers are printed as
  // they are.
  if (code == -2003) {
    if (w1 == -2054) {
      std::snprintf(area, size, "Network error: Karvel Net bad initialization.");
    } else if (w1 == -2055) {
      std::snprintf(area, size, "Network error: Karvel Net service lookup error.");
    } else if (w1 == -2056) {
      std::snprintf(area, size, "Network error: Karvel Net connect primary error: %ld.", static_cast<long>(w2));
    } else {
      std::snprintf(area, size, "Network returned an error.\nSQLERRD[0]: %ld\nSQLERRD[2]: %ld", static_cast<long>(w1),
                    static_cast<long>(w2));
    }
    return;
  }
  for (const auto& c : kCodeTexts) {
    if (c.code == code) {
      std::snprintf(area, size, "%s", c.text);
      return;
    }
  }
  // A code found nowhere still gives a text that carries the number, so the caller never ends up
  // with an empty message from here.
  std::snprintf(area, size, "Unknown error\nSQLCA.SQLCODE: %d", code);
}

// Fills area with the library's own text for the latest error and falls back to quillonCodeText
// when that text is empty. The size must be at least 1, because the first byte is cleared before
// anything else is done.
void getQuillonErrorText(CCtx* ctx, char* area, size_t size) {
  area[0] = '\0';
  int32_t code = 0, w1 = 0, w2 = 0;
  // The code and its two detail values are fetched first because the fallback needs them if the
  // text call yields nothing.
  int32_t st = quillon_get_error(assoc(ctx), &code, &w1, &w2);
  if (st == 0) {
    uint16_t len = 0;
    st = quillon_get_error_text(assoc(ctx), &len, area, static_cast<int>(size));
    if (st == 0) {
      // The test len <= size comes before the read of area[len - 1], which keeps that read inside
      // the buffer. For example, a len of 6 with a zero at area[5] becomes 5.
      if (len > 0 && len <= size && area[len - 1] == '\0') --len;  // a length that counts the zero
      // This leaves room for the closing zero: with size 1024 a len of 1024 or more becomes 1023.
      // The cast loses nothing, since a 16-bit len can only reach size when size itself fits in 16
      // bits.
      if (len >= size) len = static_cast<uint16_t>(size - 1);
      area[len] = '\0';
      // An empty text with code 0 stays empty; only a real code is worth the table lookup.
      if (len == 0 && code != 0) quillonCodeText(code, w1, w2, area, size);
      return;
    }
  }
  // Reached when either library call fails. The number printed is the status of the call that
  // failed, not the error that was being looked up.
  std::snprintf(area, size, "Multiple errors encountered\nMost recent error value: %d\n", st);
}

// Builds the message used for the trace, the stored last exception and the thrown one: a line with
// the label, then the error text, then the status. It calls the library for the text, so it has to
// run before another call replaces the error.
std::string formatQuillonError(CCtx* ctx, const char* label, int32_t status) {
  char text[1024];
  getQuillonErrorText(ctx, text, sizeof text);
  std::string message = std::string("in <zelnet:") + label + ">\n";
  // A text over 992 characters leaves no room for the status, so the suffix is dropped and the
  // whole message is cut to 1023 characters. A text of exactly 992 still gets its suffix and is
  // not cut.
  if (std::strlen(text) > 992) {
    message += text;
    if (message.size() > 1023) message.resize(1023);
    return message;
  }
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, " : QUILLON.STATUS:%d", status);
  return message + text + suffix;
}

// Gives 0 when the context has no SQLCA, so a 0 from here does not prove that the last call
// succeeded.
int32_t sqlcode(const CCtx* ctx) { return ctx->sqlca != nullptr ? ctx->sqlca->SQLCODE : 0; }

// Handles a failed call in a fixed order: capture the error, dump if fatal, trace, then tolerate,
// roll back, and finally record or throw. It returns ZEL_TOLERATED for a tolerated error, 0 with
// recordOnly, and otherwise whatever throwSQLException returns. Without a statement the status
// comes from dotnetCtx, which must then be set.
int32_t checkQuillonStatus(CCtx* ctx, Stmt* stmt, const char* label, bool tolerate, bool recordOnly) {
  const int32_t status = stmt != nullptr ? stmt->status : ctx->dotnetCtx->lastStatus;
  // The message and the SQLCODE are copied here, before the rollback below makes a new library
  // call. Moving either one after it could report the outcome of the rollback instead of the error
  // that led here.
  const std::string message = formatQuillonError(ctx, label, status);
  const int32_t code = sqlcode(ctx);
  const bool fatal = status == ZEL_FATAL;
  if (fatal) {
    std::printf("*****\n  ***** FATAL ERROR FOUND at %s\n", localTimestamp().c_str());
    std::printf("***** %s  ***** status = 0x%8.8X\n  *****\n", message.c_str(), static_cast<unsigned>(code));
    // The dump runs before connected is cleared, so it shows the value the connection had when the
    // error struck. The flush afterwards pushes the text out even if the process ends soon.
    dumpContext(ctx);
    std::fflush(stdout);
    ctx->connected = 0;
  }
  // The tolerate flag covers just the one status QUILLON_UNSUPPORTED; with the flag set, a
  // different failure still takes the full error path.
  const bool tolerated = tolerate && status == QUILLON_UNSUPPORTED;
  if (traceEnabled(ctx, TRACE_ERROR) && (!tolerated || fatal)) {
    traceLine(ctx, "** ERROR FOUND ", TRACE_ERROR);
    traceFormat(ctx, TRACE_ERROR, "** %s >> status = 0x%8.8X ($d) SQLstatus = 0x%8.8X (%d)", message.c_str(),
                static_cast<unsigned>(code), static_cast<unsigned>(status), status);
    const char* src = stmt != nullptr && stmt->src != nullptr ? stmt->src : "";
    // A source of 1074 characters is printed whole. From 1075 on the line is marked as truncated
    // and shows the first 1074.
    if (std::strlen(src) >= 1075) {
      traceFormat(ctx, TRACE_ERROR, "** SQLSRC( <TRUNCATED> >> \"%.1074s\"", src);
    } else {
      traceFormat(ctx, TRACE_ERROR, "** SQLSRC>> \"%s\"", src);
    }
    traceSqlca(ctx, ctx->sqlca);
  }
  // This return comes before the rollback, so a tolerated error leaves the current transaction as
  // it was. The error is still kept as the last exception.
  if (tolerated) {
    recordLastException(ctx, message.c_str(), status, code);
    return ZEL_TOLERATED;
  }
  // In autocommit mode the failed work is undone here, on the caller's statement or, without one,
  // on sysStmt. A fatal error skips this step, having already marked the connection as gone.
  // Outside autocommit the transaction is left for the caller to end.
  if (!fatal && ctx->connected && ctx->autoCommit) {
    Stmt* target = stmt != nullptr ? stmt : ctx->sysStmt;
    callQuillon(ctx, target, "<rollback2>", [&] { return quillon_execute_immediate(assoc(ctx), 0, "ROLLBACK"); });
    ctx->currTrans = TRANS_NONE;
  }
  if (recordOnly) {
    recordLastException(ctx, message.c_str(), status, code);
    return 0;
  }
  return throwSQLException(ctx, message.c_str(), status, code);
}

// ---- call timing ---------------------------------------------------------------------

namespace {
uint32_t ticks() { return os::monotonicMilliseconds(); }
}  // namespace

// Stores the start tick in the next of seven slots; timerStop turns that slot into an elapsed
// time. Nothing happens without a dotnetCtx or with OPTION_CALL_TIMING off.
void timerStart(CCtx* ctx) {
  DotnetCtx* d = ctx->dotnetCtx;
  if (d == nullptr || (d->options & OPTION_CALL_TIMING) == 0) return;
  int depth = d->callTimer.depth + 1;
  // Depth counts from 1 while the slots count from 0. After depth 7 the next start would be 8 and
  // goes back to 1, which overwrites slot 0 and keeps the index within the array.
  if (depth > 7) depth = 1;
  d->callTimer.depth = depth;
  d->callTimer.ticks[depth - 1] = ticks();
}

// Closes the slot at the current depth. With TRACE_ELAPSED off, depth is not lowered, so the time
// stays stored and the next start takes a new slot. After three start and stop pairs of which only
// the third is traced, that stop prints depths 3, 2 and 1, all under its own label.
void timerStop(CCtx* ctx, const char* label) {
  DotnetCtx* d = ctx->dotnetCtx;
  if (d == nullptr || (d->options & OPTION_CALL_TIMING) == 0 || d->callTimer.depth == 0) return;
  uint32_t& slot = d->callTimer.ticks[d->callTimer.depth - 1];
  // Unsigned subtraction stays right when the 32-bit counter wraps: a start at 0xFFFFFFF0 and a
  // stop at 0x00000010 give 32 milliseconds.
  slot = ticks() - slot;
  if (!traceEnabled(ctx, TRACE_ELAPSED)) return;
  while (d->callTimer.depth > 0) {
    traceFormat(ctx, TRACE_ELAPSED, "%s QUILLON network elapsed (%d) : %d", label, d->callTimer.depth,
                static_cast<int>(d->callTimer.ticks[d->callTimer.depth - 1]));
    --d->callTimer.depth;
  }
}

// ---- trace dumps -----------------------------------------------------------------------

const char* sqlTypeName(int type) {
  switch (type) {
    case 129: return "QUILLON_ASCII_STRING";
    case 130: return "QUILLON_GENERALIZED_NUMBER";
    case 131: return "QUILLON_GENERALIZED_DATE";
    case 132: return "QUILLON_VARCHAR";
    case 155: return "QUILLON_VARBYTE";
    case 159: return "QUILLON_LIST_VARBYTE";
    case 168: return "QUILLON_INTERVAL";
    case 449: return "SQLDA_VARCHAR";
    case 453: return "SQLDA_CHAR";
    case 481: return "SQLDA_FLOAT";
    case 485: return "SQLDA_DECIMAL";
    case 497: return "SQLDA_INTEGER";
    case 501: return "SQLDA_SMALLINT";
    case 503: return "SQLDA_DATE";
    case 505: return "SQLDA_QUADWORD";
    case 507: return "SQLDA_ASCIZ";
    case 509: return "SQLDA_SEGSTRING";
    case 515: return "SQLDA_TINYINT";
    case 516: return "SQLDA_VARBYTE";
    case 519: return "SQLDA2_DATETIME";
    case 521: return "SQLDA2_INTERVAL";
    case 600: return "SQLDA_SURROGATE";
    default: return "UNKNOWN DATATYPE";
  }
}

// Writes the descriptor's header and then its entries to the trace. With withData false, only the
// addresses of data and indicators are written, so column values stay out of the log.
void traceSqlda(const CCtx* ctx, const SQLDA2* s, bool withData) {
  const uint32_t m = TRACE_SQLDA;
  if (s == nullptr || !traceEnabled(ctx, m)) return;
  traceFormat(ctx, m, "SQLDA2                     : 0x%X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(s)));
  traceFormat(ctx, m, "SQLDA2 SQLDAID             : %.5s", s->SQLDAID);
  traceFormat(ctx, m, "SQLDA2 SQLDABC             : %d", s->SQLDABC);
  traceFormat(ctx, m, "SQLDA2 SQLN                : %d", s->SQLN);
  traceFormat(ctx, m, "SQLDA2 SQLD                : %d", s->SQLD);
  // SQLD counts the entries in use and SQLN those there is room for, and SQLD can be the larger
  // when a statement has more columns than were allowed for. Taking the smaller keeps the loop
  // inside the array: SQLD 12 with SQLN 10 prints 10 entries.
  const int n = s->SQLD < s->SQLN ? s->SQLD : s->SQLN;
  for (int i = 0; i < n; ++i) {
    const SQLVAR* v = &s->SQLVAR[0] + i;
    traceLine(ctx, "----------------------------", m);
    traceFormat(ctx, m, "SQLVAR                     : %d, (0x%X) ", i, static_cast<unsigned>(reinterpret_cast<uintptr_t>(v)));
    traceFormat(ctx, m, "SQLVAR SQLTYPE             : %d, (%s)", v->SQLTYPE, sqlTypeName(v->SQLTYPE));
    switch (v->SQLTYPE) {
      case SQLDA_FLOAT:
        // The length in octets tells the two floating types apart: 4 prints as REAL and 8 as
        // DOUBLE.
        traceFormat(ctx, m, v->SQLLEN < 5 ? "SQLVAR SQLLEN              : %d ( REAL ) " : "SQLVAR SQLLEN              : %d ( DOUBLE ) ", v->SQLLEN);
        break;
      case SQLDA_DECIMAL:
        traceFormat(ctx, m, "SQLVAR SQLPRECISION        : %d", v->SQLPRECISION);
        // The scale is the low 16 bits of SQLLEN read as a signed number, so low bits of 0xFFFE
        // print as -2 rather than 65534.
        traceFormat(ctx, m, "SQLVAR SQLSCALE            : %d", static_cast<int16_t>(v->SQLLEN & 0xFFFF));
        break;
      case SQLDA_INTEGER:
      case SQLDA_SMALLINT:
      case SQLDA_QUADWORD:
      case SQLDA_TINYINT:
        traceFormat(ctx, m, "SQLVAR SQLLENGTH           : %d", v->SQLPRECISION);
        traceFormat(ctx, m, "SQLVAR SQLSCALE            : %d", static_cast<int16_t>(v->SQLLEN & 0xFFFF));
        break;
      default:
        traceFormat(ctx, m, "SQLVAR SQLLEN              : %d", v->SQLLEN);
    }
    traceFormat(ctx, m, "SQLVAR SQLOCTET_LEN        : %d", v->SQLOCTET_LEN);
    const unsigned data = static_cast<unsigned>(reinterpret_cast<uintptr_t>(v->SQLDATA));
    if (withData && v->SQLDATA != nullptr) {
      std::string hex;
      // Limits the dump to 512 octets, or 1024 hex digits, and turns a negative length into 0 so
      // that the loop does not run.
      const int len = v->SQLOCTET_LEN < 512 ? (v->SQLOCTET_LEN < 0 ? 0 : v->SQLOCTET_LEN) : 512;
      char b[3];
      for (int k = 0; k < len; ++k) {
        // The unsigned cast matters because b holds just two digits and a zero. Where char is
        // signed, octet 0x85 would otherwise widen to FFFFFF85 and be cut to "FF".
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(v->SQLDATA[k]));
        hex += b;
      }
      traceFormat(ctx, m, "SQLVAR SQLDATA             : 0x%X data : 0x%s", data, hex.c_str());
    } else {
      traceFormat(ctx, m, "SQLVAR SQLDATA             : 0x%X", data);
    }
    const unsigned ind = static_cast<unsigned>(reinterpret_cast<uintptr_t>(v->SQLIND));
    // The indicator is read through its pointer, so it needs the same two conditions as the data:
    // withData set and a pointer that is not null.
    if (withData && v->SQLIND != nullptr) {
      traceFormat(ctx, m, "SQLVAR SQLIND              : 0x%X (%d) ", ind, quillon_indicator(v));
    } else {
      traceFormat(ctx, m, "SQLVAR SQLIND              : 0x%X ", ind);
    }
    traceFormat(ctx, m, "SQLVAR SQLCHRONO_SCALE     : %d", v->SQLCHRONO_SCALE);
    traceFormat(ctx, m, "SQLVAR SQLCHRONO_PRECISION : %d", v->SQLCHRONO_PRECISION);
    traceFormat(ctx, m, "SQLVAR SQLNAME_LEN         : %d", v->SQLNAME_LEN);
    // The precision stops the output at 128 characters even if the name field is full and has no
    // closing zero. SQLNAME_LEN is only shown, not used to cut the name.
    traceFormat(ctx, m, "SQLVAR SQLNAME             : %.128s", v->SQLNAME);
    traceFormat(ctx, m, "SQLVAR SQLSHAR_SET_NAME    : %.128s", v->SQLCHAR_SET_NAME);
    traceFormat(ctx, m, "SQLVAR SQLSHAR_SET_SCHEMA  : %.128s", v->SQLCHAR_SET_SCHEMA);
    traceFormat(ctx, m, "SQLVAR SQLSHAR_SET_CATALOG : %.128s", v->SQLCHAR_SET_CATALOG);
  }
  traceLine(ctx, "----------------------------", m);
}

// Does nothing unless TRACE_ERROR is on, the same level checkQuillonStatus uses for the lines it
// writes before this call.
void traceSqlca(const CCtx* ctx, const SQLCA* c) {
  const uint32_t m = TRACE_ERROR;
  if (c == nullptr || !traceEnabled(ctx, m)) return;
  traceFormat(ctx, m, "SQLCA                     : 0x%X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(c)));
  traceFormat(ctx, m, "SQLCA SQLCAID             : %.5s", c->SQLCAID);
  traceFormat(ctx, m, "SQLCA SQLCABC             : %d", c->SQLCABC);
  traceFormat(ctx, m, "SQLCA SQLCODE             : %d", c->SQLCODE);
  traceFormat(ctx, m, "SQLCA SQLERRML            : %d", c->SQLERRML);
  // SQLERRML is brought into the range 0 to 70 before it serves as the print precision. printf
  // treats a negative precision as if none were given and would then read on until it met a zero
  // byte.
  const int ml = c->SQLERRML < 0 ? 0 : (c->SQLERRML > 70 ? 70 : c->SQLERRML);
  traceFormat(ctx, m, "SQLCA SQLERRMC            : %.*s", ml, c->SQLERRMC);
  for (int i = 0; i < 6; ++i) traceFormat(ctx, m, "SQLCA SQLCERRD            : [%d]  %d", i, c->SQLERRD[i]);
  // The warning flags are cast to unsigned char so that a byte above 0x7F prints as two hex digits
  // and not as a sign-extended value.
  for (int i = 0; i < 8; ++i)
    traceFormat(ctx, m, "SQLCA SQLWARN%d            : 0x%X", i, static_cast<unsigned char>(c->SQLWARN[i]));
  traceFormat(ctx, m, "SQLCA SQLEXT              : %.8s", c->SQLEXT);
}

// ---- block dumps (standard output) ---------------------------------------------------

namespace {

const char kRule[] = "----------------------------------------------------------\n";

// Keeps the low 32 bits of an address to fit the eight-digit columns. In a 64-bit process
// 0x00007FF612345678 shows as 0x12345678, so the value helps to match blocks within a dump but is
// not a full pointer.
unsigned addr(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }
void field(const char* name, uint32_t value) { std::printf("%20s : 0x%8.8X\n", name, value); }
void fieldp(const char* name, const void* p) { field(name, addr(p)); }
// A null pointer prints as address 0 with an empty text, which tells it apart from an empty string
// at a real address. Any other pointer must lead to a zero-terminated string.
void text(const char* name, const char* t) {
  std::printf("%20s : 0x%8.8X : \"%s\"\n", name, addr(t), t != nullptr ? t : "");
}

// Returns at once for a null block, which lets dumpStmt pass all six of its DA pointers unchecked.
// Of the SQLDA2 only the header counts are shown; the entries are left to traceSqlda.
void dumpDa(const char* title, zel::ZelDa* da) {
  if (da == nullptr) return;
  std::printf("%s", kRule);
  std::printf(" Contents of DA block  0x%8.8X\n", addr(da));
  std::printf("%s", kRule);
  (void)title;
  field("len", da->len);
  field("varType", da->varType);
  field("sqldaLen", da->sqldaLen);
  field("sqldaOffset", da->sqldaOffset);
  field("varLen", da->varLen);
  field("varOffset", da->varOffset);
  field("parLen", da->parLen);
  field("parOffset", da->parOffset);
  field("blobCount", da->blobCount);
  field("blobVarLen", da->blobVarLen);
  field("blobVarOffset", da->blobVarOffset);
  field("varDataLen", da->varDataLen);
  field("varDataOffset", da->varDataOffset);
  field("numDataAreas", da->numDataAreas);
  field("ZELDA_FLAGS", da->ZELDA_FLAGS);
  SQLDA2* s = zel::sqlda(da);
  std::printf("%s", kRule);
  std::printf(" Contents of SQLDA2 block  0x%8.8X\n", addr(s));
  std::printf("%s", kRule);
  field("SQLDABC", static_cast<uint32_t>(s->SQLDABC));
  field("SQLN", static_cast<uint32_t>(s->SQLN));
  field("SQLD", static_cast<uint32_t>(s->SQLD));
}

void dumpSqlca(const SQLCA* c) {
  if (c == nullptr) return;
  std::printf("%s", kRule);
  std::printf(" Contents of SQLCA block  0x%8.8X\n", addr(c));
  std::printf("%s", kRule);
  field("SQLCABC", static_cast<uint32_t>(c->SQLCABC));
  field("SQLCODE", static_cast<uint32_t>(c->SQLCODE));
  for (int i = 0; i < 6; ++i) field("SQLERRD", static_cast<uint32_t>(c->SQLERRD[i]));
}

// Prints the statement's own fields first and then the contents of the blocks it points to. Its
// cursors appear by address only, to be matched with the CURS blocks that dumpContext prints
// later. The statement pointer must not be null.
void dumpStmt(Stmt* s) {
  std::printf("%s", kRule);
  std::printf(" Contents of STMT block  0x%8.8X\n", addr(s));
  std::printf("%s", kRule);
  fieldp("nextStmt", s->nextStmt);
  fieldp("parent", s->parent);
  fieldp("ctx", s->ctx);
  std::printf("%20s : 0x%8.8X (len:%d) : \"%s\"\n", "src", addr(s->src),
              s->src != nullptr ? static_cast<int>(std::strlen(s->src)) : 0, s->src != nullptr ? s->src : "");
  fieldp("paramDa", s->paramDa);
  fieldp("inputDa", s->inputDa);
  fieldp("outputDa", s->outputDa);
  fieldp("prefetchDa", s->prefetchDa);
  fieldp("insertDa", s->insertDa);
  fieldp("updateDa", s->updateDa);
  fieldp("sqlca", s->sqlca);
  fieldp("curs", s->curs);
  fieldp("refreshCurs", s->refreshCurs);
  text("tableName", s->tableName);
  fieldp("inputBuf", s->inputBuf);
  fieldp("outputBuf", s->outputBuf);
  fieldp("tempBuf", s->tempBuf);
  fieldp("blobBuf", s->blobBuf);
  field("id", s->id);
  field("insertStmtId", s->insertStmtId);
  field("updateStmtId", s->updateStmtId);
  field("type", static_cast<uint32_t>(s->type));
  field("inputLen", static_cast<uint32_t>(s->inputLen));
  field("outputLen", static_cast<uint32_t>(s->outputLen));
  field("blobBufLen", static_cast<uint32_t>(s->blobBufLen));
  field("usage", static_cast<uint32_t>(s->usage));
  field("status", static_cast<uint32_t>(s->status));
  // Exactly five characters at most are printed, so sqlState needs no closing zero.
  std::printf("%20s : 0x%8.8X : \"%.*s\"\n", "sqlState", addr(s->sqlState), 5, s->sqlState);
  field("STMT_FLAGS", s->STMT_FLAGS);
  dumpDa("paramDa", s->paramDa);
  dumpDa("inputDa", s->inputDa);
  dumpDa("outputDa", s->outputDa);
  dumpDa("prefetchDa", s->prefetchDa);
  dumpDa("insertDa", s->insertDa);
  dumpDa("updateDa", s->updateDa);
  dumpSqlca(s->sqlca);
}

// Child and owner cursors are shown by address and not followed, so the cost is fixed and links
// that lead back to this cursor cannot cause a loop.
void dumpCurs(Curs* c) {
  std::printf("%s", kRule);
  std::printf(" Contents of CURS block  0x%8.8X\n", addr(c));
  std::printf("%s", kRule);
  fieldp("nextCurs", c->nextCurs);
  fieldp("owner", c->owner);
  fieldp("childCurs", c->childCurs);
  fieldp("nextChildCurs", c->nextChildCurs);
  fieldp("stmt", c->stmt);
  text("tableName", c->tableName);
  fieldp("dbkey", c->dbkey);
  fieldp("segBuffer", c->segBuffer);
  fieldp("segSqlda", c->segSqlda);
  text("name", c->name);
  field("stmtId", c->stmtId);
  field("segId", c->segId);
  field("currId", static_cast<uint32_t>(c->currId));
  field("maxId", static_cast<uint32_t>(c->maxId));
  field("CURS_FLAGS", c->CURS_FLAGS);
}

}  // namespace

// Prints the context, its driver, the listed statements and cursors, and last the memory ranges.
// It writes to standard output rather than through the trace calls, so it works whatever the trace
// level is. It changes nothing, but it follows live pointers, so the lists must not be altered
// while it runs.
void dumpContext(CCtx* ctx) {
  std::printf("%s", kRule);
  std::printf(" Contents of CTX block  0x%8.8X\n", addr(ctx));
  std::printf("%s", kRule);
  fieldp("zelDriver", ctx->zelDriver);
  fieldp("dotnetCtx", ctx->dotnetCtx);
  fieldp("sqlca", ctx->sqlca);
  fieldp("twopcCtx", ctx->twopcCtx);
  fieldp("txCtx", ctx->txCtx);
  text("dbSpec", ctx->dbSpec);
  text("dbUser", ctx->dbUser);
  fieldp("dbPass", ctx->dbPass);  // the address only: a password is never written out
  text("dbFlags", ctx->dbFlags);
  text("dbAttachSpec", ctx->dbAttachSpec);
  text("conName", ctx->conName);
  text("dbAlias", ctx->dbAlias);
  fieldp("sysStmt", ctx->sysStmt);
  fieldp("stmtList", ctx->stmtList);
  fieldp("cursList", ctx->cursList);
  fieldp("parent", ctx->parent);
  text("version", ctx->version);
  field("processId", static_cast<uint32_t>(ctx->processId));
  field("execProcessId", static_cast<uint32_t>(ctx->execProcessId));
  field("traceLevel", ctx->traceLevel);
  field("nextCursId", ctx->nextCursId);
  field("defTrans", static_cast<uint32_t>(ctx->defTrans));
  field("defRWTrans", static_cast<uint32_t>(ctx->defRWTrans));
  field("currTrans", static_cast<uint32_t>(ctx->currTrans));
  field("attFlags", static_cast<uint32_t>(ctx->attFlags));
  field("attIdCset", static_cast<uint32_t>(ctx->attIdCset));
  field("attDefCset", static_cast<uint32_t>(ctx->attDefCset));
  field("attNatCset", static_cast<uint32_t>(ctx->attNatCset));
  field("attUniCset", static_cast<uint32_t>(ctx->attUniCset));
  field("attUTF8Cset", static_cast<uint32_t>(ctx->attUTF8Cset));
  field("lockWait", static_cast<uint32_t>(ctx->lockWait));
  field("allocCounter", static_cast<uint32_t>(ctx->allocCounter));
  field("stmtIdCounter", static_cast<uint32_t>(ctx->stmtIdCounter));
  field("cursorCounter", static_cast<uint32_t>(ctx->cursorCounter));
  field("forceTransType", static_cast<uint32_t>(ctx->forceTransType));
  field("autoCommit", static_cast<uint32_t>(ctx->autoCommit));
  field("autoTransaction", static_cast<uint32_t>(ctx->autoTransaction));
  field("manualTransaction", static_cast<uint32_t>(ctx->manualTransaction));
  field("connected", static_cast<uint32_t>(ctx->connected));
  field("exceptionRaised", static_cast<uint32_t>(ctx->exceptionRaised));
  field("holdCursors", static_cast<uint32_t>(ctx->holdCursors));
  field("ZUMConnection", static_cast<uint32_t>(ctx->ZUMConnection));
  text("lastExcMessage", ctx->lastExcMessage);
  // The driver block is optional; without one the dump goes straight on to the statements.
  if (const Driver* d = ctx->zelDriver) {
    std::printf("%s", kRule);
    std::printf(" Contents of DRIVER block  0x%8.8X\n", addr(d));
    std::printf("%s", kRule);
    // The callback is a function pointer, so it has to be cast before addr can take it.
    field("exceptionCallback", addr(reinterpret_cast<const void*>(d->exceptionCallback)));
    field("callerValue", static_cast<uint32_t>(d->callerValue));
    field("traceCallback", addr(reinterpret_cast<const void*>(d->traceCallback)));
    field("pid", static_cast<uint32_t>(d->pid));
    field("thread", static_cast<uint32_t>(d->thread));
    field("connects", static_cast<uint32_t>(d->connects));
    std::printf("%20s : 0x%8.8X : %d\n", "version", static_cast<unsigned>(d->version), d->version);
    std::printf("%20s : 0x%8.8X : %d\n", "instance", static_cast<unsigned>(d->instance), d->instance);
    field("initFlags", d->initFlags);
    field("DRIVER_FLAGS", d->DRIVER_FLAGS);
  }
  // Only blocks linked into these two lists are dumped in full. sysStmt is printed above as an
  // address, and its contents appear here only if it is on stmtList as well.
  for (Stmt* s = ctx->stmtList; s != nullptr; s = s->nextStmt) dumpStmt(s);
  for (Curs* c = ctx->cursList; c != nullptr; c = c->nextCurs) dumpCurs(c);
  dumpSqlca(ctx->sqlca);
  std::printf("%s", kRule);
  std::printf(" Memory ranges CTX block  0x%8.8X\n", addr(ctx));
  std::printf("%s", kRule);
  // The second address is the start plus the size, so it is one past the last octet: a block of
  // 0x100 octets at 0x1000 is shown as 0x1000 => 0x1100.
  std::printf("%20s : 0x%8.8X => 0x%8.8X (%12d octets)\n", "CTX", addr(ctx), addr(ctx) + static_cast<unsigned>(sizeof(CCtx)),
              static_cast<int>(sizeof(CCtx)));
  for (Stmt* s = ctx->stmtList; s != nullptr; s = s->nextStmt) {
    // Ranges are listed for the input, output and prefetch areas; the parameter, insert and update
    // areas appear only in the statement dump above. Each length comes from the block's own len
    // field, and null areas are skipped.
    for (zel::ZelDa* da : {s->inputDa, s->outputDa, s->prefetchDa}) {
      if (da != nullptr)
        std::printf("%20s : 0x%8.8X => 0x%8.8X (%12d octets)\n", "DA", addr(da), addr(da) + da->len, static_cast<int>(da->len));
    }
  }
}

}  // namespace zel
