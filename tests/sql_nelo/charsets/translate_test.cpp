// nelo_cs_translate and the routines around it, through the exported entry points.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sql_nelo/charsets.h>
#include <sql_nelo/nelo_status.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Spaces are skipped only between pairs of digits, so each group needs an even number of digits:
// "41 B0A1" gives the three octets 41, B0 and A1.
Bytes hex(const char* h) {
  Bytes b;
  for (const char* p = h; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    b.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return b;
}

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// `out` holds just the octets covered by the length that the call reported, not the whole room.
struct Result {
  cond_value status;
  Bytes out;
};

// Runs one translation into a guarded buffer and checks nothing is written past the room.
Result tr(uint16_t src, uint16_t dst, const Bytes& in, int32_t mode = 1, uint32_t repl = 0, uint16_t room = 200) {
  Bytes buf(room + 16, 0xEE);
  // The length goes both ways: the room on entry, the octets produced on return.
  uint16_t len = room;
  cond_value st = nelo_cs_translate(in.data(), static_cast<uint16_t>(in.size()), src, buf.data(), &len, dst, mode, repl);
  for (size_t i = room; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "written past the room";
  EXPECT_LE(len, room);
  return {st, Bytes(buf.begin(), buf.begin() + len)};
}

// The ids are passed straight to the library as 16-bit values. The enum is unscoped so that they
// convert to the uint16_t parameters without casts.
enum : uint16_t {
  DEC_MCS = 0, ISOLATIN1 = 1, ISOARABIC = 3, ISOGREEK = 4, ISOCYRILLIC = 5, ISOHEBREW = 6, ISOLATIN9 = 13,
  KATAKANA = 32, KANJI = 64, HANZI = 65, KOREAN = 66, HANYU = 67, DEC_KANJI = 96, DEC_HANZI = 97,
  DEC_KOREAN = 98, DEC_HANYU = 99, DEC_SICGCC = 100, ASCII = 256, ARABIC = 258, WIN_LATIN1 = 512,
  WIN_ARABIC = 514, WIN_GREEK = 515, WIN_CYRILLIC = 516, WIN_HEBREW = 517, DOS_LATINUS = 1024,
  DOS_LATIN1 = 1025, HEX = 2048, UNICODE = 4096, UTF8 = 4097, AL24 = 4098, SHIFT_JIS = 32760, BIG5 = 32766,
  UNSPECIFIED = 32767,
};

// Both texts are hex strings for `hex`. UNICODE text is in two-octet units with the low octet
// first, so "AC20" stands for U+20AC, while the multi-octet sets are written in their natural
// order.
struct PathCase {
  uint16_t src, dst;
  const char* in;
  const char* out;
};

// One case per dedicated path of the translation table (mode 1: the blank replaces).
const PathCase kPaths[] = {
    {DEC_MCS, DOS_LATINUS, "41 E9 C5", "41 82 8F"},
    {DEC_MCS, DOS_LATIN1, "E9 D7", "82 20"},
    {DEC_MCS, UNICODE, "41 A8 D7 85", "4100 A400 D700 2000"},
    {DEC_MCS, WIN_LATIN1, "41 85 E9", "41 20 E9"},
    {DEC_MCS, ISOLATIN1, "41 E9 85", "41 E9 85"},
    {DEC_MCS, ISOLATIN9, "D7 DD F7 FD A8 E9", "BC BE BD FF 20 E9"},
    {DEC_MCS, KANJI, "41 20 7E E9", "A3C1 A1A1 A1C1 A1A1"},
    {DEC_MCS, ARABIC, "41 31 2C", "20 31 2C"},
    {ASCII, DOS_LATIN1, "41 42", "41 42"},
    {ASCII, UNICODE, "41", "4100"},
    {ISOLATIN1, DOS_LATINUS, "E9 A4 85", "82 20 20"},
    {ISOLATIN1, DOS_LATIN1, "E9 A4", "82 CF"},
    {ISOLATIN1, UNICODE, "E9 85", "E900 2000"},
    {ISOLATIN1, WIN_LATIN1, "E9", "E9"},
    {ISOLATIN1, ISOLATIN9, "A4 E9", "20 E9"},
    {ISOLATIN1, KANJI, "31", "A3B1"},
    {ISOLATIN9, DOS_LATINUS, "E9 A4", "82 20"},
    {ISOLATIN9, DOS_LATIN1, "E9", "82"},
    {ISOLATIN9, UNICODE, "A4 A6 A8 B4 B8 BC BD BE E9 85",
     "AC20 6001 6101 7D01 7E01 5201 5301 7801 E900 2000"},
    {ISOLATIN9, WIN_LATIN1, "A4 A6 BC E9", "80 8A 8C E9"},
    {ISOLATIN9, DEC_MCS, "FF BC A4 E9", "FD D7 20 E9"},
    {ISOLATIN9, ISOLATIN1, "A4 E9", "20 E9"},
    {ISOLATIN9, KANJI, "41", "A3C1"},
    {ISOARABIC, WIN_ARABIC, "C7 A0", "C7 20"},
    {ISOARABIC, UNICODE, "41 C7", "4100 2706"},
    {ISOGREEK, WIN_GREEK, "C1 B0", "C1 BA"},
    {ISOGREEK, UNICODE, "C1 A1 A4", "9103 BD02 2000"},
    {ISOCYRILLIC, WIN_CYRILLIC, "B0 AD", "C0 20"},
    {ISOCYRILLIC, UNICODE, "B0", "1004"},
    {ISOHEBREW, WIN_HEBREW, "E0 C1", "E0 C1"},
    {ISOHEBREW, UNICODE, "E0 AF", "D005 3E20"},
    {WIN_ARABIC, ISOARABIC, "C7 A0", "C7 20"},
    {WIN_ARABIC, UNICODE, "C7", "2706"},
    {WIN_GREEK, ISOGREEK, "C1 82", "C1 A0"},
    {WIN_GREEK, UNICODE, "C1", "9103"},
    {WIN_CYRILLIC, ISOCYRILLIC, "C0 84", "B0 22"},
    {WIN_CYRILLIC, UNICODE, "C0", "1004"},
    {WIN_HEBREW, ISOHEBREW, "E0", "E0"},
    {WIN_HEBREW, UNICODE, "E0", "D005"},
    {ARABIC, ISOARABIC, "C7 31", "C7 31"},
    {ARABIC, WIN_ARABIC, "C7", "C7"},
    {ARABIC, UNICODE, "C7", "2706"},
    {WIN_LATIN1, DOS_LATINUS, "E9", "82"},
    {WIN_LATIN1, DOS_LATIN1, "E9", "82"},
    {WIN_LATIN1, UNICODE, "80 8E 9E 81 8A E9", "AC20 7D01 7E01 2000 6001 E900"},
    {WIN_LATIN1, ISOLATIN1, "8A E9", "20 E9"},
    {WIN_LATIN1, ISOLATIN9, "80 8A 8E E9", "A4 A6 B4 E9"},
    {WIN_LATIN1, DEC_MCS, "8C D7 E9", "D7 20 E9"},
    {WIN_LATIN1, KANJI, "41", "A3C1"},
    {DOS_LATIN1, DOS_LATINUS, "82", "82"},
    {DOS_LATIN1, UNICODE, "82", "E900"},
    {DOS_LATIN1, WIN_LATIN1, "82", "E9"},
    {DOS_LATIN1, DEC_MCS, "82 AE", "E9 A8"},
    {DOS_LATIN1, HEX, "82", "3832"},
    {DOS_LATINUS, DOS_LATIN1, "82", "82"},
    {DOS_LATINUS, UNICODE, "82", "E900"},
    {DOS_LATINUS, WIN_LATIN1, "82", "E9"},
    {DOS_LATINUS, DEC_MCS, "82 E1", "E9 20"},
    {DOS_LATINUS, KANJI, "41", "A3C1"},
    {HANZI, UNICODE, "B0A1", "4A55"},
    {KOREAN, UNICODE, "B0A1", "00AC"},
    {DEC_HANZI, UNICODE, "41 B0A1", "4100 4A55"},
    {DEC_KOREAN, UNICODE, "41 B0A1 C7D1", "4100 00AC 5CD5"},
    {HANYU, DEC_HANYU, "A1A1", "A1A1"},
    {HANYU, DEC_SICGCC, "A1A1", "A1A1"},
    {SHIFT_JIS, DEC_KANJI, "889F B1 41 0A", "B0A1 8EB1 41 0A"},
    {SHIFT_JIS, KANJI, "B1 B3DE 41", "A5A2 A5F4 A3C1"},
    {SHIFT_JIS, UNICODE, "889F B1", "9C4E 71FF"},
    {SHIFT_JIS, HEX, "889F", "38383946"},
    {KATAKANA, SHIFT_JIS, "B1 41", "B1 41"},
    {KATAKANA, DEC_KANJI, "B1", "8EB1"},
    {KATAKANA, KANJI, "B6DE CADF A1", "A5AC A5D1 A1A3"},
    {KATAKANA, UNICODE, "B1", "71FF"},
    {KANJI, SHIFT_JIS, "B0A1", "889F"},
    {KANJI, DEC_KANJI, "B0A1", "B0A1"},
    {KANJI, KATAKANA, "A5A2 A5AC A1A3 A3C1", "B1 B6DE A1 41"},
    {KANJI, UNICODE, "B0A1", "9C4E"},
    {KANJI, HEX, "B0A1", "42304131"},
    {KANJI, DEC_MCS, "A3C1 A1A1 B0A1", "41 20 20"},
    {DEC_KANJI, SHIFT_JIS, "B0A1 8EB1 41", "889F B1 41"},
    {DEC_KANJI, KANJI, "B0A1 41", "B0A1 A3C1"},
    {DEC_KANJI, UNICODE, "B0A1", "9C4E"},
    {DEC_KANJI, HEX, "A4A2", "41344132"},
    {UNICODE, DEC_MCS, "4100 AC20 A400 FF00", "41 20 A8 FD"},
    {UNICODE, ISOLATIN1, "E900", "E9"},
    {UNICODE, ISOLATIN9, "AC20", "A4"},
    {UNICODE, ASCII, "4100 E900", "41 20"},
    {UNICODE, UTF8, "4100 E900 E565", "41 C3A9 E697A5"},
    {UNICODE, AL24, "00AC 02AC", "E39080 E3B4AE"},
    {UNICODE, HANZI, "4A55", "B0A1"},
    {UNICODE, KOREAN, "00AC", "B0A1"},
    {UNICODE, WIN_LATIN1, "6001", "8A"},
    {UNICODE, WIN_ARABIC, "2706", "C7"},
    {UNICODE, WIN_GREEK, "9103", "C1"},
    {UNICODE, WIN_CYRILLIC, "1004", "C0"},
    {UNICODE, WIN_HEBREW, "D005", "E0"},
    {UNICODE, DOS_LATINUS, "E900", "82"},
    {UNICODE, DOS_LATIN1, "E900", "82"},
    {UNICODE, SHIFT_JIS, "9C4E 4100", "889F 41"},
    {UNICODE, BIG5, "004E", "A440"},
    {UNICODE, KANJI, "9C4E 71FF", "B0A1 A5A2"},
    {UNICODE, DEC_KANJI, "9C4E 71FF 4100", "B0A1 8EB1 41"},
    {BIG5, UNICODE, "A440", "004E"},
    // The general steps: HEX, to Unicode, via Unicode, the ASCII pass.
    {UTF8, HEX, "41", "3431"},
    {UTF8, UNICODE, "E697A5 41", "E565 4100"},
    {AL24, UNICODE, "E39080", "00AC"},
    {UTF8, DEC_MCS, "C3A9", "E9"},
    {DEC_MCS, UTF8, "E9", "C3A9"},
    {UTF8, SHIFT_JIS, "E697A5", "93FA"},
    {UTF8, ISOGREEK, "CE91", "C1"},
    {DEC_KANJI, UTF8, "41 B0A1 42", "41 20 42"},
    {DEC_HANYU, DEC_MCS, "41 C2CBA1A1 42", "41 20 42"},
    {UNSPECIFIED, UNICODE, "41 42 43", "41 42 43"},
    {DEC_KANJI, UNSPECIFIED, "B0A1", "B0A1"},
    {UNSPECIFIED, HEX, "41", "3431"},
};

TEST(Translate, EveryDedicatedPathAndGeneralStep) {
  for (const auto& c : kPaths) {
    // Uses the default mode 1, in which a character without a counterpart becomes the
    // destination's blank and the status stays 1: DEC_MCS "E9 D7" to DOS_LATIN1 gives "82 20". For
    // KANJI that blank is A1A1.
    Result r = tr(c.src, c.dst, hex(c.in));
    EXPECT_TRUE(r.status == 1u) << c.src << " -> " << c.dst << " status " << std::hex << r.status;
    EXPECT_EQ(r.out, hex(c.out)) << c.src << " -> " << c.dst << " of " << c.in;
  }
}

// Goes from UNICODE to each set and back. The units listed must exist in the set, because a
// replaced one would come back as a blank and fail the comparison.
TEST(Translate, UnicodeRoundTrips) {
  struct Trip {
    uint16_t set;
    std::vector<uint16_t> units;
  } trips[] = {
      {DEC_MCS, {0x41, 0xE9, 0xA4}}, {ISOLATIN1, {0x41, 0xE9, 0xFF}}, {ISOLATIN9, {0x20AC, 0x160, 0xE9}},
      {ASCII, {0x41, 0x7E}}, {UTF8, {0x41, 0xE9, 0x65E5, 0xFFFD}}, {AL24, {0x41, 0xAC00, 0xAC02, 0xB098}},
      {HANZI, {0x554A}}, {KOREAN, {0xAC00, 0xD55C}}, {WIN_LATIN1, {0x20AC, 0x17D, 0x17E, 0x160, 0xE9}}, {WIN_ARABIC, {0x627}},
      {WIN_GREEK, {0x391, 0x3C9}}, {WIN_CYRILLIC, {0x410, 0x44F}}, {WIN_HEBREW, {0x5D0}},
      {DOS_LATINUS, {0xE9, 0x2591}}, {DOS_LATIN1, {0xE9, 0xA4}}, {SHIFT_JIS, {0x65E5, 0xFF71, 0x41}},
      {BIG5, {0x4E00}}, {KANJI, {0x65E5, 0x3042}}, {DEC_KANJI, {0x65E5, 0xFF71, 0x41}},
  };
  for (const auto& t : trips) {
    Bytes u;
    // Stores each unit low octet first, so 0x20AC becomes AC 20.
    for (uint16_t x : t.units) u.insert(u.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8)});
    Result there = tr(UNICODE, t.set, u);
    ASSERT_TRUE(there.status == 1u) << t.set;
    Result back = tr(t.set, UNICODE, there.out);
    EXPECT_EQ(back.out, u) << "set " << t.set;
  }
}

TEST(Translate, OctetRoundTrips) {
  // Every letter that survives the way there comes back as itself, but for the one-way
  // entries of the tables (MCS E3 goes to 437 C6, a box-drawing character there; the
  // octets unassigned in DEC MCS are copied to ISO 8859-15 and not taken back).
  struct Pair {
    uint16_t a, b;
    int first, count;
    std::string one_way;
  } pairs[] = {{DEC_MCS, DOS_LATIN1, 0xC0, 62, ""},  {DEC_MCS, DOS_LATINUS, 0xC0, 62, "\xE3"},
               {DEC_MCS, ISOLATIN9, 0xC0, 62, "\xD0\xDE\xF0"}, {ISOGREEK, WIN_GREEK, 0xC1, 62, ""},
               {ISOCYRILLIC, WIN_CYRILLIC, 0xB0, 64, ""}, {ISOARABIC, WIN_ARABIC, 0xC1, 26, ""}};
  for (const auto& p : pairs) {
    Bytes all;
    // The cast to char matters: the octets are above 0x7F, and they have to be compared with the
    // string's elements in the same type.
    for (int o = p.first; o < p.first + p.count; ++o)
      if (p.one_way.find(static_cast<char>(o)) == std::string::npos) all.push_back(static_cast<uint8_t>(o));
    // The same text is translated twice on purpose. Mode 2 puts 0x1A wherever an octet has no
    // counterpart and keeps positions aligned with the input; mode 0 drops those octets. D7, for
    // instance, has no partner in DOS_LATIN1, so it is marked here, missing from `there`, and must
    // be missing from `kept` too.
    Result marked = tr(p.a, p.b, all, 2, 0x1A, 300);
    Result there = tr(p.a, p.b, all, 0, 0, 300);
    Result back = tr(p.b, p.a, there.out, 0, 0, 300);
    Bytes kept;
    for (size_t i = 0; i < all.size(); ++i)
      if (marked.out[i] != 0x1A) kept.push_back(all[i]);
    EXPECT_EQ(back.out, kept) << p.a << " <-> " << p.b;
    // Guards against an empty success: if nearly everything were dropped, the comparison above
    // would still hold.
    EXPECT_GT(kept.size(), all.size() / 3);
  }
}

// Converts one character with the system's iconv as an independent reference. An empty string
// means that the conversion failed, which callers take as "no such character". The cast only
// satisfies iconv's non-const signature; the input is not modified.
std::string iconv_one(const char* to, const char* from, const Bytes& in) {
  iconv_t cd = iconv_open(to, from);
  char out[16];
  char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
  char* op = out;
  size_t il = in.size(), ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  return r == static_cast<size_t>(-1) ? std::string() : std::string(out, op);
}

TEST(Translate, JisArithmeticAgreesWithTheStandardMapping) {
  int checked = 0;
  for (int s1 = 0x81; s1 <= 0xEF; ++s1) {
    // Octets A0 to DF do not start a two-octet Shift-JIS character, so the lead octets fall into
    // two ranges.
    if (s1 > 0x9F && s1 < 0xE0) continue;
    for (int s2 = 0x40; s2 <= 0xFC; ++s2) {
      if (s2 == 0x7F) continue;
      Bytes sj = {static_cast<uint8_t>(s1), static_cast<uint8_t>(s2)};
      std::string euc = iconv_one("EUC-JP", "SHIFT_JIS", sj);
      // Skips unassigned codes and those which EUC-JP does not write in two octets; only two-octet
      // results can be compared with DEC_KANJI.
      if (euc.size() != 2) continue;
      Result r = tr(SHIFT_JIS, DEC_KANJI, sj);
      ASSERT_EQ(r.out, Bytes(euc.begin(), euc.end())) << std::hex << s1 << " " << s2;
      // The way back starts from KANJI although the octets were made as DEC_KANJI: both sets write
      // a two-octet character alike, so this also exercises the other path.
      Result back = tr(KANJI, SHIFT_JIS, r.out);
      ASSERT_EQ(back.out, sj);
      ++checked;
    }
  }
  // JIS X 0208 has 6,879 characters. The count makes the test fail if the reference conversion
  // rejects them, instead of passing with little compared.
  EXPECT_GE(checked, 6879);
}

TEST(Translate, EdgeCasesOfTheModes) {
  // With the same set on both sides the text is copied, cut to the room.
  EXPECT_EQ(tr(DEC_MCS, DEC_MCS, text("ABCDE"), 1, 0, 3).out, text("ABC"));
  EXPECT_EQ(tr(UNICODE, DEC_MCS, hex("AC20"), 2, 0x3F).out, hex("3F"));
  // Mode 0 drops what has no counterpart: the euro sign U+20AC disappears and only the A remains.
  // The line before shows mode 2 writing the caller's replacement instead.
  EXPECT_EQ(tr(UNICODE, DEC_MCS, hex("AC20 4100"), 0).out, hex("41"));
  // From Unicode through a code page, mode 0 writes a zero octet.
  EXPECT_EQ(tr(UNICODE, WIN_LATIN1, hex("0001 4100"), 0).out, hex("00 41"));
  EXPECT_EQ(tr(UNICODE, SHIFT_JIS, hex("AC20"), 2, 0x3F).out, hex("3F"));
  // The replacement in the destination's width.
  EXPECT_EQ(tr(DEC_MCS, UNICODE, hex("85"), 2, 0x30FB).out, hex("FB30"));
  EXPECT_EQ(tr(DEC_MCS, UNICODE, hex("41 85 42"), 0).out, hex("4100 4200"));
  // The unmapped 85 turns into a blank, making three units of two octets. A room of 5 holds two of
  // them, and the fifth octet stays unused.
  EXPECT_EQ(tr(DEC_MCS, UNICODE, hex("41 85 42"), 1, 0, 5).out, hex("4100 2000"));
  // FF alone is not a Shift-JIS character, so it is handled like one without a counterpart: the
  // two-octet blank in mode 1, the given value in mode 2, nothing in mode 0.
  EXPECT_EQ(tr(SHIFT_JIS, KANJI, hex("FF"), 1).out, hex("A1A1"));
  EXPECT_EQ(tr(SHIFT_JIS, KANJI, hex("FF"), 2, 0xA2A2).out, hex("A2A2"));
  EXPECT_EQ(tr(SHIFT_JIS, KANJI, hex("FF"), 0).out, Bytes{});
}

TEST(Translate, TruncationAtWholeCharacters) {
  // A UTF-8 source whose last character is cut yields the characters before it.
  EXPECT_EQ(tr(UTF8, UNICODE, hex("41 E697")).out, hex("4100"));
  // Odd UCS-2 length: the last octet is no character.
  EXPECT_EQ(tr(UNICODE, UTF8, hex("4100 42")).out, hex("41"));
  // Room for exactly the text, and for all but its last character.
  EXPECT_EQ(tr(UNICODE, UTF8, hex("E900 E565 FFFF"), 1, 0, 8).out, hex("C3A9 E697A5 EFBFBF"));
  // The three characters take 2 + 3 + 3 = 8 octets. With a room of 7 the last is left out whole,
  // and the status is still 1, so on this path a caller learns of the cut only from the length.
  EXPECT_EQ(tr(UNICODE, UTF8, hex("E900 E565 FFFF"), 1, 0, 7).status, 1u);
  EXPECT_EQ(tr(UNICODE, UTF8, hex("E900 E565 FFFF"), 1, 0, 7).out, hex("C3A9 E697A5"));
  // Destination room ends inside a character: what fits whole stays.
  Result r = tr(UNICODE, UTF8, hex("4100 E565"), 1, 0, 3);
  EXPECT_EQ(r.status, 1u);
  EXPECT_EQ(r.out, hex("41"));
  EXPECT_EQ(tr(UTF8, UNICODE, hex("41 42"), 1, 0, 3).out, hex("4100"));
  // After the 41 one octet of room is left, too little for the two-octet kanji. In the next line
  // the room is ample but the source ends after the lead octet 88, which is dropped without a
  // replacement.
  EXPECT_EQ(tr(SHIFT_JIS, DEC_KANJI, hex("41 889F"), 1, 0, 2).out, hex("41"));
  EXPECT_EQ(tr(SHIFT_JIS, DEC_KANJI, hex("41 88"), 1, 0, 10).out, hex("41"));
  // Paths through a code page report the cut.
  r = tr(UNICODE, SHIFT_JIS, hex("9C4E 9C4E"), 1, 0, 3);
  // Two characters of two octets each meet a room of 3: the first is kept and, unlike on the
  // direct paths above, the cut shows in the status.
  EXPECT_EQ(r.status, NELO$_OUTTRUNC);
  EXPECT_EQ(r.out, hex("889F"));
  r = tr(DEC_KOREAN, UNICODE, hex("41 B0A1"), 1, 0, 3);
  EXPECT_EQ(r.status, NELO$_OUTTRUNC);
  EXPECT_EQ(r.out, hex("4100"));
  r = tr(UTF8, DEC_MCS, hex("41 42"), 1, 0, 1);
  // Going from UTF8 to an octet set by way of Unicode reports the cut as well.
  EXPECT_EQ(r.status, NELO$_OUTTRUNC);
  EXPECT_EQ(tr(UTF8, DEC_MCS, hex("41 42"), 1, 0, 0).out, Bytes{});
  // HEX writes two digits for each source octet, so a room of 3 holds the digits of the first
  // octet only.
  EXPECT_EQ(tr(UTF8, HEX, hex("41 42"), 1, 0, 3).out, hex("3431"));
}

TEST(Translate, NoPathAndBadArguments) {
  // A path in one direction does not imply the other: ISOGREEK goes to UNICODE in the table above,
  // but not back. An id outside the catalogue, on either side, gives this same status.
  for (auto [src, dst] : {std::pair<uint16_t, uint16_t>{BIG5, KANJI}, {UNICODE, ISOGREEK}, {HEX, DEC_MCS},
                          {12345, DEC_MCS}, {DEC_MCS, 12345}}) {
    Result r = tr(src, dst, hex("A440"));
    EXPECT_EQ(r.status, NELO$_NOTRANS) << src << " -> " << dst;
    EXPECT_TRUE(r.out.empty());
  }
  uint8_t out[8];
  uint16_t len = 8;
  EXPECT_EQ(nelo_cs_translate(nullptr, 4, 0, out, &len, 4096, 1, 0), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(nelo_cs_translate(out, 4, 0, out, nullptr, 4096, 1, 0), NELO$_INVALID_ARGUMENT);
  // Set again because the rejected call with a null source left it at 0.
  len = 8;
  EXPECT_EQ(nelo_cs_translate(out, 4, 0, nullptr, &len, 4096, 1, 0), NELO$_INVALID_ARGUMENT);
  len = 0;
  // Null pointers are accepted when both the text and the room are empty.
  EXPECT_EQ(nelo_cs_translate(nullptr, 0, 0, nullptr, &len, 4096, 1, 0), 1u);
}

TEST(Translate, OverlappingBuffers) {
  // The destination starts on the source: the source is read before anything is written.
  uint8_t buf[16] = {'a', 'b', 'c', 0xE9};
  uint16_t len = 16;
  ASSERT_EQ(nelo_cs_translate(buf, 4, DEC_MCS, buf, &len, UNICODE, 1, 0), 1u);
  EXPECT_EQ(len, 8);
  EXPECT_EQ(Bytes(buf, buf + 8), hex("6100 6200 6300 E900"));
  uint8_t cp[8] = {'x', 'a', 'b', 'c', 'd'};
  len = 6;
  // Here the source starts one octet after the destination and no conversion is needed, so the
  // plain copy has to cope with overlap too.
  ASSERT_EQ(nelo_cs_translate(cp + 1, 4, DEC_MCS, cp, &len, DEC_MCS, 1, 0), 1u);
  EXPECT_EQ(Bytes(cp, cp + 4), text("abcd"));
}

TEST(TranslatePadded, FillsTheRestOfTheRoom) {
  uint8_t out[8];
  uint16_t len = 8;
  Bytes in = text("AB");
  ASSERT_EQ(nelo_cs_translate_padded(in.data(), 2, DEC_MCS, out, &len, UNICODE, 1, 0, 0, 0), 1u);
  // The length covers the translated text only, although the padding fills the room to its end.
  EXPECT_EQ(len, 4);
  EXPECT_EQ(Bytes(out, out + 8), hex("4100 4200 2000 2000"));
  len = 7;
  // The last two arguments are the pad value and its width in octets; zeros select the
  // destination's own blank. 0x2A2B is stored as 2B 2A, and the five octets left take two whole
  // pads and the first half of a third.
  ASSERT_EQ(nelo_cs_translate_padded(in.data(), 2, DEC_MCS, out, &len, DEC_MCS, 1, 0, 0x2A2B, 2), 1u);
  EXPECT_EQ(Bytes(out, out + 7), hex("41 42 2B2A 2B2A 2B"));
  len = 6;
  ASSERT_EQ(nelo_cs_translate_padded(in.data(), 2, DEC_MCS, out, &len, KANJI, 1, 0, 0, 0), 1u);
  EXPECT_EQ(Bytes(out, out + 6), hex("A3C1 A3C2 A1A1"));
}

TEST(TranslateTable, SingleAndMultiOctetSets) {
  uint8_t out[16];
  uint16_t len = sizeof out;
  Bytes src = text("abc"), from = text("ab"), to = text("x");
  // Lists are matched by position: 'a' becomes 'x', 'b' has no partner and is deleted, and 'c' is
  // not listed and is copied.
  ASSERT_EQ(nelo_cs_translate_table(ISOLATIN1, from.data(), 2, to.data(), 1, src.data(), 3, out, &len), 1u);
  EXPECT_EQ(Bytes(out, out + len), text("xc"));
  // A later occurrence in the from-list wins.
  from = text("aa");
  to = text("yz");
  len = sizeof out;
  ASSERT_EQ(nelo_cs_translate_table(DEC_MCS, from.data(), 2, to.data(), 2, src.data(), 3, out, &len), 1u);
  EXPECT_EQ(Bytes(out, out + len), text("zbc"));
  len = 2;
  // Empty lists may be null and make this a plain copy. The cut to two octets is not reported in
  // the status.
  ASSERT_EQ(nelo_cs_translate_table(DEC_MCS, nullptr, 0, nullptr, 0, src.data(), 3, out, &len), 1u);
  EXPECT_EQ(len, 2);
  // DEC_KANJI: the kanji B0A1 becomes 'Q', 'a' becomes the kanji B0A2, 'b' is deleted.
  Bytes kfrom = hex("B0A1 61 62"), kto = hex("51 B0A2"), ksrc = hex("61 B0A1 62 63 B0A3");
  len = sizeof out;
  // The list lengths are in octets, but matching goes by character: the 4 octets of `kfrom` are
  // three characters, the 3 of `kto` are two.
  ASSERT_EQ(nelo_cs_translate_table(DEC_KANJI, kfrom.data(), 4, kto.data(), 3, ksrc.data(), 7, out, &len), 1u);
  EXPECT_EQ(Bytes(out, out + len), hex("B0A2 51 63 B0A3"));
  len = 3;
  ASSERT_EQ(nelo_cs_translate_table(DEC_KANJI, kfrom.data(), 4, kto.data(), 3, ksrc.data(), 7, out, &len), 1u);
  EXPECT_EQ(Bytes(out, out + len), hex("B0A2 51"));
  len = 4;
  // An unknown set has a status of its own here, unlike in nelo_cs_translate, and the length is
  // cleared.
  EXPECT_EQ(nelo_cs_translate_table(12345, kfrom.data(), 4, kto.data(), 3, ksrc.data(), 7, out, &len),
            NELO$_CSETNOTFOUND);
  EXPECT_EQ(len, 0);
}

TEST(DosMcs, ConvertersReportTruncationAndReplacement) {
  uint8_t out[8];
  Bytes in = hex("41 82");
  // These converters take the room by value and return no length, so the caller has to rely on the
  // status.
  EXPECT_EQ(nelo_cs_trans_dos_mcs(in.data(), 2, out, 8, 1, 0), 1u);
  EXPECT_EQ(Bytes(out, out + 2), hex("41 E9"));
  EXPECT_EQ(nelo_cs_trans_mcs_dos(hex("E9").data(), 1, out, 8, 1, 0), 1u);
  EXPECT_EQ(out[0], 0x82);
  // D7 has no DOS counterpart. The replacement is written all the same, but the status tells of
  // it, whereas nelo_cs_translate returns 1 in such a case.
  EXPECT_EQ(nelo_cs_trans_mcs_dos(hex("D7").data(), 1, out, 8, 2, 0x3F), NELO$_CVTERR);
  EXPECT_EQ(out[0], 0x3F);
  EXPECT_EQ(nelo_cs_trans_dos_mcs(in.data(), 2, out, 1, 1, 0), NELO$_OUTTRUNC);
  EXPECT_EQ(nelo_cs_trans_dos_mcs(nullptr, 2, out, 1, 1, 0), NELO$_INVALID_ARGUMENT);
}

}  // namespace
