// Measuring texts: characters and display cells by form of use, and code points.
#include "charsets/catalogue.h"
#include "charsets/forms.h"
#include "charsets/tables.h"

#include <algorithm>

namespace nelo::charsets {

bool is_wide(uint16_t unit) {
  const WideRange* end = kWideRanges + kWideRangeCount;
  const WideRange* r = std::upper_bound(kWideRanges, end, unit,
                                        [](uint16_t u, const WideRange& w) { return u < w.first; });
  return r != kWideRanges && unit <= r[-1].last;
}

namespace {

// Characters of a text by a form's rule; a final character cut by the end is not
// counted.
int32_t count_chars(int form, const uint8_t* text, int32_t length) {
  if (length < 0) return -1;
  auto t = text_span(text, length);
  int32_t count = 0;
  for (size_t i = 0; i < t.size();) {
    i += char_octets(form, t.data() + i, t.size() - i);
    if (i <= t.size()) ++count;
  }
  return count;
}

// Octets and display cells of the character at p by a multi-octet form.
struct Cells {
  int octets, cells;
};

Cells cells_of(int form, const uint8_t* p, size_t n) {
  uint8_t lead = p[0];
  if (lead < 0x80) return {1, 1};
  switch (form) {
    case NELO_CS_FORM_EUC_JP: return lead == 0x8E ? Cells{2, 1} : Cells{2, 2};
    case NELO_CS_FORM_EUC3:
      if (lead == 0x8E) return {2, 1};
      return lead == 0x8F ? Cells{3, 2} : Cells{2, 2};
    case NELO_CS_FORM_HANYU: return {char_octets(form, p, n), 2};
    case NELO_CS_FORM_SHIFT_JIS: return lead >= 0xA1 && lead <= 0xDF ? Cells{1, 1} : Cells{2, 2};
    case NELO_CS_FORM_UTF: return lead >= 0xC0 && lead <= 0xDF ? Cells{2, 1} : Cells{3, 2};
    default: return {2, 2};
  }
}

}  // namespace
}  // namespace nelo::charsets

using namespace nelo::charsets;

extern "C" {

int32_t nelo_cs_clength(const uint8_t* text, int32_t length) { return count_chars(NELO_CS_FORM_MIXED, text, length); }
int32_t nelo_cs_clength_h(const uint8_t* text, int32_t length) { return count_chars(NELO_CS_FORM_HANYU, text, length); }
int32_t nelo_cs_clength_sj(const uint8_t* text, int32_t length) {
  return count_chars(NELO_CS_FORM_SHIFT_JIS, text, length);
}
int32_t nelo_cs_clength_utf(const uint8_t* text, int32_t length) { return count_chars(NELO_CS_FORM_UTF, text, length); }

int32_t nelo_cs_strlen_char(const nelo_cset* row, const uint8_t* text, int32_t length) {
  if (row == nullptr) return 0;
  if (length < 0) return -1;
  if (row->min_octets == row->max_octets) return row->min_octets > 0 ? length / row->min_octets : 0;
  return count_chars(row->form_of_use, text, length);
}

// UNICODE counts each UCS-2 unit of East Asian Width F or W as 2 cells and every other
// unit as 1; fixed-width sets count an octet a cell; the mixed forms count by their
// leads.
int32_t nelo_cs_strlen_cell(const nelo_cset* row, const uint8_t* text, int32_t length) {
  if (row == nullptr) return 0;
  if (length < 0) return -1;
  auto t = text_span(text, length);
  if (row->id == kUnicode) {
    int32_t cells = 0;
    for (size_t i = 0; i + 1 < t.size(); i += 2) cells += is_wide(static_cast<uint16_t>(t[i] | t[i + 1] << 8)) ? 2 : 1;
    return cells;
  }
  if (row->min_octets == row->max_octets) return length;
  int32_t cells = 0;
  for (size_t i = 0; i < t.size();) {
    Cells c = cells_of(row->form_of_use, t.data() + i, t.size() - i);
    i += c.octets;
    if (i <= t.size()) cells += c.cells;
  }
  return cells;
}

int32_t nelo_cs_get_code_point(int32_t id, int32_t length, const uint8_t* text, uint32_t* code, int32_t max_octets,
                               uint32_t flags) {
  auto t = text_span(text, length);
  if (t.empty()) return 0;
  int n;
  uint8_t lead = t[0];
  if (max_octets == 1 || (lead < 0x80 && (flags & NELO_CS_FLAG_ASCII) != 0)) n = 1;
  else if (id == kShiftJis && lead >= 0xA1 && lead <= 0xDF) n = 1;
  else if (id == kDecHanyu && t.size() >= 2 && lead == 0xC2 && t[1] == 0xCB) n = 4;
  else if (id == kUtf8 || id == kAl24Utffss) n = char_octets(NELO_CS_FORM_UTF, t.data(), t.size());
  else n = lead == 0x8F ? 3 : 2;
  if (static_cast<size_t>(n) > t.size()) return 0;
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) value = value << 8 | t[i];
  if (code != nullptr) *code = value;
  return n;
}

uint32_t nelo_cs_code_point(int32_t id, int32_t length, const uint8_t* text) {
  const nelo_cset* row = row_by_id(id);
  if (row == nullptr) return 0;
  uint32_t code = 0;
  nelo_cs_get_code_point(id, length, text, &code, row->max_octets, row->flags);
  return code;
}

}  // extern "C"
