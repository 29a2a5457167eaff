// Numeric values and null indicators.
//
// A mismatched accessor never reads or writes outside the variable's data area
// (SQLOCTET_LEN bytes at SQLDATA): a getter reads the bytes of its width that lie inside
// the area (missing high-order bytes read as zero, no area reads as 0), and a setter whose
// value does not fit the area writes nothing and reports "A data value exceeded the maximum
// allowed for the data type." (status -2058).
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "records.h"
#include "values.h"

using namespace zel;

namespace zel {

SQLVAR* reportBadVariable(CCtx* ctx) {
  throwSQLException(ctx, "Bad variable number ", ZEL_BAD_VARIABLE, 0);
  return nullptr;
}

int32_t reportTooLarge(CCtx* ctx) {
  return throwSQLException(ctx, "A data value exceeded the maximum allowed for the data type.", -2058, 0);
}

}  // namespace zel

namespace {

// The zero-terminated text of a QUILLON_GENERALIZED_NUMBER, bounded by its area.
std::string numberText(const SQLVAR* v) {
  const uint32_t room = dataRoom(v);
  return std::string(v->SQLDATA, strnlen(v->SQLDATA, room));
}

int32_t parse32(const std::string& t) {
  errno = 0;
  const long long v = std::strtoll(t.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

template <class T>
T readRaw(const SQLVAR* v) {
  const uint32_t room = dataRoom(v);
  T out;
  if (room >= sizeof(T)) {  // the common case, one fixed-size copy
    std::memcpy(&out, v->SQLDATA, sizeof(T));
    return out;
  }
  unsigned char bytes[sizeof(T)] = {};
  std::memcpy(bytes, v->SQLDATA, room);
  std::memcpy(&out, bytes, sizeof(T));
  return out;
}

// One getter for every width: a GENERALIZED_NUMBER is read from its text, any other type
// as the getter's own type from the bytes inside the data area.
template <class T>
T getNumber(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, const char* trace) {
  if (ctx == nullptr) return 0;
  ctx->exceptionRaised = 0;
  traceLine(ctx, trace, TRACE_CALLS);
  const SQLVAR* v = valueVar(ctx, stmt, index, area);
  if (v == nullptr || dataRoom(v) == 0) return 0;
  if (v->SQLTYPE == QUILLON_GENERALIZED_NUMBER) {
    if constexpr (std::is_floating_point_v<T>) {
      return static_cast<T>(std::strtod(numberText(v).c_str(), nullptr));
    } else if constexpr (sizeof(T) == 8) {
      return static_cast<T>(std::strtoll(numberText(v).c_str(), nullptr, 10));
    } else {
      return static_cast<T>(parse32(numberText(v)));
    }
  }
  return readRaw<T>(v);
}

// The two digits of every number below 100, "00" to "99".
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int k = 0; k < 100; ++k) {
    pairs[2 * k] = static_cast<char>('0' + k / 10);
    pairs[2 * k + 1] = static_cast<char>('0' + k % 10);
  }
  return pairs;
}();

// Writes the two digits of k (below 100) just before p; p moved back to the first.
char* putPair(char* p, uint32_t k) {
  p -= 2;
  std::memcpy(p, kDigitPairs.data() + 2 * k, 2);
  return p;
}

// The value as printf's "%lld" writes it, zero-terminated, at the end of buf; its first
// octet, with its length in *n. The digits are written from the last one backwards, so
// no reversal follows, two at a time; nine at a time in 32 bits: one 64-bit division for
// the high part, not one per digit.
const char* decimalText(int64_t value, char (&buf)[24], uint32_t* n) {
  uint64_t u = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char* p = buf + sizeof buf - 1;
  *p = '\0';
  while (u > 0xFFFFFFFFu) {
    auto low = static_cast<uint32_t>(u % 1000000000u);
    u /= 1000000000u;
    for (int k = 0; k < 4; ++k, low /= 100) p = putPair(p, low % 100);
    *--p = static_cast<char>('0' + low);
  }
  auto rest = static_cast<uint32_t>(u);
  for (; rest >= 100; rest /= 100) p = putPair(p, rest % 100);
  if (rest >= 10) p = putPair(p, rest);
  else *--p = static_cast<char>('0' + rest);
  if (value < 0) *--p = '-';
  *n = static_cast<uint32_t>(buf + sizeof buf - 1 - p);
  return p;
}

// Writes size bytes at the variable's data and its not-null indicator.
void setBytes(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, const char* trace, const void* bytes, uint32_t size) {
  if (ctx == nullptr) return;
  ctx->exceptionRaised = 0;
  traceLine(ctx, trace, TRACE_CALLS);
  SQLVAR* v = valueVar(ctx, stmt, index, area);
  if (v == nullptr) return;
  if (size > dataRoom(v)) {
    reportTooLarge(ctx);
    return;
  }
  std::memcpy(v->SQLDATA, bytes, size);
  if (v->SQLIND != nullptr) quillon_set_indicator(v, notNullIndicator(area));
}

}  // namespace

extern "C" {

int8_t GetByteVal(CCtx* c, Stmt* s, int32_t i, int32_t a) { return getNumber<int8_t>(c, s, i, a, "zelGetByteValue"); }
int16_t GetShortVal(CCtx* c, Stmt* s, int32_t i, int32_t a) { return getNumber<int16_t>(c, s, i, a, "zelGetShortValue"); }
int32_t GetIntVal(CCtx* c, Stmt* s, int32_t i, int32_t a) { return getNumber<int32_t>(c, s, i, a, "zelGetIntValue"); }
int64_t GetLongVal(CCtx* c, Stmt* s, int32_t i, int32_t a) { return getNumber<int64_t>(c, s, i, a, "zelGetLongValue"); }
float GetFloatVal(CCtx* c, Stmt* s, int32_t i, int32_t a) { return getNumber<float>(c, s, i, a, "zelGetFloatValue"); }
double GetDoubleVal(CCtx* c, Stmt* s, int32_t i, int32_t a) { return getNumber<double>(c, s, i, a, "zelGetDoubleValue"); }

void SetByteVal(CCtx* c, Stmt* s, int32_t i, int32_t a, int32_t value) {
  const int8_t v = static_cast<int8_t>(value);
  setBytes(c, s, i, a, "zelSetByteValue", &v, 1);
}
void SetShortVal(CCtx* c, Stmt* s, int32_t i, int32_t a, int32_t value) {
  const int16_t v = static_cast<int16_t>(value);
  setBytes(c, s, i, a, "zelSetShortValue", &v, 2);
}
void SetIntVal(CCtx* c, Stmt* s, int32_t i, int32_t a, int32_t value) {
  char text[24];
  uint32_t n = 0;
  const char* digits = decimalText(value, text, &n);
  setBytes(c, s, i, a, "zelSetIntValue", digits, n + 1);
}
void SetLongVal(CCtx* c, Stmt* s, int32_t i, int32_t a, int64_t value) {
  char text[24];
  uint32_t n = 0;
  const char* digits = decimalText(value, text, &n);
  setBytes(c, s, i, a, "zelSetLongValue", digits, n + 1);
}
void SetFloatVal(CCtx* c, Stmt* s, int32_t i, int32_t a, float value) { setBytes(c, s, i, a, "zelSetFloatValue", &value, 4); }
void SetDoubleVal(CCtx* c, Stmt* s, int32_t i, int32_t a, double value) {
  setBytes(c, s, i, a, "zelSetDoubleValue", &value, 8);
}

// The destination record holds a 16-bit length and the bytes; N comes from the variable's
// length field and is cut to the variable's data area.
int32_t GetVal(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, void* record) {
  if (ctx == nullptr) return 0;
  ctx->exceptionRaised = 0;
  traceLine(ctx, "zelGetValue", TRACE_CALLS);
  const SQLVAR* v = valueVar(ctx, stmt, index, area);
  if (v == nullptr || record == nullptr) return 0;
  uint32_t n = static_cast<uint16_t>(v->SQLPRECISION);
  if (n > dataRoom(v)) n = dataRoom(v);
  const uint16_t n16 = static_cast<uint16_t>(n);
  std::memcpy(record, &n16, 2);
  if (n != 0) std::memcpy(static_cast<char*>(record) + 2, v->SQLDATA, n);
  return static_cast<int32_t>(n);
}

int32_t GetNullInd(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area) {
  if (ctx == nullptr) return 0;
  ctx->exceptionRaised = 0;
  traceLine(ctx, "zelGetNullInd", TRACE_CALLS);
  const SQLVAR* v = valueVar(ctx, stmt, index, area);
  if (v == nullptr || v->SQLIND == nullptr) return 0;
  return quillon_indicator(v);
}

void SetNullInd(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, int32_t flag) {
  if (ctx == nullptr) return;
  ctx->exceptionRaised = 0;
  traceLine(ctx, "zelSetNullInd", TRACE_CALLS);
  ZelDa* da = nullptr;
  SQLVAR* v = valueVar(ctx, stmt, index, area, &da);
  if (v == nullptr) return;
  if (flag != 1) {
    if (v->SQLIND != nullptr) quillon_set_indicator(v, notNullIndicator(area));
    return;
  }
  if (v->SQLIND != nullptr) quillon_set_indicator(v, area == 1 ? -1 : 1);
  if (v->SQLTYPE == QUILLON_VARCHAR) {
    v->SQLTYPE = QUILLON_ASCII_STRING;
    da->ZELDA_FLAGS |= ZELDA_LENGTHS_CHANGED;
  }
}

int8_t ConvByteVal(CCtx* ctx, Stmt* stmt, int32_t index) {
  if (ctx == nullptr) return 0;
  enter(ctx, "zelConvertByteValue");
  if (stmt == nullptr) return static_cast<int8_t>(reportMissing(ctx, "Stmt", "zelConvertByteValue"));
  const SQLVAR* v = valueVar(ctx, stmt, index, 0);
  if (v == nullptr) return 0;
  const uint32_t room = dataRoom(v);
  switch (v->SQLTYPE) {
    case SQLDA_VARCHAR:
    case SQLDA_VARBYTE:
      return room > 4 ? static_cast<int8_t>(v->SQLDATA[4]) : 0;
    case SQLDA_CHAR:
    case SQLDA_ASCIZ:
      return room > 0 ? static_cast<int8_t>(v->SQLDATA[0]) : 0;
    case SQLDA_FLOAT:
      return room >= 4 ? static_cast<int8_t>(static_cast<int32_t>(readRaw<float>(v))) : 0;
    default:
      return 0;
  }
}

}  // extern "C"
