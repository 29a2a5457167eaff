// The catalogue of character sets, the blank/wildcard table and the second family's
// names: constant tables and the lookups every other charsets file builds on.
#pragma once
#include <sql_nelo/charsets.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace nelo::charsets {

// Ids of the catalogue sets.
enum SetId : int32_t {
  kDecMcs = 0, kIsoLatin1 = 1, kIsoLatinArabic = 3, kIsoLatinGreek = 4, kIsoLatinCyrillic = 5,
  kIsoLatinHebrew = 6, kIsoLatin9 = 13, kKatakana = 32, kKanji = 64, kHanzi = 65, kKorean = 66,
  kHanyu = 67, kDecKanji = 96, kDecHanzi = 97, kDecKorean = 98, kDecHanyu = 99, kDecSicgcc = 100,
  kAscii = 256, kSimpleLatin = 257, kArabic = 258, kWinLatin1 = 512, kWinArabic = 514, kWinGreek = 515,
  kWinCyrillic = 516, kWinHebrew = 517, kDosLatinUs = 1024, kDosLatin1 = 1025, kHex = 2048,
  kUnicode = 4096, kUtf8 = 4097, kAl24Utffss = 4098, kShiftJis = 32760, kDevanagari = 32761,
  kTactis = 32762, kBig5 = 32766, kUnspecified = 32767,
};

inline constexpr int kCsetCount = 37;
inline constexpr int kKarvelCount = 22;
inline constexpr int kAuxRows = 6;

extern const nelo_cset kCatalogue[kCsetCount];
extern const uint32_t kCsetAux[kAuxRows][NELO_CS_AUX_COLUMNS];
extern const nelo_karvel_cset kKarvelCsets[kKarvelCount];

// Row index or -1.
int index_by_id(int32_t id);
int index_by_name(std::string_view name);
// Row or null.
const nelo_cset* row_by_id(int32_t id);
const nelo_cset* row_by_name(std::string_view name);
// A counted name as a view; empty when the name is null or longer than 31 octets.
std::string_view counted_name(const uint8_t* counted, bool* valid);
// A zero-terminated name as a view (null gives an empty view); only the first 32
// octets are ever read, so a name without a zero within them matches nothing.
std::string_view zname(const char* name);

inline const uint32_t* aux_of(const nelo_cset* row) {
  return row == nullptr ? nullptr : kCsetAux[row->aux_index];
}

// A text seen as a span; a null address or a negative length gives an empty span.
inline std::span<const uint8_t> text_span(const void* text, int32_t length) {
  if (text == nullptr || length <= 0) return {};
  return {static_cast<const uint8_t*>(text), static_cast<size_t>(length)};
}

}  // namespace nelo::charsets
