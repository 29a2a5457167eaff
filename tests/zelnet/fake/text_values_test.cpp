// Text and binary accessors against the recording fake.
#include <algorithm>
#include <cstring>

#include "bridge_fixture.h"
#include "imports.h"
#include "statements.h"

using fake::script;

namespace {

Stmt* statementWith(CCtx* ctx, std::vector<fake::Var> params, std::vector<fake::Var> outputs) {
  script().describes.push_back({std::move(params), std::move(outputs)});
  return PrepareStmt2(ctx, 1, 0, 8, "select 1", 0, nullptr, nullptr);
}

SQLVAR* out(Stmt* s, int i) { return zel::sqlvar(s->outputDa, i); }
SQLVAR* in(Stmt* s, int i) { return zel::sqlvar(s->inputDa, i); }
std::u16string u16(const char16_t* s) { return s; }
const uint16_t* w(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }

// Sets parameter p (of set `set`) to t and expects what the translation stores; false
// when the translation refuses t (the setter then reports it) and nothing is compared.
bool storesWhatTheTranslationStores(CCtx* ctx, Stmt* s, int p, const char* set, const std::u16string& t) {
  SetStrVal(ctx, s, p, 1, w(t));
  std::string expected(4 * t.size() + 2, '\0');
  uint32_t produced = 0;
  if (!zel::translateText(ctx->attUniCset, zel::charsetId(set), t.data(), static_cast<uint32_t>(2 * t.size()),
                          expected.data(), static_cast<uint32_t>(expected.size()), &produced))
    return false;
  const SQLVAR* v = in(s, p);
  EXPECT_EQ(static_cast<uint32_t>(v->SQLOCTET_LEN), produced) << set << " text of " << t.size() << " units from "
                                                              << static_cast<int>(t.empty() ? 0 : t[0]);
  EXPECT_EQ(std::string(v->SQLDATA, std::min<uint32_t>(produced, static_cast<uint32_t>(v->SQLOCTET_LEN))),
            expected.substr(0, produced))
      << set << " text of " << t.size() << " units from " << static_cast<int>(t.empty() ? 0 : t[0]);
  return true;
}

}  // namespace

TEST_F(BridgeTest, DecMcsCharColumnAsUnicodeAndAsCountedBytes) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = statementWith(ctx, {}, {{SQLDA_CHAR, 4, 4, "C", "DEC_MCS", 0}, {SQLDA_VARCHAR, 10, 14, "E", "UTF8", 0}});
  std::memcpy(out(s, 0)->SQLDATA, "\xE9   ", 4);
  const auto* u = reinterpret_cast<const unsigned char*>(M_GetStrVal(ctx, s, 0, 0, 0));
  ASSERT_NE(u, nullptr);
  const unsigned char expected[] = {0xE9, 0, 0x20, 0, 0x20, 0, 0x20, 0};
  EXPECT_EQ(std::memcmp(u, expected, 8), 0);
  const char* b = M_GetBinVal(ctx, s, 0, 0, 0);
  ASSERT_NE(b, nullptr);
  int32_t n = 0;
  std::memcpy(&n, b, 4);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::memcmp(b + 4, "\xE9   ", 4), 0);
  // An empty varchar: no counted block, a Latin text of just the terminator.
  EXPECT_EQ(M_GetBinVal(ctx, s, 1, 0, 0), nullptr);
  const char* latin = M_GetLatinStrVal(ctx, s, 1, 0, 0);
  ASSERT_NE(latin, nullptr);
  EXPECT_EQ(latin[0], 0);
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, Utf8VarcharIsTranslatedToUnicode) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = statementWith(ctx, {}, {{SQLDA_VARCHAR, 10, 14, "E", "UTF8", 0}});
  const int32_t len = 3;
  std::memcpy(out(s, 0)->SQLDATA, &len, 4);
  std::memcpy(out(s, 0)->SQLDATA + 4, "a\xC3\xA9", 3);
  const char* u = M_GetStrVal(ctx, s, 0, 0, 0);
  ASSERT_NE(u, nullptr);
  const unsigned char expected[] = {'a', 0, 0xE9, 0};
  EXPECT_EQ(std::memcmp(u, expected, 4), 0);
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, SetStrValCutsAsciiAndPadsUnicodeChar) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = statementWith(ctx, {{SQLDA_CHAR, 3, 3, "A", "ASCII", 0}, {SQLDA_CHAR, 10, 10, "U", "UNICODE", 0}}, {});
  SetStrVal(ctx, s, 0, 1, w(u16(u"hello")));
  EXPECT_EQ(std::memcmp(in(s, 0)->SQLDATA, "hel", 3), 0);
  EXPECT_EQ(in(s, 0)->SQLOCTET_LEN, 3);
  EXPECT_EQ(in(s, 0)->SQLTYPE, QUILLON_ASCII_STRING);
  SetStrVal(ctx, s, 1, 1, w(u16(u"hi")));
  const unsigned char expected[] = {'h', 0, 'i', 0, ' ', 0, ' ', 0, ' ', 0};
  EXPECT_EQ(std::memcmp(in(s, 1)->SQLDATA, expected, 10), 0);
  EXPECT_EQ(in(s, 1)->SQLTYPE, SQLDA_CHAR);
  EXPECT_EQ(in(s, 1)->SQLOCTET_LEN, 10);
  EXPECT_EQ(quillon_indicator(in(s, 1)), 0);
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, SetStrValTranslatesAndGrowsTheArea) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = statementWith(ctx, {{SQLDA_VARCHAR, 2, 6, "T", "UTF8", 0}}, {});
  SetStrVal(ctx, s, 0, 1, w(u16(u"\u00e9t\u00e9!")));  // 6 UTF-8 octets: more than the bound area
  SQLVAR* v = in(s, 0);
  EXPECT_EQ(v->SQLTYPE, QUILLON_ASCII_STRING);
  EXPECT_EQ(v->SQLOCTET_LEN, 6);
  EXPECT_EQ(std::memcmp(v->SQLDATA, "\xC3\xA9t\xC3\xA9!", 6), 0);
  int32_t form = 0, minimum = 0, maximum = 0, assoc = 0;
  uint32_t flags = 0;
  nelo_cs_form_of_use(zel::charsetId("UTF8"), &form, &minimum, &maximum, &assoc, &flags);
  EXPECT_EQ(v->SQLLEN, 6 / maximum);  // characters: octets over the set's widest character
  // The next set puts the bound area back first.
  SetStrVal(ctx, s, 0, 1, w(u16(u"ab")));
  EXPECT_EQ(std::memcmp(v->SQLDATA, "ab", 2), 0);
  EXPECT_EQ(v->SQLOCTET_LEN, 2);
  ReleaseStmt(ctx, s, nullptr);
  testing::internal::CaptureStdout();
  Disconnect(ctx, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the separate block was freed
}

TEST_F(BridgeTest, SetBinValCopiesTheBlockWithItsLengthWord) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = statementWith(ctx, {{SQLDA_VARCHAR, 20, 24, "B", "UNSPECIFIED", 0}}, {});
  const char block[] = {6, 0, 'a', 'b', 'c', 'd'};
  SetBinVal(ctx, s, 0, 1, block, 0, 0);
  EXPECT_EQ(in(s, 0)->SQLOCTET_LEN, 6);
  EXPECT_EQ(std::memcmp(in(s, 0)->SQLDATA, block, 6), 0);
  SetBinValL(ctx, s, 0, 1, "0123456789012345678901234567890", 31);  // cut to the bound 24
  EXPECT_EQ(in(s, 0)->SQLOCTET_LEN, 24);
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, OtherTypesAndListsAreNotText) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = statementWith(ctx, {}, {{SQLDA_INTEGER, 0, 4, "I", "", 4}, {SQLDA_SEGSTRING, 8, 8, "L", "", 0}});
  EXPECT_EQ(M_GetStrVal(ctx, s, 0, 0, 0), nullptr);
  EXPECT_EQ(M_GetBinVal(ctx, s, 0, 0, 0), nullptr);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(M_GetStrVal(ctx, s, 1, 0, 0), nullptr);
  ASSERT_EQ(errors().size(), 1u);  // a list column says it cannot be read yet
  EXPECT_EQ(M_GetStrVal(ctx, s, 5, 0, 0), nullptr);
  EXPECT_EQ(errors().back().message, "Bad variable number ");
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, ListParameterIsRenamedUnicodeAndGetsItsSetBack) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = statementWith(ctx, {{SQLDA_SEGSTRING, 8, 40, "DOC", "DEC_MCS", 0}}, {});
  SetStrVal(ctx, s, 0, 1, w(u16(u"ab")));
  EXPECT_STREQ(in(s, 0)->SQLCHAR_SET_NAME, "UNICODE");
  EXPECT_EQ(in(s, 0)->SQLOCTET_LEN, 4);
  SetBinValL(ctx, s, 0, 1, "xy", 2);  // the next set puts the bound area and the set name back
  EXPECT_STREQ(in(s, 0)->SQLCHAR_SET_NAME, "DEC_MCS");
  ReleaseStmt(ctx, s, nullptr);
  testing::internal::CaptureStdout();
  Disconnect(ctx, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(BridgeTest, AShortTextAfterAShorterOneStaysInTheBoundArea) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = statementWith(ctx, {{SQLDA_VARCHAR, 20, 24, "T", "UTF8", 0}}, {});
  SetStrVal(ctx, s, 0, 1, w(u16(u"a")));
  SetStrVal(ctx, s, 0, 1, w(u16(u"abc")));  // longer than the last value, shorter than the area
  SQLVAR* v = in(s, 0);
  const char* base = reinterpret_cast<const char*>(s->inputDa);
  EXPECT_TRUE(v->SQLDATA >= base && v->SQLDATA < base + s->inputDa->len);  // no block smaller than the area
  EXPECT_EQ(v->SQLOCTET_LEN, 3);
  zel::restoreZelDaLengths(s->inputDa);
  EXPECT_EQ(v->SQLOCTET_LEN, 24);
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

// Text of a set of one octet a character reads as UTF-16 through the context's tables of
// units: for every octet it gives what the translation of the whole text gives, also
// when the columns' sets take turns beyond the two tables the context keeps, and an
// octet the translation has no unit for sends the text to the translation.
// UTF8 text read as UTF-16 gives what the translation gives, whichever of the getter's
// runs (ASCII four octets at a time, two-octet characters, the rest one by one) each
// character falls in, malformed and cut sequences included.
TEST_F(BridgeTest, Utf8TextReadsAsTheTranslationReadsIt) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = statementWith(ctx, {}, {{SQLDA_VARCHAR, 256, 260, "T", "UTF8", 0}});
  std::vector<std::string> texts;
  for (size_t at = 0; at <= 9; ++at) {
    const std::string head(at, 'a');
    for (const char* tail : {"\xC3\xA4\xC3\xB6\xC3\xBC bcdefg", "\xD0\x96\xC3\xA9" "xyz\xE2\x82\xAC", "\xC3", "\xC3\xA4\xC3",
                             "\xE2\x82", "\xC3(abcd", "\xC0\x80" "abcd", "\xE0\x80\x80", "\xF0\x9F\x98\x80 end", "\xDF\xBF\xC2\x80"})
      texts.push_back(head + tail);
  }
  for (const std::string& t : texts) {
    const int32_t len = static_cast<int32_t>(t.size());
    std::memcpy(out(s, 0)->SQLDATA, &len, 4);
    std::memcpy(out(s, 0)->SQLDATA + 4, t.data(), t.size());
    const char* u = M_GetStrVal(ctx, s, 0, 0, 0);
    ASSERT_NE(u, nullptr) << t;
    std::string expected(2 * t.size(), '\0');
    uint32_t produced = 0;
    ASSERT_TRUE(zel::translateText(zel::charsetId("UTF8"), ctx->attUniCset, t.data(), static_cast<uint32_t>(t.size()),
                                   expected.data(), static_cast<uint32_t>(expected.size()), &produced))
        << t;
    EXPECT_EQ(std::string(u, produced), expected.substr(0, produced)) << t;
  }
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, SingleOctetSetsReadAsTheTranslationReadsThem) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  const char* const sets[] = {"ISOLATIN1", "ISOLATIN9", "ISOLATINCYRILLIC", "ISOLATINGREEK", "ISOLATINARABIC"};
  std::vector<fake::Var> outputs;
  for (const char* set : sets) outputs.push_back({SQLDA_VARCHAR, 256, 260, "T", set, 0});
  Stmt* s = statementWith(ctx, {}, outputs);
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const int32_t len = static_cast<int32_t>(all.size());
  for (int pass = 0; pass < 2; ++pass) {
    for (int c = 0; c < static_cast<int>(std::size(sets)); ++c) {
      std::memcpy(out(s, c)->SQLDATA, &len, 4);
      std::memcpy(out(s, c)->SQLDATA + 4, all.data(), all.size());
      const char* u = M_GetStrVal(ctx, s, c, 0, 0);
      ASSERT_NE(u, nullptr) << sets[c];
      std::string expected(2 * all.size(), '\0');
      uint32_t produced = 0;
      ASSERT_TRUE(zel::translateText(zel::charsetId(sets[c]), ctx->attUniCset, all.data(), static_cast<uint32_t>(all.size()),
                                     expected.data(), static_cast<uint32_t>(expected.size()), &produced));
      EXPECT_EQ(std::string(u, produced), expected.substr(0, produced)) << sets[c] << " pass " << pass;
    }
  }
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

// SetStrVal writes UTF8 and the sets of one octet a character itself when the text
// allows: what it stores is what the translation stores, for every unit of the BMP
// (surrogate pairs included, which go to the translation) and units without an octet.
TEST_F(BridgeTest, SetStrValStoresWhatTheTranslationStores) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  const char* const sets[] = {"UTF8", "ISOLATIN1", "ISOLATIN9", "ISOLATINCYRILLIC"};
  std::vector<fake::Var> params;
  for (const char* set : sets) params.push_back({SQLDA_VARCHAR, 4000, 4004, "P", set, 0});
  Stmt* s = statementWith(ctx, params, {});
  std::vector<std::u16string> texts;
  for (uint32_t from = 1; from < 0x10000; from += 1000) {
    std::u16string t;
    for (uint32_t u = from; u < from + 1000 && u < 0x10000; ++u)
      if (u < 0xD800 || u > 0xDFFF) t += static_cast<char16_t>(u);
    texts.push_back(t);
  }
  std::u16string low;
  for (char16_t u = 1; u < 256; ++u) low += u;
  texts.push_back(low);
  texts.push_back(low + u"\u20ac\u0416");
  texts.push_back(u"pair \U0001F600 end");
  for (int p = 0; p < static_cast<int>(std::size(sets)); ++p) {
    for (const std::u16string& t : texts) storesWhatTheTranslationStores(ctx, s, p, sets[p], t);
  }
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

// The UTF8 and single-octet setters' four-unit ASCII steps: an ASCII run of every length
// up to 13 ends before a unit with an octet above 0x7F, one without an octet, a surrogate
// pair, a DEL, the first unit above ASCII, more ASCII after a Latin letter, and at the
// text's end; each stores what the translation stores.
TEST_F(BridgeTest, SetStrValAsciiRunsEndingAnywhereStoreWhatTheTranslationStores) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  const char* const sets[] = {"UTF8", "ISOLATIN1", "ISOLATIN9", "ISOLATINCYRILLIC"};
  std::vector<fake::Var> params;
  for (const char* set : sets) params.push_back({SQLDA_VARCHAR, 64, 68, "P", set, 0});
  Stmt* s = statementWith(ctx, params, {});
  int compared = 0;
  for (int p = 0; p < static_cast<int>(std::size(sets)); ++p) {
    for (size_t run = 0; run <= 13; ++run) {
      for (const char16_t* tail : {u"\u00e9", u"\u0416", u"\u20ac", u"\U0001F600", u"\u007f", u"\u0080", u"", u"\u00e9abcdefghi"}) {
        std::u16string t;
        for (size_t k = 0; k < run; ++k) t += static_cast<char16_t>(u'a' + k);
        t += tail;
        if (storesWhatTheTranslationStores(ctx, s, p, sets[p], t)) ++compared;
      }
    }
  }
  EXPECT_GE(compared, 3 * 14 * 8);  // UTF8, ISOLATIN1 and ISOLATIN9 translate every text
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

// The UTF8 getter's four-octet ASCII steps: an ASCII run of every length up to 13 ends
// before each kind of character (two- and three-octet, a four-octet one that becomes a
// surrogate pair, a malformed octet) and at the data area's end, the length word claiming
// more than the area holds; each reads as the translation reads the octets in the area.
TEST_F(BridgeTest, Utf8AsciiRunsEndingAnywhereReadAsTheTranslationReadsThem) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = statementWith(ctx, {}, {{SQLDA_VARCHAR, 20, 24, "T", "UTF8", 0}});
  const uint32_t area = static_cast<uint32_t>(out(s, 0)->SQLOCTET_LEN);
  ASSERT_GT(area, 4u);
  for (size_t run = 0; run <= 13; ++run) {
    for (const char* tail : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "", "\xC3\xA9" "abcdefghijklmnop"}) {
      const std::string t = std::string(run, 'x') + tail;
      const int32_t claimed = static_cast<int32_t>(area) + 7;  // cut to the area
      SQLVAR* v = out(s, 0);
      std::memset(v->SQLDATA, 0, area);
      std::memcpy(v->SQLDATA, &claimed, 4);
      const size_t kept = std::min<size_t>(t.size(), area - 4);
      std::memcpy(v->SQLDATA + 4, t.data(), kept);
      const uint32_t inArea = area - 4;  // the getter reads every octet the area holds
      const char* u = M_GetStrVal(ctx, s, 0, 0, 0);
      ASSERT_NE(u, nullptr) << t;
      std::string expected(2 * inArea, '\0');
      uint32_t produced = 0;
      ASSERT_TRUE(zel::translateText(zel::charsetId("UTF8"), ctx->attUniCset, v->SQLDATA + 4, inArea, expected.data(),
                                     static_cast<uint32_t>(expected.size()), &produced))
          << t;
      ASSERT_GT(produced, 0u) << t;
      EXPECT_EQ(std::string(u, produced), expected.substr(0, produced)) << "run " << run << " tail " << tail;
    }
  }
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

// The context keeps the units of the last single-octet sets it met and the ids of the
// last set names: a column whose set name changes between two reads is read by its new
// set (0xA4 is the currency sign in ISOLATIN1, the euro sign in ISOLATIN9).
TEST_F(BridgeTest, ACachedSetFollowsTheColumnsNewSetName) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = statementWith(ctx, {}, {{SQLDA_VARCHAR, 8, 12, "T", "ISOLATIN1", 0}});
  SQLVAR* v = out(s, 0);
  const int32_t len = 2;
  std::memcpy(v->SQLDATA, &len, 4);
  std::memcpy(v->SQLDATA + 4, "a\xA4", 2);
  auto unitAt1 = [&] {
    const char* u = M_GetStrVal(ctx, s, 0, 0, 0);
    uint16_t unit = 0;
    if (u != nullptr) std::memcpy(&unit, u + 2, 2);
    return unit;
  };
  for (int pass = 0; pass < 2; ++pass) {
    std::memset(v->SQLCHAR_SET_NAME, 0, sizeof v->SQLCHAR_SET_NAME);
    std::memcpy(v->SQLCHAR_SET_NAME, "ISOLATIN1", 9);
    EXPECT_EQ(unitAt1(), 0x00A4) << "pass " << pass;
    std::memcpy(v->SQLCHAR_SET_NAME, "ISOLATIN9", 9);
    EXPECT_EQ(unitAt1(), 0x20AC) << "pass " << pass;
    std::memset(v->SQLCHAR_SET_NAME, 0, sizeof v->SQLCHAR_SET_NAME);
    std::memcpy(v->SQLCHAR_SET_NAME, "UTF8", 4);  // A4 alone is no UTF8 character
    const char* u = M_GetStrVal(ctx, s, 0, 0, 0);
    std::string expected(4, '\0');
    uint32_t produced = 0;
    ASSERT_TRUE(zel::translateText(zel::charsetId("UTF8"), ctx->attUniCset, "a\xA4", 2, expected.data(), 4, &produced));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::string(u, produced), expected.substr(0, produced)) << "pass " << pass;
  }
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}
