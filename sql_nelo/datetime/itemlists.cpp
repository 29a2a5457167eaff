// Date-time item lists: nelo_dt_pack_datetime, nelo_dt_unpack_datetime,
// nelo_dt_parse_datetime and nelo_dt_format_datetime.
#include <sql_nelo/itemlist.h>

#include <cstring>
#include <string>

#include "datetime/binary_time.h"
#include "datetime/fields.h"
#include "datetime/subtypes.h"

using namespace nelo::datetime;

namespace {

// The items of one list that a routine takes.
struct Items {
  // The flags tell an absent item from one whose value is zero; each routine checks the ones it
  // requires.
  bool has_text = false, has_subtype = false, has_value = false, has_frac = false, has_lead = false,
       has_fields = false;
  // Points into the caller's list and has no terminator, so the list must outlive this struct and
  // text_length must go with it.
  const char* text = nullptr;
  uint16_t text_length = 0;
  int32_t subtype = 0, frac = 0, lead = 0;
  int64_t value = 0;
  nelo_dt_fields fields{};
};

// Reads the list; accepted is the set of codes (bit per code) the routine takes.
cond_value read_items(int32_t list_length, const void* list, uint32_t accepted, Items& it) {
  // A list of length 0 is accepted and sets nothing; a null one is refused whatever its length.
  if (list == nullptr || list_length < 0) return NELO$_DTBADITEM;
  const auto* p = static_cast<const uint8_t*>(list);
  std::size_t n = static_cast<std::size_t>(list_length), pos = 0;
  while (pos < n) {
    uint8_t code = p[pos];
    // The end code is optional: a list that stops exactly at its length is complete too.
    if (code == NELO_DT_ITEM_END) break;
    // The test against 32 must come first, since shifting a 32-bit value by 32 or more is
    // undefined. The last test makes sure the whole item header is there before its length is
    // read.
    if (code >= 32 || !(accepted & (1u << code)) || n - pos < sizeof(nelo_dt_item)) return NELO$_DTBADITEM;
    uint16_t len;
    // Items follow each other without padding, so lengths and values may be unaligned and are
    // copied out bytewise.
    std::memcpy(&len, p + pos + 1, sizeof len);
    const uint8_t* value = p + pos + sizeof(nelo_dt_item);
    // The header is known to fit, so this subtraction cannot wrap below zero.
    if (n - pos - sizeof(nelo_dt_item) < len) return NELO$_DTBADITEM;
    switch (code) {
      case NELO_DT_ITEM_TEXT:
        if (len > 32767) return NELO$_DTBADITEM;
        // A code that occurs twice is no error: the later item replaces the earlier.
        it.has_text = true, it.text = reinterpret_cast<const char*>(value), it.text_length = len;
        break;
      case NELO_DT_ITEM_SUBTYPE:
        // A wrong length returns the status that belongs to the item, so callers can tell which
        // one was bad.
        if (len != 4) return NELO$_DTBADSUBTYPE;
        it.has_subtype = true, std::memcpy(&it.subtype, value, 4);
        break;
      case NELO_DT_ITEM_VALUE:
        if (len != 8) return NELO$_DTBADITEM;
        it.has_value = true, std::memcpy(&it.value, value, 8);
        break;
      case NELO_DT_ITEM_FRACTION_PRECISION:
        if (len != 4) return NELO$_DTBADFRAC;
        it.has_frac = true, std::memcpy(&it.frac, value, 4);
        break;
      case NELO_DT_ITEM_LEADING_PRECISION:
        if (len != 4) return NELO$_DTBADLEAD;
        it.has_lead = true, std::memcpy(&it.lead, value, 4);
        break;
      case NELO_DT_ITEM_FIELDS:
        if (len != sizeof(nelo_dt_fields)) return NELO$_DTBADITEM;
        it.has_fields = true, std::memcpy(&it.fields, value, sizeof it.fields);
        break;
      default:
        return NELO$_DTBADITEM;
    }
    pos += sizeof(nelo_dt_item) + len;
  }
  return 1;
}

constexpr uint32_t bit(int code) { return 1u << code; }

// Appends one item to out.
uint8_t* put_item(uint8_t* out, uint8_t code, const void* value, uint16_t len) {
  // Does not check for room; callers compare out_length with the full size of their result first.
  // Returns the place for the next item or the end code.
  out[0] = code;
  std::memcpy(out + 1, &len, sizeof len);
  if (len > 0) std::memcpy(out + sizeof(nelo_dt_item), value, len);
  return out + sizeof(nelo_dt_item) + len;
}

bool fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

cond_value pack_value(const Items& it, int64_t& out) {
  const nelo_dt_fields& f = it.fields;
  bool negative = (f.flags & NELO_DT_FIELDS_NEGATIVE) != 0;
  int32_t s = it.subtype;
  if (is_year_month_interval(s)) {
    // Fields that the subtype lacks are ignored, whatever the caller left in them. 2 years and 3
    // months pack as 27, or -27 with the negative flag.
    int64_t years = (s & NELO_DT_FIELD_YEAR) ? f.year : 0, months = (s & NELO_DT_FIELD_MONTH) ? f.month : 0;
    out = years * 12 + months;
    if (negative) out = -out;
    return 1;
  }
  int32_t v[7] = {f.year, f.month, f.day, f.hour, f.minute, f.second, f.hundredths};
  // 17 November 1858 is day 0 of binary time, so a TIME value holds only the time since midnight.
  if (s == NELO_DT_SUBTYPE_TIME) v[kYear] = 1858, v[kMonth] = 11, v[kDay] = 17;
  if (s == NELO_DT_SUBTYPE_DATE) v[kHour] = v[kMinute] = v[kSecond] = v[kHundredths] = 0;
  if (is_interval(s)) {
    v[kYear] = v[kMonth] = 0;
    nelo_dt_normalize_int_day(7, v);
    // Fields finer than the subtype's last are dropped after normalizing. Hundredths stay when
    // there are seconds, because they are the fraction of the second field.
    for (int i = last_field(s) + 1; i < 7; ++i)
      if (!(i == kHundredths && has_second(s))) v[i] = 0;
  }
  cond_value st = nelo_dt_cvt_vectim(v, &out);
  if (st != 1) return st;
  // A delta time is negative by nature, while a packed interval carries its own sign, so it is the
  // interval without the negative flag that gets turned round. unpack_value relies on this.
  if (is_interval(s) && !negative) out = -out;
  return 1;
}

cond_value unpack_value(const Items& it, nelo_dt_fields& f) {
  f = nelo_dt_fields{};
  int32_t s = it.subtype;
  int64_t v = it.value;
  if (is_year_month_interval(s)) {
    // The remainder takes the sign of v, so -27 splits into -2 and -3, and both are negated below
    // to give 2 years and 3 months with the flag set.
    int64_t years = v / 12, months = v % 12;
    // A MONTH interval keeps its whole count in months, with no carry into years.
    if (s == NELO_DT_SUBTYPE_MONTH) months = v, years = 0;
    if (v < 0) f.flags |= NELO_DT_FIELDS_NEGATIVE, years = -years, months = -months;
    // The 64-bit value can exceed a 32-bit field, above all in months, so the range is checked
    // before the casts.
    if (!fits32(years) || !fits32(months)) return NELO$_IVTIME;
    f.year = static_cast<int32_t>(years), f.month = static_cast<int32_t>(months);
    return 1;
  }
  if (!is_interval(s)) {
    int32_t n[7];
    cond_value st = nelo_dt_numtim(n, &v);
    if (st != 1) return st;
    f.year = n[0], f.month = n[1], f.day = n[2], f.hour = n[3], f.minute = n[4], f.second = n[5], f.hundredths = n[6];
    return 1;
  }
  // Zero must leave here: decode_time takes only negative values as deltas and would break 0 down
  // as a date, putting 17 in the day field.
  if (v == 0) return 1;
  if (v < 0) f.flags |= NELO_DT_FIELDS_NEGATIVE;
  // The magnitude goes in as a negative count, whatever the interval's sign, which the flag
  // already holds.
  int64_t delta = v < 0 ? v : -v;
  nelo_time_array a;
  cond_value st = decode_time(&delta, &a);
  if (st != 1) return st;
  int64_t x[7] = {0, 0, a.day, a.hour, a.minute, a.second, a.millisecond / 10};
  // For a subtype that starts at hours, 1 day 2 hours becomes 26 hours.
  fold_into_first(x, first_field(s));
  // Starts after the first field, which now holds the folded total. Subtype bits are numbered like
  // the field indices, except that hundredths have no test of their own and follow the seconds.
  for (int i = first_field(s) + 1; i < 7; ++i)
    if (i == kHundredths ? !has_second(s) : !(s & (1 << i))) x[i] = 0;
  // Folding is done in 64 bits, so the fields are checked before they are narrowed.
  for (int i = 0; i < 7; ++i)
    if (!fits32(x[i])) return NELO$_IVTIME;
  f.day = static_cast<int32_t>(x[kDay]), f.hour = static_cast<int32_t>(x[kHour]);
  f.minute = static_cast<int32_t>(x[kMinute]), f.second = static_cast<int32_t>(x[kSecond]);
  f.hundredths = static_cast<int32_t>(x[kHundredths]);
  return 1;
}

// The items 6, 7, 8 and 9 of unpacking and formatting, all required and checked.
cond_value read_value_items(int32_t list_length, const void* list, Items& it) {
  // Any other item code in the list makes read_items refuse it.
  cond_value st = read_items(list_length, list,
                             bit(NELO_DT_ITEM_SUBTYPE) | bit(NELO_DT_ITEM_VALUE) |
                                 bit(NELO_DT_ITEM_FRACTION_PRECISION) | bit(NELO_DT_ITEM_LEADING_PRECISION),
                             it);
  if (st != 1) return st;
  if (!it.has_subtype || !it.has_value || !it.has_frac || !it.has_lead) return NELO$_DTBADITEM;
  return nelo_dt_valid_datetime_subtype(it.subtype, it.frac, it.lead, 1);
}

}  // namespace

extern "C" cond_value nelo_dt_pack_datetime(int32_t list_length, const void* list, int32_t out_length, void* out) {
  Items it;
  cond_value st = read_items(list_length, list,
                             bit(NELO_DT_ITEM_SUBTYPE) | bit(NELO_DT_ITEM_FRACTION_PRECISION) |
                                 bit(NELO_DT_ITEM_LEADING_PRECISION) | bit(NELO_DT_ITEM_FIELDS),
                             it);
  if (st != 1) return st;
  if (!it.has_subtype || !it.has_frac || !it.has_lead || !it.has_fields) return NELO$_DTBADITEM;
  if ((st = nelo_dt_valid_datetime_subtype(it.subtype, it.frac, it.lead, 1)) != 1) return st;
  // 12 bytes are the 3-byte header, the 8-byte value and the end code. The output stays unwritten
  // until pack_value has succeeded.
  if (out == nullptr || out_length < 12) return NELO$_TXTTRU;
  int64_t value;
  if ((st = pack_value(it, value)) != 1) return st;
  uint8_t* p = put_item(static_cast<uint8_t*>(out), NELO_DT_ITEM_VALUE, &value, 8);
  *p = NELO_DT_ITEM_END;
  return 1;
}

extern "C" cond_value nelo_dt_unpack_datetime(int32_t list_length, const void* list, int32_t out_length, void* out) {
  Items it;
  cond_value st = read_value_items(list_length, list, it);
  if (st != 1) return st;
  // Must cover the item header, nelo_dt_fields and the end code, so it has to change along with
  // that struct.
  if (out == nullptr || out_length < 44) return NELO$_TXTTRU;
  nelo_dt_fields f;
  if ((st = unpack_value(it, f)) != 1) return st;
  uint8_t* p = put_item(static_cast<uint8_t*>(out), NELO_DT_ITEM_FIELDS, &f, sizeof f);
  *p = NELO_DT_ITEM_END;
  return 1;
}

extern "C" cond_value nelo_dt_parse_datetime(int32_t list_length, const void* list, int32_t out_length, void* out) {
  Items it;
  cond_value st = read_items(list_length, list,
                             bit(NELO_DT_ITEM_TEXT) | bit(NELO_DT_ITEM_SUBTYPE) |
                                 bit(NELO_DT_ITEM_FRACTION_PRECISION) | bit(NELO_DT_ITEM_LEADING_PRECISION),
                             it);
  if (st != 1) return st;
  if (!it.has_text || !it.has_subtype) return NELO$_DTBADITEM;
  // Both precisions are optional here, unlike in the other routines. The ones actually used come
  // back in pair, fraction first, and are returned as items.
  int32_t frac = it.has_frac ? it.frac : -2, lead = it.has_lead ? it.lead : 9;
  if (frac < -2 || frac > 0) return NELO$_DTBADFRAC;
  if (lead < 1 || lead > 9) return NELO$_DTBADLEAD;
  // Items 7, 8 and 9 and the end code.
  if (out == nullptr || out_length < 3 * 3 + 8 + 4 + 4 + 1) return NELO$_TXTTRU;
  int32_t pair[2];
  int64_t value;
  if ((st = nelo_dt_date_text_to_quad(it.text_length, it.text, it.subtype, frac, pair, &value, lead)) != 1) return st;
  uint8_t* p = put_item(static_cast<uint8_t*>(out), NELO_DT_ITEM_VALUE, &value, 8);
  p = put_item(p, NELO_DT_ITEM_FRACTION_PRECISION, &pair[0], 4);
  p = put_item(p, NELO_DT_ITEM_LEADING_PRECISION, &pair[1], 4);
  *p = NELO_DT_ITEM_END;
  return 1;
}

extern "C" cond_value nelo_dt_format_datetime(int32_t list_length, const void* list, int32_t out_length, void* out) {
  Items it;
  cond_value st = read_value_items(list_length, list, it);
  if (st != 1) return st;
  int32_t size = nelo_dt_date_text_size(it.subtype, it.lead, it.frac);
  // The 4 extra bytes are the item header and the end code.
  if (out == nullptr || out_length < size + 4) return NELO$_TXTTRU;
  auto* p = static_cast<uint8_t*>(out);
  p[0] = NELO_DT_ITEM_TEXT;
  uint16_t len = static_cast<uint16_t>(size);
  std::memcpy(p + 1, &len, sizeof len);
  // The text is built in place after a header written by hand, which saves a buffer. The routine
  // blanks all len characters first and reports failure by signalling, not through a status.
  nelo_dt_date_cvt_to_text(reinterpret_cast<char*>(p + sizeof(nelo_dt_item)), len, it.subtype, it.lead, it.frac,
                           &it.value);
  p[sizeof(nelo_dt_item) + len] = NELO_DT_ITEM_END;
  return 1;
}
