// The catalogue through the exported entry points: lookups, properties, measuring, code
// points, compatibility and the translation names.
#include <gtest/gtest.h>
#include <sql_nelo/charsets.h>
#include <sql_nelo/nelo_status.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the character-set catalogue through its exported C functions, comparing the results with
// literal ids, counts and statuses, so a changed row shows up here. Names reach the lookups either
// as zero-terminated text or as counted text built by a helper. Lookups that return a status give
// 1 for success and NELO$_CSETNOTFOUND for an unknown name or id, and outputs are often preset to
// a value no row would give, to show whether a failing call wrote them. The tests share no state,
// so their order does not matter.
const uint8_t* u8(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Builds one length octet followed by the characters, with no terminator: "UTF8" becomes 04 55 54
// 46 38. The count is a single octet, so the text must be at most 255 characters. Callers keep the
// vector in a variable, because the library is handed a pointer into it.
std::vector<uint8_t> counted(const std::string& s) {
  std::vector<uint8_t> v(s.size() + 1);
  v[0] = static_cast<uint8_t>(s.size());
  for (size_t i = 0; i < s.size(); ++i) v[i + 1] = static_cast<uint8_t>(s[i]);
  return v;
}

// Lookup is by the exact spelling: "utf8" is not "UTF8", and the trailing blank in "DEC_MCS " is
// not trimmed away.
TEST(Catalogue, NameToIdFindsCatalogueAndSecondFamilyNamesCaseSensitively) {
  struct Case {
    const char* name;
    cond_value status;
    int32_t id;
  } cases[] = {
      {"UTF8", 1, 4097},          {"JA16SJIS", 1, 32760},    {"JA16EUC", 1, 96},
      {"WE8ISO8859P15", 1, 13},   {"AR8MSAWIN", 1, 514},     {"SQL_TEXT", 1, 32767},
      {"utf8", NELO$_CSETNOTFOUND, -7}, {"", NELO$_CSETNOTFOUND, -7}, {"DEC_MCS ", NELO$_CSETNOTFOUND, -7},
  };
  for (const auto& c : cases) {
    // No catalogue id here is -7, so finding it afterwards proves that a failed lookup left the
    // caller's variable alone.
    int32_t id = -7;
    EXPECT_EQ(nelo_cs_name_to_id_z(&id, c.name), c.status) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
    auto cn = counted(c.name);
    // Set again because the first lookup has already stored the right id, which would hide a
    // counted lookup that stored nothing.
    id = -7;
    EXPECT_EQ(nelo_cs_name_to_id_c(&id, cn.data()), c.status) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
  int32_t id = -7;
  EXPECT_EQ(nelo_cs_name_to_id_z(&id, nullptr), NELO$_CSETNOTFOUND);
  // One character more than the 31 that the longest row name may have. This function answers with
  // an index, so its failure is -1 and not a status.
  auto too_long = counted(std::string(32, 'A'));
  EXPECT_EQ(nelo_csm_tableIndex_ascic(too_long.data()), -1);
}

// Walks both tables by row number and looks every name up again. Comparing row pointers rather
// than ids also proves that no two rows of the first table share a name, since the lookup could
// return only one of them.
TEST(Catalogue, EveryRowAndSecondFamilyRowResolves) {
  // Both counts appear again as loop bounds and as the first row number out of range, so adding a
  // row means changing all three places.
  EXPECT_EQ(nelo_cs_get_cset_card(), 37);
  EXPECT_EQ(nelo_cs_get_nls_card(), 22);
  for (int i = 0; i < 37; ++i) {
    const nelo_cset* row = nelo_cs_cset_by_rowid(i);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(nelo_cs_cset_by_name_z(row->name), row) << row->name;
    EXPECT_LE(std::strlen(row->name), 31u);
    EXPECT_EQ(row->reserved, 0);
  }
  int arabic_rows = 0;
  int32_t arabic_number = -1;
  for (int i = 0; i < 22; ++i) {
    const nelo_karvel_cset* k = nelo_cs_karvel_cset_by_rowid(i);
    ASSERT_NE(k, nullptr);
    // strnlen stops at 16, so a smaller result shows that the terminator lies within the first 16
    // octets.
    EXPECT_LT(strnlen(k->name, 16), 16u);
    const nelo_cset* row = nelo_cs_cset_by_name_z(k->name);
    ASSERT_NE(row, nullptr) << k->name;
    EXPECT_EQ(row->id, k->cset_id);
    if (k->cset_id == 514) {
      // The first row with id 514 only records its number, and the second must repeat it. The
      // post-increment skips the comparison while arabic_number is still -1.
      if (arabic_rows++ > 0) {
        EXPECT_EQ(k->number, arabic_number);
      }
      arabic_number = k->number;
    }
    if (k->cset_id == 13) {
      EXPECT_EQ(k->number, 0);
    }
    if (k->cset_id == 4097) {
      EXPECT_STREQ(k->name, "UTF8");
    }
  }
  // Without this count the comparison in the loop could pass by never running.
  EXPECT_EQ(arabic_rows, 2);
  EXPECT_EQ(nelo_cs_cset_by_rowid(37), nullptr);
  EXPECT_EQ(nelo_cs_cset_by_rowid(-1), nullptr);
  EXPECT_EQ(nelo_cs_karvel_cset_by_rowid(22), nullptr);
}

// Several names can share an id, and the lookup by id gives the first row: 32767 yields
// "UNSPECIFIED" although "SQL_TEXT" has that id too, and 96 yields "DEC_KANJI" although "JA16EUC"
// resolves to it.
TEST(Catalogue, IdToNameFindsTheFirstRowAndWritesNothingForUnknownIds) {
  char buf[40];
  ASSERT_EQ(nelo_cs_id_to_name_z(32767, buf), 1u);
  EXPECT_STREQ(buf, "UNSPECIFIED");
  EXPECT_EQ(nelo_csm_tableIndex(32767), 0);
  uint8_t c[40];
  ASSERT_EQ(nelo_cs_id_to_name_c(96, c), 1u);
  EXPECT_EQ(c[0], 9);
  // Ten octets are compared, the nine counted characters and a zero after them, so the counted
  // form is expected to be terminated as well.
  EXPECT_EQ(std::memcmp(c + 1, "DEC_KANJI\0", 10), 0);
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(nelo_cs_id_to_name_z(12345, buf), NELO$_CSETNOTFOUND);
  EXPECT_EQ(buf[0], 'x');
}

TEST(Catalogue, FormOfUseAndPropertiesZeroTheirOutputsForUnknownIds) {
  int32_t form = -1, mn = -1, mx = -1, assoc = -1;
  uint32_t flags = 99;
  ASSERT_EQ(nelo_cs_form_of_use(96, &form, &mn, &mx, &assoc, &flags), 1u);
  EXPECT_EQ(form, 3);
  EXPECT_EQ(mn, 1);
  EXPECT_EQ(mx, 2);
  EXPECT_EQ(assoc, 64);
  EXPECT_EQ(flags, 1u);
  EXPECT_EQ(nelo_cs_form_of_use(12345, &form, &mn, &mx, &assoc, &flags), NELO$_CSETNOTFOUND);
  // The OR is zero only if all four outputs are zero.
  EXPECT_EQ(form | mn | mx | assoc, 0);
  EXPECT_EQ(flags, 0u);

  uint32_t sw = 1, cw = 1;
  ASSERT_EQ(nelo_cs_wildcards(64, &sw, &cw, &mn, &mx, &flags), 1u);
  EXPECT_EQ(sw, 0xF3A1u);
  EXPECT_EQ(cw, 0xB2A1u);
  uint32_t sp[14];
  ASSERT_EQ(nelo_cs_specials(0, sp), 1u);
  EXPECT_EQ(sp[0], 0x5Bu);
  EXPECT_EQ(sp[4], 0x7Bu);
  EXPECT_EQ(sp[13], 0x2Du);
  EXPECT_EQ(nelo_cs_specials(12345, sp), NELO$_CSETNOTFOUND);
  EXPECT_EQ(sp[0], 0u);
  // Unlike the calls above, this one leaves its output as it was when the id is unknown, so 77
  // must survive.
  int32_t names = 77;
  EXPECT_EQ(nelo_cs_get_names_cset(12345, &names), NELO$_CSETNOTFOUND);
  EXPECT_EQ(names, 77);
  EXPECT_EQ(nelo_cs_get_names_cset(2048, &names), 1u);
  EXPECT_EQ(names, 256);

  int32_t octets = 0, repeat = 0;
  EXPECT_EQ(nelo_cs_get_space_char(64, &octets, &repeat), 0xA1A1u);
  EXPECT_EQ(octets, 2);
  EXPECT_EQ(repeat, 1);
  // The return value is the blank itself, so there is no status for an unknown id: the caller
  // simply gets a one-octet ASCII blank.
  EXPECT_EQ(nelo_cs_get_space_char(12345, &octets, &repeat), 0x20u);
  EXPECT_EQ(octets, 1);
  EXPECT_EQ(repeat, 0);
  EXPECT_EQ(nelo_cs_get_space_octet(2048), 0x32u);
  EXPECT_EQ(nelo_cs_contains_ascii(4096), 0);
  EXPECT_EQ(nelo_cs_contains_ascii(4097), 1);
  EXPECT_EQ(nelo_csm_hasAscii_asciz("nothing"), 0);
}

TEST(Catalogue, CsmHandlesCarryRowAuxAndIndex) {
  nelo_csm* h = nelo_csm_load_asciz("KANJI");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->index, 2);
  EXPECT_EQ(h->row, nelo_cs_cset_by_id(64));
  EXPECT_EQ(h->aux, nelo_cs_get_aux(1));
  // An unknown id still yields a handle, with a null row and aux and index -1, so a non-null
  // handle does not mean that the set exists. It has to be released like the others.
  nelo_csm* none = nelo_csm_load(12345);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->row, nullptr);
  EXPECT_EQ(none->aux, nullptr);
  EXPECT_EQ(none->index, -1);
  nelo_csm* by_row = nelo_csm_load_cb(nelo_cs_cset_by_rowid(36));
  EXPECT_EQ(by_row->index, 36);
  // The copy has the same contents at another address. Index -1 shows that the index comes from
  // the row's place in the table, not from its id or name.
  nelo_cset copy = *nelo_cs_cset_by_rowid(5);
  nelo_csm* foreign = nelo_csm_load_cb(&copy);
  EXPECT_EQ(foreign->index, -1);
  EXPECT_EQ(nelo_csm_hasAscii_cm(h), 0);
  nelo_cms_kill(h);
  nelo_cms_kill(none);
  nelo_cms_kill(by_row);
  nelo_cms_kill(foreign);
  nelo_cms_kill(nullptr);
}

TEST(Measuring, CharactersByFormOfUse) {
  // 41, A4A2 and 42 are three characters. With a length of 2 the pair is cut after its first octet
  // and is not counted, leaving 1.
  EXPECT_EQ(nelo_cs_clength(u8("\x41\xA4\xA2\x42"), 4), 3);
  EXPECT_EQ(nelo_cs_clength(u8("\x41\xA4\xA2\x42"), 2), 1);
  EXPECT_EQ(nelo_cs_clength(u8("A"), -1), -1);
  EXPECT_EQ(nelo_cs_clength(nullptr, 5), 0);
  // C2CB opens a four-octet character, so the seven octets divide into 4, 2 and 1. Three octets of
  // it alone count as none.
  EXPECT_EQ(nelo_cs_clength_h(u8("\xC2\xCB\xA1\xA1\xA1\xA1" "A"), 7), 3);
  EXPECT_EQ(nelo_cs_clength_h(u8("\xC2\xCB\xA1"), 3), 0);
  EXPECT_EQ(nelo_cs_clength_sj(u8("\xB1\x82\xA0"), 3), 2);
  EXPECT_EQ(nelo_cs_clength_utf(u8("\xE6\x97\xA5\x41\xC3"), 5), 2);
  EXPECT_EQ(nelo_cs_strlen_char(nelo_cs_cset_by_id(4097), u8("\xE6\x97\xA5\x41"), 4), 2);
  EXPECT_EQ(nelo_cs_strlen_char(nelo_cs_cset_by_id(32760), u8("\xB1\x82\xA0"), 3), 2);
  EXPECT_EQ(nelo_cs_strlen_char(nelo_cs_cset_by_id(4096), u8("abcde"), 5), 2);
  EXPECT_EQ(nelo_cs_strlen_char(nullptr, u8("abc"), 3), 0);
}

TEST(Measuring, DisplayCells) {
  const nelo_cset* dec_kanji = nelo_cs_cset_by_id(96);
  // 8EB1 takes one cell, B0A1 two and 41 one, which makes 4. In the next call the cut B0 adds
  // nothing.
  EXPECT_EQ(nelo_cs_strlen_cell(dec_kanji, u8("\x8E\xB1\xB0\xA1\x41"), 5), 4);
  EXPECT_EQ(nelo_cs_strlen_cell(dec_kanji, u8("\x8E\xB1\xB0"), 3), 1);
  EXPECT_EQ(nelo_cs_strlen_cell(nelo_cs_cset_by_id(4097), u8("\xC3\xA9\xE6\x97\xA5" "a"), 6), 4);
  EXPECT_EQ(nelo_cs_strlen_cell(nelo_cs_cset_by_id(32760), u8("\xB1\x88\x9F"), 3), 3);
  EXPECT_EQ(nelo_cs_strlen_cell(nelo_cs_cset_by_id(1), u8("abc"), 3), 3);
  // UCS-2: 'A' 1, U+65E5 (W) 2, U+FF21 (F) 2, U+FF61 (H) 1, U+AC00 (W) 2, U+00E9 1; the
  // odd last octet is no unit.
  const uint8_t ucs2[] = {0x41, 0, 0xE5, 0x65, 0x21, 0xFF, 0x61, 0xFF, 0x00, 0xAC, 0xE9, 0x00, 0x41};
  EXPECT_EQ(nelo_cs_strlen_cell(nelo_cs_cset_by_id(4096), ucs2, sizeof ucs2), 9);
  EXPECT_EQ(nelo_cs_strlen_cell(nullptr, ucs2, 2), 0);
}

TEST(Measuring, CodePoints) {
  uint32_t code = 0;
  // The result is the number of octets used, 0 for a cut character. The code has the first octet
  // highest, A1 B2 giving 0xA1B2, the reverse of the values that the stream readers deliver.
  EXPECT_EQ(nelo_cs_get_code_point(96, 2, u8("\xA1\xB2"), &code, 2, 1), 2);
  EXPECT_EQ(code, 0xA1B2u);
  EXPECT_EQ(nelo_cs_get_code_point(96, 0, u8("\xA1\xB2"), &code, 2, 1), 0);
  EXPECT_EQ(nelo_cs_get_code_point(96, 1, u8("\xA1\xB2"), &code, 2, 1), 0);
  EXPECT_EQ(nelo_cs_get_code_point(99, 3, u8("\xC2\xCB\xA1"), &code, 4, 1), 0);
  EXPECT_EQ(nelo_cs_get_code_point(99, 4, u8("\xC2\xCB\xA1\xA2"), &code, 4, 1), 4);
  EXPECT_EQ(code, 0xC2CBA1A2u);
  EXPECT_EQ(nelo_cs_get_code_point(32760, 2, u8("\xB1\x82"), &code, 2, 1), 1);
  EXPECT_EQ(nelo_cs_get_code_point(4097, 3, u8("\xE6\x97\xA5"), &code, 3, 1), 3);
  EXPECT_EQ(code, 0xE697A5u);
  EXPECT_EQ(nelo_cs_get_code_point(0, 2, u8("\xE9\x41"), &code, 1, 1), 1);
  EXPECT_EQ(code, 0xE9u);
  EXPECT_EQ(nelo_cs_code_point(96, 2, u8("\xB0\xA1")), 0xB0A1u);
  EXPECT_EQ(nelo_cs_code_point(12345, 2, u8("\xB0\xA1")), 0u);
}

TEST(Compatibility, AssignCompareConcatAndCommonSet) {
  EXPECT_EQ(nelo_cs_check_assign(0, 256), 1);
  EXPECT_EQ(nelo_cs_check_assign(256, 96), 1);
  EXPECT_EQ(nelo_cs_check_assign(1, 96), 0);
  EXPECT_EQ(nelo_cs_check_assign(32767, 4096), 1);
  // Equal ids are not enough: an unknown set is not assignable even to itself.
  EXPECT_EQ(nelo_cs_check_assign(12345, 12345), 0);
  EXPECT_EQ(nelo_cs_check_compare(0, 96), 1);
  EXPECT_EQ(nelo_cs_check_compare(1, 96), 0);
  int32_t r = -1;
  EXPECT_EQ(nelo_cs_check_concatenate(256, 96, &r), 1);
  EXPECT_EQ(r, 96);
  EXPECT_EQ(nelo_cs_check_concatenate(1, 96, &r), 0);
  // The common set arrives in r even when the return value is 0. An unknown id is no error here
  // either: it leads to 4096, as the pair 64 and 97 does.
  EXPECT_EQ(nelo_cs_common_cset(0, 256, &r), 0);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(nelo_cs_common_cset(64, 97, &r), 1);
  EXPECT_EQ(r, 4096);
  EXPECT_EQ(nelo_cs_common_cset(32, 64, &r), 1);
  EXPECT_EQ(r, 64);
  EXPECT_EQ(nelo_cs_common_cset(1, 13, &r), 1);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(nelo_cs_common_cset(12345, 1, &r), 1);
  EXPECT_EQ(r, 4096);
}

TEST(TranslationNames, FixedPrefixedAndOtherNames) {
  struct Case {
    const char* name;
    cond_value status;
    int32_t id;
  } cases[] = {
      {"ZEL$UPPER", 1, -1},        {"ZELVMS$UPPER", 1, -1},   {"ZEL$LOWER", 1, -2},
      {"ZELVMS$LOWER", 1, -2},     {"ZELVMS$KANJI", 1, 64},   {"ZEL$UTF8", 1, 4097},
      {"ZEL$NOSUCH", NELO$_CSETNOTFOUND, 5}, {"ZELVMS$", 0, 5}, {"ABC", 0, 5}, {"ZEL$", 0, 5},
  };
  // Three outcomes are told apart: 1 for a known name, NELO$_CSETNOTFOUND for a good prefix with
  // an unknown set, and 0 for a name with no prefix or with nothing after it. In the last two the
  // id keeps its 5.
  for (const auto& c : cases) {
    int32_t id = 5;
    auto n = counted(c.name);
    EXPECT_EQ(nelo_cs_check_trans(&id, n.data()), c.status) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
}

TEST(ConsoleSets, MapTheLocaleCodePage) {
  int32_t in = 0, out = 0;
  uint32_t in_cp = 1, out_cp = 1;
  int32_t r = nelo_cs_get_env_csets(&in, &in_cp, &out, &out_cp);
  EXPECT_EQ(r, out);
  EXPECT_EQ(in_cp, out_cp);
  // The tests run in the C locale (ASCII, code page 20127): no console set.
  EXPECT_EQ(out, 32767);
  // The equality above would also hold if both code pages still had their preset 1; this shows
  // that they were written.
  EXPECT_EQ(in_cp, 20127u);
}

}  // namespace
