// The case-table array cset_casing.
#include "charsets/casing.h"

#include "charsets/mcs_case.h"
#include "charsets/tables.h"

namespace nelo::charsets {

// Constant-initialised when the library is loaded, so every lookup finds it filled and
// no thread ever writes it.
const CasePair cset_casing[kCasingEntries] = {
    {nullptr, nullptr},
    {nelo_gx_ascii_ucase, nelo_gx_ascii_lcase},
    {nelo_gx_mcs_ucase, nelo_gx_mcs_lcase},
    {nelo_gx_latin1_ucase, nelo_gx_latin1_lcase},
    {nelo_gx_latingreek_ucase, nelo_gx_latingreek_lcase},
    {nelo_gx_latincyrillic_ucase, nelo_gx_latincyrillic_lcase},
    {nelo_gx_win_latin1_ucase, nelo_gx_win_latin1_lcase},
    {nelo_gx_win_greek_ucase, nelo_gx_win_greek_lcase},
    {nelo_gx_win_cyrillic_ucase, nelo_gx_win_cyrillic_lcase},
    {nelo_gx_dos_latin1_ucase, nelo_gx_dos_latin1_lcase},
    {nelo_gx_dos_latinus_ucase, nelo_gx_dos_latinus_lcase},
    {nelo_gx_latin9_ucase, nelo_gx_latin9_lcase},
};

CasePair casing_for(int32_t case_index) {
  if (case_index <= 0 || case_index >= kCasingEntries) return {nullptr, nullptr};
  return cset_casing[case_index];
}

}  // namespace nelo::charsets

// The array is filled at load time (above); the routine stays for the callers that fill
// it before their first lookup.
extern "C" void nelo_csm_load_casetbls(void) {}
