// Character streams and the multi-octet text primitives.
#include <gtest/gtest.h>
#include <sql_nelo/charsets.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks reading text character by character through streams, and the primitives that search,
// compare, move, fill and trim text by explicit octet lengths. A stream is created over the
// caller's octets or with storage of its own, and loading a set then chooses its read functions,
// so loading has to come before the first read. Each read returns the octets it used, 0 when there
// is nothing more to read, and moves the position and the remaining count together. Character
// values have the first octet lowest.
const nelo_cset* row(int32_t id) { return nelo_cs_cset_by_id(id); }
uint8_t* u8(const char* s) { return reinterpret_cast<uint8_t*>(const_cast<char*>(s)); }

// One read: the octets it used and the value it delivered. 88 9F arrives as 0x9F88.
struct Read {
  int32_t octets;
  uint32_t ch;
};

// Reads until a read returns 0. That happens at the end but also at a cut last character, so the
// list alone does not show that all octets were used.
std::vector<Read> read_all(nelo_cst* s) {
  std::vector<Read> v;
  uint32_t c = 0;
  while (int32_t n = s->read_next(s, &c)) v.push_back({n, c});
  return v;
}

TEST(Stream, ShiftJisReadsForwardOnly) {
  nelo_cst* s = nelo_cst_new_b(u8("\x41\xB1\x88\x9F"), 4);
  ASSERT_NE(s, nullptr);
  nelo_cst_loadCset(s, 32760, 0, 0, nullptr);
  auto v = read_all(s);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].octets, 1);
  EXPECT_EQ(v[1].octets, 1);
  EXPECT_EQ(v[2].octets, 2);
  EXPECT_EQ(v[2].ch, 0x9F88u);
  // Shift-JIS trail octets can also be leads or single characters, so a step backward cannot tell
  // where a character starts. The pointer is null, and callers have to test it before use.
  EXPECT_EQ(s->read_previous, nullptr);
  nelo_cst_kill(s);
}

TEST(Stream, FoldingKeepsTheRawCharacter) {
  nelo_cst* s = nelo_cst_new_b(u8("ab\xE9"), 3);
  nelo_cst_loadCset(s, 1, 1, 0, nullptr);
  EXPECT_EQ(s->read_next, &nelo_cst_getChar1octet_u);
  uint32_t c = 0;
  ASSERT_EQ(s->read_next(s, &c), 1);
  EXPECT_EQ(c, uint32_t('A'));
  // The folded value goes to the caller while last_raw keeps what the text held, so both stay
  // available after one read.
  EXPECT_EQ(s->last_raw, uint32_t('a'));
  s->read_next(s, &c);
  s->read_next(s, &c);
  EXPECT_EQ(c, 0xC9u);
  EXPECT_EQ(s->last_raw, 0xE9u);
  EXPECT_EQ(s->read_next(s, &c), 0);
  // Backward from the end.
  ASSERT_EQ(s->read_previous(s, &c), 1);
  EXPECT_EQ(c, 0xC9u);
  EXPECT_EQ(s->remaining, 1);
  // The ASCII-only flag reads DEC MCS octets unfolded.
  nelo_cst_loadCset(s, 96, 1, 1, nullptr);
  EXPECT_EQ(s->fold, 0);
  // With the ASCII-only flag the stream carries set 0 instead of the 96 it was asked for, so the
  // row's id need not be the requested one.
  EXPECT_EQ(s->csm->row->id, 0);
  nelo_cst_kill(s);
}

TEST(Stream, ContractionsReadPairsAsOneCharacter) {
  // Count 1 at octet 4, the pair "ch" at octet 6.
  uint8_t table[16] = {0, 0, 0, 0, 1, 0, 'c', 'h'};
  nelo_cst* s = nelo_cst_new_b(u8("chac"), 4);
  nelo_cst_loadCset(s, 0, 1, 0, table);
  EXPECT_EQ(s->read_next, &nelo_cst_getChar2to1_u);
  auto v = read_all(s);
  // "chac" gives "ch", 'a' and 'c': the last 'c' has no 'h' after it and is read alone.
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].octets, 2);
  EXPECT_EQ(v[0].ch, uint32_t('C' | 'H' << 8));
  EXPECT_EQ(v[2].ch, uint32_t('C'));
  uint32_t c = 0;
  // Going back has to find the same divisions as going forward: 'c', 'a', then both octets of "ch"
  // at once.
  EXPECT_EQ(s->read_previous(s, &c), 1);
  EXPECT_EQ(s->read_previous(s, &c), 1);
  EXPECT_EQ(s->read_previous(s, &c), 2);
  EXPECT_EQ(s->read_previous(s, &c), 0);
  nelo_cst_kill(s);
}

TEST(Stream, UnicodeAndTwoOctetReaders) {
  // Five octets are used, two units and an odd 'b'. The array is longer, so that text + 6 further
  // down is a valid pointer even though it lies outside the stream.
  const uint8_t text[8] = {'a', 0, 0x00, 0xAC, 'b'};
  nelo_cst* s = nelo_cst_new_b(const_cast<uint8_t*>(text), 5);
  nelo_cst_loadCset(s, 4096, 1, 0, nullptr);
  EXPECT_EQ(s->read_next, &nelo_cst_getCharUnicode_u);
  uint32_t c = 0;
  ASSERT_EQ(s->read_next(s, &c), 2);
  EXPECT_EQ(c, uint32_t('A'));
  ASSERT_EQ(s->read_next(s, &c), 2);
  EXPECT_EQ(c, 0xFFFFAC00u);  // sign-extended
  EXPECT_EQ(s->read_next(s, &c), 0);
  // The odd octet is given up: the failed read sets the remaining count from 1 to 0.
  EXPECT_EQ(s->remaining, 0);
  // Moving the pointer recomputes the remaining count, 5 - 2 = 3. A pointer beyond the text is
  // refused with 0.
  ASSERT_EQ(nelo_cst_setPtr(s, text + 2), 1);
  EXPECT_EQ(s->remaining, 3);
  EXPECT_EQ(s->read_previous(s, &c), 2);
  EXPECT_EQ(s->read_previous(s, &c), 0);
  EXPECT_EQ(s->position, s->start);
  EXPECT_EQ(s->remaining, 5);
  EXPECT_EQ(nelo_cst_setPtr(s, text + 6), 0);
  // A stream can be loaded again with another set, which replaces its read functions.
  nelo_cst_loadCset(s, 64, 0, 0, nullptr);
  EXPECT_EQ(s->read_next, &nelo_cst_getChar2octet);
  nelo_cst_kill(s);
}

TEST(Stream, MixedReadersAndCutCharacters) {
  // The list holds the octets of each successful read. For set 96 it is just 2, because the B0 at
  // the end lacks its second half.
  struct Case {
    int32_t set;
    const char* text;
    int len;
    std::vector<int32_t> octets;
  } cases[] = {
      {4097, "a\xC3\xA9\xE6\x97\xA5", 6, {1, 2, 3}},
      {99, "\xC2\xCB\xA1\xA1" "a\xA4\xA1", 7, {4, 1, 2}},
      {96, "\xB0\xA1\xB0", 3, {2}},
  };
  for (const auto& c : cases) {
    nelo_cst* s = nelo_cst_new_b(u8(c.text), c.len);
    nelo_cst_loadCset(s, c.set, 0, 0, nullptr);
    std::vector<int32_t> got;
    for (const Read& r : read_all(s)) got.push_back(r.octets);
    EXPECT_EQ(got, c.octets) << c.set;
    nelo_cst_kill(s);
  }
  nelo_cst* own = nelo_cst_new(8);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->owns_text, 1);
  EXPECT_EQ(own->remaining, 8);
  // The stream's own storage is filled through start after creation; the remaining count already
  // stands at the full 8.
  std::memcpy(own->start, "abcdefgh", 8);
  nelo_cst_loadCset_asciz(own, "DEC_MCS", 1, 0, nullptr);
  nelo_cst_savePtr(own);
  uint32_t c = 0;
  own->read_next(own, &c);
  own->read_next(own, &c);
  // After two reads the saved position is the start again, so the next read gives 'A' and not 'C'.
  nelo_cst_restorePtr(own);
  own->read_next(own, &c);
  EXPECT_EQ(c, uint32_t('A'));
  nelo_cst_kill(own);
  EXPECT_EQ(nelo_cst_new(-1), nullptr);
  nelo_cst_kill(nullptr);
}

TEST(Primitives, SpanAndScanByClassTable) {
  uint8_t table[256] = {};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = 1;
  uint8_t mask = 1;
  int32_t n = 4;
  // The result is an offset from 0, and 0 also means that nothing was found. "abcd" and "1bcd"
  // therefore give the same answer for opposite reasons.
  EXPECT_EQ(nelo_cs_spanc(0, &n, u8("abcd"), table, &mask), 0);   // all in the class
  EXPECT_EQ(nelo_cs_spanc(0, &n, u8("1bcd"), table, &mask), 0);   // first outside
  EXPECT_EQ(nelo_cs_spanc(0, &n, u8("ab1d"), table, &mask), 2);
  EXPECT_EQ(nelo_cs_scanc(0, &n, u8("12c4"), table, &mask), 2);
  n = 5;
  EXPECT_EQ(nelo_cs_scanc(96, &n, u8("1\xE1\xE2" "b2"), table, &mask), 3);  // the kanji is stepped over
  n = 4;
  EXPECT_EQ(nelo_cs_scanc(4096, &n, u8("1\0b\0"), table, &mask), 2);
  EXPECT_EQ(nelo_cs_scanc(64, &n, u8("abcd"), table, &mask), 0);  // KANJI has no ASCII
  n = 0;
  EXPECT_EQ(nelo_cs_scanc(0, &n, u8("a"), table, &mask), 0);
}

TEST(Primitives, SkipAndLocate) {
  // Positions count from 1 here, unlike the offsets of the class-table calls, which leaves 0 free
  // to mean not found.
  EXPECT_EQ(nelo_cs_skpc(row(0), ' ', 4, u8("  ab")), 3);
  EXPECT_EQ(nelo_cs_locc(row(0), 'b', 4, u8("  ab")), 4);
  EXPECT_EQ(nelo_cs_locc(row(0), 'z', 4, u8("  ab")), 0);
  // The character is passed with its first octet lowest, so 0xA2A4 looks for A4 A2, found at octet
  // 3.
  EXPECT_EQ(nelo_cs_locc(row(64), 0xA2A4, 4, u8("\xA1\xA1\xA4\xA2")), 3);
  EXPECT_EQ(nelo_cs_skpc(row(64), 0xA1A1, 4, u8("\xA1\xA1\xA4\xA2")), 3);
  EXPECT_EQ(nelo_cs_locc(row(96), 0xA1B0, 5, u8("a\xB0\xA1\xB0\xA1")), 2);
  EXPECT_EQ(nelo_cs_skpc(row(96), 'a', 5, u8("a\xB0\xA1\xB0\xA1")), 2);
  EXPECT_EQ(nelo_cs_locc(nullptr, 'a', 1, u8("a")), 0);
}

TEST(Primitives, CompareWithFill) {
  // The shorter text is compared as if the fill character continued it. Blanks make the two equal,
  // while a fill of 00 sorts below the blank and gives -1.
  EXPECT_EQ(nelo_cs_cmpc(u8("AB"), 2, u8("AB  "), 4, ' ', 1), 0);
  EXPECT_EQ(nelo_cs_cmpc(u8("AB"), 2, u8("AB  "), 4, 0x00, 1), -1);
  EXPECT_EQ(nelo_cs_cmpc(u8("AB  "), 4, u8("AB"), 2, 0x00, 1), 1);
  EXPECT_EQ(nelo_cs_cmpc(u8("AC"), 2, u8("AB"), 2, ' ', 1), 1);
  EXPECT_EQ(nelo_cs_cmpc(u8("AB"), 2, u8("AB\xA1\xA1"), 4, 0xA1A1, 2), 0);
  EXPECT_EQ(nelo_cs_cmpc(u8("AB"), 2, u8("AB  "), 4, ' ', 7), 0);
}

TEST(Primitives, MoveAndFill) {
  uint8_t d[8];
  std::memset(d, '#', sizeof d);
  // The result is the number of source octets that did not fit, 6 - 4 = 2.
  EXPECT_EQ(nelo_cs_movc(6, u8("abcdef"), 4, d, 1, ' '), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 5), "abcd#");
  std::memset(d, '#', sizeof d);
  // Three octets remain to be filled with a two-octet character, so the last copy is cut in half
  // to stay within the destination.
  EXPECT_EQ(nelo_cs_movc(2, u8("ab"), 5, d, 2, 0xA1A1), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 6), "ab\xA1\xA1\xA1#");  // never past the destination
  uint8_t o[8] = "abcdef";
  // Source and destination overlap: copying from the front would give "ababab" because the first
  // octets would be read again after being overwritten.
  EXPECT_EQ(nelo_cs_movc(4, o, 4, o + 2, 1, ' '), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(o), 6), "ababcd");
  std::memset(d, '#', sizeof d);
  // With a fill character and size of 0 the set's own blank is used, A1A1 here and 20 00 for set
  // 4096 below.
  nelo_cs_fill(row(64), 5, d, 0, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 6), "\xA1\xA1\xA1\xA1\xA1#");
  nelo_cs_fill(row(4096), 4, d, 0, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 4), std::string(" \0 \0", 4));
  nelo_cs_fill(nullptr, 3, d, 'x', 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 3), "xxx");
}

TEST(Primitives, MoveWithTruncationAtACharacterBoundary) {
  uint8_t d[8];
  std::memset(d, '#', sizeof d);
  // The last character of "a" B0A1 is cut: its one copied octet becomes the blank.
  EXPECT_EQ(nelo_cs_movc_trunc(row(96), 3, u8("a\xB0\xA1"), 2, d), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 3), "a #");
  // Two octets of the three-octet character had room, and both are replaced by blanks so that no
  // partial character remains.
  EXPECT_EQ(nelo_cs_movc_trunc(row(4097), 4, u8("a\xE6\x97\xA5"), 3, d), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 3), "a  ");
  EXPECT_EQ(nelo_cs_movc_trunc(row(96), 4, u8("\xB0\xA1\xB0\xA2"), 2, d), 2);
  EXPECT_EQ(nelo_cs_movc_trunc(row(0), 4, u8("abcd"), 2, d), 2);
  EXPECT_EQ(nelo_cs_movc_trunc(row(64), 3, u8("\xB0\xA1\xB0"), 3, d), 0);
  std::memset(d, '#', sizeof d);
  EXPECT_EQ(nelo_cs_movc_trunc(row(64), 2, u8("\xB0\xA1"), 5, d), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 6), "\xB0\xA1\xA1\xA1\xA1#");
  EXPECT_EQ(nelo_cs_movc_trunc(row(64), 5, u8("\xB0\xA1\xB0\xA2\xB0"), 3, d), 3);
  EXPECT_EQ(d[2], 0xA1);
}

TEST(Primitives, Trim) {
  EXPECT_EQ(nelo_cs_sp_trim_len(0, 4, u8("AB  ")), 2);
  EXPECT_EQ(nelo_cs_sp_trim_len(0, 4, u8("    ")), 0);
  // Trimming goes by whole characters. Octet by octet, the A1 that ends B0A1 would be lost too and
  // the length would be 1.
  EXPECT_EQ(nelo_cs_sp_trim_len(64, 6, u8("\xB0\xA1\xA1\xA1\xA1\xA1")), 2);
  EXPECT_EQ(nelo_cs_sp_trim_len(4097, 5, u8("\xE6\x97\xA5  ")), 3);
  // The trim text must be exactly one character: two blanks and an empty text are both refused
  // with -1.
  EXPECT_EQ(nelo_cs_trim(row(0), 2, u8("  "), 4, u8("AB  "), 2, nullptr), -1);
  EXPECT_EQ(nelo_cs_trim(row(0), 0, u8(""), 4, u8("AB  "), 2, nullptr), -1);
  uint8_t d[8] = {};
  EXPECT_EQ(nelo_cs_trim(row(0), 1, u8("*"), 6, u8("**ab**"), 3, d), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 2), "ab");
  // Mode 1 trims only the front, leaving "ab**", where mode 3 above trimmed both ends. A null
  // destination means that just the length is wanted.
  EXPECT_EQ(nelo_cs_trim(row(0), 1, u8("*"), 6, u8("**ab**"), 1, nullptr), 4);
  EXPECT_EQ(nelo_cs_trim(row(0), 1, u8("*"), 3, u8("***"), 1, nullptr), 0);
  // The A1A1 between 'a' and 'b' stays, so 1 + 2 + 1 = 4 octets remain.
  EXPECT_EQ(nelo_cs_trim(row(96), 2, u8("\xA1\xA1"), 6, u8("\xA1\xA1" "a\xA1\xA1" "b"), 3, nullptr), 4);
  EXPECT_EQ(nelo_cs_trim(row(0), 1, u8("*"), 4, u8("ab**"), 0, nullptr), 4);
}

TEST(Primitives, GetChar) {
  const uint8_t* p = u8("\xE6\x97\xA5" "a");
  int32_t left = 4;
  uint32_t c = 0, raw = 0;
  // Each call advances p and lowers left, so the next call goes on where this one stopped.
  EXPECT_EQ(cset_get_char(4097, &left, &p, &c, &raw, 3, 1, nullptr, 0), 3);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(c, 0xA597E6u);
  uint8_t up[256];
  for (int i = 0; i < 256; ++i) up[i] = static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
  EXPECT_EQ(cset_get_char(4097, &left, &p, &c, &raw, 3, 1, up, 0), 1);
  EXPECT_EQ(c, uint32_t('A'));
  EXPECT_EQ(raw, uint32_t('a'));
  EXPECT_EQ(cset_get_char(4097, &left, &p, &c, &raw, 3, 1, up, 0), 0);
  // A cut character sets the remaining length to 0.
  p = u8("\xE6\x97");
  left = 2;
  EXPECT_EQ(cset_get_char(4097, &left, &p, &c, &raw, 3, 1, nullptr, 0), 0);
  EXPECT_EQ(left, 0);
  p = u8("\xC2\xCB\xA1\xA1");
  left = 4;
  EXPECT_EQ(cset_get_char(99, &left, &p, &c, &raw, 4, 1, nullptr, 0), 4);
  p = u8("\xC2\xCB\xA1");
  left = 3;
  // Three octets of a four-octet character are still delivered here as one read of 3, not refused
  // like the cut UTF-8 character above.
  EXPECT_EQ(cset_get_char(99, &left, &p, &c, &raw, 4, 1, nullptr, 0), 3);
  p = u8("a\0");
  left = 2;
  EXPECT_EQ(cset_get_char(4096, &left, &p, &c, &raw, 2, 0, up, 0), 2);
  EXPECT_EQ(c, uint32_t('A'));
  p = u8("\xB0\xA1");
  left = 2;
  // With the last argument 1 just the lead octet B0 is taken, which leaves A1 for the next call.
  EXPECT_EQ(cset_get_char(96, &left, &p, &c, &raw, 2, 1, nullptr, 1), 1);
  // One octet left: it is read alone.
  EXPECT_EQ(cset_get_char(96, &left, &p, &c, &raw, 2, 1, nullptr, 0), 1);
  EXPECT_EQ(c, 0xA1u);
  EXPECT_EQ(cset_get_char(96, &left, &p, &c, &raw, 2, 1, nullptr, 0), 0);
}

}  // namespace
