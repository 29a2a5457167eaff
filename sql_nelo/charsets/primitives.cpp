// The VAX-style text primitives over multi-octet text: span and scan by a class table,
// skip and locate, compare, move, move at a character boundary, fill, trim, and the
// one-character reader cset_get_char.
#include "charsets/catalogue.h"
#include "charsets/fill.h"
#include "charsets/stream.h"

#include <cstring>

namespace nelo::charsets {
namespace {

// The little-endian number of n (1-4) octets.
uint32_t unit_at(const uint8_t* p, int n) {
  // The first octet ends up lowest: C2 CB gives 0xCBC2. The stream readers build their values in
  // the same layout, so codes compare across both.
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Shifting a 32-bit value by 32 is undefined, so n of 4 or more returns v unchanged;
// low_bytes(0x2121, 1) gives 0x21.
uint32_t low_bytes(uint32_t v, int n) { return n >= 4 ? v : v & ((1u << (8 * n)) - 1); }

// Octets of the character at p for span and scan: one for single-octet sets; for the
// others octets below 0x80 are one character, and leads of 0x80 or more take 3 after
// 0x8F (form 5), 1 for A1-DF (Shift-JIS) and 2 otherwise.
size_t span_step(const nelo_cset* row, const uint8_t* p) {
  // The step may reach past the end of the text; span_or_scan checks it against the octets left.
  if (row->max_octets == 1 || p[0] < 0x80) return 1;
  if (row->form_of_use == NELO_CS_FORM_EUC3 && p[0] == 0x8F) return 3;
  if (row->form_of_use == NELO_CS_FORM_SHIFT_JIS && p[0] >= 0xA1 && p[0] <= 0xDF) return 1;
  return 2;
}

// UNICODE, which has no single-octet ASCII, is walked by units and tests the units
// with a zero high octet; any other set without ASCII gives 0.
int32_t span_or_scan(int32_t id, const int32_t* length, const uint8_t* text, const uint8_t* table,
                     const uint8_t* mask, bool scan) {
  const nelo_cset* row = row_by_id(id);
  if (row == nullptr || length == nullptr || table == nullptr || mask == nullptr) return 0;
  auto t = text_span(text, *length);
  bool unicode = id == kUnicode;
  if (!unicode && (row->flags & NELO_CS_FLAG_ASCII) == 0) return 0;
  for (size_t i = 0; i < t.size();) {
    size_t n = unicode ? 2 : span_step(row, t.data() + i);
    // A character cut by the end stops the walk, which also keeps t[i + 1] below inside the text.
    if (n > t.size() - i) break;
    // Units are stored low octet first, so t[i] indexes the table. Longer characters and octets of
    // 0x80 or more are stepped over untested and end neither a span nor a scan.
    bool tested = unicode ? t[i + 1] == 0 && t[i] < 0x80 : n == 1 && t[i] < 0x80;
    // A scan stops where the entry shares a bit with the mask, a span where it shares none: an
    // entry of 6 with mask 2 ends a scan, while a span goes on.
    if (tested && ((table[t[i]] & *mask) != 0) == scan) return static_cast<int32_t>(i);
    i += n;
  }
  return 0;
}

int32_t skip_or_locate(const nelo_cset* row, uint32_t code, int32_t length, const uint8_t* text, bool locate) {
  // The result is an octet position counted from 1 whatever the character width, and 0 when no
  // character qualifies: locating B in the UCS-2 text AB gives 3.
  auto t = text_span(text, length);
  if (row == nullptr) return 0;
  if (row->min_octets == row->max_octets) {
    int w = row->min_octets;
    if (w < 1 || w > 4) return 0;
    // High octets beyond the character width are dropped from code; otherwise 0x2020 could match
    // nothing in a one-octet set.
    uint32_t want = low_bytes(code, w == 3 ? 3 : w);
    for (size_t i = 0; i + static_cast<size_t>(w) <= t.size(); i += static_cast<size_t>(w))
      if ((unit_at(t.data() + i, w) == want) == locate) return static_cast<int32_t>(i + 1);
    return 0;
  }
  // LocalStream loads without folding or contractions, so code is matched whole against the raw
  // little-endian value.
  LocalStream ls(row, t.data(), static_cast<int32_t>(t.size()));
  nelo_cst* s = &ls.stream;
  while (true) {
    // Taken before the read, because read_next moves position past the character.
    int32_t at = static_cast<int32_t>(s->position - s->start);
    uint32_t c = 0;
    if (s->read_next(s, &c) == 0) return 0;
    if ((c == code) == locate) return at + 1;
  }
}

// Reads one character of a text through a stream loaded by row: its value, or false.
bool only_character(const nelo_cset* row, const uint8_t* p, int32_t n, uint32_t* c) {
  LocalStream ls(row, p, n);
  if (n <= 0 || ls.stream.read_next(&ls.stream, c) == 0) return false;
  // Octets left over mean that the text holds more than one character.
  return ls.stream.remaining == 0;
}

}  // namespace
}  // namespace nelo::charsets

using namespace nelo::charsets;

extern "C" {

int32_t nelo_cs_spanc(int32_t id, const int32_t* length, const uint8_t* text, const uint8_t* table,
                      const uint8_t* mask) {
  return span_or_scan(id, length, text, table, mask, false);
}

int32_t nelo_cs_scanc(int32_t id, const int32_t* length, const uint8_t* text, const uint8_t* table,
                      const uint8_t* mask) {
  return span_or_scan(id, length, text, table, mask, true);
}

int32_t nelo_cs_skpc(const nelo_cset* row, uint32_t code, int32_t length, const uint8_t* text) {
  return skip_or_locate(row, code, length, text, false);
}

int32_t nelo_cs_locc(const nelo_cset* row, uint32_t code, int32_t length, const uint8_t* text) {
  return skip_or_locate(row, code, length, text, true);
}

int32_t nelo_cs_cmpc(const uint8_t* a, int32_t length_a, const uint8_t* b, int32_t length_b, uint32_t fill,
                     int32_t fill_width) {
  auto x = text_span(a, length_a), y = text_span(b, length_b);
  size_t common = std::min(x.size(), y.size());
  for (size_t i = 0; i < common; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  // With a fill width outside 1 to 4, texts of different length count as equal once their shared
  // part agrees.
  if (x.size() == y.size() || fill_width < 1 || fill_width > 4) return 0;
  bool a_longer = x.size() > y.size();
  auto tail = (a_longer ? x : y).subspan(common);
  for (size_t i = 0; i < tail.size(); i += static_cast<size_t>(fill_width)) {
    // The last piece may be shorter than the fill, which low_bytes then cuts to the same number of
    // octets.
    int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(fill_width), tail.size() - i));
    uint32_t u = unit_at(tail.data() + i, n), f = low_bytes(fill, n);
    // u comes from the longer text, so the sign turns with a_longer: AB against ABC with fill 0x20
    // finds 0x43 above 0x20 in b and gives -1.
    if (u != f) return (u > f) == a_longer ? 1 : -1;
  }
  return 0;
}

// The fill writes whole units and then the first octets of one more, never past the
// destination.
int32_t nelo_cs_movc(int32_t source_length, const uint8_t* source, int32_t destination_length, uint8_t* destination,
                     int32_t fill_width, uint32_t fill) {
  // Returns the source octets that did not fit: 10 octets into 6 give 4. A source that fits gives
  // 0, after the rest is filled.
  auto s = text_span(source, source_length);
  size_t room = destination && destination_length > 0 ? static_cast<size_t>(destination_length) : 0;
  size_t n = std::min(s.size(), room);
  if (n > 0) std::memmove(destination, s.data(), n);
  if (s.size() >= room) return static_cast<int32_t>(s.size() - n);
  fill_units(destination + n, room - n, fill, fill_width);
  return 0;
}

int32_t nelo_cs_movc_trunc(const nelo_cset* row, int32_t source_length, const uint8_t* source,
                           int32_t destination_length, uint8_t* destination) {
  // Returns the source octets lost: those beyond the destination plus those of a character cut at
  // its end. The search for the cut reads the copied octets, so it still works when the copy has
  // overwritten an overlapping source.
  auto s = text_span(source, source_length);
  size_t room = destination && destination_length > 0 ? static_cast<size_t>(destination_length) : 0;
  size_t n = std::min(s.size(), room);
  if (n > 0) std::memmove(destination, s.data(), n);
  if (s.size() == room) return 0;
  uint32_t blank = row ? aux_of(row)[0] : 0x20u;
  int width = row ? row->min_octets : 1;
  if (s.size() < room) {
    fill_units(destination + n, room - n, blank, row && row->max_octets == 1 ? 1 : width);
    return 0;
  }
  auto over = static_cast<int32_t>(s.size() - room);
  if (row == nullptr || row->max_octets == 1 || room == 0) return over;
  size_t cut = 0;
  if (row->min_octets == row->max_octets) {
    // Characters start at multiples of the width, so 7 octets of room in a 2-octet set leave a cut
    // of 1.
    cut = room % static_cast<size_t>(row->min_octets);
  } else {
    // Back to the last one-octet character, then forward by character lengths.
    size_t i = room;
    while (i > 0 && destination[i - 1] >= 0x80 &&
           !(row->id == kShiftJis && destination[i - 1] >= 0xA1 && destination[i - 1] <= 0xDF))
      --i;
    for (size_t p = i; p < room;) {
      uint8_t lead = destination[p];
      size_t k = 2;
      // The test p + 1 < room keeps the look at the second octet inside the destination.
      if (row->id == kDecHanyu) k = lead == 0xC2 && p + 1 < room && destination[p + 1] == 0xCB ? 4 : 2;
      else if (row->id == kUtf8 || row->id == kAl24Utffss) k = lead < 0x80 ? 1 : lead >= 0xC0 && lead <= 0xDF ? 2 : 3;
      // In UTF-8, 41 42 E3 81 82 into 4 octets walks back to offset 2, where 3 octets are needed
      // and 2 are there: cut is 2, and with the 1 octet over the result is 3.
      if (p + k > room) {
        cut = room - p;
        break;
      }
      p += k;
    }
  }
  // The copied part of the cut character is overwritten with the low octet of the blank.
  std::memset(destination + room - cut, static_cast<uint8_t>(blank), cut);
  return static_cast<int32_t>(cut) + over;
}

void nelo_cs_fill(const nelo_cset* row, int32_t length, uint8_t* destination, uint32_t blank, int32_t width) {
  if (destination == nullptr || length <= 0) return;
  // A row overrides the caller's blank and width, which count only without one.
  if (row != nullptr) {
    blank = aux_of(row)[0];
    width = (row->flags & NELO_CS_FLAG_BLANK_REPEAT) ? 1 : row->min_octets;
  }
  fill_units(destination, static_cast<size_t>(length), blank, width);
}

// Modes other than 1, 2 and 3 trim nothing: the result is the whole text.
int32_t nelo_cs_trim(const nelo_cset* row, int32_t trim_length, const uint8_t* trim, int32_t length,
                     const uint8_t* text, int32_t mode, uint8_t* destination) {
  uint32_t t = 0;
  // The trim text must be exactly one character; an empty, cut or longer one gives -1, distinct
  // from the 0 for a text with nothing left.
  if (trim == nullptr || !only_character(row, trim, trim_length, &t)) return -1;
  auto whole = text_span(text, length);
  LocalStream ls(row, whole.data(), static_cast<int32_t>(whole.size()));
  nelo_cst* s = &ls.stream;
  const uint8_t* first = whole.data();
  const uint8_t* last = whole.data() + whole.size();
  uint32_t c = 0;
  if (mode == 1 || mode == 3) {
    while (true) {
      // Remembered before the read moves on, so that first can point at the start of the kept
      // character.
      const uint8_t* at = s->position;
      if (s->read_next(s, &c) == 0) return 0;
      if (c != t) {
        first = at;
        break;
      }
    }
  }
  if (mode == 2 || mode == 3) {
    bool fixed = row == nullptr || row->min_octets == row->max_octets;
    if (fixed && s->read_previous != nullptr) {
      nelo_cst_setPtr(s, last);
      while (s->position > first) {
        if (s->read_previous(s, &c) == 0) return 0;
        if (c != t) {
          // The backward read leaves position at the start of the character to keep, so its width
          // is added.
          last = s->position + (row ? row->min_octets : 1);
          break;
        }
        if (s->position <= first) return 0;
      }
    } else {
      // Sets of varying width have no backward reader. Reading forward, last follows the end of
      // the latest character that is not trimmed: A, blank, B, blank, blank moves it to 1, then 3.
      nelo_cst_setPtr(s, first);
      last = first;
      while (s->read_next(s, &c) != 0)
        if (c != t) last = s->position;
      if (last == first) return 0;
    }
  }
  auto n = static_cast<int32_t>(last - first);
  // A null destination asks for the length alone; memmove allows a text to be trimmed in place.
  if (destination != nullptr && n > 0) std::memmove(destination, first, static_cast<size_t>(n));
  return n;
}

int32_t nelo_cs_sp_trim_len_cb(const nelo_cset* row, int32_t length, const uint8_t* text) {
  uint32_t blank = row ? aux_of(row)[0] : 0x20u;
  int n = row ? row->min_octets : 1;
  uint8_t octets[4];
  // nelo_cs_trim takes octets, so the blank is unpacked lowest first: a 2-octet 0x0020 becomes 20
  // 00.
  for (int i = 0; i < n && i < 4; ++i) octets[i] = static_cast<uint8_t>(blank >> (8 * i));
  return nelo_cs_trim(row, n, octets, length, text, 2, nullptr);
}

int32_t nelo_cs_sp_trim_len(int32_t id, int32_t length, const uint8_t* text) {
  return nelo_cs_sp_trim_len_cb(row_by_id(id), length, text);
}

int32_t cset_get_char(int32_t id, int32_t* remaining, const uint8_t** text, uint32_t* character, uint32_t* raw,
                      int32_t w, uint32_t flags, const uint8_t* t, int32_t raw_flag) {
  if (remaining == nullptr || text == nullptr || *text == nullptr || *remaining <= 0) return 0;
  const uint8_t* p = *text;
  int32_t left = *remaining;
  // Success moves text and remaining past the character. For a cut character remaining drops to 0,
  // while text and the outputs keep their values.
  auto take = [&](int32_t n, uint32_t value, uint32_t raw_value) {
    if (n > left) {
      *remaining = 0;
      return 0;
    }
    if (character != nullptr) *character = value;
    if (raw != nullptr) *raw = raw_value;
    *text = p + n;
    *remaining = left - n;
    return n;
  };
  auto one = [&](bool fold) { return take(1, fold && t ? t[p[0]] : p[0], p[0]); };
  if (raw_flag || id == kDecMcs) return one(true);
  if (id == kUtf8) {
    if (p[0] < 0x80) return one(true);
    // Arguments are evaluated before take can refuse, so a cut character passes zeros and unit_at
    // does not read past the end.
    if (p[0] >= 0xC0 && p[0] <= 0xDF) return left < 2 ? take(2, 0, 0) : take(2, unit_at(p, 2), unit_at(p, 2));
    return left < 3 ? take(3, 0, 0) : take(3, unit_at(p, 3), unit_at(p, 3));
  }
  if (id == kUnicode) {
    if (left < 2) return take(2, 0, 0);
    uint32_t u = unit_at(p, 2);
    // Only a unit with a zero high octet goes through t: with an upcasing table 0x0061 gives
    // 0x0041, and raw stays 0x0061.
    return take(2, p[1] == 0 && t ? t[p[0]] : u, u);
  }
  bool single_cased = false;
  // For these sets t applies to octets of 0x80 and more too; the other sets reaching this point
  // use it below 0x80, given the ASCII flag.
  switch (id) {
    case kIsoLatin1: case kIsoLatin9: case kIsoLatinGreek: case kIsoLatinCyrillic: case kWinLatin1: case kWinGreek:
    case kWinCyrillic: case kDosLatinUs: case kDosLatin1: single_cased = t != nullptr; break;
    default: break;
  }
  if (single_cased || (p[0] < 0x80 && (flags & NELO_CS_FLAG_ASCII))) return one(true);
  // A single octet left is returned unfolded as a character, not refused as in the UTF-8 and
  // UNICODE branches.
  if (w == 1 || left < 2) return one(false);
  if (id == kDecHanyu && p[0] == 0xC2 && p[1] == 0xCB) {
    if (left >= 4) return take(4, unit_at(p, 4), unit_at(p, 4));
    if (left == 3) return take(3, unit_at(p, 3), unit_at(p, 3));
  }
  if (id != kDecHanyu && p[0] == 0x8F && left >= 3) return take(3, unit_at(p, 3), unit_at(p, 3));
  return take(2, unit_at(p, 2), unit_at(p, 2));
}

}  // extern "C"
