// The to-Unicode and from-Unicode methods of the sets: how each set's text becomes UCS-2
// units and how units become its text. Untranslatable characters travel between the two
// halves as kNoCode.
#pragma once
#include "charsets/catalogue.h"
#include "charsets/output.h"
#include "charsets/tables.h"

#include "platform/codepage.h"

#include <array>
#include <optional>
#include <span>

namespace nelo::charsets {

enum class Method {
  kNone,
  kOctets,      // single-octet sets through a 256-entry table (built per call)
  kCodePage,    // the system's conversion for a code page
  kDecCodePage, // ASCII octets as themselves, every other character 2 octets through a code page
  kUtf8,
  kAl24,        // UTF-8 with the Unicode 1.1 Hangul positions
};

struct MethodSpec {
  Method kind = Method::kNone;
  int32_t set = 0;
  uint32_t code_page = 0;
};

// The code page that serves a set's system conversions, 0 for none. The Korean sets are
// KS X 1001 in EUC octets (their blank is A1 A1), so they convert through code page 949,
// whose double-octet characters are exactly EUC-KR's; Johab (1361) would read the same
// octets as other syllables.
uint32_t code_page_of_set(int32_t id);

// The general methods of the sets (via-Unicode conversions); kNone when a set has none.
MethodSpec to_unicode_method(int32_t id);
MethodSpec from_unicode_method(int32_t id);
// Sets whose conversion to UNICODE is dedicated add ASCII, ISOLATIN9, the ISO 8859
// Arabic, Greek, Cyrillic and Hebrew sets and ARABIC to the general list.
MethodSpec to_unicode_dedicated(int32_t id);

// The code pages one call needs, opened on first use and closed at the end of the call.
class CodePages {
 public:
  platform::CodePage* get(uint32_t cp);
  // A method is usable when it needs no code page or the system provides its code page.
  bool usable(const MethodSpec& m) {
    return m.kind != Method::kNone &&
           (m.kind != Method::kCodePage && m.kind != Method::kDecCodePage ? true : get(m.code_page) != nullptr);
  }

 private:
  std::optional<platform::CodePage> a_, b_;
};

// Unicode of every octet of a single-octet set (kNoCode for none).
using OctetUnicode = std::array<uint16_t, 256>;
OctetUnicode octet_unicode(int32_t id);
// The octet of a single-octet set for a unit, or -1.
int unicode_octet(int32_t id, uint16_t u);

// The DEC MCS octet of a unit by the published definition of DEC MCS (ISO 8859-1 with
// twelve positions unassigned, the currency sign at A8 and OE, oe, Y and y diaeresis at
// D7, F7, DD and FD), or -1. The single-octet Latin sets convert to DEC MCS by it.
int mcs_published_octet(uint16_t u);

// Reads one UTF-8 character by the form-13 lengths (below 0x80 one octet, C0-DF two,
// any other lead three) and advances p; false, p unchanged, when the character is cut
// by end.
inline bool read_utf8(const uint8_t*& p, const uint8_t* end, uint16_t* unit) {
  uint8_t lead = *p;
  if (lead < 0x80) {
    *unit = lead;
    ++p;
  } else if (lead >= 0xC0 && lead <= 0xDF) {
    if (end - p < 2) return false;
    *unit = static_cast<uint16_t>((lead & 0x1F) << 6 | (p[1] & 0x3F));
    p += 2;
  } else {
    if (end - p < 3) return false;
    *unit = static_cast<uint16_t>((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
    p += 3;
  }
  return true;
}

// From this many source octets (or units) on, a code-page conversion goes by the code
// page's tables (made once per process) instead of one system call per character.
constexpr size_t kCodePageTableThreshold = 1024;

// Reads the source by a to-Unicode method and calls emit(unit) per character (kNoCode
// for an untranslatable one) until emit returns false or the source ends. A final
// character cut by the end of the source is not read.
template <class Emit>
void decode(const MethodSpec& m, std::span<const uint8_t> s, CodePages& pages, Emit&& emit) {
  const uint8_t* p = s.data();
  const uint8_t* end = p + s.size();
  switch (m.kind) {
    case Method::kOctets: {
      OctetUnicode t = octet_unicode(m.set);
      for (; p < end; ++p)
        if (!emit(t[*p])) return;
      return;
    }
    case Method::kCodePage:
    case Method::kDecCodePage: {
      platform::CodePage* cp = pages.get(m.code_page);
      const platform::CodePage::Tables* t =
          m.kind == Method::kCodePage && s.size() >= kCodePageTableThreshold ? cp->tables() : nullptr;
      if (t != nullptr) {  // the same characters by table
        while (p < end) {
          const uint8_t lead = *p;
          const size_t n = lead < 0x80 ? 1 : t->octets[lead];
          if (static_cast<size_t>(end - p) < n) return;
          uint16_t u = lead < 0x80 ? lead : n == 1 ? t->single[lead] : t->pair[lead << 8 | p[1]];
          if (u == platform::CodePage::Tables::kNone) u = kNoCode;
          if (!emit(u)) return;
          p += n;
        }
        return;
      }
      while (p < end) {
        size_t n = *p < 0x80 ? 1 : m.kind == Method::kDecCodePage ? 2 : static_cast<size_t>(cp->char_octets(*p));
        if (static_cast<size_t>(end - p) < n) return;
        uint16_t u = *p;
        if ((n > 1 || *p >= 0x80) && !cp->to_unicode(p, n, &u)) u = kNoCode;
        if (!emit(u)) return;
        p += n;
      }
      return;
    }
    case Method::kUtf8:
    case Method::kAl24:
      while (p < end) {
        uint16_t u;
        if (!read_utf8(p, end, &u)) return;
        if (m.kind == Method::kAl24 && u >= 0x3400 && u <= 0x4DFF) u = hangulForward[u - 0x3400];
        if (!emit(u)) return;
      }
      return;
    case Method::kNone: return;
  }
}

// Writes UCS-2 units in a set by a from-Unicode method; kNoCode and units without a
// counterpart become the output's replacement (for code pages: one octet, the blank in
// mode 1, the replacement's low octet in mode 2, a zero octet in any other mode).
class Encoder {
 public:
  // `units`: about how many units will be put (a long text uses the code page's tables).
  Encoder(const MethodSpec& m, Output& out, CodePages& pages, int32_t mode, uint32_t replacement, size_t units = 0);
  // False when the output is full.
  bool put(uint16_t u);

 private:
  bool put_utf8(uint16_t u);

  MethodSpec m_;
  Output& out_;
  platform::CodePage* cp_ = nullptr;
  const platform::CodePage::Tables* tables_ = nullptr;
  uint8_t cp_default_ = 0;
};

}  // namespace nelo::charsets
