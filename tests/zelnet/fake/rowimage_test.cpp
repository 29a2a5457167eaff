// Row images byte for byte, value kinds, loading an image and clearing an area, against
// the recording fake.
#include <sql_nelo/charsets.h>

#include <cstring>
#include <vector>

#include "bridge_fixture.h"
#include "statements.h"

using fake::script;
using Bytes = std::vector<uint8_t>;

namespace {

// Prepares a statement with scripted columns, fills its output area directly and compares the
// image that GetRow builds. Tests release their statements themselves; TearDown then requires
// Disconnect to print nothing.
class RowImage : public BridgeTest {
 protected:
  // Connects first and queues the description just before the prepare that uses it.
  Stmt* prepareColumns(std::vector<fake::Var> columns) {
    ctx_ = connect(ZEL_INIT_NO_SETTINGS);
    script().describes.push_back({{}, std::move(columns)});
    Stmt* s = PrepareStmt2(ctx_, 1, 0, 8, "select 1", 0, nullptr, nullptr);
    EXPECT_NE(s, nullptr);
    return s;
  }
  void TearDown() override {
    // Guards against a test that ended before it connected.
    if (ctx_ != nullptr) {
      testing::internal::CaptureStdout();
      Disconnect(ctx_, 0);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    BridgeTest::TearDown();
  }
  SQLVAR* var(Stmt* s, int i) { return zel::sqlvar(s->outputDa, i); }
  // Copies exactly sizeof value bytes, so the type must be named to fit the column: put<int16_t>
  // for a two-byte one.
  template <class T>
  void put(Stmt* s, int i, T value) {
    std::memcpy(var(s, i)->SQLDATA, &value, sizeof value);
  }
  // A varying text is a four-byte length followed by its bytes. The text must fit the column, as
  // nothing is checked here.
  void putVarchar(Stmt* s, int i, const std::string& text) {
    const int32_t n = static_cast<int32_t>(text.size());
    std::memcpy(var(s, i)->SQLDATA, &n, 4);
    std::memcpy(var(s, i)->SQLDATA + 4, text.data(), text.size());
  }
  // The image of the current row: its size is found from the entries themselves.
  Bytes image(Stmt* s, size_t size, const int8_t* modes = nullptr) {
    const char* p = GetRow(ctx_, s, modes);
    // An empty result makes the comparison fail instead of reading through a null pointer.
    if (p == nullptr) return {};
    return Bytes(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + size);
  }
  void setVersion(int32_t v) { ctx_->zelDriver->version = v; }

  CCtx* ctx_ = nullptr;
};

// The id starts at 0, so a lookup that stores nothing shows up as 0.
uint16_t csetId(const char* name) {
  int32_t id = 0;
  nelo_cs_name_to_id_z(&id, name);
  return static_cast<uint16_t>(id);
}

}  // namespace

// An image starts with the version byte 0x31. A null column is the single byte 0x0F. A four-byte
// integer is kind 2 with its high byte first: 258 gives 00 00 01 02.
TEST_F(RowImage, NullAndIntegerColumns) {
  Stmt* s = prepareColumns({{SQLDA_INTEGER, 4, 4, "A", "", 0}});
  quillon_set_indicator(var(s, 0), -1);
  EXPECT_EQ(image(s, 2), (Bytes{0x31, 0x0F}));
  quillon_set_indicator(var(s, 0), 0);
  put<int32_t>(s, 0, 258);
  EXPECT_EQ(image(s, 6), (Bytes{0x31, 0x02, 0x00, 0x00, 0x01, 0x02}));
  ReleaseStmt(ctx_, s, nullptr);
}

TEST_F(RowImage, DatesAsMillisecondsSince1970AndTimesSinceMidnight) {
  Stmt* s = prepareColumns({{SQLDA_DATE, 8, 8, "D0", "", 0},
                            {SQLDA2_DATETIME, 8, 8, "D1", "", 0},
                            {SQLDA2_DATETIME, 8, 8, "T", "", 0},
                            {SQLDA2_DATETIME, 8, 8, "D2", "", 0}});
  // Stored dates count 10000 units to the millisecond, and kEpoch1970 is subtracted from them. The
  // stored value 0 thus lies 40587 days before 1970, which is -3506716800000 ms.
  put<int64_t>(s, 0, zel::kEpoch1970);
  put<int64_t>(s, 1, 0);
  put<int64_t>(s, 2, 36000000000LL);
  // Makes the column a time of day, from which no epoch is subtracted: 36000000000 / 10000 =
  // 3600000 ms, one hour.
  var(s, 2)->SQLCHRONO_SCALE = 2;
  put<int64_t>(s, 3, zel::kEpoch1970 - 19999);  // 1.9999 ms before 1970: truncated toward zero
  const int64_t before = -3506716800000LL;
  Bytes expected{0x31, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0x03};
  for (int i = 7; i >= 0; --i) expected.push_back(static_cast<uint8_t>(static_cast<uint64_t>(before) >> (8 * i)));
  for (uint8_t b : {0x03, 0, 0, 0, 0, 0, 0x36, 0xEE, 0x80}) expected.push_back(b);  // 3600000
  for (uint8_t b : {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) expected.push_back(b);  // -1
  EXPECT_EQ(image(s, expected.size()), expected);
  ReleaseStmt(ctx_, s, nullptr);
}

// From 71300 on, text is kind 0x0E with its length, its character set id and the bytes as stored.
// Before that it is kind 0x0C with the length given twice and the bytes in UTF-8. Empty text ends
// after the lengths, so the new form carries no character set id for it.
TEST_F(RowImage, TextForNewAndOldProviders) {
  Stmt* s = prepareColumns({{SQLDA_CHAR, 3, 3, "C", "DEC_MCS", 0}, {SQLDA_VARCHAR, 10, 14, "V", "DEC_MCS", 0}});
  std::memcpy(var(s, 0)->SQLDATA, "abc", 3);
  putVarchar(s, 1, "");
  const uint16_t mcs = csetId("DEC_MCS");
  setVersion(71300);
  EXPECT_EQ(image(s, 12), (Bytes{0x31, 0x0E, 0x00, 0x03, static_cast<uint8_t>(mcs >> 8), static_cast<uint8_t>(mcs), 'a', 'b',
                                 'c', 0x0E, 0x00, 0x00}));
  setVersion(71299);
  EXPECT_EQ(image(s, 12), (Bytes{0x31, 0x0C, 0x00, 0x03, 0x00, 0x03, 'a', 'b', 'c', 0x0C, 0x00, 0x00}));
  // The trailing blank of the fixed-length column is not sent, so its length drops to 2.
  std::memcpy(var(s, 0)->SQLDATA, "ab ", 3);
  putVarchar(s, 1, "\xE9t\xE9");  // DEC_MCS e-acute becomes two UTF-8 bytes
  // Both length words count UTF-8 bytes and not characters: three characters take 2 + 1 + 2 = 5
  // bytes.
  EXPECT_EQ(image(s, 18), (Bytes{0x31, 0x0C, 0x00, 0x02, 0x00, 0x02, 'a', 'b', 0x0C, 0x00, 0x05, 0x00, 0x05, 0xC3, 0xA9, 't',
                                 0xC3, 0xA9}));
  ReleaseStmt(ctx_, s, nullptr);
}

// Numbers are turned to high byte first, so the interval comes out as 1 to 8. The list id gives
// the same bytes for another reason: it is copied in stored order. The row id goes out as text
// with 0xFFFF as its character set, and the generalized number as the single byte 0xFF.
TEST_F(RowImage, EveryNumericKindRowIdListIdAndOtherTypes) {
  Stmt* s = prepareColumns({{SQLDA_TINYINT, 1, 1, "T", "", 0},
                            {SQLDA_SMALLINT, 2, 2, "S", "", 0},
                            {SQLDA_QUADWORD, 8, 8, "Q", "", 0},
                            {SQLDA_DECIMAL, 8, 8, "M", "", 0},
                            {SQLDA_FLOAT, 4, 4, "R", "", 0},
                            {SQLDA_FLOAT, 8, 8, "F", "", 0},
                            {SQLDA2_INTERVAL, 8, 8, "I", "", 0},
                            {SQLDA_SEGSTRING, 8, 8, "L", "", 0},
                            {SQLDA_ASCIZ, 4, 4, "Z", "UTF8", 0},
                            {SQLDA_VARCHAR, 8, 12, "ZEL$JDBC_ROW_ID", "UNSPECIFIED", 0},
                            {QUILLON_GENERALIZED_NUMBER, 8, 8, "G", "", 0}});
  put<int8_t>(s, 0, -2);
  put<int16_t>(s, 1, 0x1234);
  put<int64_t>(s, 2, -2);
  put<int64_t>(s, 3, 12345);  // decimal(9,2) 123.45: the stored integer, scale not applied
  put<float>(s, 4, 1.5f);     // 0x3FC00000
  put<double>(s, 5, -2.25);   // 0xC002000000000000
  put<int64_t>(s, 6, 0x0102030405060708LL);
  const uint8_t listId[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(var(s, 7)->SQLDATA, listId, 8);
  // The closing zero ends the text, so 2 of the 4 bytes are sent.
  std::memcpy(var(s, 8)->SQLDATA, "hi\0", 3);
  // The size is given because the value begins with a zero byte, which would otherwise end the
  // string at once.
  putVarchar(s, 9, std::string("\x00\x01\x02\x03\x04\x05\x06\x07", 8));
  std::memcpy(var(s, 10)->SQLDATA, "42", 3);
  const uint16_t utf8 = csetId("UTF8");
  // With an id of 0 the expected bytes below would be built from a failed lookup.
  ASSERT_NE(utf8, 0);
  const Bytes expected{0x31,
                       0x00, 0xFE,
                       0x01, 0x12, 0x34,
                       0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
                       0x03, 0, 0, 0, 0, 0, 0, 0x30, 0x39,
                       0x04, 0x3F, 0xC0, 0x00, 0x00,
                       0x05, 0xC0, 0x02, 0, 0, 0, 0, 0, 0,
                       0x03, 1, 2, 3, 4, 5, 6, 7, 8,
                       0x03, 1, 2, 3, 4, 5, 6, 7, 8,
                       0x0E, 0x00, 0x02, static_cast<uint8_t>(utf8 >> 8), static_cast<uint8_t>(utf8), 'h', 'i',
                       0x0E, 0x00, 0x08, 0xFF, 0xFF, 0, 1, 2, 3, 4, 5, 6, 7,
                       0xFF};
  EXPECT_EQ(image(s, expected.size()), expected);
  ReleaseStmt(ctx_, s, nullptr);
}

// The returned pointer belongs to the statement and is used again for the next row, so a caller
// must finish with one image before asking for another.
TEST_F(RowImage, TheImageBufferIsReusedAndGrowsToTheLargestRow) {
  Stmt* s = prepareColumns({{SQLDA_VARCHAR, 100, 104, "V", "DEC_MCS", 0}});
  putVarchar(s, 0, "a");
  const char* first = GetRow(ctx_, s, nullptr);
  ASSERT_NE(first, nullptr);
  const int32_t allocations = ctx_->allocCounter;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GetRow(ctx_, s, nullptr), first);
  EXPECT_EQ(ctx_->allocCounter, allocations);  // steady state allocates nothing
  putVarchar(s, 0, std::string(90, 'x'));
  const char* larger = GetRow(ctx_, s, nullptr);
  ASSERT_NE(larger, nullptr);
  // One version byte, 5 bytes of kind, length and character set, and the text: 1 + 5 + 90 = 96.
  EXPECT_EQ(s->outputLen, 1 + 5 + 90);
  EXPECT_EQ(static_cast<uint8_t>(larger[1 + 5 + 89]), 'x');
  putVarchar(s, 0, "b");
  EXPECT_EQ(GetRow(ctx_, s, nullptr), larger);
  // outputLen is the size of the buffer and not of the row: the last row needs just 7 bytes.
  EXPECT_EQ(s->outputLen, 96);
  ReleaseStmt(ctx_, s, nullptr);
}

// Gives one kind for each column, in order. A list column is 3, its id, unless its mode is -1,
// which makes it 10 like other text. A type without a kind gives -1.
TEST_F(RowImage, ValueKindsWithAndWithoutSegmentedStringModes) {
  Stmt* s = prepareColumns({{SQLDA_INTEGER, 4, 4, "I", "", 0},
                            {SQLDA_FLOAT, 8, 8, "F", "", 0},
                            {SQLDA_SEGSTRING, 8, 8, "L", "", 0},
                            {SQLDA_TINYINT, 1, 1, "T", "", 0},
                            {SQLDA_SMALLINT, 2, 2, "S", "", 0},
                            {SQLDA_DECIMAL, 8, 8, "M", "", 0},
                            {SQLDA_FLOAT, 4, 4, "R", "", 0},
                            {SQLDA_CHAR, 4, 4, "C", "", 0},
                            {SQLDA2_DATETIME, 8, 8, "D", "", 0},
                            {QUILLON_DBKEY, 8, 8, "K", "", 0}});
  const int8_t* kinds = GetRowInfo(ctx_, s, nullptr);
  ASSERT_NE(kinds, nullptr);
  EXPECT_EQ(std::vector<int8_t>(kinds, kinds + 10), (std::vector<int8_t>{2, 5, 3, 0, 1, 3, 4, 10, 11, -1}));
  // One mode is needed for each column; those not written here are 0.
  const int8_t modes[10] = {0, 0, -1};
  kinds = GetRowInfo(ctx_, s, modes);
  ASSERT_NE(kinds, nullptr);
  EXPECT_EQ(std::vector<int8_t>(kinds, kinds + 3), (std::vector<int8_t>{2, 5, 10}));
  ReleaseStmt(ctx_, s, nullptr);
}

// Here the statement has no cursor whose current row the content could be read from.
TEST_F(RowImage, SegmentedStringContentThatCannotBeReadIsSentAsEmptyText) {
  Stmt* s = prepareColumns({{SQLDA_SEGSTRING, 8, 8, "L", "", 0}, {SQLDA_INTEGER, 4, 4, "I", "", 0}});
  put<int32_t>(s, 1, 7);
  // The mode -1 asks for the content of the list column. On the integer column it has no effect.
  const int8_t modes[2] = {-1, -1};
  // The failed read does not cost the row: the list goes out as 0E 00 00 and the integer follows
  // as usual. The failure is seen only in the error report.
  EXPECT_EQ(image(s, 9, modes), (Bytes{0x31, 0x0E, 0x00, 0x00, 0x02, 0, 0, 0, 7}));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].message, "Missing Curs in zelReadLobFromCurs");
  ReleaseStmt(ctx_, s, nullptr);
}

TEST_F(RowImage, MissingStatementsAndAreas) {
  ctx_ = connect(ZEL_INIT_NO_SETTINGS);
  EXPECT_EQ(GetRow(ctx_, nullptr, nullptr), nullptr);
  EXPECT_EQ(errors().back().message, "Missing Stmt in zelGetRow");
  EXPECT_EQ(errors().back().status, "59D8");  // 23000
  EXPECT_EQ(GetRowInfo(ctx_, nullptr, nullptr), nullptr);
  EXPECT_EQ(errors().back().message, "Missing Stmt in zelGetRowInfo");
  EXPECT_EQ(PutRow(ctx_, nullptr, nullptr), 0);
  EXPECT_EQ(errors().back().message, "Missing Stmt in zelPutRow");
  EXPECT_EQ(GetRowObjs(ctx_, nullptr), 0);
  EXPECT_EQ(errors().back().message, "Missing Stmt in zelGetRowObjs");
  // Reports pile up over this test, so the count is remembered and not compared with 0.
  const size_t reported = errors().size();
  ClearALL(ctx_, nullptr, 0, 0);  // nothing to clear, nothing reported
  EXPECT_EQ(errors().size(), reported);
  EXPECT_EQ(GetRow(nullptr, nullptr, nullptr), nullptr);
}

// Loads an image of another layout than GetRow's: a two-byte total length, then for each column a
// null byte and, if that is 0, a kind and the value with its low byte first. The result counts the
// entries begun, including the one cut off, so six of the seven columns are counted.
TEST_F(RowImage, PutRowStoresEachKindAndStopsAtTheImagesEnd) {
  Stmt* s = prepareColumns({{SQLDA_INTEGER, 4, 4, "I", "", 0},
                            {SQLDA_VARCHAR, 8, 12, "V", "DEC_MCS", 0},
                            {SQLDA_QUADWORD, 8, 8, "Q", "", 0},
                            {SQLDA_SMALLINT, 2, 2, "S", "", 0},
                            {SQLDA_CHAR, 4, 4, "C", "DEC_MCS", 0},
                            {SQLDA_TINYINT, 1, 1, "T", "", 0},
                            {SQLDA_FLOAT, 8, 8, "F", "", 0}});
  // Gives the null entry a length word of 4 to reset.
  putVarchar(s, 1, "keep");
  std::memcpy(var(s, 4)->SQLDATA, "abcd", 4);
  Bytes img{0, 0,                                  // length, filled below
            0, 2, 0x04, 0x03, 0x02, 0x01,          // I = 0x01020304
            1,                                     // V null: its length word becomes 0
            0, 3, 8, 7, 6, 5, 4, 3, 2, 1,          // Q
            0, 6,                                  // S: kind 6 stores nothing
            0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // C: its text rendered into the copy
            0, 0};                                 // T: a one-byte value cut off by the end
  // The total includes the length word itself. Only the low byte is filled, which is enough for an
  // image of up to 255 bytes.
  img[0] = static_cast<uint8_t>(img.size());
  // Known values in the two columns that must stay untouched.
  put<int16_t>(s, 3, 99);
  put<int8_t>(s, 5, 5);
  EXPECT_EQ(PutRow(ctx_, s, img.data()), 6);
  EXPECT_TRUE(errors().empty()) << errors().front().message;
  int32_t i = 0, vlen = -1;
  int64_t q = 0;
  std::memcpy(&i, var(s, 0)->SQLDATA, 4);
  std::memcpy(&vlen, var(s, 1)->SQLDATA, 4);
  std::memcpy(&q, var(s, 2)->SQLDATA, 8);
  EXPECT_EQ(i, 0x01020304);
  EXPECT_EQ(quillon_indicator(var(s, 1)), 1);
  EXPECT_EQ(vlen, 0);
  EXPECT_EQ(q, 0x0102030405060708LL);
  EXPECT_EQ(*reinterpret_cast<int16_t*>(var(s, 3)->SQLDATA), 99);
  // The column keeps its old text, because the value was written to the working copy.
  EXPECT_EQ(std::memcmp(var(s, 4)->SQLDATA, "abcd", 4), 0);
  EXPECT_EQ(*var(s, 5)->SQLDATA, 5);
  // A null byte 0xFF is the indicator -1; a length word below 2 reads nothing.
  Bytes nulls{3, 0, 0xFF};
  EXPECT_EQ(PutRow(ctx_, s, nulls.data()), 1);
  EXPECT_EQ(quillon_indicator(var(s, 0)), -1);
  Bytes empty{1, 0};
  EXPECT_EQ(PutRow(ctx_, s, empty.data()), 0);
  // The working copies are given back: repeated loads allocate nothing more.
  const int32_t allocations = ctx_->allocCounter;
  for (int k = 0; k < 3; ++k) PutRow(ctx_, s, img.data());
  EXPECT_EQ(ctx_->allocCounter, allocations);
  ReleaseStmt(ctx_, s, nullptr);
}

// The third argument picks the area, 0 for columns and 1 for parameters; the fourth picks the
// indicator. Columns get -2 for 0 and -1 for 1, parameters get 0 for 0 and 1 for 1.
TEST_F(RowImage, ClearAllSetsIndicatorsClearsDataAndRestoresLengths) {
  ctx_ = connect(ZEL_INIT_NO_SETTINGS);
  script().describes.push_back({{{SQLDA_INTEGER, 4, 4, "P", "", 0}, {SQLDA_CHAR, 6, 6, "Q", "DEC_MCS", 0}},
                                {{SQLDA_INTEGER, 4, 4, "A", "", 0}, {SQLDA_VARCHAR, 8, 12, "B", "DEC_MCS", 0}}});
  Stmt* s = PrepareStmt2(ctx_, 1, 0, 8, "select 1", 0, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  // Puts something into both columns, so that the zeros found afterwards are the work of ClearALL.
  put<int32_t>(s, 0, 77);
  putVarchar(s, 1, "text");
  ClearALL(ctx_, s, 0, 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(quillon_indicator(var(s, i)), -2);
    const SQLVAR* v = var(s, i);
    // Covers the full octet length, which for the varying text includes its length word.
    for (int k = 0; k < v->SQLOCTET_LEN; ++k) EXPECT_EQ(v->SQLDATA[k], 0) << i << " " << k;
  }
  ClearALL(ctx_, s, 0, 1);
  EXPECT_EQ(quillon_indicator(var(s, 1)), -1);
  // A parameter whose length a setter changed gets its bound length back.
  const char16_t ab[] = u"ab";
  SetStrVal(ctx_, s, 1, 1, reinterpret_cast<const uint16_t*>(ab));
  SQLVAR* p = zel::sqlvar(s->inputDa, 1);
  // The setter has cut the length from the bound 6 to the 2 characters given.
  EXPECT_EQ(p->SQLOCTET_LEN, 2);
  ClearALL(ctx_, s, 1, 1);
  EXPECT_EQ(p->SQLOCTET_LEN, 6);
  EXPECT_EQ(quillon_indicator(p), 1);
  EXPECT_EQ(quillon_indicator(zel::sqlvar(s->inputDa, 0)), 1);
  ClearALL(ctx_, s, 1, 0);
  EXPECT_EQ(quillon_indicator(p), 0);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(p->SQLDATA[k], 0);
  ReleaseStmt(ctx_, s, nullptr);
}

// TRACE_ENTRY alone gives no lines; TRACE_CALLS gives one for each of the four calls. ClearAll is
// expected once, so the second ClearALL, under level 0x190, must stay silent.
TEST_F(RowImage, EntryLinesOnlyWithBothCallBits) {
  Stmt* s = prepareColumns({{SQLDA_INTEGER, 4, 4, "A", "", 0}});
  traces().clear();
  SetTraceLev(ctx_, zel::TRACE_ENTRY);
  GetRow(ctx_, s, nullptr);
  EXPECT_TRUE(traces().empty());
  SetTraceLev(ctx_, static_cast<int32_t>(zel::TRACE_CALLS));
  GetRow(ctx_, s, nullptr);
  GetRowInfo(ctx_, s, nullptr);
  GetRowObjs(ctx_, s);
  ClearALL(ctx_, s, 0, 0);
  SetTraceLev(ctx_, 0x190);
  ClearALL(ctx_, s, 0, 0);
  // Switched off before the comparison and the release, so neither can add lines.
  SetTraceLev(ctx_, 0);
  EXPECT_EQ(traces(), (std::vector<std::string>{"zelGetRow", "zelGetRowInfo", "zelGetRowObjs", "ClearAll"}));
  ReleaseStmt(ctx_, s, nullptr);
}

TEST_F(RowImage, ARefusedImageBufferIsReportedAndTheNextRowStillWorks) {
  Stmt* s = prepareColumns({{SQLDA_INTEGER, 4, 4, "A", "", 0}});
  put<int32_t>(s, 0, 1);
  // Makes the allocation with this label fail. The setting is global and has to be taken back
  // before the next GetRow.
  zel::failAllocationLabel = "stmt->outputBuf";
  EXPECT_EQ(GetRow(ctx_, s, nullptr), nullptr);
  zel::failAllocationLabel = nullptr;
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].message, "OutOfMemoryError : @alloc outputBuf");
  // No half-made buffer stays behind, so the next call simply allocates again.
  EXPECT_EQ(s->outputBuf, nullptr);
  EXPECT_EQ(image(s, 6), (Bytes{0x31, 0x02, 0, 0, 0, 1}));
  ReleaseStmt(ctx_, s, nullptr);
}

TEST_F(RowImage, AStatementWithoutColumnsGivesTheVersionByteOnly) {
  Stmt* s = prepareColumns({});
  EXPECT_EQ(image(s, 1), (Bytes{0x31}));
  // Even with no columns the result is not null, as null stands for a failure.
  EXPECT_NE(GetRowInfo(ctx_, s, nullptr), nullptr);
  ReleaseStmt(ctx_, s, nullptr);
}

TEST_F(RowImage, ConvertedTextReusesTheStatementsScratchBlocks) {
  Stmt* s = prepareColumns({{SQLDA_VARCHAR, 40, 44, "A", "DEC_MCS", 0},
                            {SQLDA_CHAR, 3, 3, "B", "DEC_MCS", 0},
                            {SQLDA_VARCHAR, 10, 14, "C", "UTF8", 0}});
  // The older form needs UTF-8, so the two DEC_MCS columns must be converted for each row.
  setVersion(71299);
  putVarchar(s, 0, std::string(40, 'a'));
  std::memcpy(var(s, 1)->SQLDATA, "xyz", 3);
  putVarchar(s, 2, "ok");
  // The pool settles on blocks that fit the row's requests within two rows.
  for (int i = 0; i < 2; ++i) ASSERT_NE(GetRow(ctx_, s, nullptr), nullptr);
  // Cleared before tracing is switched on, so a line found later belongs to the five rows below.
  traces().clear();
  SetTraceLev(ctx_, 0x60000000);  // every allocation and release is traced
  for (int i = 0; i < 5; ++i) ASSERT_NE(GetRow(ctx_, s, nullptr), nullptr);
  SetTraceLev(ctx_, 0);
  // The first trace is read only if the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(traces().empty()) << traces().front();
  ReleaseStmt(ctx_, s, nullptr);
}
