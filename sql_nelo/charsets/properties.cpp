// The properties of a set: form of use and widths, wildcards and specials, names set,
// ASCII content and the blank.
#include "charsets/catalogue.h"

#include <sql_nelo/nelo_status.h>

namespace {

// T is deduced from both arguments, so a fallback must have the type of the output: 0u for the
// flags, 0 for the signed numbers.
template <typename T>
void put(T* out, T value) {
  if (out != nullptr) *out = value;
}

}  // namespace

using namespace nelo::charsets;

extern "C" {

cond_value nelo_cs_form_of_use(int32_t id, int32_t* form_of_use, int32_t* min_octets, int32_t* max_octets,
                               int32_t* assoc_cset, uint32_t* flags) {
  // An unknown id still sets the outputs, to 0, besides returning the status.
  const nelo_cset* row = row_by_id(id);
  put(form_of_use, row ? row->form_of_use : 0);
  put(min_octets, row ? row->min_octets : 0);
  put(max_octets, row ? row->max_octets : 0);
  put(assoc_cset, row ? row->assoc_cset : 0);
  put(flags, row ? row->flags : 0u);
  return row ? 1 : NELO$_CSETNOTFOUND;
}

cond_value nelo_cs_wildcards(int32_t id, uint32_t* string_wild, uint32_t* char_wild, int32_t* min_octets,
                             int32_t* max_octets, uint32_t* flags) {
  const nelo_cset* row = row_by_id(id);
  // aux is null for an unknown id, so it is tested before a column is read.
  const uint32_t* aux = aux_of(row);
  put(string_wild, aux ? aux[1] : 0u);
  put(char_wild, aux ? aux[2] : 0u);
  put(min_octets, row ? row->min_octets : 0);
  put(max_octets, row ? row->max_octets : 0);
  put(flags, row ? row->flags : 0u);
  return row ? 1 : NELO$_CSETNOTFOUND;
}

cond_value nelo_cs_specials(int32_t id, uint32_t* specials) {
  // The result's order differs from the table's: specials[4] comes from column 10 and specials[6]
  // from column 7. The caller's array needs 14 entries.
  static constexpr int kColumns[14] = {3, 4, 5, 6, 10, 11, 7, 8, 9, 12, 13, 14, 15, 16};
  const uint32_t* aux = aux_of(row_by_id(id));
  if (specials != nullptr)
    for (int i = 0; i < 14; ++i) specials[i] = aux ? aux[kColumns[i]] : 0u;
  return aux ? 1 : NELO$_CSETNOTFOUND;
}

cond_value nelo_cs_get_names_cset(int32_t id, int32_t* names_cset) {
  const nelo_cset* row = row_by_id(id);
  // Here an unknown id leaves the output untouched, unlike the form and wildcard queries above.
  if (row == nullptr) return NELO$_CSETNOTFOUND;
  put(names_cset, row->names_cset);
  return 1;
}

// The result is the flag bit itself, not necessarily 1, so callers should test it against 0. A
// null row counts as having no ASCII.
int32_t nelo_csm_hasAscii_cb(const nelo_cset* row) { return row ? static_cast<int32_t>(row->flags & NELO_CS_FLAG_ASCII) : 0; }
int32_t nelo_cs_contains_ascii(int32_t id) { return nelo_csm_hasAscii_cb(row_by_id(id)); }
int32_t nelo_csm_hasAscii(int32_t id) { return nelo_csm_hasAscii_cb(row_by_id(id)); }
int32_t nelo_csm_hasAscii_asciz(const char* name) { return nelo_csm_hasAscii_cb(nelo_cs_cset_by_name_z(name)); }
int32_t nelo_csm_hasAscii_ascic(const uint8_t* counted) { return nelo_csm_hasAscii_cb(nelo_cs_cset_by_name(counted)); }
int32_t nelo_csm_hasAscii_cm(const nelo_csm* handle) { return handle ? nelo_csm_hasAscii_cb(handle->row) : 0; }

uint32_t nelo_cs_get_space_char(int32_t id, int32_t* octets, int32_t* repeat) {
  // An unknown id is answered as a one-octet blank of 0x20 without repeat.
  const nelo_cset* row = row_by_id(id);
  put(octets, row ? row->min_octets : 1);
  put(repeat, row && (row->flags & NELO_CS_FLAG_BLANK_REPEAT) ? 1 : 0);
  return row ? aux_of(row)[0] : 0x20u;
}

uint32_t nelo_cs_get_space_octet(int32_t id) {
  const nelo_cset* row = row_by_id(id);
  // Keeps the first octet in memory order: a blank of 0x2121 gives 0x21.
  return row ? aux_of(row)[0] & 0xFFu : 0x20u;
}

}  // extern "C"
