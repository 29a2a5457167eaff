// Compatibility of sets (assign, compare, concatenate, the common set), the console
// sets and the translation-function names.
#include "charsets/catalogue.h"

#include "platform/codepage.h"

#include <sql_nelo/nelo_status.h>

#include <cstring>

using namespace nelo::charsets;

namespace {

// Both helpers dereference r, so the callers rule out null rows first.
bool has_ascii(const nelo_cset* r) { return (r->flags & NELO_CS_FLAG_ASCII) != 0; }
bool is(const nelo_cset* r, int32_t id) { return r->id == id; }

// The set of a console code page; 32,767 for a code page without one.
int32_t cset_of_code_page(uint32_t cp) {
  switch (cp) {
    case 437: return kDosLatinUs;
    case 850: return kDosLatin1;
    case 932: return kShiftJis;
    case 936: return kHanzi;
    case 950: return kBig5;
    case 1251: return kWinCyrillic;
    case 1252: return kWinLatin1;
    case 1253: return kWinGreek;
    case 1255: return kWinHebrew;
    case 1256: return kWinArabic;
    case 1361: return kKorean;
    default: return NELO_CS_NONE;
  }
}

}  // namespace

extern "C" {

int32_t nelo_csm_can_assign_cb(const nelo_cset* t, const nelo_cset* s) {
  if (t == nullptr || s == nullptr) return 0;
  // The unspecified set goes with everything. Rows are compared by address here, and the rule is
  // the same in both directions.
  if (t == s || is(t, kUnspecified) || is(s, kUnspecified)) return 1;
  // This pair is accepted whatever the flags of the two rows say.
  if ((is(t, kDecMcs) && is(s, kAscii)) || (is(t, kAscii) && is(s, kDecMcs))) return 1;
  if ((is(t, kAscii) && has_ascii(s)) || (is(s, kAscii) && has_ascii(t))) return 1;
  return 0;
}

int32_t nelo_csm_can_compare_cb(const nelo_cset* a, const nelo_cset* b) {
  if (a == nullptr || b == nullptr) return 0;
  if (a == b || is(a, kUnspecified) || is(b, kUnspecified)) return 1;
  // Wider than assignment: DEC MCS also compares with other sets that carry the ASCII flag,
  // although it cannot be assigned to or from them unless they are ASCII.
  if ((is(a, kDecMcs) || is(a, kAscii)) && has_ascii(b)) return 1;
  if ((is(b, kDecMcs) || is(b, kAscii)) && has_ascii(a)) return 1;
  return 0;
}

const nelo_cset* nelo_csm_can_concat_cb(const nelo_cset* a, const nelo_cset* b) {
  if (a == nullptr || b == nullptr) return nullptr;
  // The result is the set of the joined text, or null when the two do not go together. An
  // unspecified side takes the set of the other.
  if (a == b || is(b, kUnspecified)) return a;
  if (is(a, kUnspecified)) return b;
  // Of ASCII and a set that contains it, the containing set wins, as it can hold both texts.
  if (is(a, kDecMcs) && is(b, kAscii)) return a;
  if (is(a, kAscii) && is(b, kDecMcs)) return b;
  if (is(a, kAscii) && has_ascii(b)) return b;
  if (is(b, kAscii) && has_ascii(a)) return a;
  // Joins ASCII with a multi-octet set that did not pass the ASCII tests above: when the form
  // number is odd and an associated set is named, that third set is the result, so it may equal
  // neither argument.
  auto twin = [](const nelo_cset* ascii, const nelo_cset* wide) -> const nelo_cset* {
    if (!is(ascii, kAscii) || wide->min_octets < 2 || (wide->form_of_use & 1) == 0) return nullptr;
    return wide->assoc_cset != 0 ? row_by_id(wide->assoc_cset) : nullptr;
  };
  // ASCII may stand on either side, so both orders are tried.
  if (const nelo_cset* r = twin(a, b)) return r;
  return twin(b, a);
}

int32_t nelo_csm_can_assign(const nelo_csm* t, const nelo_csm* s) {
  return t && s ? nelo_csm_can_assign_cb(t->row, s->row) : 0;
}
int32_t nelo_csm_can_compare(const nelo_csm* a, const nelo_csm* b) {
  return a && b ? nelo_csm_can_compare_cb(a->row, b->row) : 0;
}
const nelo_cset* nelo_csm_can_concat(const nelo_csm* a, const nelo_csm* b) {
  return a && b ? nelo_csm_can_concat_cb(a->row, b->row) : nullptr;
}

// Unknown ids become null rows, which the row versions answer with 0.
int32_t nelo_cs_check_assign(int32_t t, int32_t s) { return nelo_csm_can_assign_cb(row_by_id(t), row_by_id(s)); }
int32_t nelo_cs_check_compare(int32_t a, int32_t b) { return nelo_csm_can_compare_cb(row_by_id(a), row_by_id(b)); }
int32_t nelo_cs_check_concatenate(int32_t a, int32_t b, int32_t* result) {
  const nelo_cset* r = nelo_csm_can_concat_cb(row_by_id(a), row_by_id(b));
  // result keeps its old value when the sets cannot be concatenated.
  if (r == nullptr) return 0;
  if (result != nullptr) *result = r->id;
  return 1;
}

// Returns 1 when texts must be translated to reach the common set and 0 when they can be used as
// they are; the set itself goes to result.
int32_t nelo_cs_common_cset(int32_t a, int32_t b, int32_t* result) {
  auto answer = [result](int32_t id, int32_t translate) {
    if (result != nullptr) *result = id;
    return translate;
  };
  // Tested before the lookup, so two equal ids need no translation even if the id is unknown.
  if (a == b) return answer(a, 0);
  const nelo_cset* ra = row_by_id(a);
  const nelo_cset* rb = row_by_id(b);
  // UNICODE is the common ground whenever one side is UNICODE or has no row.
  if (a == kUnicode || b == kUnicode || ra == nullptr || rb == nullptr) return answer(kUnicode, 1);
  if (const nelo_cset* r = nelo_csm_can_concat_cb(ra, rb)) return answer(r->id, 0);
  // Katakana gives way to a fixed 2-octet set, whichever side it is on; this must precede the
  // comparison of forms, which could send the pair to UNICODE.
  if (a == kKatakana && rb->form_of_use == NELO_CS_FORM_FIXED2) return answer(b, 1);
  if (b == kKatakana && ra->form_of_use == NELO_CS_FORM_FIXED2) return answer(a, 1);
  if (ra->form_of_use != rb->form_of_use) return answer(kUnicode, 1);
  // With equal forms the first argument wins, so swapping a and b changes the answer.
  return answer(a, 1);
}

// The console reads and writes in the process locale's code set, so both code pages are
// its Windows number (0 for a code set without one); a code page outside the list of
// console sets, UTF-8's 65001 included, gives the set 32,767.
int32_t nelo_cs_get_env_csets(int32_t* input_cset, uint32_t* input_code_page, int32_t* output_cset,
                              uint32_t* output_code_page) {
  uint32_t cp = nelo::platform::locale_code_page();
  if (input_code_page != nullptr) *input_code_page = cp;
  if (output_code_page != nullptr) *output_code_page = cp;
  if (input_cset != nullptr) *input_cset = cset_of_code_page(cp);
  if (output_cset != nullptr) *output_cset = cset_of_code_page(cp);
  return cset_of_code_page(cp);
}

cond_value nelo_cs_check_trans(int32_t* id, const uint8_t* counted) {
  if (counted == nullptr) return 0;
  // The first octet holds the length and the name follows it, without a terminator.
  std::string_view n(reinterpret_cast<const char*>(counted + 1), counted[0]);
  auto fixed = [id](int32_t v) -> cond_value {
    if (id != nullptr) *id = v;
    return 1;
  };
  // Case translations have no set of their own and are reported as -1 for upper and -2 for lower.
  // The comparison is case-sensitive.
  if (n == "ZEL$UPPER" || n == "ZELVMS$UPPER") return fixed(-1);
  if (n == "ZEL$LOWER" || n == "ZELVMS$LOWER") return fixed(-2);
  std::string_view rest;
  // The size tests demand at least one character after the prefix. ZEL$ABC leaves ABC as the set
  // name, while a name with neither prefix gives 0, not the not-found status.
  if (n.size() > 7 && n.starts_with("ZELVMS$")) rest = n.substr(7);
  else if (n.size() >= 5 && n.starts_with("ZEL$")) rest = n.substr(4);
  else return 0;
  // A name longer than 31 characters is reported as not found without a lookup.
  const nelo_cset* row = rest.size() <= 31 ? row_by_name(rest) : nullptr;
  if (row == nullptr) return NELO$_CSETNOTFOUND;
  if (id != nullptr) *id = row->id;
  return 1;
}

}  // extern "C"
