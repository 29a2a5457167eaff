// Upper- and lower-casing of descriptors per set, and folding of zero-terminated texts
// through a caller's table.
#include "charsets/casing.h"
#include "charsets/catalogue.h"
#include "charsets/descriptor_text.h"
#include "charsets/forms.h"
#include "charsets/tables.h"

#include <sql_nelo/memory.h>
#include <sql_nelo/nelo_status.h>

#include <cstring>
#include <cwctype>

namespace nelo::charsets {
namespace {

// The sets cased through their own tables.
bool has_own_tables(int32_t id) {
  switch (id) {
    case kDecMcs: case kIsoLatin1: case kIsoLatinGreek: case kIsoLatinCyrillic: case kIsoLatin9: case kWinLatin1:
    case kWinGreek: case kWinCyrillic: case kDosLatinUs: case kDosLatin1: return true;
    default: return false;
  }
}

void case_text(const nelo_cset* row, const uint8_t* s, uint8_t* d, size_t n, bool upper) {
  CasePair own = casing_for(row->case_index);
  const uint8_t* ascii = upper ? nelo_gx_ascii_ucase : nelo_gx_ascii_lcase;
  if (has_own_tables(row->id)) {
    const uint8_t* t = upper ? own.upper : own.lower;
    for (size_t i = 0; i < n; ++i) d[i] = t[s[i]];
  } else if (row->id == kUnicode) {
    for (size_t i = 0; i + 1 < n; i += 2) {
      auto u = static_cast<wint_t>(s[i] | s[i + 1] << 8);
      auto c = static_cast<uint32_t>(upper ? std::towupper(u) : std::towlower(u));
      if (c > 0xFFFF) c = u;
      d[i] = static_cast<uint8_t>(c);
      d[i + 1] = static_cast<uint8_t>(c >> 8);
    }
    if (n % 2) d[n - 1] = s[n - 1];
  } else if ((row->flags & NELO_CS_FLAG_ASCII) == 0) {
    std::memmove(d, s, n);
  } else if (row->max_octets == 1) {
    for (size_t i = 0; i < n; ++i) d[i] = ascii[s[i]];
  } else {
    for (size_t i = 0; i < n;) {
      if (s[i] < 0x80) {
        d[i] = ascii[s[i]];
        ++i;
        continue;
      }
      size_t k = std::min(static_cast<size_t>(row_char_octets(row, s + i, n - i)), n - i);
      std::memmove(d + i, s + i, k);
      i += k;
    }
  }
}

cond_value change_case(int32_t id, const dsc_descriptor* source, dsc_descriptor* destination, bool upper) {
  const nelo_cset* row = row_by_id(id);
  if (row == nullptr) return NELO$_CSETNOTFOUND;
  DescriptorText src, dst;
  cond_value st = descriptor_text(source, false, &src);
  if (st == 1) st = descriptor_text(destination, true, &dst);
  if (st != 1) return st;
  size_t n = src.text == nullptr || dst.text == nullptr ? 0 : std::min(src.length, dst.length);
  const uint8_t* s = src.text;
  // A source that overlaps the destination other than in place is read from a copy.
  void* copy = nullptr;
  if (n > 0 && s != dst.text && s < dst.text + n && dst.text < s + n) {
    copy = nelo_mem_get_nt(nullptr, static_cast<uint32_t>(n), nullptr, 0);
    if (copy == nullptr) return NELO$_INSVIRMEM;
    std::memcpy(copy, s, n);
    s = static_cast<const uint8_t*>(copy);
  }
  if (n > 0) case_text(row, s, dst.text, n, upper);
  if (copy != nullptr) nelo_mem_free(copy, nullptr);
  if (dst.varying != nullptr) *dst.varying = static_cast<uint16_t>(n);
  return 1;
}

// Folds a zero-terminated text through a table into at most room - 1 octets and a zero;
// octet_count gives the octets of the character at p (1 for a single octet, folded).
template <class OctetCount>
int32_t fold(const uint8_t* table, const char* source, char* destination, int32_t room, OctetCount octet_count) {
  if (table == nullptr || source == nullptr || destination == nullptr || room <= 0) return 0;
  const auto* s = reinterpret_cast<const uint8_t*>(source);
  auto* d = reinterpret_cast<uint8_t*>(destination);
  size_t limit = static_cast<size_t>(room) - 1, n = 0;
  while (s[n] != 0 && n < limit) {
    size_t k = octet_count(s + n);
    if (k == 1) {
      d[n] = table[s[n]];
      ++n;
      continue;
    }
    // A multi-octet character is copied whole, or not at all when it does not fit or
    // the text ends inside it.
    bool whole = n + k <= limit;
    for (size_t i = 1; whole && i < k; ++i) whole = s[n + i] != 0;
    if (!whole) break;
    std::memcpy(d + n, s + n, k);
    n += k;
  }
  d[n] = 0;
  return static_cast<int32_t>(n);
}

}  // namespace
}  // namespace nelo::charsets

using namespace nelo::charsets;

extern "C" {

cond_value nelo_cs_upcase(int32_t cset, const dsc_descriptor* source, dsc_descriptor* destination) {
  return change_case(cset, source, destination, true);
}

cond_value nelo_cs_lowcase(int32_t cset, const dsc_descriptor* source, dsc_descriptor* destination) {
  return change_case(cset, source, destination, false);
}

int32_t nelo_cs_fold_soc(const uint8_t* table, const char* source, char* destination, int32_t room) {
  return fold(table, source, destination, room, [](const uint8_t*) { return size_t{1}; });
}

int32_t nelo_cs_fold_mmoc(const uint8_t* table, const char* source, char* destination, int32_t room) {
  return fold(table, source, destination, room, [](const uint8_t* p) { return size_t{p[0] < 0x80 ? 1u : 2u}; });
}

int32_t nelo_cs_fold_SHIFTJIS(const uint8_t* table, const char* source, char* destination, int32_t room) {
  return fold(table, source, destination, room, [](const uint8_t* p) {
    return static_cast<size_t>(char_octets(NELO_CS_FORM_SHIFT_JIS, p, 2));
  });
}

}  // extern "C"
