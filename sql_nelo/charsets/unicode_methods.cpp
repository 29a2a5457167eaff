// The to-Unicode and from-Unicode methods of the sets.
#include "charsets/unicode_methods.h"

namespace nelo::charsets {

// Decides for each character set how its text turns into UCS-2 units and back, and carries out the
// step from unit to octets. The selectors yield a MethodSpec, which decode and Encoder act on:
// single-octet sets use octet_unicode and unicode_octet, others a system code page from CodePages
// or the UTF-8 writer. A unit without a translation travels as kNoCode. Encoder keeps references
// and pointers into the Output and CodePages it was given, so both must outlive it.
uint32_t code_page_of_set(int32_t id) {
  switch (id) {
    case kWinLatin1: return 1252;
    case kWinArabic: return 1256;
    case kWinGreek: return 1253;
    case kWinCyrillic: return 1251;
    case kWinHebrew: return 1255;
    case kDosLatinUs: return 437;
    case kDosLatin1: return 850;
    case kHanzi:
    case kDecHanzi: return 936;
    case kKorean:
    case kDecKorean: return 949;
    case kShiftJis: return 932;
    case kBig5: return 950;
    default: return 0;
  }
}

MethodSpec to_unicode_method(int32_t id) {
  switch (id) {
    case kDecMcs:
    case kIsoLatin1: return {Method::kOctets, id};
    case kWinLatin1: return {Method::kOctets, id};
    // These share code pages with the Korean and Hanzi sets but have their own kind, because
    // decode takes each of their non-ASCII characters as two octets without asking the code page
    // for a length.
    case kDecKorean:
    case kDecHanzi: return {Method::kDecCodePage, id, code_page_of_set(id)};
    case kUtf8: return {Method::kUtf8, id};
    case kAl24Utffss: return {Method::kAl24, id};
    default:
      // Code page 0 means the set has none; the empty MethodSpec then carries kNone, which
      // CodePages::usable rejects.
      if (uint32_t cp = code_page_of_set(id)) return {Method::kCodePage, id, cp};
      return {};
  }
}

MethodSpec to_unicode_dedicated(int32_t id) {
  switch (id) {
    case kAscii:
    case kIsoLatin9:
    case kIsoLatinArabic:
    case kIsoLatinGreek:
    case kIsoLatinCyrillic:
    case kIsoLatinHebrew:
    case kArabic: return {Method::kOctets, id};
    default: return to_unicode_method(id);
  }
}

// Not the mirror of to_unicode_method: Windows Latin-1 is read through the octet table but written
// through code page 1252, which it reaches by the default case.
MethodSpec from_unicode_method(int32_t id) {
  switch (id) {
    case kDecMcs:
    case kIsoLatin1:
    case kIsoLatin9:
    case kAscii:
    case kIsoLatinArabic:
    case kIsoLatinGreek:
    case kIsoLatinCyrillic:
    case kIsoLatinHebrew:
    case kArabic: return {Method::kOctets, id};
    case kUtf8: return {Method::kUtf8, id};
    case kAl24Utffss: return {Method::kAl24, id};
    // Listed explicitly because code_page_of_set knows both sets, and the default case would
    // otherwise give them a code-page method.
    case kDecHanzi:
    case kDecKorean: return {};
    default:
      if (uint32_t cp = code_page_of_set(id)) return {Method::kCodePage, id, cp};
      return {};
  }
}

// A page the system lacks keeps its slot too, so asking again returns null without another attempt
// to open it.
platform::CodePage* CodePages::get(uint32_t cp) {
  for (auto* slot : {&a_, &b_})
    if (*slot && (*slot)->number() == cp) return (*slot)->available() ? &**slot : nullptr;
  // There is room for two pages. A third number would replace the one in b_ and leave pointers
  // handed out for it dangling.
  auto& slot = !a_ ? a_ : b_;
  slot.emplace(cp);
  return slot->available() ? &*slot : nullptr;
}

namespace {

const uint16_t* iso_table(int32_t id) {
  switch (id) {
    case kIsoLatinArabic:
    case kArabic: return isoArabicToUni;
    case kIsoLatinGreek: return isoGreekToUni;
    case kIsoLatinCyrillic: return isoCyrillicToUni;
    case kIsoLatinHebrew: return isoHebrewToUni;
    default: return nullptr;
  }
}

// The eight positions where ISO 8859-15 differs from ISO 8859-1, and their characters.
constexpr uint8_t kLatin9Octets[8] = {0xA4, 0xA6, 0xA8, 0xB4, 0xB8, 0xBC, 0xBD, 0xBE};
// Matched by index with kLatin9Octets: entry 0 pairs octet A4 with U+20AC.
constexpr uint16_t kLatin9Units[8] = {0x20AC, 0x0160, 0x0161, 0x017D, 0x017E, 0x0152, 0x0153, 0x0178};

// Takes a Unicode unit from A0 to FF. A8 and FD are listed because DEC MCS uses those octets for
// U+00A4 and U+00FF, so the units of the same number have no place.
bool mcs_unassigned(unsigned o) {
  switch (o) {
    case 0xA0: case 0xA6: case 0xA8: case 0xAC: case 0xAD: case 0xAE: case 0xAF: case 0xB4: case 0xB8:
    case 0xBE: case 0xD0: case 0xDE: case 0xF0: case 0xFD: case 0xFE: return true;
    default: return false;
  }
}

}  // namespace

// Differs from unicode_octet for DEC MCS, which refuses units 80 to 9F and knows no OE, oe or Y
// diaeresis; here these have octets.
int mcs_published_octet(uint16_t u) {
  switch (u) {
    case 0x00A4: return 0xA8;
    case 0x0152: return 0xD7;
    case 0x0153: return 0xF7;
    case 0x0178: return 0xDD;
    case 0x00FF: return 0xFD;
    // The octets of these numbers carry other characters, as the cases above show, so an unchanged
    // copy would alter the text.
    case 0x00D7: case 0x00F7: case 0x00DD: case 0x00FD: return -1;
    default:
      if (u < 0xA0) return u;
      return u <= 0xFF && !mcs_unassigned(u) ? u : -1;
  }
}

OctetUnicode octet_unicode(int32_t id) {
  OctetUnicode t;
  // Starts as identity; the loop below changes only the upper half, so ASCII octets always stand
  // for themselves.
  for (unsigned o = 0; o < 256; ++o) t[o] = static_cast<uint16_t>(o);
  const uint16_t* iso = iso_table(id);
  for (unsigned o = 0x80; o < 0x100; ++o) {
    uint16_t& u = t[o];
    switch (id) {
      case kDecMcs:
        if (o < 0xA0) u = kNoCode;
        if (o == 0xA8) u = 0x00A4;
        if (o == 0xFD) u = 0x00FF;
        break;
      case kAscii:  // read as DEC MCS, as the dedicated paths of ASCII do
        if (o < 0xA0) u = kNoCode;
        if (o == 0xA8) u = 0x00A4;
        if (o == 0xFD) u = 0x00FF;
        break;
      case kIsoLatin1:
        if (o < 0xA0) u = kNoCode;
        break;
      case kIsoLatin9:
        if (o < 0xA0) u = kNoCode;
        for (int i = 0; i < 8; ++i)
          if (o == kLatin9Octets[i]) u = kLatin9Units[i];
        break;
      case kWinLatin1:
        if (o < 0xA0) u = winLatin1ToUni[o - 0x80];
        break;
      default: u = iso ? iso[o - 0x80] : kNoCode; break;
    }
  }
  return t;
}

int unicode_octet(int32_t id, uint16_t u) {
  // Refused first, so that a kNoCode entry in a table can't match in the searches below.
  if (u == kNoCode) return -1;
  switch (id) {
    case kDecMcs:
      if (u < 0x80) return u;
      if (u == 0x00A4) return 0xA8;
      if (u == 0x00FF) return 0xFD;
      // Wide forms fold to ASCII: the ideographic space becomes a blank, and fullwidth A, U+FF21,
      // less 0xFEE0 gives 0x41.
      if (u == 0x3000) return 0x20;
      if (u >= 0xFF01 && u <= 0xFF5E) return u - 0xFEE0;
      if (u >= 0xA0 && u <= 0xFF && !mcs_unassigned(u)) return u;
      return -1;
    case kIsoLatin1: return u <= 0xFF ? u : -1;
    case kAscii: return u < 0x80 ? u : -1;
    case kIsoLatin9:
      for (int i = 0; i < 8; ++i) {
        if (u == kLatin9Units[i]) return kLatin9Octets[i];
        // Units displaced by the eight special characters have no octet: U+00A4 fails because A4
        // is the euro sign.
        if (u == kLatin9Octets[i]) return -1;
      }
      return u <= 0xFF ? u : -1;
    case kWinLatin1:
      if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
      for (int i = 0; i < 32; ++i)
        if (winLatin1ToUni[i] == u) return 0x80 + i;
      return -1;
    case kArabic:
      // ASCII letters are refused while digits and punctuation pass. Setting bit 0x20 folds case,
      // so 'A' (0x41) is tested as 0x61.
      if (u < 0x80) return (u | 0x20) >= 'a' && (u | 0x20) <= 'z' ? -1 : u;
      if (u < 0x0600 || u > 0x065F) return -1;
      [[fallthrough]];
    default: {
      if (u < 0x80) return u;
      const uint16_t* iso = iso_table(id);
      if (iso != nullptr)
        for (int i = 0; i < 128; ++i)
          if (iso[i] == u) return 0x80 + i;
      return -1;
    }
  }
}

Encoder::Encoder(const MethodSpec& m, Output& out, CodePages& pages, int32_t mode, uint32_t replacement,
                 size_t units)
    : m_(m), out_(out) {
  if (m.kind == Method::kCodePage) {
    cp_ = pages.get(m.code_page);
    cp_default_ = mode == 1 ? 0x20 : mode == 2 ? static_cast<uint8_t>(replacement) : 0;
    // Building tables pays off only for long texts; otherwise tables_ stays null and put asks the
    // code page for each unit.
    if (cp_ != nullptr && units >= kCodePageTableThreshold) tables_ = cp_->tables();
  }
}

bool Encoder::put_utf8(uint16_t u) {
  if (u < 0x80) return out_.put1(static_cast<uint8_t>(u));
  if (u < 0x800) return out_.put2(static_cast<uint8_t>(0xC0 | u >> 6), static_cast<uint8_t>(0x80 | (u & 0x3F)));
  // Sixteen-bit units never need more than three octets: U+20AC becomes E2 82 AC.
  const uint8_t o[3] = {static_cast<uint8_t>(0xE0 | u >> 12), static_cast<uint8_t>(0x80 | (u >> 6 & 0x3F)),
                        static_cast<uint8_t>(0x80 | (u & 0x3F))};
  return out_.put(o, 3);
}

bool Encoder::put(uint16_t u) {
  switch (m_.kind) {
    case Method::kOctets: {
      int o = unicode_octet(m_.set, u);
      return o < 0 ? out_.replace() : out_.put1(static_cast<uint8_t>(o));
    }
    case Method::kCodePage: {
      if (tables_ != nullptr) {  // the same octets by table
        // An entry holds the octet count in its high half and the first octet in its lowest byte:
        // 0x0002A1B0 writes B0, then A1. Zero means no counterpart.
        const uint32_t e = u == kNoCode ? 0 : tables_->from[u];
        if (e == 0) return out_.put1(cp_default_);
        return (e >> 16) == 1 ? out_.put1(static_cast<uint8_t>(e))
                              : out_.put2(static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8));
      }
      uint8_t o[4];
      int n = u == kNoCode || cp_ == nullptr ? 0 : cp_->from_unicode(u, o);
      return n == 0 ? out_.put1(cp_default_) : out_.put(o, static_cast<size_t>(n));
    }
    case Method::kUtf8: return u == kNoCode ? out_.replace() : put_utf8(u);
    case Method::kAl24:
      // Modern Hangul syllables go back to their Unicode 1.1 positions, the reverse of what decode
      // does. The kNoCode test follows because the table may yield it.
      if (u >= 0xAC00 && u <= 0xD7A3) u = hangulReverse[u - 0xAC00];
      return u == kNoCode ? out_.replace() : put_utf8(u);
    default: return out_.replace();
  }
}

}  // namespace nelo::charsets
