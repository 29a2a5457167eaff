// Character classes: the class octet of a character in its set, the predicates, and
// span and scan over a text by classes.
#include "charsets/catalogue.h"
#include "charsets/descriptor_text.h"
#include "charsets/forms.h"
#include "charsets/japanese.h"
#include "charsets/tables.h"


namespace nelo::charsets {
namespace {

// Gives a character a class octet of bit flags and answers questions about texts from those
// octets. class_of is the core: a single octet goes to a 128-entry table or a few range tests, a
// longer character to multi_octet_class, which picks a rule by set id. The text routines step
// through their input with classify_at, which measures a character and then classes it, while the
// predicates class one character whose length the caller supplies. The SQL variants share the same
// stepping but take their classes from a separate table with different bit meanings.
constexpr uint8_t kNotChar = 0xFF;
// kNotChar has all of these bits set, so it must be ruled out before a class is tested against a
// mask.
constexpr uint8_t kUpper = 0x01, kLower = 0x02, kDigit = 0x04, kAsciiBit = 0x08, kSyllabic = 0x10,
                  kSpace = 0x20, kIdeograph = 0x40, kControl = 0x80;

constexpr uint8_t ascii_class(unsigned c) {
  // Must come before the control test: tab to carriage return carry both bits (0xA0), and the next
  // line would leave them with 0x80 alone.
  if (c >= 0x09 && c <= 0x0D) return kControl | kSpace;
  if (c < 0x20 || c == 0x7F) return kControl;
  if (c == 0x20) return kSpace;
  if (c >= '0' && c <= '9') return kDigit;
  if (c >= 'A' && c <= 'Z') return kUpper;
  if (c >= 'a' && c <= 'z') return kLower;
  return 0;
}

template <typename F>
constexpr std::array<uint8_t, 128> table128(F f) {
  std::array<uint8_t, 128> t{};
  for (unsigned c = 0; c < 128; ++c) t[c] = f(c);
  return t;
}

// The SQL lexical classes of ASCII: 0x01 may start an identifier, 0x02 may continue
// one, 0x04 digit, 0x08 quote, 0x10 operator or punctuation, 0x20 white space, 0x80
// control. Characters beyond ASCII are identifier characters (0x03).
constexpr uint8_t sql_class(unsigned c) {
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 0x20;
  if (c < 0x20 || c == 0x7F) return 0x80;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 0x03;
  // A digit is 0x04 with 0x02, so it may continue an identifier but not start one; a letter has
  // 0x01 as well.
  if (c >= '0' && c <= '9') return 0x06;
  if (c == '_' || c == '$') return 0x02;
  if (c == '\'' || c == '"' || c == '`') return 0x08;
  return 0x10;
}

}  // namespace
}  // namespace nelo::charsets

extern "C" {
// ASCII; the octets below 0x80 of ARABIC, whose Latin letters are not characters of the
// set; the SQL lexical classes.
constexpr auto kAsciiCtype = nelo::charsets::table128([](unsigned c) { return nelo::charsets::ascii_class(c); });
// Setting bit 0x20 folds the two letter cases, so one range test covers both: 'A' 0x41 becomes
// 0x61.
constexpr auto kArabicCtype = nelo::charsets::table128([](unsigned c) -> uint8_t {
  return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? 0xFF : nelo::charsets::ascii_class(c);
});
constexpr auto kSqlCtype = nelo::charsets::table128([](unsigned c) { return nelo::charsets::sql_class(c); });
const uint8_t* const nelo_gx_ascii_ctype = kAsciiCtype.data();
const uint8_t* const nelo_gx_arabic_ctype = kArabicCtype.data();
const uint8_t* const nelo_gx_sql_ctype = kSqlCtype.data();
}

namespace nelo::charsets {
namespace {

// The tables start at octet 0x80, so callers subtract 0x80 from the index. Null means that the set
// has no such table, and class_of then falls back to its range tests.
const uint8_t* upper_half_table(int32_t id) {
  switch (id) {
    case kDecMcs: return nelo_gx_mcs_ctype;
    case kIsoLatin1: return nelo_gx_latin1_ctype;
    case kIsoLatin9: return nelo_gx_latin9_ctype;
    case kIsoLatinArabic: return nelo_gx_latinarabic_ctype;
    case kIsoLatinGreek: return nelo_gx_latingreek_ctype;
    case kIsoLatinCyrillic: return nelo_gx_latincyrillic_ctype;
    case kIsoLatinHebrew: return nelo_gx_latinhebrew_ctype;
    case kWinLatin1: return nelo_gx_win_latin1_ctype;
    case kWinArabic: return nelo_gx_win_arabic_ctype;
    case kWinHebrew: return nelo_gx_win_hebrew_ctype;
    case kWinGreek: return nelo_gx_win_greek_ctype;
    case kWinCyrillic: return nelo_gx_win_cyrillic_ctype;
    case kDosLatin1: return nelo_gx_dos_latin1_ctype;
    case kDosLatinUs: return nelo_gx_dos_latinus_ctype;
    default: return nullptr;
  }
}

// A UCS-2 unit by its block: ASCII and Latin-1 by their tables, Greek and Cyrillic
// capitals and small letters, kana and Hangul syllabic, CJK ideographs, the full-width
// forms as their ASCII, the ideographic space as white space.
uint8_t unicode_class(uint16_t u) {
  if (u < 0x80) return ascii_class(u);
  if (u < 0x100) return nelo_gx_latin1_ctype[u - 0x80];
  if (u == 0x3000) return kSpace;
  if ((u >= 0x0391 && u <= 0x03A9) || (u >= 0x0410 && u <= 0x042F)) return kUpper;
  if ((u >= 0x03B1 && u <= 0x03C9) || (u >= 0x0430 && u <= 0x044F)) return kLower;
  if ((u >= 0x3041 && u <= 0x30FF) || (u >= 0xFF66 && u <= 0xFF9F) || (u >= 0xAC00 && u <= 0xD7A3) ||
      (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3131 && u <= 0x318E))
    return kSyllabic;
  if ((u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF)) return kIdeograph;
  // The full-width forms lie 0xFEE0 above ASCII: 0xFF21 becomes 0x41, 'A', and is classed as upper
  // case.
  if (u >= 0xFF01 && u <= 0xFF5E) return ascii_class(u - 0xFEE0);
  // Zero means a character with no class bit, which is distinct from kNotChar.
  return 0;
}

// A two-octet character of the EUC-form sets by its row (first octet).
uint8_t euc_class(int32_t id, uint8_t r, uint8_t c) {
  if (r < 0xA1 || r > 0xFE || c < 0xA1 || c > 0xFE) return kNotChar;
  if (r == 0xA1) return c == 0xA1 ? kSpace : 0;
  bool korean = id == kKorean || id == kDecKorean;
  bool chinese = id == kHanzi || id == kDecHanzi;
  // These columns are the ASCII codes with the high bit set: 0xC1 is 'A' (0x41) plus 0x80. The row
  // is handled before the sets part ways because they share it.
  if (r == 0xA3) {  // the full-width ASCII row
    if (c >= 0xB0 && c <= 0xB9) return kDigit;
    if (c >= 0xC1 && c <= 0xDA) return kUpper;
    if (c >= 0xE1 && c <= 0xFA) return kLower;
    return 0;
  }
  // The Korean rows must be settled here, since the same row numbers mean other things below: 0xB0
  // is syllabic in Korean but an ideograph in the other sets.
  if (korean) {
    if (r == 0xA4 || r == 0xAA || r == 0xAB || (r >= 0xB0 && r <= 0xC8)) return kSyllabic;
    if (r == 0xAC) return c >= 0xD1 ? kLower : kUpper;
    if (r >= 0xCA && r <= 0xFD) return kIdeograph;
    return 0;
  }
  if (r == 0xA4 || r == 0xA5 || (chinese && r == 0xA8)) return kSyllabic;
  if (r == 0xA6) return c <= 0xB8 ? kUpper : c >= 0xC1 && c <= 0xD8 ? kLower : 0;
  if (r == 0xA7) return c <= 0xC1 ? kUpper : c >= 0xD1 && c <= 0xF1 ? kLower : 0;
  if (r >= 0xB0) return kIdeograph;
  return 0;
}

// Big5, and the Taiwanese sets in the same row layout.
uint8_t big5_class(uint8_t r, uint8_t c) {
  if (r == 0xA1) return c == 0x40 ? kSpace : 0;
  if (r == 0xA2) {
    if (c >= 0xAF && c <= 0xB8) return kDigit;
    if (c >= 0xCF && c <= 0xE8) return kUpper;
    // The full-width small letters run across two rows: 22 of them from 0xE9 to 0xFE here, and the
    // last four at 0x40 to 0x43 of row 0xA3.
    if (c >= 0xE9) return kLower;
    return 0;
  }
  if (r == 0xA3) {
    if (c <= 0x43) return kLower;
    if (c >= 0x74 && c <= 0xBA) return kSyllabic;
    return 0;
  }
  if ((r >= 0xA4 && r <= 0xC6) || (r >= 0xC9 && r <= 0xF9)) return kIdeograph;
  return kNotChar;
}

uint8_t multi_octet_class(const nelo_cset* row, const uint8_t* p, int n) {
  switch (row->id) {
    case kUnicode: return n == 2 ? unicode_class(static_cast<uint16_t>(p[0] | p[1] << 8)) : kNotChar;
    case kUtf8:
    case kAl24Utffss: {
      uint16_t u;
      const uint8_t* q = p;
      // The decoder must end exactly at p + n; a sequence that decodes to a different length than
      // the caller gave is not taken as a character.
      if (n < 2 || !read_utf8(q, p + n, &u) || q != p + n) return kNotChar;
      return unicode_class(u);
    }
    case kShiftJis: {
      if (n != 2) return kNotChar;
      // Shift-JIS borrows the EUC row rules: 0x81 0x40 becomes 0xA1A1, which is white space. Leads
      // from 0xF0 up convert to a first octet outside 0xA1 to 0xFE, so euc_class rejects them.
      uint16_t e = sjis_to_euc(p[0], p[1]);
      return euc_class(kKanji, static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e));
    }
    case kDecKanji:
      // Half-width kana follow the prefix 0x8E. They are settled before the fall through because
      // euc_class refuses a first octet below 0xA1.
      if (n == 2 && p[0] == 0x8E) return p[1] >= 0xA6 && p[1] <= 0xDF ? kSyllabic : p[1] >= 0xA1 ? 0 : kNotChar;
      [[fallthrough]];
    case kKanji:
    case kHanzi:
    case kDecHanzi:
    case kKorean:
    case kDecKorean: return n == 2 ? euc_class(row->id, p[0], p[1]) : kNotChar;
    case kBig5: return n == 2 ? big5_class(p[0], p[1]) : kNotChar;
    case kHanyu:
    case kDecHanyu:
    case kDecSicgcc:
      if (n == 4) return kIdeograph;
      if (n != 2) return kNotChar;
      if (p[0] == 0xA1) return p[1] == 0xA1 ? kSpace : 0;
      return p[0] >= 0xC4 ? kIdeograph : p[0] == 0xA5 ? kSyllabic : 0;
    default: return kNotChar;
  }
}

}  // namespace

// The length n must be that of exactly one character, as nothing is measured here; a null argument
// or a length outside 1 to 4 gives kNotChar.
uint8_t class_of(const nelo_cset* row, const uint8_t* p, int n) {
  if (row == nullptr || p == nullptr || n < 1 || n > 4) return kNotChar;
  if (n > 1) return multi_octet_class(row, p, n);
  uint8_t o = p[0];
  if (o < 0x80) {
    if (row->id == kArabic) return nelo_gx_arabic_ctype[o];
    // The ASCII bit is added here and is not in the table, so '!' gives 0x08. ARABIC returns
    // earlier and its octets never get this bit.
    return (row->flags & NELO_CS_FLAG_ASCII) ? static_cast<uint8_t>(nelo_gx_ascii_ctype[o] | kAsciiBit) : kNotChar;
  }
  if (const uint8_t* t = upper_half_table(row->id)) return t[o - 0x80];
  switch (row->id) {
    case kKatakana: return o >= 0xA1 && o <= 0xDF ? kSyllabic : kNotChar;
    case kShiftJis: return o >= 0xA6 && o <= 0xDF ? kSyllabic : kNotChar;
    case kTactis:
    case kDevanagari: return kSyllabic;
    default: return kNotChar;
  }
}

namespace {

// The octets of the character at p and its class; the length is cut to what remains.
struct Classified {
  int octets;
  uint8_t cls;
};

// Needs at least one octet left, because measuring may read the lead octet. The returned length is
// then between 1 and what remains, so callers' loops advance and stay inside the text. A SHIFT_JIS
// lead 0x81 as the last octet measures 2 and comes back as one octet of kNotChar.
Classified classify_at(const nelo_cset* row, const uint8_t* p, size_t left) {
  int n = row_char_octets(row, p, left);
  if (n <= 0) n = 1;
  if (static_cast<size_t>(n) > left) return {static_cast<int>(left), kNotChar};
  return {n, class_of(row, p, n)};
}

// The octet offset of the first character whose class has any (scan) or none (span)
// of the mask's bits; the text's length when there is none.
int32_t span_or_scan(const nelo_cset* row, int32_t length, const uint8_t* text, uint32_t mask, bool scan,
                     const uint8_t* sql) {
  auto t = text_span(text, length);
  if (row == nullptr) return 0;
  for (size_t i = 0; i < t.size();) {
    Classified c = classify_at(row, t.data() + i, t.size() - i);
    // With the SQL table, anything but a single octet below 0x80 counts as 0x03, even where
    // class_of says kNotChar.
    uint8_t cls = sql == nullptr ? c.cls : c.octets == 1 && t[i] < 0x80 ? sql[t[i]] : 0x03;
    // kNotChar is no hit for any mask, so in the plain variants a span stops at it and a scan
    // passes over it.
    bool hit = cls != kNotChar && (cls & mask) != 0;
    // One test serves both directions: a scan stops at the first hit, a span at the first miss.
    // Spanning "12a" with mask 0x04 in an ASCII set hits on 0x0C twice, misses on 0x0A and returns
    // 2. With mask 0 a span of a non-empty text returns 0 and a scan its whole length.
    if (hit == scan) return static_cast<int32_t>(i);
    i += static_cast<size_t>(c.octets);
  }
  return static_cast<int32_t>(t.size());
}

}  // namespace
}  // namespace nelo::charsets

using namespace nelo::charsets;

extern "C" {

uint32_t nelo_ctype_l(const nelo_cset* row, const uint8_t* character, int32_t length) {
  return class_of(row, character, length);
}

// Classes just the first character of the descriptor's text and reports its octets. The length is
// zeroed first, so after a failure the caller reads 0 together with kNotChar.
uint32_t nelo_ctype(const nelo_cset* row, const dsc_descriptor* character, int32_t* length) {
  DescriptorText d;
  if (length != nullptr) *length = 0;
  if (row == nullptr || descriptor_text(character, false, &d) != 1 || d.text == nullptr || d.length == 0) return kNotChar;
  Classified c = classify_at(row, d.text, d.length);
  if (length != nullptr) *length = c.octets;
  return c.cls;
}

// Returns the number of characters, not octets. A null classes pointer only counts; otherwise the
// array needs room for one entry per character, and length entries always suffice.
int32_t nelo_ctype_array(const nelo_cset* row, int32_t length, const uint8_t* text, uint8_t* classes) {
  auto t = text_span(text, length);
  if (row == nullptr) return 0;
  int32_t count = 0;
  for (size_t i = 0; i < t.size();) {
    Classified c = classify_at(row, t.data() + i, t.size() - i);
    if (classes != nullptr) classes[count] = c.cls;
    ++count;
    i += static_cast<size_t>(c.octets);
  }
  return count;
}

// The kNotChar test guards each predicate, since 0xFF would otherwise pass nearly all the bit
// tests.
#define NELO_PREDICATE(name, test)                                                   \
  int32_t name(const nelo_cset* row, const uint8_t* character, int32_t length) {    \
    uint32_t c = class_of(row, character, length);                                  \
    return c != kNotChar && (test);                                                  \
  }
// A tab in an ASCII set is 0xA8, so it is both space and control and not printable, while a blank,
// 0x28, is printable. The punctuation test accepts a class with no bits or the ASCII bit alone.
NELO_PREDICATE(nelo_ctype_isalpha, (c & 0x03) != 0)
NELO_PREDICATE(nelo_ctype_isdigit, (c & 0x04) != 0)
NELO_PREDICATE(nelo_ctype_isupper, (c & 0x01) != 0)
NELO_PREDICATE(nelo_ctype_islower, (c & 0x02) != 0)
NELO_PREDICATE(nelo_ctype_iscntrl, (c & 0x80) != 0)
NELO_PREDICATE(nelo_ctype_isscrpt, (c & 0x03) == 0x03)
NELO_PREDICATE(nelo_ctype_isascii, (c & 0x08) != 0)
NELO_PREDICATE(nelo_ctype_isspace, (c & 0x20) != 0)
NELO_PREDICATE(nelo_ctype_isalnum, (c & 0x07) != 0)
NELO_PREDICATE(nelo_ctype_ispunct, c == 0 || c == 0x08)
NELO_PREDICATE(nelo_ctype_isprint, (c & 0x80) == 0)
NELO_PREDICATE(nelo_ctype_isideog, (c & 0x40) != 0)
NELO_PREDICATE(nelo_ctype_issylla, (c & 0x10) != 0)
#undef NELO_PREDICATE

int32_t nelo_ctype_span(const nelo_cset* row, int32_t length, const uint8_t* text, uint32_t mask) {
  return span_or_scan(row, length, text, mask, false, nullptr);
}
int32_t nelo_ctype_scan(const nelo_cset* row, int32_t length, const uint8_t* text, uint32_t mask) {
  return span_or_scan(row, length, text, mask, true, nullptr);
}
// The mask uses the SQL bits here: 0x02 measures the rest of an identifier, so "A1_x+" gives 4.
int32_t nelo_ctype_sql_span(const nelo_cset* row, int32_t length, const uint8_t* text, uint32_t mask) {
  return span_or_scan(row, length, text, mask, false, nelo_gx_sql_ctype);
}
// Mask 0x08 finds the next quote here, whereas in nelo_ctype_scan the same bit means ASCII.
int32_t nelo_ctype_sql_scan(const nelo_cset* row, int32_t length, const uint8_t* text, uint32_t mask) {
  return span_or_scan(row, length, text, mask, true, nelo_gx_sql_ctype);
}

}  // extern "C"
