// Comparing texts: blank-padded, case-blind and exact.
#include <sql_nelo/strings.h>

#include <cstring>

#include "strings/strings_internal.h"
#include "strings/text.h"

using namespace nelo::strings;

namespace {

int sign_of(int v) { return (v > 0) - (v < 0); }

// Folds only a to z, independent of locale, so accented letters stay distinct in case-blind
// comparisons.
unsigned char ascii_upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// The longer text's tail against blanks: the shorter text is taken as blank-filled.
int compare_tail(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  const std::string_view tail = a.size() > b.size() ? a.substr(common) : b.substr(common);
  // Octets are taken as unsigned, so 0x80-0xFF rank above a blank. A tab (9) ranks below it: "ab"
  // plus a tab sorts before "ab".
  for (unsigned char c : tail) {
    if (c != ' ') {
      const int r = c > ' ' ? 1 : -1;
      // r is the verdict for the longer text, so it changes sign when that text is b.
      return a.size() > b.size() ? r : -r;
    }
  }
  return 0;
}

int compare_unsigned(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  // An empty text may have a null address, which memcmp must not be given even for length 0.
  if (common != 0) {
    if (int r = std::memcmp(a.data(), b.data(), common); r != 0) return sign_of(r);
  }
  return compare_tail(a, b);
}

}  // namespace

extern "C" int nelo_str_compare(const dsc_descriptor* d1, const dsc_descriptor* d2) {
  return compare_unsigned(str_text_of(d1), str_text_of(d2));
}

extern "C" int nelo_str_case_blind_compare(const dsc_descriptor* d1, const dsc_descriptor* d2) {
  const std::string_view a = str_text_of(d1), b = str_text_of(d2);
  if (a.data() == nullptr || b.data() == nullptr) return compare_unsigned(a, b);
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    // Folded octets compare as signed values: 0x80-0xFF sort below ASCII.
    const auto x = static_cast<signed char>(ascii_upper(static_cast<unsigned char>(a[i])));
    const auto y = static_cast<signed char>(ascii_upper(static_cast<unsigned char>(b[i])));
    if (x != y) return x < y ? -1 : 1;
  }
  // The tail keeps its unsigned order, unlike the signed order of the loop above.
  return compare_tail(a, b);
}

// No blank filling here: "AB" and "AB " differ. The result is 0 or 1 and gives no order.
extern "C" int nelo_str_compare_eql(const dsc_descriptor* d1, const dsc_descriptor* d2) {
  const std::string_view a = str_text_of(d1), b = str_text_of(d2);
  return a == b ? 0 : 1;
}

// Does not stop at a NUL, so both sides must be readable for n octets or up to the first
// difference. The result is the difference of the folded octets: 'a' against 'C' gives 65 - 67 =
// -2.
extern "C" int case_blind_strncmp(const char* a, const char* b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const int x = ascii_upper(static_cast<unsigned char>(a[i])), y = ascii_upper(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
  }
  return 0;
}

extern "C" void nelo_str_ptr_exchange(void** a, void** b) {
  void* t = *a;
  *a = *b;
  *b = t;
}

extern "C" int nelo_str_overlap(const void* a, uint32_t alen, const void* b, uint32_t blen) {
  return overlaps(a, alen, b, blen) ? 1 : 0;
}
