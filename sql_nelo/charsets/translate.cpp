// nelo_cs_translate: the choice of path for a pair of sets and the single-octet,
// hexadecimal and ASCII paths. The Unicode methods are in unicode_methods.cpp, the
// Japanese sets in japanese.cpp.
#include "charsets/translate.h"

#include "charsets/forms.h"
#include "charsets/japanese.h"
#include "charsets/unicode_methods.h"

#include <sql_nelo/memory.h>
#include <sql_nelo/nelo_status.h>

#include <optional>

namespace nelo::charsets {

namespace {

// A single-octet to single-octet path: the destination octet of every source octet,
// kNoCode for none.
using OctetMap = std::array<uint16_t, 256>;

OctetMap identity_map() {
  OctetMap m;
  for (unsigned o = 0; o < 256; ++o) m[o] = static_cast<uint16_t>(o);
  return m;
}

OctetMap table_map(const uint8_t* upper_half) {
  OctetMap m = identity_map();
  for (unsigned o = 0x80; o < 0x100; ++o) m[o] = upper_half[o - 0x80] == kNoOctet ? kNoCode : upper_half[o - 0x80];
  return m;
}

// Through Unicode, by the sets' own octet tables; DEC MCS by its published definition.
OctetMap composed_map(int32_t src, int32_t dst) {
  OctetUnicode u = octet_unicode(src);
  OctetMap m;
  for (unsigned o = 0; o < 256; ++o) {
    int d = u[o] == kNoCode ? -1 : dst == kDecMcs ? mcs_published_octet(u[o]) : unicode_octet(dst, u[o]);
    m[o] = d < 0 ? kNoCode : static_cast<uint16_t>(d);
  }
  return m;
}

constexpr uint8_t kLatin9Positions[8] = {0xA4, 0xA6, 0xA8, 0xB4, 0xB8, 0xBC, 0xBD, 0xBE};

OctetMap without_latin9_positions(OctetMap m) {
  for (uint8_t o : kLatin9Positions) m[o] = kNoCode;
  return m;
}

std::optional<OctetMap> octet_path(int32_t src, int32_t dst) {
  switch (src) {
    case kDecMcs:
    case kAscii:
      switch (dst) {
        case kDosLatinUs: return table_map(McsToDosLatinUS);
        case kDosLatin1: return table_map(McsToDosLatin1);
        case kWinLatin1: {
          OctetMap m = identity_map();
          for (unsigned o = 0x80; o < 0xA0; ++o) m[o] = kNoCode;
          return m;
        }
        case kIsoLatin1: return identity_map();
        case kIsoLatin9: {
          OctetMap m = without_latin9_positions(identity_map());
          m[0xD7] = 0xBC;
          m[0xDD] = 0xBE;
          m[0xF7] = 0xBD;
          m[0xFD] = 0xFF;
          return m;
        }
        case kArabic: {
          OctetMap m = identity_map();
          for (unsigned o = 0; o < 256; ++o)
            if (o >= 0x80 || ((o | 0x20) >= 'a' && (o | 0x20) <= 'z')) m[o] = kNoCode;
          return m;
        }
        default: return {};
      }
    case kIsoLatin1:
      if (dst == kWinLatin1) return identity_map();
      if (dst == kIsoLatin9) return without_latin9_positions(identity_map());
      return {};
    case kIsoLatin9:
      if (dst == kWinLatin1 || dst == kDecMcs) return composed_map(src, dst);
      if (dst == kIsoLatin1) return without_latin9_positions(identity_map());
      return {};
    case kWinLatin1:
      if (dst == kIsoLatin1 || dst == kIsoLatin9 || dst == kDecMcs) return composed_map(src, dst);
      return {};
    case kIsoLatinArabic: return dst == kWinArabic ? std::optional(table_map(isoToWinArabic)) : std::nullopt;
    case kIsoLatinGreek: return dst == kWinGreek ? std::optional(table_map(isoToWinGreek)) : std::nullopt;
    case kIsoLatinCyrillic: return dst == kWinCyrillic ? std::optional(table_map(isoToWinCyrillic)) : std::nullopt;
    case kIsoLatinHebrew: return dst == kWinHebrew ? std::optional(table_map(isoToWinHebrew)) : std::nullopt;
    case kWinArabic: return dst == kIsoLatinArabic ? std::optional(table_map(winToIsoArabic)) : std::nullopt;
    case kWinGreek: return dst == kIsoLatinGreek ? std::optional(table_map(winToIsoGreek)) : std::nullopt;
    case kWinCyrillic: return dst == kIsoLatinCyrillic ? std::optional(table_map(winToIsoCyrillic)) : std::nullopt;
    case kWinHebrew: return dst == kIsoLatinHebrew ? std::optional(table_map(winToIsoHebrew)) : std::nullopt;
    case kArabic:
      if (dst == kIsoLatinArabic) return identity_map();
      if (dst == kWinArabic) return table_map(isoToWinArabic);
      return {};
    case kDosLatin1: return dst == kDecMcs ? std::optional(table_map(dosLatin1ToMcs)) : std::nullopt;
    case kDosLatinUs: return dst == kDecMcs ? std::optional(table_map(dosLatinUSToMcs)) : std::nullopt;
    default: return {};
  }
}

void run_octet_map(const OctetMap& m, std::span<const uint8_t> s, Output& out) {
  for (uint8_t o : s) {
    uint16_t d = m[o];
    if (!(d == kNoCode ? out.replace() : out.put1(static_cast<uint8_t>(d)))) return;
  }
}

// The sets that a dedicated path turns into KANJI through asciiToKanji.
bool ascii_to_kanji_source(int32_t src) {
  switch (src) {
    case kDecMcs: case kAscii: case kIsoLatin1: case kIsoLatin9: case kWinLatin1: case kDosLatinUs: return true;
    default: return false;
  }
}

void run_ascii_to_kanji(std::span<const uint8_t> s, Output& out) {
  for (uint8_t o : s) {
    uint16_t k = o >= 0x20 && o < 0x7F ? asciiToKanji[o - 0x20] : 0;
    if (!(k == 0 ? out.replace() : out.put2(static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k)))) return;
  }
}

// The destinations that UNICODE reaches through their from-Unicode methods.
bool unicode_destination(int32_t dst) {
  switch (dst) {
    case kDecMcs: case kIsoLatin1: case kIsoLatin9: case kAscii: case kUtf8: case kAl24Utffss: case kHanzi:
    case kKorean: case kWinLatin1: case kWinArabic: case kWinGreek: case kWinCyrillic: case kWinHebrew:
    case kDosLatinUs: case kDosLatin1: case kShiftJis: case kBig5: return true;
    default: return false;
  }
}

struct Call {
  int32_t src, dst;
  std::span<const uint8_t> s;
  Output& out;
  int32_t mode;
  uint32_t replacement;
  CodePages pages;
  bool used_system = false;
  cond_value status = 1;
};

bool needs_system(const MethodSpec& m) { return m.kind == Method::kCodePage || m.kind == Method::kDecCodePage; }

// The source decoded by one method and written by another. False when either method is
// missing or needs a code page the system does not provide.
bool via_unicode(Call& c, const MethodSpec& from, const MethodSpec& to) {
  if (!c.pages.usable(from) || !c.pages.usable(to)) return false;
  c.used_system = c.used_system || needs_system(from) || needs_system(to);
  Encoder e(to, c.out, c.pages, c.mode, c.replacement, c.s.size());
  decode(from, c.s, c.pages, [&](uint16_t u) { return e.put(u); });
  return true;
}

// Single-octet sets to UCS-2 through a table that already holds the replacement unit;
// false (nothing done) when untranslatable characters are to be dropped.
bool octets_to_unicode(Call& c, const MethodSpec& from) {
  const Replacement& r = c.out.replacement();
  if (r.n != 2) return false;
  OctetUnicode t = octet_unicode(from.set);
  auto repl = static_cast<uint16_t>(r.octets[0] | r.octets[1] << 8);
  for (uint16_t& u : t)
    if (u == kNoCode) u = repl;
  size_t n = std::min(c.s.size(), c.out.left() / 2);
  uint8_t* d = c.out.cursor();
  const uint8_t* p = c.s.data();
  for (size_t i = 0; i < n; ++i) {
    uint16_t u = t[p[i]];
    d[2 * i] = static_cast<uint8_t>(u);
    d[2 * i + 1] = static_cast<uint8_t>(u >> 8);
  }
  c.out.advance(2 * n);
  if (n < c.s.size()) c.out.set_full();
  return true;
}

// UTF-8 to UCS-2 by the form-13 lengths, writing runs of units without a room check per
// unit.
void utf8_to_unicode(Call& c) {
  const uint8_t* p = c.s.data();
  const uint8_t* end = p + c.s.size();
  while (p < end) {
    size_t ample = c.out.left() / 2;
    if (ample == 0) {
      c.out.set_full();
      return;
    }
    uint8_t* d = c.out.cursor();
    size_t k = 0;
    bool cut = false;
    while (k < ample && p < end) {
      uint16_t u;
      if (!read_utf8(p, end, &u)) {
        cut = true;
        break;
      }
      d[2 * k] = static_cast<uint8_t>(u);
      d[2 * k + 1] = static_cast<uint8_t>(u >> 8);
      ++k;
    }
    c.out.advance(2 * k);
    if (cut) return;
  }
}

// The tables of a code page: made already (no converter is opened then), or made now.
const platform::CodePage::Tables* code_page_tables(Call& c, uint32_t cp) {
  if (const platform::CodePage::Tables* t = platform::CodePage::made_tables(cp)) return t;
  platform::CodePage* page = c.pages.get(cp);
  return page != nullptr ? page->tables() : nullptr;
}

// A long text of a code page to UCS-2 by the code page's tables, straight into the
// destination; the same units, replacements and stops as the decoder gives.
bool code_page_to_unicode(Call& c, const MethodSpec& from) {
  if (from.kind != Method::kCodePage || c.s.size() < kCodePageTableThreshold) return false;
  const platform::CodePage::Tables* t = code_page_tables(c, from.code_page);
  if (t == nullptr) return false;
  c.used_system = true;
  Output& out = c.out;
  const uint8_t* p = c.s.data();
  const uint8_t* end = p + c.s.size();
  uint8_t* d = out.cursor();
  size_t left = out.left(), k = 0;
  using Tables = platform::CodePage::Tables;
  for (;;) {
    // A stretch where neither the source nor the room can end inside a character: every
    // character takes at least one octet and gives one unit, and a second octet is there.
    const size_t chars = std::min(static_cast<size_t>(end - p) - (p < end ? 1 : 0), (left - k) / 2);
    const uint8_t* const limit = p + chars;
    // Branches rather than a length read from the table: the next character's address
    // then does not wait for a load.
    while (p < limit) {
      const uint8_t lead = *p;
      uint16_t u;
      size_t n = 1;
      if (lead < 0x80) {
        u = lead;
      } else if (t->octets[lead] == 1) {
        u = t->single[lead];
      } else {
        u = t->pair[lead << 8 | p[1]];
        n = 2;
      }
      if (u == Tables::kNone) break;
      d[k] = static_cast<uint8_t>(u);
      d[k + 1] = static_cast<uint8_t>(u >> 8);
      k += 2;
      p += n;
    }
    if (p >= end) break;
    // One character the careful way: an untranslatable one, the last octet, or no room.
    const uint8_t lead = *p;
    const size_t n = lead < 0x80 ? 1 : t->octets[lead];
    if (static_cast<size_t>(end - p) < n) break;  // a character cut by the end is not read
    const uint16_t u = lead < 0x80 ? lead : n == 1 ? t->single[lead] : t->pair[lead << 8 | p[1]];
    p += n;
    if (u == Tables::kNone) {
      out.advance(k);
      k = 0;
      if (!out.replace()) return true;
      d = out.cursor();
      left = out.left();
      continue;
    }
    if (left - k < 2) {
      out.advance(k);
      out.set_full();
      return true;
    }
    d[k] = static_cast<uint8_t>(u);
    d[k + 1] = static_cast<uint8_t>(u >> 8);
    k += 2;
  }
  out.advance(k);
  return true;
}

// UCS-2 to a code page by its tables for a long text, as the encoder writes it.
bool unicode_to_code_page(Call& c, const MethodSpec& to) {
  if (to.kind != Method::kCodePage || c.s.size() / 2 < kCodePageTableThreshold) return false;
  const platform::CodePage::Tables* t = code_page_tables(c, to.code_page);
  if (t == nullptr) return false;
  c.used_system = true;
  const uint8_t fallback = c.mode == 1 ? 0x20 : c.mode == 2 ? static_cast<uint8_t>(c.replacement) : 0;
  Output& out = c.out;
  const uint8_t* p = c.s.data();
  uint8_t* d = out.cursor();
  const size_t left = out.left(), units = c.s.size() / 2;
  size_t k = 0;
  for (size_t i = 0; i < units; ++i) {
    const uint16_t u = static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
    const uint32_t e = u == kNoCode ? 0 : t->from[u];
    const size_t n = e == 0 ? 1 : e >> 16;
    if (left - k < n) {
      out.advance(k);
      out.set_full();
      return true;
    }
    d[k] = e == 0 ? fallback : static_cast<uint8_t>(e);
    if (n == 2) d[k + 1] = static_cast<uint8_t>(e >> 8);
    k += n;
  }
  out.advance(k);
  return true;
}

bool to_unicode(Call& c, const MethodSpec& from) {
  if (code_page_to_unicode(c, from)) return true;
  if (!c.pages.usable(from)) return false;
  if (from.kind == Method::kOctets && octets_to_unicode(c, from)) return true;
  if (from.kind == Method::kUtf8) {
    utf8_to_unicode(c);
    return true;
  }
  c.used_system = c.used_system || needs_system(from);
  Output& out = c.out;
  decode(from, c.s, c.pages, [&out](uint16_t u) { return u == kNoCode ? out.replace() : out.put_unit(u); });
  return true;
}

// One UCS-2 unit as UTF-8 at d; returns the octets (1 to 3).
inline size_t write_utf8(uint8_t* d, unsigned u) {
  if (u < 0x80) {
    d[0] = static_cast<uint8_t>(u);
    return 1;
  }
  if (u < 0x800) {
    d[0] = static_cast<uint8_t>(0xC0 | u >> 6);
    d[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    return 2;
  }
  d[0] = static_cast<uint8_t>(0xE0 | u >> 12);
  d[1] = static_cast<uint8_t>(0x80 | (u >> 6 & 0x3F));
  d[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
  return 3;
}

// UCS-2 to UTF-8 straight into the destination: runs of units for which the room holds
// three octets each go unchecked, the last units are checked one by one.
void unicode_to_utf8(Call& c) {
  const uint8_t* p = c.s.data();
  size_t units = c.s.size() / 2;
  uint8_t* d = c.out.cursor();
  size_t left = c.out.left(), n = 0, i = 0;
  while (size_t run = std::min(units - i, (left - n) / 3)) {
    uint8_t* q = d + n;
    for (size_t end = i + run; i < end; ++i) q += write_utf8(q, p[2 * i] | p[2 * i + 1] << 8);
    n = static_cast<size_t>(q - d);
  }
  for (; i < units; ++i) {
    unsigned u = p[2 * i] | p[2 * i + 1] << 8;
    size_t k = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    if (left - n < k) {
      c.out.set_full();
      break;
    }
    n += write_utf8(d + n, u);
  }
  c.out.advance(n);
}

bool from_unicode(Call& c, const MethodSpec& to) {
  if (unicode_to_code_page(c, to)) return true;
  if (!c.pages.usable(to)) return false;
  if (to.kind == Method::kUtf8) {
    unicode_to_utf8(c);
    return true;
  }
  c.used_system = needs_system(to);
  Encoder e(to, c.out, c.pages, c.mode, c.replacement, c.s.size() / 2);
  for (size_t i = 0; i + 1 < c.s.size(); i += 2)
    if (!e.put(static_cast<uint16_t>(c.s[i] | c.s[i + 1] << 8))) break;
  return true;
}

MethodSpec code_page_method(int32_t set, uint32_t cp) { return {Method::kCodePage, set, cp}; }

// UNICODE to KANJI or DEC_KANJI: code page 932 into a Shift-JIS work buffer, where an
// untranslatable character is the octet 0xFF (no Shift-JIS character), then the
// Shift-JIS path.
bool unicode_to_japanese(Call& c) {
  platform::CodePage* cp = c.pages.get(932);
  if (cp == nullptr) return false;
  c.used_system = true;
  size_t units = c.s.size() / 2;
  auto* work = static_cast<uint8_t*>(nelo_mem_get_nt(nullptr, static_cast<uint32_t>(units * 2 + 1), nullptr, 0));
  if (work == nullptr) {
    c.status = NELO$_INSVIRMEM;
    return true;
  }
  Output sjis(work, units * 2, Replacement{});
  CodePages none;
  Encoder e(code_page_method(kShiftJis, 932), sjis, c.pages, 2, 0xFF);
  for (size_t i = 0; i < units; ++i) e.put(static_cast<uint16_t>(c.s[2 * i] | c.s[2 * i + 1] << 8));
  bool unused = false;
  bool done = translate_japanese(kShiftJis, {work, sjis.written()}, c.dst, c.out, none, &unused);
  nelo_mem_free(work, nullptr);
  return done;
}

bool dedicated(Call& c) {
  if (std::optional<OctetMap> m = octet_path(c.src, c.dst)) {
    run_octet_map(*m, c.s, c.out);
    return true;
  }
  if (c.dst == kKanji && ascii_to_kanji_source(c.src)) {
    run_ascii_to_kanji(c.s, c.out);
    return true;
  }
  if (translate_japanese(c.src, c.s, c.dst, c.out, c.pages, &c.used_system)) return true;
  switch (c.src) {
    case kIsoLatin1:
    case kIsoLatin9:
    case kWinLatin1:
    case kDosLatin1:
    case kDosLatinUs: {
      // The DOS and Windows Latin pairs go through Unicode with their code pages.
      bool dos_or_win = c.dst == kDosLatinUs || c.dst == kDosLatin1 || c.dst == kWinLatin1;
      if (!dos_or_win) break;
      uint32_t from_cp = code_page_of_set(c.src);
      MethodSpec from = from_cp ? code_page_method(c.src, from_cp) : MethodSpec{Method::kOctets, c.src};
      return via_unicode(c, from, code_page_method(c.dst, code_page_of_set(c.dst)));
    }
    case kHanyu:
      if (c.dst == kDecHanyu || c.dst == kDecSicgcc) {
        size_t n = std::min(c.s.size(), c.out.left());
        c.out.put(c.s.data(), n);
        return true;
      }
      break;
    case kUnicode:
      if (unicode_destination(c.dst)) return from_unicode(c, from_unicode_method(c.dst));
      if (c.dst == kKanji || c.dst == kDecKanji) return unicode_to_japanese(c);
      return false;
    default: break;
  }
  if (c.dst == kUnicode) return to_unicode(c, to_unicode_dedicated(c.src));
  return false;
}

void run_hex(std::span<const uint8_t> s, Output& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (uint8_t o : s)
    if (!out.put2(static_cast<uint8_t>(kDigits[o >> 4]), static_cast<uint8_t>(kDigits[o & 15]))) return;
}

// Octets below 0x80 copied, every other character of the source one replacement.
void run_ascii_pass(const nelo_cset* src, std::span<const uint8_t> s, Output& out) {
  for (size_t i = 0; i < s.size();) {
    if (s[i] < 0x80) {
      if (!out.put1(s[i++])) return;
      continue;
    }
    size_t n = static_cast<size_t>(row_char_octets(src, s.data() + i, s.size() - i));
    if (n == 0 || n > s.size() - i) return;
    if (!out.replace()) return;
    i += n;
  }
}

}  // namespace

bool is_copy_pair(int32_t src, int32_t dst) {
  return src == dst || (src == kUnspecified && dst != kHex) || (dst == kUnspecified && src != kHex);
}

cond_value translate(int32_t src, std::span<const uint8_t> s, int32_t dst, Output& out, int32_t mode,
                     uint32_t replacement) {
  if (is_copy_pair(src, dst)) {
    out.put(s.data(), std::min(s.size(), out.left()));
    return 1;
  }
  Call c{src, dst, s, out, mode, replacement, {}};
  const nelo_cset* srow = row_by_id(src);
  const nelo_cset* drow = row_by_id(dst);
  bool done = dedicated(c);
  if (!done && dst == kHex) {
    run_hex(s, out);
    done = true;
  }
  if (!done && dst == kUnicode) done = to_unicode(c, to_unicode_method(src));
  if (!done && src != kUnicode && dst != kUnicode) {
    done = via_unicode(c, to_unicode_method(src), from_unicode_method(dst));
    c.used_system = c.used_system || done;
  }
  if (!done && srow && drow && (srow->flags & drow->flags & NELO_CS_FLAG_ASCII)) {
    run_ascii_pass(srow, s, out);
    done = true;
  }
  if (!done) return NELO$_NOTRANS;
  if (c.status != 1) return c.status;
  return out.full() && c.used_system ? NELO$_OUTTRUNC : 1;
}

}  // namespace nelo::charsets

using namespace nelo::charsets;

namespace {

bool overlaps(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
  auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return an > 0 && bn > 0 && x < y + bn && y < x + an;
}

}  // namespace

extern "C" cond_value nelo_cs_translate(const uint8_t* source, uint16_t source_length, uint16_t source_cset,
                                        uint8_t* destination, uint16_t* destination_length, uint16_t destination_cset,
                                        int32_t mode, uint32_t replacement) {
  if (destination_length == nullptr) return NELO$_INVALID_ARGUMENT;
  uint16_t room = *destination_length;
  *destination_length = 0;
  if ((source == nullptr && source_length > 0) || (destination == nullptr && room > 0)) return NELO$_INVALID_ARGUMENT;
  Output out(destination, room, Replacement(row_by_id(destination_cset), mode, replacement));
  std::span<const uint8_t> s(source, source_length);
  if (is_copy_pair(source_cset, destination_cset)) {
    size_t n = std::min<size_t>(source_length, room);
    if (n > 0) std::memmove(destination, source, n);
    *destination_length = static_cast<uint16_t>(n);
    return 1;
  }
  // A source that shares octets with the destination is read from a copy.
  void* copy = nullptr;
  if (overlaps(source, source_length, destination, room)) {
    copy = nelo_mem_get_nt(nullptr, source_length, nullptr, 0);
    if (copy == nullptr) return NELO$_INSVIRMEM;
    std::memcpy(copy, source, source_length);
    s = {static_cast<const uint8_t*>(copy), source_length};
  }
  cond_value status = translate(source_cset, s, destination_cset, out, mode, replacement);
  if (copy != nullptr) nelo_mem_free(copy, nullptr);
  *destination_length = status == NELO$_NOTRANS ? 0 : static_cast<uint16_t>(out.written());
  return status;
}
