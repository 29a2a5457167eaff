// The SQL text of a date-time value: nelo_dt_date_cvt_to_text.
#include <sql_nelo/conditions.h>

#include <cstring>

#include "datetime/binary_time.h"
#include "datetime/dt_template.h"
#include "datetime/fields.h"
#include "datetime/subtypes.h"

using namespace nelo::datetime;

namespace {

// The text templates, by index.
const char* const kTemplate[9] = {
    "!AD!#ZL-!2ZL",
    "!AD!#ZL.!#ZL",
    "!AD!#ZL:!2ZL.!#ZL",
    "!AD!#ZL:!2ZL:!2ZL.!#ZL",
    "!AD!#ZL:!2ZL:!2ZL:!2ZL.!#ZL",
    "!2ZL:!2ZL:!2ZL.!#ZL",
    "!4ZL-!2ZL-!2ZL",
    "!4ZL-!2ZL-!2ZL !2ZL:!2ZL:!2ZL.!#ZL",
    "!4ZL!2ZL!2ZL!2ZL!2ZL!2ZL!2ZL",
};

// The fraction directive for d digits: the value fits a 32-bit argument up to nine
// digits; longer fractions are the two hundredths digits and zeros.
const char* const kLongFraction = ".!2ZL!#*0";

struct Call {
  char control[64];
  uint32_t args[16];
  int count = 0;
  void arg(uint32_t v) { args[count++] = v; }
  void arg_ptr(const void* p) { arg(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p))); }
};

// Cuts the template to n characters (the whole template when n is larger).
void set_control(Call& c, const char* tmpl, std::size_t n) {
  std::size_t len = std::strlen(tmpl);
  if (n > len) n = len;
  std::memcpy(c.control, tmpl, n);
  c.control[n] = '\0';
}

// The fraction arguments for d digits from the hundredths, replacing a template's
// trailing ".!#ZL" when d needs more than nine digits.
void add_fraction(Call& c, int d, int32_t hundredths) {
  if (d > 9) {
    std::size_t n = std::strlen(c.control);
    if (n >= 5 && std::strcmp(c.control + n - 5, ".!#ZL") == 0) c.control[n - 5] = '\0';
    std::strcat(c.control, kLongFraction);
    c.arg(static_cast<uint32_t>(hundredths));
    c.arg(static_cast<uint32_t>(d - 2));
    return;
  }
  c.arg(static_cast<uint32_t>(d));
  uint32_t v = d == 1 ? static_cast<uint32_t>(hundredths / 10) : static_cast<uint32_t>(hundredths);
  for (int i = 2; i < d; ++i) v *= 10;
  c.arg(v);
}

uint32_t clamp32(int64_t v) { return v > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// Builds the call for one value; false with *status when the value does not break down.
bool build(Call& c, char& sign, int32_t subtype, int32_t L, int d, int64_t value, cond_value* status) {
  sign = ' ';
  if (is_year_month_interval(subtype)) {
    int64_t years = value / 12, months = value % 12;
    if (subtype == NELO_DT_SUBTYPE_MONTH) {
      years = 0;
      months = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value;
    }
    if (years < 0 || (years == 0 && months < 0)) sign = '-';
    int64_t first = subtype == NELO_DT_SUBTYPE_MONTH ? months : years;
    set_control(c, kTemplate[0], subtype == NELO_DT_SUBTYPE_YEAR_TO_MONTH ? 12 : 7);
    c.arg(1), c.arg_ptr(&sign), c.arg(static_cast<uint32_t>(L));
    c.arg(clamp32(first < 0 ? -first : first));
    if (subtype == NELO_DT_SUBTYPE_YEAR_TO_MONTH) c.arg(static_cast<uint32_t>(months < 0 ? -months : months));
    return true;
  }
  if (is_interval(subtype)) {
    int64_t f[7] = {0, 0, 0, 0, 0, 0, 0};
    if (value != 0) {
      int64_t delta = value > 0 ? -value : value;
      if (value < 0) sign = '-';
      nelo_time_array a;
      if ((*status = decode_time(&delta, &a)) != 1) return false;
      f[kDay] = a.day, f[kHour] = a.hour, f[kMinute] = a.minute, f[kSecond] = a.second;
      f[kHundredths] = a.millisecond / 10;
    }
    int first = first_field(subtype), last = last_field(subtype);
    fold_into_first(f, first);
    int fields = last - first + 1;
    bool fraction = has_second(subtype) && d != 0;
    set_control(c, kTemplate[fields], static_cast<std::size_t>(5 * fields + 2 + (fraction ? 5 : 0)));
    c.arg(1), c.arg_ptr(&sign), c.arg(static_cast<uint32_t>(L));
    bool all_zero = true;
    for (int i = first; i <= last; ++i) {
      c.arg(clamp32(f[i]));
      all_zero &= f[i] == 0;
    }
    if (fraction) {
      add_fraction(c, d, static_cast<int32_t>(f[kHundredths]));
      all_zero &= (d == 1 ? f[kHundredths] / 10 : f[kHundredths]) == 0;
    }
    if (all_zero) sign = ' ';
    return true;
  }
  if (value < 0) {
    *status = NELO$_IVTIME;  // a delta is not a date or a time of day
    return false;
  }
  nelo_time_array a;
  if ((*status = decode_time(&value, &a)) != 1) return false;
  int32_t hundredths = a.millisecond / 10;
  switch (subtype) {
    case NELO_DT_SUBTYPE_TIME:
      set_control(c, kTemplate[5], d != 0 ? 64 : 14);
      c.arg(a.hour), c.arg(a.minute), c.arg(a.second);
      if (d != 0) add_fraction(c, d, hundredths);
      return true;
    case NELO_DT_SUBTYPE_DATE:
      set_control(c, kTemplate[6], 64);
      c.arg(a.year), c.arg(a.month), c.arg(a.day);
      return true;
    case NELO_DT_SUBTYPE_TIMESTAMP:
      set_control(c, kTemplate[7], d != 0 ? 64 : 29);
      c.arg(a.year), c.arg(a.month), c.arg(a.day), c.arg(a.hour), c.arg(a.minute), c.arg(a.second);
      if (d != 0) add_fraction(c, d, hundredths);
      return true;
    default:  // subtype 0
      set_control(c, kTemplate[8], 64);
      c.arg(a.year), c.arg(a.month), c.arg(a.day), c.arg(a.hour), c.arg(a.minute), c.arg(a.second);
      c.arg(static_cast<uint32_t>(hundredths));
      return true;
  }
}

}  // namespace

extern "C" void nelo_dt_date_cvt_to_text(char* out, uint16_t out_length, int32_t subtype, int32_t leading_precision,
                                         int32_t fraction_precision, const int64_t* value) {
  if (out == nullptr && out_length > 0) {
    nelo_chf_signal_1(NELO$_ACCESS_VIOLATION);
    return;
  }
  // Whatever is not written below stays blank: the caller gets out_length characters.
  if (out_length > 0) std::memset(out, ' ', out_length);
  if (value == nullptr) {
    nelo_chf_signal_1(NELO$_ACCESS_VIOLATION);
    return;
  }
  if (!valid_subtype(subtype)) {
    nelo_chf_signal_1(NELO$_DTBADSUBTYPE);
    return;
  }
  Call c;
  char sign;
  cond_value st = 1;
  if (!build(c, sign, subtype, leading_precision, fraction_digits(fraction_precision), *value, &st)) {
    nelo_chf_signal_1(st);
    return;
  }
  uint16_t written = 0;
  st = format_template(out, out_length, &written, c.control, c.args, c.count);
  if (!NELO_COND_SUCCESS(st)) nelo_chf_signal_1(st);
}
