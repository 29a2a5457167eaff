// Analysing descriptors and getting and freeing the blocks of dynamic strings.
#include <sql_nelo/conditions.h>

#include "strings/strings_internal.h"
#include "strings/text.h"

using namespace nelo::strings;

namespace {

// Both analysers: true for a legal class (outputs stored), false otherwise (only the
// address stored).
bool analyze(const dsc_descriptor* d, uint16_t* length, char** address) {
  if (d == nullptr || !legal_class(d->dsc_b_class)) {
    if (address != nullptr) *address = d == nullptr ? nullptr : d->dsc_a_pointer;
    return false;
  }
  std::string_view text;
  text_of(d, text);
  if (length != nullptr) *length = static_cast<uint16_t>(text.size());
  if (address != nullptr) {
    if (d->dsc_b_class == DSC_K_CLASS_VS)
      *address = d->dsc_a_pointer == nullptr ? nullptr : d->dsc_a_pointer + 2;
    else
      *address = d->dsc_a_pointer;
  }
  return true;
}

bool is_dynamic(const dsc_descriptor* d) { return d != nullptr && d->dsc_b_class == DSC_K_CLASS_D; }

// The request of a dynamic string: the length field alone when the block holds it, else
// the old block is freed first and a new zero-filled one taken. On a failed allocation
// the descriptor is left empty.
Outcome get_dynamic(uint32_t length, dsc_descriptor* d, bool& free_failed) {
  free_failed = false;
  if (length <= block_capacity(d->dsc_a_pointer)) {
    d->dsc_w_length = static_cast<uint16_t>(length);
    return Outcome::ok;
  }
  free_failed = !free_block(d->dsc_a_pointer);
  d->dsc_a_pointer = nullptr;
  d->dsc_w_length = 0;
  char* block = new_block(length);
  if (block == nullptr) return Outcome::alloc_failed;
  d->dsc_a_pointer = block;
  d->dsc_w_length = static_cast<uint16_t>(length);
  return Outcome::ok;
}

Outcome free_dynamic(dsc_descriptor* d) {
  if (!free_block(d->dsc_a_pointer)) return Outcome::free_failed;
  d->dsc_a_pointer = nullptr;
  d->dsc_w_length = 0;
  return Outcome::ok;
}

}  // namespace

extern "C" cond_value nelo_str_analyze_sdesc(const dsc_descriptor* d, uint16_t* length, char** address) {
  if (!analyze(d, length, address)) nelo_chf_signal_1(NELO$_ILLSTRCLA);
  return 1;
}

extern "C" cond_value nelo_lib_analyze_sdesc(const dsc_descriptor* d, uint16_t* length, char** address) {
  return analyze(d, length, address) ? 1 : NELO$_INVSTRDES;
}

extern "C" cond_value nelo_str_get1_dx(uint32_t length, dsc_descriptor* d) {
  if (!is_dynamic(d)) return str_result(Outcome::bad_class);
  if (length > max_length) {
    str_result(Outcome::too_long);
    length = max_length;
  }
  bool free_failed;
  Outcome o = get_dynamic(length, d, free_failed);
  if (free_failed) str_result(Outcome::free_failed);
  return str_result(o);
}

extern "C" cond_value nelo_str_free1_dx(dsc_descriptor* d) {
  if (!is_dynamic(d)) return str_result(Outcome::bad_class);
  return str_result(free_dynamic(d));
}

extern "C" cond_value nelo_lib_sget1_dd(const uint16_t* length, dsc_descriptor* d) {
  if (d == nullptr) return NELO$_INVSTRDES;
  if (length == nullptr) return NELO$_ACCESS_VIOLATION;
  d->dsc_b_class = DSC_K_CLASS_D;
  bool free_failed;
  Outcome o = get_dynamic(*length, d, free_failed);
  return free_failed ? NELO$_FREEFAIL : lib_result(o);
}

extern "C" cond_value nelo_lib_sfree1_dd(dsc_descriptor* d) {
  if (!is_dynamic(d)) return NELO$_INVSTRDES;
  return lib_result(free_dynamic(d));
}

extern "C" uint32_t nelo_str_al_len(const void* address) { return block_capacity(address); }

extern "C" uint32_t nelo_str_dyn_al_len(const dsc_descriptor* d) {
  if (!is_dynamic(d)) {
    str_result(Outcome::bad_class);
    return 0;
  }
  return block_capacity(d->dsc_a_pointer);
}
