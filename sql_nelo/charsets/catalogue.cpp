// The catalogue rows, the blank/wildcard table and the second family's names, with the
// lookups by id and by name and the exported row and csm-handle routines.
#include "charsets/catalogue.h"

#include <sql_nelo/memory.h>
#include <sql_nelo/nelo_status.h>

#include <cstring>
#include <utility>
#include <array>
#include <algorithm>

namespace nelo::charsets {

namespace {
// Looks up character sets in constant tables and hands out pointers to their rows, ids, names or
// small heap handles. Searches by id go through index_by_id and searches by name through
// index_by_name; both give a row index, or -1 when nothing matches, which the exported routines
// turn into a null pointer, a status or a handle. No set-up call is needed: the only thing built
// at run time is the sorted id index, made on the first search that needs it. Row pointers refer
// to the tables and must not be freed, while handles go back through nelo_cms_kill.
constexpr int32_t N = NELO_CS_NONE;
}

// The arguments are not in the order of the struct's members: names moves up behind name, and
// script goes in before cas. In the ISOLATIN1 row the closing 0, 3, 1 are therefore aux 0, case
// index 3 (the latin1 pair of cset_casing) and script 1.
#define ROW(id, name, ver, form, mn, mx, names, assoc, flags, aux, cas, script) \
  {id, ver, name, names, form, mn, mx, aux, assoc, flags, script, cas, 0}

// A row's position is its index, which callers receive from nelo_csm_tableIndex and pass to
// nelo_cs_cset_by_rowid, so a row inserted in the middle renumbers those after it. Order also
// decides between rows that share an id: UNSPECIFIED (row 0) and SQL_TEXT (row 12) both have
// 32767, and a search by that id finds row 0. SQL_TEXT is reached by its name or row number only.
const nelo_cset kCatalogue[kCsetCount] = {
    ROW(32767, "UNSPECIFIED", 0, 0, 1, 1, 0, N, 1, 0, 2, 0),
    ROW(0, "DEC_MCS", 1, 0, 1, 1, 0, N, 1, 0, 2, 1),
    ROW(64, "KANJI", 1, 2, 2, 2, 96, 96, 2, 1, 0, 2),
    ROW(65, "HANZI", 1, 2, 2, 2, 97, 97, 2, 2, 0, 3),
    ROW(66, "KOREAN", 1, 2, 2, 2, 98, 98, 2, 2, 0, 4),
    ROW(67, "HANYU", 1, 2, 2, 2, 99, 99, 2, 3, 0, 5),
    ROW(96, "DEC_KANJI", 1, 3, 1, 2, 96, 64, 1, 0, 1, 2),
    ROW(97, "DEC_HANZI", 1, 1, 1, 2, 97, 65, 1, 0, 1, 3),
    ROW(98, "DEC_KOREAN", 1, 1, 1, 2, 98, 66, 1, 0, 1, 4),
    ROW(100, "DEC_SICGCC", 1, 1, 1, 2, 100, 67, 1, 0, 1, 5),
    ROW(99, "DEC_HANYU", 1, 7, 1, 4, 99, 67, 1, 0, 1, 5),
    ROW(32, "KATAKANA", 1, 4, 1, 1, 32, N, 1, 0, 1, 2),
    ROW(32767, "SQL_TEXT", 0, 0, 1, 1, 0, N, 1, 0, 1, 0),
    ROW(1, "ISOLATIN1", 1, 0, 1, 1, 1, N, 1, 0, 3, 1),
    ROW(256, "ASCII", 1, 4, 1, 1, 0, N, 1, 0, 1, 1),
    ROW(257, "SIMPLE_LATIN", 0, 4, 1, 1, 0, N, 1, 0, 1, 1),
    ROW(3, "ISOLATINARABIC", 1, 4, 1, 1, 3, N, 1, 0, 1, 8),
    ROW(4, "ISOLATINGREEK", 1, 6, 1, 1, 4, N, 1, 0, 4, 0),
    ROW(5, "ISOLATINCYRILLIC", 1, 6, 1, 1, 5, N, 1, 0, 5, 10),
    ROW(6, "ISOLATINHEBREW", 1, 4, 1, 1, 6, N, 1, 0, 1, 0),
    ROW(32762, "TACTIS", 1, 4, 1, 1, 32762, N, 1, 0, 1, 0),
    ROW(32761, "DEVANAGARI", 1, 4, 1, 1, 32761, N, 1, 0, 1, 0),
    ROW(4096, "UNICODE", 0, 6, 2, 2, 0, N, 0, 0, 3, 6),
    ROW(32766, "BIG5", 1, 2, 2, 2, 99, N, 0, 4, 0, 5),
    ROW(32760, "SHIFT_JIS", 1, 11, 1, 2, 32760, N, 1, 0, 1, 2),
    ROW(514, "WIN_ARABIC", 1, 4, 1, 1, 514, N, 1, 0, 1, 8),
    ROW(515, "WIN_GREEK", 1, 6, 1, 1, 515, N, 1, 0, 7, 9),
    ROW(516, "WIN_CYRILLIC", 1, 6, 1, 1, 516, N, 1, 0, 8, 10),
    ROW(517, "WIN_HEBREW", 1, 4, 1, 1, 517, N, 1, 0, 1, 11),
    ROW(512, "WIN_LATIN1", 1, 6, 1, 1, 512, N, 1, 0, 6, 1),
    ROW(1025, "DOS_LATIN1", 1, 6, 1, 1, 1025, N, 1, 0, 9, 1),
    ROW(1024, "DOS_LATINUS", 1, 6, 1, 1, 1024, N, 1, 0, 10, 1),
    ROW(2048, "HEX", 1, 0, 2, 2, 256, N, 0, 5, 2, 1),
    ROW(4097, "UTF8", 0, 13, 1, 3, 4097, N, 1, 0, 1, 6),
    ROW(4098, "AL24UTFFSS", 0, 13, 1, 3, 4098, N, 1, 0, 1, 6),
    ROW(258, "ARABIC", 1, 2, 1, 1, 3, N, 0, 0, 0, 8),
    ROW(13, "ISOLATIN9", 1, 0, 1, 1, 13, N, 1, 0, 11, 1),
};
#undef ROW

// Packed characters: octets in text order, the first in the low byte.
const uint32_t kCsetAux[kAuxRows][NELO_CS_AUX_COLUMNS] = {
    {0x20, 0x25, 0x5F, 0x5B, 0x5D, 0x28, 0x29, 0x2A, 0x2B, 0x3F, 0x7B, 0x7D, 0x5E, 0x7C, 0x2C, 0x2A, 0x2D},
    {0xA1A1, 0xF3A1, 0xB2A1, 0xCFA1, 0xCEA1},
    {0xA1A1, 0xA5A3, 0xDFA3},
    {0xA1A1, 0xE8A2, 0xA5A2},
    {0x40A1, 0x48A2, 0xC4A1},
    {0x3032, 0x3532, 0x4635, 0x4235, 0x4435, 0x3832, 0x3932, 0x4132, 0x4232, 0x4633, 0x4237, 0x4437, 0x4535,
     0x4337, 0x4332, 0x4132, 0x4432},
};

// The other database family's numbers and names for the sets it shares with the
// catalogue, in the family's own naming scheme (territory/script, bits, encoding). The
// two WIN_ARABIC rows are that family's current and legacy names for code page 1256 and
// share its number; ISOLATIN9 has the number 0 there.
const nelo_karvel_cset kKarvelCsets[kKarvelCount] = {
    {1, "US7ASCII", kAscii},
    {2, "WE8DEC", kDecMcs},
    {31, "WE8ISO8859P1", kIsoLatin1},
    {32, "CL8ISO8859P5", kIsoLatinCyrillic},
    {33, "AR8ISO8859P6", kIsoLatinArabic},
    {34, "EL8ISO8859P7", kIsoLatinGreek},
    {35, "IW8ISO8859P8", kIsoLatinHebrew},
    {41, "TH8TISASCII", kTactis},
    {171, "CL8MSWIN1251", kWinCyrillic},
    {174, "EL8MSWIN1253", kWinGreek},
    {175, "IW8MSWIN1255", kWinHebrew},
    {178, "WE8MSWIN1252", kWinLatin1},
    {560, "AR8MSWIN1256", kWinArabic},
    {560, "AR8MSAWIN", kWinArabic},
    {830, "JA16EUC", kDecKanji},
    {832, "JA16SJIS", kShiftJis},
    {840, "KO16KSC5601", kKorean},
    {850, "ZHS16CGB231280", kHanzi},
    {865, "ZHT16BIG5", kBig5},
    {871, "UTF8", kUtf8},
    {1830, "JA16EUCFIXED", kKanji},
    {0, "WE8ISO8859P15", kIsoLatin9},
};

// Row lookups by id run on every translation: a table of (id, first row) sorted by id,
// made once, is searched by halves.
int index_by_id(int32_t id) {
  struct Entry {
    int32_t id;
    int index;
  };
  // Initialisation of a local static runs once even when several threads make the first call
  // together, and the result is only read afterwards, so searches take no lock of their own.
  static const auto sorted = [] {
    std::array<Entry, kCsetCount> t{};
    int n = 0;
    for (int i = 0; i < kCsetCount; ++i) {
      bool seen = false;
      // Keeping just the first row of each id makes the outcome independent of std::sort, which
      // does not preserve the order of equal elements.
      for (int j = 0; j < n; ++j) seen = seen || t[static_cast<size_t>(j)].id == kCatalogue[i].id;
      if (!seen) t[static_cast<size_t>(n++)] = {kCatalogue[i].id, i};
    }
    // Only the first n entries are sorted. Those left over by duplicate ids stay zeroed at the
    // end, and would break the order if the search ran over them.
    std::sort(t.begin(), t.begin() + n, [](const Entry& a, const Entry& b) { return a.id < b.id; });
    return std::pair{t, n};
  }();
  const auto& [table, count] = sorted;
  const Entry* end = table.data() + count;
  const Entry* e = std::lower_bound(table.data(), end, id, [](const Entry& a, int32_t v) { return a.id < v; });
  // lower_bound stops at the first id not below the one sought, so the equality test is what
  // rejects unknown ids: 2 stops at the entry for 3 and gives -1.
  return e != end && e->id == id ? e->index : -1;
}

// Names match exactly, including case. The catalogue's own names are tried first, so "UTF8", which
// stands in both tables, is settled there.
int index_by_name(std::string_view name) {
  if (name.empty() || name.size() > 31) return -1;
  for (int i = 0; i < kCsetCount; ++i)
    if (name == kCatalogue[i].name) return i;
  // An alias leads to its row through the set id, so both WIN_ARABIC aliases give the same row.
  // The bounded length also copes with a name that fills its field without a closing zero.
  for (const auto& k : kKarvelCsets)
    if (name == std::string_view(k.name, strnlen(k.name, sizeof k.name))) return index_by_id(k.cset_id);
  return -1;
}

const nelo_cset* row_by_id(int32_t id) {
  int i = index_by_id(id);
  return i < 0 ? nullptr : &kCatalogue[i];
}

const nelo_cset* row_by_name(std::string_view name) {
  int i = index_by_name(name);
  return i < 0 ? nullptr : &kCatalogue[i];
}

// The first octet is the length and the text follows without needing a zero. The view points into
// the caller's memory; a null pointer or a length above 31 clears *valid, whereas a zero length is
// valid here and fails later in index_by_name.
std::string_view counted_name(const uint8_t* counted, bool* valid) {
  *valid = counted != nullptr && counted[0] <= 31;
  if (!*valid) return {};
  return {reinterpret_cast<const char*>(counted + 1), counted[0]};
}

// The limit is 32, one more than the longest name accepted, so an overlong name arrives with size
// 32 and is refused by index_by_name instead of being cut to 31 octets that might match.
std::string_view zname(const char* name) {
  if (name == nullptr) return {};
  return {name, strnlen(name, 32)};
}

namespace {

int index_by_counted(const uint8_t* counted) {
  bool valid;
  std::string_view n = counted_name(counted, &valid);
  return valid ? index_by_name(n) : -1;
}

const nelo_cset* row_at(int i) { return i < 0 ? nullptr : &kCatalogue[i]; }

// Null means only that memory ran out. An index of -1 still yields a handle, with a null row and
// index -1, so callers must look at these to learn that the set was not found.
nelo_csm* make_handle(int index) {
  auto* h = static_cast<nelo_csm*>(nelo_mem_get_nt(nullptr, sizeof(nelo_csm), nullptr, 1));
  if (h == nullptr) return nullptr;
  h->row = row_at(index);
  h->aux = aux_of(h->row);
  h->index = index;
  return h;
}

// On failure *id is left untouched. A null id is allowed and turns the call into a plain test of
// whether the name exists.
cond_value store_id(int index, int32_t* id) {
  if (index < 0) return NELO$_CSETNOTFOUND;
  if (id != nullptr) *id = kCatalogue[index].id;
  return 1;
}

}  // namespace
}  // namespace nelo::charsets

using namespace nelo::charsets;

extern "C" {

int32_t nelo_csm_tableIndex(int32_t id) { return index_by_id(id); }
int32_t nelo_csm_tableIndex_asciz(const char* name) { return index_by_name(zname(name)); }
int32_t nelo_csm_tableIndex_ascic(const uint8_t* counted) { return index_by_counted(counted); }

const nelo_cset* nelo_cs_cset_by_id(int32_t id) { return row_by_id(id); }
const nelo_cset* nelo_cs_cset_by_name_z(const char* name) { return row_by_name(zname(name)); }
const nelo_cset* nelo_cs_cset_by_name(const uint8_t* counted) { return row_at(index_by_counted(counted)); }
// Walking from 0 to nelo_cs_get_cset_card() - 1 visits each row, including the one that a search
// by id cannot reach.
const nelo_cset* nelo_cs_cset_by_rowid(int32_t row) {
  return row >= 0 && row < kCsetCount ? &kCatalogue[row] : nullptr;
}
const nelo_karvel_cset* nelo_cs_karvel_cset_by_rowid(int32_t row) {
  return row >= 0 && row < kKarvelCount ? &kKarvelCsets[row] : nullptr;
}

const uint32_t* nelo_csm_locateAux(int32_t aux_row) {
  return aux_row >= 0 && aux_row < kAuxRows ? kCsetAux[aux_row] : nullptr;
}
const uint32_t* nelo_csm_locateAux_cb(const nelo_cset* row) { return aux_of(row); }
const uint32_t* nelo_cs_get_aux(int32_t aux_row) { return nelo_csm_locateAux(aux_row); }
int32_t nelo_cs_get_cset_card(void) { return kCsetCount; }
int32_t nelo_cs_get_nls_card(void) { return kKarvelCount; }

cond_value nelo_cs_name_to_id_z(int32_t* id, const char* name) { return store_id(index_by_name(zname(name)), id); }
cond_value nelo_cs_name_to_id_c(int32_t* id, const uint8_t* counted) { return store_id(index_by_counted(counted), id); }
cond_value nelo_cs_name_to_id(int32_t* id, const uint8_t* counted) { return store_id(index_by_counted(counted), id); }

// The way back from name to id need not give the same name: SQL_TEXT has id 32767, which is
// written here as UNSPECIFIED.
cond_value nelo_cs_id_to_name_z(int32_t id, char* buffer) {
  const nelo_cset* row = row_by_id(id);
  if (row == nullptr) return NELO$_CSETNOTFOUND;
  if (buffer == nullptr) return NELO$_INVALID_ARGUMENT;
  // No buffer size is passed, so the caller must provide room for the name and its zero: 17 octets
  // for the longest, ISOLATINCYRILLIC.
  std::memcpy(buffer, row->name, std::strlen(row->name) + 1);
  return 1;
}

cond_value nelo_cs_id_to_name_c(int32_t id, uint8_t* buffer) {
  const nelo_cset* row = row_by_id(id);
  if (row == nullptr) return NELO$_CSETNOTFOUND;
  if (buffer == nullptr) return NELO$_INVALID_ARGUMENT;
  size_t n = std::strlen(row->name);
  buffer[0] = static_cast<uint8_t>(n);
  // The closing zero is copied too but not counted, so the buffer needs the name's length plus 2:
  // 18 octets for ISOLATINCYRILLIC, with 16 in the count.
  std::memcpy(buffer + 1, row->name, n + 1);
  return 1;
}

cond_value nelo_cs_id_to_name(int32_t id, uint8_t* buffer) { return nelo_cs_id_to_name_c(id, buffer); }

nelo_csm* nelo_csm_load(int32_t id) { return make_handle(index_by_id(id)); }
nelo_csm* nelo_csm_load_asciz(const char* name) { return make_handle(index_by_name(zname(name))); }
nelo_csm* nelo_csm_load_ascic(const uint8_t* counted) { return make_handle(index_by_counted(counted)); }
nelo_csm* nelo_csm_load_cb(const nelo_cset* row) {
  // Only a pointer to one of the catalogue's own rows has an index.
  int index = -1;
  // Rows are compared by address, not content: a caller's copy of a row, or null, keeps index -1
  // and gets a handle without a row. Equality is also well defined for a pointer from outside the
  // array, which subtracting addresses would not be.
  for (int i = 0; i < kCsetCount; ++i)
    if (row == &kCatalogue[i]) index = i;
  return make_handle(index);
}
// Frees the handle alone; the row it points to is part of the constant catalogue and stays usable.
void nelo_cms_kill(nelo_csm* handle) {
  if (handle != nullptr) nelo_mem_free(handle, nullptr);
}

}  // extern "C"
