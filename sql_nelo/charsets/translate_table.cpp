// Around nelo_cs_translate: the padded form, the SQL TRANSLATE operation on characters
// and the two DOS/DEC MCS converters.
#include "charsets/catalogue.h"
#include "charsets/fill.h"
#include "charsets/forms.h"
#include "charsets/tables.h"

#include <sql_nelo/nelo_status.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

using namespace nelo::charsets;

namespace {

// A character of a TRANSLATE list: its octets as a number, and how many.
struct Char {
  uint32_t code;
  int octets;
  // Length is compared before value, so a one-octet 41 and a two-octet 00 41 stay different
  // characters though both have the code 0x41. The sort and the search in
  // nelo_cs_translate_table_mocs both rely on this order.
  bool operator<(const Char& o) const { return octets != o.octets ? octets < o.octets : code < o.code; }
  bool operator==(const Char& o) const { return octets == o.octets && code == o.code; }
};

// The whole characters of a text by the set's character lengths.
std::vector<Char> characters(const nelo_cset* row, std::span<const uint8_t> t) {
  std::vector<Char> v;
  for (size_t i = 0; i < t.size();) {
    size_t n = static_cast<size_t>(row_char_octets(row, t.data() + i, t.size() - i));
    // A character that is cut, or whose length is unusable, ends the list, and what follows it is
    // ignored. The limit of 4 keeps the code within 32 bits, and stopping at 0 keeps the loop from
    // standing still.
    if (n == 0 || n > 4 || n > t.size() - i) break;
    uint32_t code = 0;
    // The first octet ends up highest: B0 A1 becomes 0xB0A1, and the writing loop of the TRANSLATE
    // operation takes it apart in the same order.
    for (size_t k = 0; k < n; ++k) code = code << 8 | t[i + k];
    v.push_back({code, static_cast<int>(n)});
    i += n;
  }
  return v;
}

// One step of the plan: `from` turns into `to`, or vanishes when `deleted` is set. In that case
// `to` is an empty Char and is not read.
struct Pair {
  Char from;
  bool deleted;
  Char to;
};

// DOS code page 850 to DEC MCS and back, octet by octet.
cond_value dos_mcs(const uint8_t* table, const uint8_t* source, uint16_t length, uint8_t* destination, uint16_t room,
                   int32_t mode, uint32_t replacement) {
  // A null pointer is accepted as long as its length is zero.
  if ((source == nullptr && length > 0) || (destination == nullptr && room > 0)) return NELO$_INVALID_ARGUMENT;
  bool replaced = false;
  size_t out = 0, i = 0;
  for (; i < length; ++i) {
    uint8_t o = source[i];
    // The table holds only the upper half, so octet 0x80 is entry 0; ASCII passes without a
    // lookup.
    uint8_t d = o < 0x80 ? o : table[o - 0x80];
    if (o >= 0x80 && d == kNoOctet) {
      replaced = true;
      // Outside modes 1 and 2 the octet is dropped, yet `replaced` is already set, so the loss
      // still shows in the status.
      if (mode != 1 && mode != 2) continue;
      d = mode == 1 ? 0x20 : static_cast<uint8_t>(replacement);
    }
    // Tested after the drop above: octets that produce no output don't count as truncation when
    // the destination is already full.
    if (out == room) break;
    destination[out++] = d;
  }
  // Truncation outranks the conversion error when both occurred.
  if (i < length) return NELO$_OUTTRUNC;
  return replaced ? NELO$_CVTERR : 1;
}

}  // namespace

extern "C" {

cond_value nelo_cs_translate_padded(const uint8_t* source, uint16_t source_length, uint16_t source_cset,
                                    uint8_t* destination, uint16_t* destination_length, uint16_t destination_cset,
                                    int32_t mode, uint32_t replacement, uint32_t fill, int32_t fill_width) {
  if (destination_length == nullptr) return NELO$_INVALID_ARGUMENT;
  // Taken before the call, because the same variable brings the room in and carries the translated
  // length out.
  uint16_t room = *destination_length;
  cond_value status = nelo_cs_translate(source, source_length, source_cset, destination, destination_length,
                                        destination_cset, mode, replacement);
  // Only a plain success is padded. The length handed back keeps counting the translated octets
  // alone, without the fill.
  if (status != 1 || *destination_length >= room || destination == nullptr) return status;
  // Width 0 asks for the blank of the destination set. If that blank is flagged as repeatable, it
  // is filled as a one-octet unit instead of at its full width.
  if (fill_width == 0) {
    int32_t octets = 1, repeat = 0;
    fill = nelo_cs_get_space_char(destination_cset, &octets, &repeat);
    fill_width = repeat ? 1 : octets;
  }
  fill_units(destination + *destination_length, room - *destination_length, fill, fill_width);
  return status;
}

// Builds a sorted list of replacements from the two texts, then looks up each source character in
// it; a character without an entry is copied. A full destination or a cut source character ends
// the work with status 1, and the length tells how much was written.
cond_value nelo_cs_translate_table_mocs(int32_t cset, const uint8_t* from, uint16_t from_length, const uint8_t* to,
                                        uint16_t to_length, const uint8_t* source, uint16_t source_length,
                                        uint8_t* destination, uint16_t* destination_length) {
  if (destination_length == nullptr) return NELO$_INVALID_ARGUMENT;
  const nelo_cset* row = row_by_id(cset);
  uint16_t room = *destination_length;
  *destination_length = 0;
  if (row == nullptr) return NELO$_CSETNOTFOUND;
  if (destination == nullptr) room = 0;
  std::vector<Char> f = characters(row, text_span(from, from_length));
  std::vector<Char> t = characters(row, text_span(to, to_length));
  std::vector<Pair> plan;
  // Pairs go by position, counted in characters and not octets: from "ABC" and to "XY" give A to
  // X, B to Y, and C deleted.
  for (size_t i = 0; i < f.size(); ++i) plan.push_back({f[i], i >= t.size(), i < t.size() ? t[i] : Char{}});
  // Sorted by code; of equal from-characters the later one counts.
  std::stable_sort(plan.begin(), plan.end(), [](const Pair& a, const Pair& b) { return a.from < b.from; });
  auto src = text_span(source, source_length);
  size_t out = 0;
  for (size_t i = 0; i < src.size();) {
    size_t n = static_cast<size_t>(row_char_octets(row, src.data() + i, src.size() - i));
    if (n == 0 || n > 4 || n > src.size() - i) break;
    uint32_t code = 0;
    for (size_t k = 0; k < n; ++k) code = code << 8 | src[i + k];
    Char c{code, static_cast<int>(n)};
    // upper_bound lands just past the entries equal to c, so the one before it is the last of
    // them. With from "AA" and to "XY" the stable sort keeps X before Y, and A becomes Y.
    auto hit = std::upper_bound(plan.begin(), plan.end(), c, [](const Char& x, const Pair& p) { return x < p.from; });
    const Pair* p = hit != plan.begin() && (hit - 1)->from == c ? &*(hit - 1) : nullptr;
    if (p && p->deleted) {
      i += n;
      continue;
    }
    const Char& w = p ? p->to : c;
    // A character is written whole or not at all. As `out` never exceeds `room`, the unsigned
    // subtraction can't wrap.
    if (room - out < static_cast<size_t>(w.octets)) break;
    for (int k = w.octets - 1; k >= 0; --k) destination[out++] = static_cast<uint8_t>(w.code >> (8 * k));
    i += n;
  }
  *destination_length = static_cast<uint16_t>(out);
  return 1;
}

cond_value nelo_cs_translate_table(int32_t cset, const uint8_t* from, uint16_t from_length, const uint8_t* to,
                                   uint16_t to_length, const uint8_t* source, uint16_t source_length,
                                   uint8_t* destination, uint16_t* destination_length) {
  if (destination_length == nullptr) return NELO$_INVALID_ARGUMENT;
  const nelo_cset* row = row_by_id(cset);
  if (row == nullptr) {
    *destination_length = 0;
    return NELO$_CSETNOTFOUND;
  }
  size_t room = destination ? *destination_length : 0;
  auto src = text_span(source, source_length);
  // Without a from-list this is a plain copy of what fits; memmove allows source and destination
  // to overlap.
  if (from == nullptr || from_length == 0) {
    size_t n = std::min(src.size(), room);
    if (n > 0) std::memmove(destination, src.data(), n);
    *destination_length = static_cast<uint16_t>(n);
    return 1;
  }
  // *destination_length must still hold the room here, since the multi-octet form reads it as
  // input; that is why it isn't cleared earlier.
  if (row->max_octets != 1)
    return nelo_cs_translate_table_mocs(cset, from, from_length, to, to_length, source, source_length, destination,
                                        destination_length);
  // Per octet: -1 copy, -2 delete, else the octet it becomes.
  std::array<int, 256> plan;
  plan.fill(-1);
  // A repeated from-octet overwrites its earlier entry, so the last one counts, as in the
  // multi-octet form. A null or shorter to-list makes the unmatched octets deletions.
  for (size_t i = 0; i < from_length; ++i) plan[from[i]] = to != nullptr && i < to_length ? to[i] : -2;
  size_t out = 0;
  for (uint8_t o : src) {
    if (plan[o] == -2) continue;
    if (out == room) break;
    destination[out++] = plan[o] == -1 ? o : static_cast<uint8_t>(plan[o]);
  }
  *destination_length = static_cast<uint16_t>(out);
  return 1;
}

cond_value nelo_cs_trans_dos_mcs(const uint8_t* source, uint16_t length, uint8_t* destination, uint16_t room,
                                 int32_t mode, uint32_t replacement) {
  return dos_mcs(dosLatin1ToMcs, source, length, destination, room, mode, replacement);
}

cond_value nelo_cs_trans_mcs_dos(const uint8_t* source, uint16_t length, uint8_t* destination, uint16_t room,
                                 int32_t mode, uint32_t replacement) {
  return dos_mcs(McsToDosLatin1, source, length, destination, room, mode, replacement);
}

}  // extern "C"
