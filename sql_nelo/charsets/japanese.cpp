// Conversions among the Japanese sets and between them and UNICODE.
#include "charsets/japanese.h"

#include "charsets/tables.h"

namespace nelo::charsets {

namespace {

// One character of Japanese text.
struct JChar {
  enum Kind : uint8_t { kAscii, kKana, kJis, kBad } kind;
  uint16_t code;  // the ASCII octet, the half-width octet, or the EUC octets
};

bool euc_octet(uint8_t o) { return o >= 0xA1 && o <= 0xFE; }
bool sjis_lead(uint8_t o) { return (o >= 0x81 && o <= 0x9F) || (o >= 0xE0 && o <= 0xEF); }
bool sjis_trail(uint8_t o) { return o >= 0x40 && o <= 0xFC && o != 0x7F; }
bool kana(uint8_t o) { return o >= 0xA1 && o <= 0xDF; }

// Reads the source set's text and calls emit per character until it returns false; a
// final character cut by the end is not read.
template <class Emit>
void read_japanese(int32_t set, std::span<const uint8_t> s, Emit&& emit) {
  const uint8_t* p = s.data();
  const uint8_t* end = p + s.size();
  while (p < end) {
    uint8_t a = *p;
    JChar c{JChar::kBad, a};
    size_t n = 1;
    switch (set) {
      case kShiftJis:
        if (a < 0x80) c = {JChar::kAscii, a};
        else if (kana(a)) c = {JChar::kKana, a};
        else if (sjis_lead(a)) {
          if (end - p < 2) return;
          if (sjis_trail(p[1])) c = {JChar::kJis, sjis_to_euc(a, p[1])}, n = 2;
        }
        break;
      case kDecKanji:
        if (a < 0x80) {
          c = {JChar::kAscii, a};
          break;
        }
        if (end - p < 2) return;
        n = 2;
        if (a == 0x8E && kana(p[1])) c = {JChar::kKana, p[1]};
        else if (euc_octet(a) && euc_octet(p[1])) c = {JChar::kJis, static_cast<uint16_t>(a << 8 | p[1])};
        break;
      case kKanji:
        if (end - p < 2) return;
        n = 2;
        if (euc_octet(a) && euc_octet(p[1])) c = {JChar::kJis, static_cast<uint16_t>(a << 8 | p[1])};
        break;
      case kKatakana:
        if (a < 0x80) c = {JChar::kAscii, a};
        else if (kana(a)) c = {JChar::kKana, a};
        break;
      default: return;
    }
    if (!emit(c)) return;
    p += n;
  }
}

// The row-5 letter of a half-width letter with a voiced (0xDE) or semi-voiced (0xDF)
// mark, or 0.
uint16_t marked_kana(uint8_t half, uint8_t mark) {
  for (int i = 0; i < 96; ++i)
    if (kanjiToKata[2 * i] == half && kanjiToKata[2 * i + 1] == mark) return static_cast<uint16_t>(0xA5A0 + i);
  return 0;
}

// Writes characters in one of the Japanese sets, in UNICODE (through Shift-JIS and code
// page 932) or, from KANJI, in a set with ASCII.
class JapaneseWriter {
 public:
  JapaneseWriter(int32_t set, Output& out, platform::CodePage* cp932) : set_(set), out_(out), cp_(cp932) {}

  bool put(JChar c) {
    if (set_ == kKanji) {
      // A half-width letter waits for a following voicing mark.
      if (pending_ != 0) {
        uint8_t half = pending_;
        pending_ = 0;
        if (c.kind == JChar::kKana && (c.code == 0xDE || c.code == 0xDF))
          if (uint16_t v = marked_kana(half, static_cast<uint8_t>(c.code))) return put_euc(v);
        if (!put_euc(kataToKanji[half - 0xA0])) return false;
      }
      if (c.kind == JChar::kKana && c.code < 0xDE) {
        pending_ = static_cast<uint8_t>(c.code);
        return true;
      }
    }
    return put_now(c);
  }

  bool finish() {
    if (pending_ == 0) return true;
    uint8_t half = pending_;
    pending_ = 0;
    return put_euc(kataToKanji[half - 0xA0]);
  }

 private:
  bool put_euc(uint16_t euc) { return out_.put2(static_cast<uint8_t>(euc >> 8), static_cast<uint8_t>(euc)); }

  bool put_unicode_of_sjis(const uint8_t* o, size_t n) {
    uint16_t u;
    if (o[0] < 0x80) return out_.put_unit(o[0]);
    if (cp_ == nullptr || !cp_->to_unicode(o, n, &u)) return out_.replace();
    return out_.put_unit(u);
  }

  bool put_now(JChar c) {
    switch (set_) {
      case kShiftJis:
        if (c.kind == JChar::kJis) {
          uint8_t o[2];
          euc_to_sjis(c.code, o);
          return out_.put(o, 2);
        }
        return c.kind == JChar::kBad ? out_.replace() : out_.put1(static_cast<uint8_t>(c.code));
      case kDecKanji:
        // Every ASCII octet, control characters included, is a DEC_KANJI character.
        if (c.kind == JChar::kJis) return put_euc(c.code);
        if (c.kind == JChar::kKana) return out_.put2(0x8E, static_cast<uint8_t>(c.code));
        return c.kind == JChar::kBad ? out_.replace() : out_.put1(static_cast<uint8_t>(c.code));
      case kKanji:
        if (c.kind == JChar::kJis) return put_euc(c.code);
        if (c.kind == JChar::kKana) return put_euc(kataToKanji[c.code - 0xA0]);
        if (c.kind == JChar::kAscii && c.code >= 0x20 && c.code < 0x7F) return put_euc(asciiToKanji[c.code - 0x20]);
        return out_.replace();
      case kKatakana:
        if (c.kind == JChar::kAscii || c.kind == JChar::kKana) return out_.put1(static_cast<uint8_t>(c.code));
        if (c.kind == JChar::kJis) return put_jis_as_kana(c.code);
        return out_.replace();
      case kUnicode: {
        if (c.kind == JChar::kBad) return out_.replace();
        uint8_t o[2] = {static_cast<uint8_t>(c.code), 0};
        if (c.kind != JChar::kJis) return put_unicode_of_sjis(o, 1);
        euc_to_sjis(c.code, o);
        return put_unicode_of_sjis(o, 2);
      }
      default:  // a set with ASCII, from KANJI
        if (c.kind == JChar::kJis) return put_jis_as_ascii(c.code);
        return c.kind == JChar::kAscii ? out_.put1(static_cast<uint8_t>(c.code)) : out_.replace();
    }
  }

  bool put_jis_as_ascii(uint16_t euc) {
    uint8_t row = static_cast<uint8_t>(euc >> 8), col = static_cast<uint8_t>(euc);
    uint8_t a = row == 0xA1 ? kanjiToAsciiA1[col - 0xA0] : row == 0xA3 ? kanjiToAsciiA3[col - 0xA0] : kNoOctet;
    return a == kNoOctet ? out_.replace() : out_.put1(a);
  }

  // Row 5 through kanjiToKata, the row-1 marks and punctuation that have half-width
  // forms as those, other row-1 and row-3 characters as their ASCII.
  bool put_jis_as_kana(uint16_t euc) {
    uint8_t col = static_cast<uint8_t>(euc);
    if ((euc >> 8) == 0xA5) {
      const uint8_t* k = &kanjiToKata[2 * (col - 0xA0)];
      if (k[0] == kNoOctet) return out_.replace();
      return k[1] == 0 ? out_.put1(k[0]) : out_.put2(k[0], k[1]);
    }
    for (int h = 0xA1; h <= 0xDF; ++h)
      if (kataToKanji[h - 0xA0] == euc) return out_.put1(static_cast<uint8_t>(h));
    return put_jis_as_ascii(euc);
  }

  int32_t set_;
  Output& out_;
  platform::CodePage* cp_;
  uint8_t pending_ = 0;
};

// The Japanese writers a source may reach by a dedicated path.
bool dedicated_pair(int32_t src, int32_t dst) {
  switch (src) {
    case kShiftJis: return dst == kDecKanji || dst == kKanji;
    case kKatakana: return dst == kShiftJis || dst == kDecKanji || dst == kKanji || dst == kUnicode;
    case kKanji: {
      if (dst == kShiftJis || dst == kDecKanji || dst == kKatakana || dst == kUnicode) return true;
      const nelo_cset* row = row_by_id(dst);
      return row != nullptr && (row->flags & NELO_CS_FLAG_ASCII) != 0;
    }
    case kDecKanji: return dst == kShiftJis || dst == kKanji || dst == kUnicode;
    default: return false;
  }
}

}  // namespace

bool is_japanese(int32_t id) { return id == kShiftJis || id == kDecKanji || id == kKanji || id == kKatakana; }

bool translate_japanese(int32_t src, std::span<const uint8_t> s, int32_t dst, Output& out, CodePages& pages,
                        bool* used_system) {
  if (!dedicated_pair(src, dst)) return false;
  platform::CodePage* cp = nullptr;
  if (dst == kUnicode) {
    cp = pages.get(932);
    if (cp == nullptr) return false;
    *used_system = true;
  }
  JapaneseWriter w(dst, out, cp);
  read_japanese(src, s, [&](JChar c) { return w.put(c); });
  if (!out.full()) w.finish();
  return true;
}

}  // namespace nelo::charsets
