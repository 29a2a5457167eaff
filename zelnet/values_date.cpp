// Date, time and interval values: binary times as the provider's milliseconds, the short
// text form of a date column, and stored literal values as SQL literal text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "imports.h"
#include "values.h"

using namespace zel;

namespace {

constexpr int kTimeOfDay = 2;                         // SQLCHRONO_SCALE of a value without a date

// Copies the bytes because the data area need not be aligned for a 64-bit read. A missing area or
// one under 8 bytes gives 0.
int64_t read64(const SQLVAR* v) {
  int64_t t = 0;
  if (dataRoom(v) >= 8) std::memcpy(&t, v->SQLDATA, 8);
  return t;
}

// Runs a date routine of the runtime, which signals its failures, with the signals turned
// into its result: 1 on success, the condition otherwise.
template <class F>
uint32_t guarded(F call) {
  // The lambda captures nothing, so it converts to the plain function pointer the handler call
  // takes. The callable travels as the argument by address, which stays valid because it lives in
  // this frame until the call returns.
  auto routine = [](void* arg, nelo_frame_record*) -> uint32_t {
    (*static_cast<F*>(arg))();
    return 1;
  };
  return nelo_chf_call_with_handler(routine, &call, nelo$chf_sig_to_ret, nullptr);
}

}  // namespace

namespace zel {

// The text of a stored literal value into a scratch block of the statement; null and a
// length of 0 when the value gives no text.
char* blrLiteralToText(CCtx* ctx, Stmt* stmt, uint32_t length, const uint8_t* value, uint32_t* outLength) {
  *outLength = 0;
  // A literal starts with the byte 4, followed by a code byte that selects the form. Anything else
  // gives null with the length already set to 0.
  if (value == nullptr || length == 0 || value[0] != 4) return nullptr;
  std::string text;
  auto get16 = [&](size_t at) -> int32_t {
    // Reading past the end yields -1, which no 16-bit value can produce, so callers detect a
    // truncated literal by testing for a negative result.
    if (at + 2 > length) return -1;
    uint16_t v = 0;
    std::memcpy(&v, value + at, 2);
    return v;
  };
  // Places the decimal point for a scale s. For v = -1234 and s = -2, p is 100 and the result is
  // "-12.34"; for v = 5 and s = -3 the fraction "5" is padded to "005", giving "0.005". With s =
  // 2, 12 becomes "1200".
  auto scaled = [&](int64_t v, int8_t s) {
    if (s == 0) return std::to_string(v);
    if (s > 0) {
      // A positive scale denotes the value times ten to the scale.
      std::string t = std::to_string(v);
      // Zero stays "0" instead of becoming a row of zeros.
      if (v != 0) t.append(static_cast<size_t>(s), '0');
      return t;
    }
    const int d = -s;
    uint64_t p = 1;
    // The power stops at ten to the 19th, the largest that fits 64 unsigned bits. From 20 decimals
    // on, the whole part is 0 and all digits of the magnitude belong to the fraction, so no
    // division is needed.
    for (int i = 0; i < d && i < 19; ++i) p *= 10;
    // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose magnitude
    // does not fit int64_t.
    const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    std::string frac = std::to_string(d >= 20 ? mag : mag % p);
    if (frac.size() < static_cast<size_t>(d)) frac.insert(0, static_cast<size_t>(d) - frac.size(), '0');
    return std::string(v < 0 ? "-" : "") + std::to_string(d >= 20 ? 0 : mag / p) + "." + frac;
  };
  if (length >= 2) {
    switch (value[1]) {
      case 89: text = "USER"; break;
      case 91: text = "CURRENT_TIMESTAMP"; break;
      case 93: text = "NULL"; break;
      case 95: text = "CURRENT_TIME"; break;
      case 96: text = "CURRENT_DATE"; break;
      case 106:
        // A truncated literal makes get16 return -1, which ends in the default branch.
        switch (get16(2)) {
          case 10: text = "CURRENT_USER"; break;
          case 11: text = "SESSION_USER"; break;
          case 12: text = "SYSTEM_USER"; break;
          case 19: text = "CURRENT_UID"; break;
          case 20: text = "SESSION_UID"; break;
          case 21: text = "SYSTEM_UID"; break;
          default: return nullptr;
        }
        break;
      case 21: {
        if (length < 3) return nullptr;
        const uint8_t type = value[2];
        const auto s = length > 3 ? static_cast<int8_t>(value[3]) : int8_t{0};
        // Reads a signed integer of the given width from offset 4 and applies the scale from
        // offset 3. It returns false when the literal is too short: a width of 2 needs a length of
        // at least 6. The narrower widths go through signed types so that negative values stay
        // negative.
        auto integer = [&](size_t width) -> bool {
          if (4 + width > length) return false;
          int64_t v = 0;
          switch (width) {
            case 1: v = static_cast<int8_t>(value[4]); break;
            case 2: { int16_t x; std::memcpy(&x, value + 4, 2); v = x; break; }
            case 4: { int32_t x; std::memcpy(&x, value + 4, 4); v = x; break; }
            default: std::memcpy(&v, value + 4, 8); break;
          }
          text = scaled(v, s);
          return true;
        };
        bool ok = true;
        switch (type) {
          case 6: ok = integer(1); break;
          case 7: ok = integer(2); break;
          case 8: ok = integer(4); break;
          case 9: ok = integer(8); break;
          case 10:
          case 27: {
            if (8 > length) return nullptr;
            float f = 0;
            std::memcpy(&f, value + 4, 4);
            char buf[64];
            // Type 10 prints six decimals, type 27 the shorter form: 1.5 becomes "1.500000" or
            // "1.5".
            std::snprintf(buf, sizeof buf, type == 10 ? "%f" : "%g", static_cast<double>(f));
            text = buf;
            break;
          }
          case 14:
          case 37: {
            // The character count is at offset 3 and the characters start at 5, so a count of 3
            // needs a length of at least 8. The count is checked against the length before
            // copying.
            const int32_t n = get16(3);
            if (n < 0 || 5 + static_cast<uint32_t>(n) > length) return nullptr;
            text.assign(reinterpret_cast<const char*>(value) + 5, static_cast<size_t>(n));
            break;
          }
          case 179:
          case 180: {
            // Same layout as above but two bytes further on: the count is at offset 5 and the
            // characters start at 7.
            const int32_t n = get16(5);
            if (n < 0 || 7 + static_cast<uint32_t>(n) > length) return nullptr;
            text.assign(reinterpret_cast<const char*>(value) + 7, static_cast<size_t>(n));
            break;
          }
          case 35: {
            if (11 > length) return nullptr;
            int64_t t = 0;
            std::memcpy(&t, value + 3, 8);
            char area[127];
            dsc_descriptor d{sizeof area, DSC_K_DTYPE_T, DSC_K_CLASS_S, area};
            uint16_t n = 0;
            // The low bit of the returned status is set on success.
            if ((nelo_dt_asctim(&n, &d, &t, 0, 1) & 1) == 0) return nullptr;
            std::string when(area, n);
            // A time of exactly midnight is dropped so that a pure date remains: "17-NOV-1858
            // 00:00:00.00" becomes DATE VMS '17-NOV-1858'.
            const std::string midnight = " 00:00:00.00";
            if (when.size() >= midnight.size() && when.compare(when.size() - midnight.size(), midnight.size(), midnight) == 0)
              when.resize(when.size() - midnight.size());
            text = "DATE VMS '" + when + "'";
            break;
          }
          case 178: {
            // The layout is a 16-bit code at offset 3, precision at 5, fraction at 6 and the
            // 8-byte value at 7, together 15 bytes.
            if (15 > length) return nullptr;
            const int32_t code = get16(3);
            const auto precision = static_cast<int8_t>(value[5]);
            const auto fraction = static_cast<int8_t>(value[6]);
            int64_t v = 0;
            std::memcpy(&v, value + 7, 8);
            // The defaults suit intervals. Date and time codes replace the prefix and keep the
            // bare closing quote; interval codes keep the prefix and replace the qualifier. Code
            // 0x204 with the body 5 gives INTERVAL '5' DAY.
            const char* prefix = "INTERVAL '";
            const char* qualifier = "'";
            switch (code) {
              case 0: prefix = "DATE VMS '"; break;
              case 7: prefix = "DATE ANSI '"; break;
              case 56: prefix = "TIME '"; break;
              case 63: prefix = "TIMESTAMP '"; break;
              case 0x201: qualifier = "' YEAR"; break;
              case 0x202: qualifier = "' MONTH"; break;
              case 0x203: qualifier = "' YEAR TO MONTH"; break;
              case 0x204: qualifier = "' DAY"; break;
              case 0x208: qualifier = "' HOUR"; break;
              case 0x20C: qualifier = "' DAY TO HOUR"; break;
              case 0x210: qualifier = "' MINUTE"; break;
              case 0x218: qualifier = "' HOUR TO MINUTE"; break;
              case 0x21C: qualifier = "' DAY TO MINUTE"; break;
              case 0x220: qualifier = "' SECOND"; break;
              case 0x230: qualifier = "' MINUTE TO SECOND"; break;
              case 0x238: qualifier = "' HOUR TO SECOND"; break;
              case 0x23C: qualifier = "' DAY TO SECOND"; break;
              default: break;
            }
            const int32_t size = nelo_dt_date_text_size(code, precision, fraction);
            std::string body;
            if (size > 0 && size < 127) {
              // The conversion writes straight into the string, so it must already have its full
              // size. Going through guarded turns a signalled failure into a result that can be
              // tested here.
              body.assign(static_cast<size_t>(size), ' ');
              if (guarded([&] { nelo_dt_date_cvt_to_text(body.data(), static_cast<uint16_t>(size), code, precision, fraction, &v); }) != 1)
                body.clear();
            }
            text = std::string(prefix) + body + qualifier;
            break;
          }
          default:
            return nullptr;
        }
        // Set to false by integer() when the literal ends before its value does.
        if (!ok) return nullptr;
        break;
      }
      default:
        return nullptr;
    }
  }
  // Caps the text, so the reported length is at most 127 and the buffer request at most 129 bytes.
  if (text.size() > 127) text.resize(127);
  char* out = allocTempBuf(ctx, stmt, static_cast<uint32_t>(text.size() + 2));
  // The reported length is still 0 here; it is set once the text has been copied.
  if (out == nullptr) return nullptr;
  std::memcpy(out, text.c_str(), text.size() + 1);
  *outLength = static_cast<uint32_t>(text.size());
  return out;
}

}  // namespace zel

namespace {

// The short text form of a date column, within 8 characters: "YYYYMMDD" for a date,
// "hh:mm:ss" for a time of day, the first 8 digits of a date-time number, and an empty
// text for a null value or a bad index.
std::string dateText(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area) {
  traceLine(ctx, "GetTextDate", TRACE_CALLS);
  const SQLVAR* v = valueVar(ctx, stmt, index, area);
  // The indicator is read only when the variable has one; a negative value means null. A bad index
  // was already reported by valueVar.
  if (v == nullptr || (v->SQLIND != nullptr && quillon_indicator(v) < 0) || dataRoom(v) == 0) return {};
  // The column holds digits as text, which may fill the area without a terminator, hence the
  // bounded length. "20240315101500" is cut to "20240315".
  if (v->SQLTYPE == QUILLON_GENERALIZED_DATE) return std::string(v->SQLDATA, strnlen(v->SQLDATA, dataRoom(v) < 8 ? dataRoom(v) : 8));
  int64_t t = read64(v);
  int32_t f[7] = {};
  char out[16];
  if (v->SQLCHRONO_SCALE == kTimeOfDay) {
    // Binary times count units of 100 nanoseconds, 10000000 to the second. A value of 369000000000
    // is 36900 seconds and prints as "10:15:00".
    const int64_t seconds = (t / 10000000) % 86400;
    std::snprintf(out, sizeof out, "%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    return out;
  }
  if ((nelo_dt_numtim(f, &t) & 1) == 0) return {};
  // The first three fields are year, month and day. The remainders hold them to 4, 2 and 2 digits,
  // which keeps the result at 8 characters.
  std::snprintf(out, sizeof out, "%04d%02d%02d", f[0] % 10000, f[1] % 100, f[2] % 100);
  return out;
}

}  // namespace

extern "C" {

// The null indicator is not consulted, and 0 is ambiguous: it stands for a null context or a bad
// index as well as for a time equal to kEpoch1970.
int64_t GetDateValL(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area) {
  if (ctx == nullptr) return 0;
  ctx->exceptionRaised = 0;
  traceLine(ctx, "zelGetDateValL", TRACE_CALLS);
  const SQLVAR* v = valueVar(ctx, stmt, index, area);
  if (v == nullptr) return 0;
  if (v->SQLTYPE == QUILLON_GENERALIZED_DATE) {
    const size_t n = strnlen(v->SQLDATA, dataRoom(v));
    // The copy supplies the terminator strtoll needs. Numbers of 14 or 15 digits are then scaled
    // to 16, so that 20240315101500 becomes 2024031510150000 and values of different precision
    // line up.
    int64_t number = std::strtoll(std::string(v->SQLDATA, n).c_str(), nullptr, 10);
    if (n == 14) number *= 100;
    if (n == 15) number *= 10;
    return number;
  }
  int64_t t = read64(v);
  // A time of day has no date, so it is not shifted to the 1970 base. Dividing by 10000 then turns
  // 100-nanosecond units into milliseconds and drops any remainder.
  if (v->SQLCHRONO_SCALE != kTimeOfDay) t -= kEpoch1970;
  return t / 10000;
}

// A value whose binary time does not fit 64 bits is refused, not wrapped.
void SetDateValL(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, int64_t milliseconds) {
  if (ctx == nullptr) return;
  ctx->exceptionRaised = 0;
  traceLine(ctx, "zelSetDateValL", TRACE_CALLS);
  SQLVAR* v = valueVar(ctx, stmt, index, area);
  if (v == nullptr) return;
  int64_t t = 0;
  // The inverse of GetDateValL for binary times: multiply first, then add the base unless the
  // value is a time of day. The second step is skipped when the first has already overflowed.
  const bool overflow = __builtin_mul_overflow(milliseconds, int64_t{10000}, &t) ||
                        (v->SQLCHRONO_SCALE != kTimeOfDay && __builtin_add_overflow(t, kEpoch1970, &t));
  // Checked before anything is written, so a refused value leaves both the data and the indicator
  // as they were.
  if (overflow || dataRoom(v) < 8) {
    reportTooLarge(ctx);
    return;
  }
  std::memcpy(v->SQLDATA, &t, 8);
  // Marks the variable as not null, which matters when it held a null before.
  if (v->SQLIND != nullptr) quillon_set_indicator(v, notNullIndicator(area));
}

// The text sits in the statement's temporary buffer, so the caller does not free it. A null value
// or bad index gives an empty string; a null pointer means no context, no statement or no memory.
char* GetDateVal(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area) {
  if (ctx == nullptr) return nullptr;
  ctx->exceptionRaised = 0;
  traceLine(ctx, "zelGetDateVal", TRACE_CALLS);
  if (stmt == nullptr) {
    reportMissing(ctx, "Stmt", "zelGetDateVal");
    return nullptr;
  }
  const std::string text = dateText(ctx, stmt, index, area);
  char* out = allocTempBuf(ctx, stmt, static_cast<uint32_t>(text.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text.c_str(), text.size() + 1);
  // The header lies directly in front of the data. Clearing inUse gives the buffer back at once,
  // so the caller must copy the text before the pool hands the buffer out again.
  reinterpret_cast<TempBuf*>(out - sizeof(TempBuf))->inUse = 0;
  return out;
}

// A block of the counted allocator: 16-bit length 9, then the text padded with zeros to 8
// characters and its terminator. The caller gives it back with ReleaseMemory.
char* GetDateValB(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area) {
  if (ctx == nullptr) return nullptr;
  ctx->exceptionRaised = 0;
  traceLine(ctx, "zelGetDateValB", TRACE_CALLS);
  // A missing statement is reported, yet the caller still receives a block, holding an empty text.
  const std::string text = stmt != nullptr ? dateText(ctx, stmt, index, area) : std::string();
  if (stmt == nullptr) reportMissing(ctx, "Stmt", "zelGetDateValB");
  // Two bytes of length, eight characters and a terminator make 11.
  auto* block = static_cast<char*>(trackedAlloc(ctx, 9 + 2, "mem"));
  if (block == nullptr) {
    reportOutOfMemory(ctx, ctx->zelDriver, "@ internalAllocTempBuf", 11);
    return nullptr;
  }
  // The length is 9 whatever the text, since it counts the padding and the terminator.
  const uint16_t n = 9;
  std::memcpy(block, &n, 2);
  // Only the characters themselves are written. The padding and terminator rely on trackedAlloc
  // handing out zeroed memory.
  std::memcpy(block + 2, text.data(), text.size() < 8 ? text.size() : 8);
  return block;
}

}  // extern "C"
