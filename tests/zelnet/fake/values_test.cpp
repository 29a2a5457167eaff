// Numeric accessors and null indicators against the recording fake.
#include <cstring>

#include "bridge_fixture.h"
#include "statements.h"

using fake::script;

namespace {

// A statement with one parameter and the given output columns.
Stmt* statementWith(CCtx* ctx, std::vector<fake::Var> outputs, fake::Var param = {QUILLON_VARCHAR, 20, 24, "P", "UTF8", 0}) {
  // The description must be queued before PrepareStmt2 runs, with the parameter list first and the
  // output columns second. The 8 below is the length of "select 1".
  script().describes.push_back({{param}, std::move(outputs)});
  return PrepareStmt2(ctx, 1, 0, 8, "select 1", 0, nullptr, nullptr);
}

// Puts a value straight into the output area, as if a row had been fetched. The whole area is
// zeroed first, so that no digits of a longer earlier text remain and the new text is terminated.
// The text must therefore be shorter than SQLOCTET_LEN.
void putText(Stmt* s, int i, const char* text) {
  SQLVAR* v = zel::sqlvar(s->outputDa, i);
  std::memset(v->SQLDATA, 0, static_cast<size_t>(v->SQLOCTET_LEN));
  std::memcpy(v->SQLDATA, text, std::strlen(text));
}

}  // namespace

TEST_F(BridgeTest, GeneralizedNumberTexts) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = statementWith(ctx, {{QUILLON_GENERALIZED_NUMBER, 24, 24, "N", "", 0}});
  // Leading blanks are skipped and parsing stops at the first non-digit, so "  -42xyz" gives -42.
  // The int is clamped to its range, and the byte is the low eight bits of that int: 2147483647
  // ends in 0xFF, which is -1; 300 is 0x12C, which leaves 0x2C or 44; INT32_MIN ends in 0x00.
  struct Case {
    const char* text;
    int32_t asInt;
    int8_t asByte;
  } cases[] = {{"  -42xyz", -42, -42}, {"99999999999", 2147483647, -1}, {"300", 300, 44}, {"-99999999999", INT32_MIN, 0}};
  for (const auto& c : cases) {
    putText(s, 0, c.text);
    EXPECT_EQ(GetIntVal(ctx, s, 0, 0), c.asInt) << c.text;
    EXPECT_EQ(GetByteVal(ctx, s, 0, 0), c.asByte) << c.text;
  }
  // This is 2^53 + 1, which a double can't hold, so the long getter would fail here if it went
  // through floating point.
  putText(s, 0, "9007199254740993");
  EXPECT_EQ(GetLongVal(ctx, s, 0, 0), 9007199254740993LL);
  putText(s, 0, "2.5");
  EXPECT_DOUBLE_EQ(GetDoubleVal(ctx, s, 0, 0), 2.5);
  EXPECT_FLOAT_EQ(GetFloatVal(ctx, s, 0, 0), 2.5f);
  // Neither clamping nor trailing characters count as errors.
  EXPECT_TRUE(errors().empty());
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, SettersWriteTextAndIndicators) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = statementWith(ctx, {{SQLDA_SMALLINT, 0, 2, "S", "", 2}}, {QUILLON_GENERALIZED_NUMBER, 24, 24, "P", "", 0});
  // The argument after the index picks the area: 1 is the input area, 0 the output area. Both
  // areas are used in this test, with a 24-byte number text as parameter and a two-byte SMALLINT
  // as column.
  SetIntVal(ctx, s, 0, 1, -5);
  SQLVAR* p = zel::sqlvar(s->inputDa, 0);
  // Three bytes are compared so that the terminating zero is checked along with the text.
  EXPECT_EQ(std::memcmp(p->SQLDATA, "-5\0", 3), 0);
  EXPECT_EQ(quillon_indicator(p), 0);
  SetLongVal(ctx, s, 0, 1, 5000000000LL);
  EXPECT_STREQ(p->SQLDATA, "5000000000");
  SetShortVal(ctx, s, 0, 0, 7);
  // A value that is present reads back as 2, not 0, from GetNullInd.
  EXPECT_EQ(GetNullInd(ctx, s, 0, 0), 2);
  EXPECT_EQ(GetShortVal(ctx, s, 0, 0), 7);
  // A value wider than the variable's data area is refused, nothing written.
  SetDoubleVal(ctx, s, 0, 0, 1.0);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].status, "FFFFF7F6");
  EXPECT_EQ(GetShortVal(ctx, s, 0, 0), 7);
  // A getter wider than the area reads only what lies inside it.
  EXPECT_EQ(GetLongVal(ctx, s, 0, 0), 7);
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, NullIndicatorsAndVarcharBecomesAsciiString) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = statementWith(ctx, {{SQLDA_INTEGER, 0, 4, "I", "", 4}});
  // A flag of 1 is stored as indicator -1 on the input side. The parameter is statementWith's
  // default VARCHAR, and the same call changes its type, so the area must also be flagged as
  // having changed lengths.
  SetNullInd(ctx, s, 0, 1, 1);
  SQLVAR* p = zel::sqlvar(s->inputDa, 0);
  EXPECT_EQ(quillon_indicator(p), -1);
  EXPECT_EQ(p->SQLTYPE, QUILLON_ASCII_STRING);
  EXPECT_EQ(s->inputDa->ZELDA_FLAGS & zel::ZELDA_LENGTHS_CHANGED, zel::ZELDA_LENGTHS_CHANGED);
  SetNullInd(ctx, s, 0, 0, 1);
  EXPECT_EQ(GetNullInd(ctx, s, 0, 0), 1);
  SetNullInd(ctx, s, 0, 0, 0);
  EXPECT_EQ(GetNullInd(ctx, s, 0, 0), 2);
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, BadIndexesAndAreas) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  // Two outputs but only one parameter make index 1 valid for the output area and out of range for
  // the input area.
  Stmt* s = statementWith(ctx, {{SQLDA_INTEGER, 0, 4, "I", "", 4}, {SQLDA_INTEGER, 0, 4, "J", "", 4}});
  EXPECT_EQ(GetIntVal(ctx, s, 2, 0), 0);
  EXPECT_EQ(GetIntVal(ctx, s, -1, 0), 0);
  unsigned char record[16] = {};
  EXPECT_EQ(GetVal(ctx, s, 1, 1, record), 0);  // the input area has one variable
  (void)record;
  ASSERT_EQ(errors().size(), 3u);
  for (const auto& e : errors()) {
    EXPECT_EQ(e.message, "Bad variable number ");
    EXPECT_EQ(e.status, "FFFFE49F");
  }
  EXPECT_EQ(ConvByteVal(ctx, nullptr, 0), 0);
  // The context is still usable after the three index errors, and this message is added behind
  // them, hence back(). It names zelConvertByteValue, not the function called here.
  EXPECT_EQ(errors().back().message, "Missing Stmt in zelConvertByteValue");
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, ConvByteValAndGetVal) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = statementWith(ctx, {{SQLDA_FLOAT, 4, 4, "F", "", 0}, {SQLDA_VARCHAR, 10, 14, "V", "UTF8", 0},
                                {SQLDA_INTEGER, 0, 4, "I", "", 4}});
  // Conversion cuts toward zero: -3.9 becomes -3, which is 0xFD as a byte. Rounding would give -4,
  // or 0xFC.
  const float f = -3.9f;
  std::memcpy(zel::sqlvar(s->outputDa, 0)->SQLDATA, &f, 4);
  EXPECT_EQ(static_cast<uint8_t>(ConvByteVal(ctx, s, 0)), 0xFD);
  // The text begins after the four-byte length. The result is the first character itself, not a
  // number parsed from it.
  std::memcpy(zel::sqlvar(s->outputDa, 1)->SQLDATA + 4, "xy", 2);
  EXPECT_EQ(ConvByteVal(ctx, s, 1), 'x');
  const int32_t v = 0x01020304;
  std::memcpy(zel::sqlvar(s->outputDa, 2)->SQLDATA, &v, 4);
  unsigned char record[8] = {};
  // The returned 4 is the data length, which is also stored at the start of the record. The data
  // begins at byte 2 with the low byte first, so 0x04 is at 2 and 0x01 at 5.
  EXPECT_EQ(GetVal(ctx, s, 2, 0, record), 4);
  EXPECT_EQ(record[0], 4);
  EXPECT_EQ(record[2], 0x04);
  EXPECT_EQ(record[5], 0x01);
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

// The integer setters write the text printf's "%d" and "%lld" write, at every width's
// edges, across the nine-digit parts the text is made of and at the two-digit steps'
// edges (an odd and an even count of digits).
TEST_F(BridgeTest, IntegerSettersWriteWhatPrintfWrites) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = statementWith(ctx, {}, {QUILLON_GENERALIZED_NUMBER, 24, 24, "P", "", 0});
  SQLVAR* p = zel::sqlvar(s->inputDa, 0);
  // INT64_MIN is the longest text: a sign, 19 digits and the zero take 21 of the 24 bytes. Its
  // magnitude doesn't fit an int64_t, so it can't simply be negated.
  const int64_t longs[] = {0, 1, -1, 9, 10, 99, 100, -99, -100, 1001, 4294967300LL, 4294967305LL, 999999999, 1000000000, -1000000000, 4294967295LL, 4294967296LL,
                           -4294967296LL, 999999999999999999LL, 1000000000000000000LL, INT64_MAX, INT64_MIN,
                           INT64_MIN + 1, 5000000000LL, -5000000000LL, 123456789012345678LL};
  for (int64_t v : longs) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(v));
    // The same area is reused for each value, so a shorter text must end the longer one before it:
    // 999999999 follows the ten digits of 4294967305.
    SetLongVal(ctx, s, 0, 1, v);
    EXPECT_STREQ(p->SQLDATA, expected);
    // Wider values would be changed by the cast; those that fit must give the same text through
    // both setters.
    if (v >= INT32_MIN && v <= INT32_MAX) {
      SetIntVal(ctx, s, 0, 1, static_cast<int32_t>(v));
      EXPECT_STREQ(p->SQLDATA, expected);
    }
  }
  for (int32_t v : {INT32_MIN, INT32_MAX, INT32_MIN + 1, -2147483, 100000, -99999}) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d", v);
    SetIntVal(ctx, s, 0, 1, v);
    EXPECT_STREQ(p->SQLDATA, expected);
  }
  EXPECT_TRUE(errors().empty());
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}
