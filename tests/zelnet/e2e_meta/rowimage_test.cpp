// Row images of real rows on the real engine, byte for byte.
#include <bit>
#include <cstring>

#include "meta_fixture.h"

using Bytes = std::vector<uint8_t>;

namespace {

void be(Bytes& out, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Images compare as hexadecimal text, so that a difference shows where it is.
std::string hex(const Bytes& b) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

void text(Bytes& out, const std::string& t) { out.insert(out.end(), t.begin(), t.end()); }


constexpr int64_t kJan31 = 1706659200000LL;  // 2024-01-31 00:00 as the provider counts milliseconds

// The table of every common type; with a list column where the engine has lists (not
// yet on a server, e2e::Session::onServer).
std::string createEvery(bool lists) {
  return std::string("create table every (ti tinyint, si smallint, i integer, bi bigint, r real, d double precision, "
                     "m decimal(9,2), v varchar(20), c char(5), dt date, ts timestamp, tm time, iv interval day, n integer") +
         (lists ? ", l list of byte varying)" : ")");
}
const char* kInsert =
    "insert into every (ti, si, i, bi, r, d, m, v, c, dt, ts, tm, iv) values (-5, 300, 258, -2, 1.5, -2.25, 123.45, "
    "'h\xC3\xA9llo', 'ab', date '2024-01-31', timestamp '2024-01-31 12:34:56.78', time '01:00:00', interval '2' day)";
std::string selectEvery(bool lists) {
  return std::string("select ti, si, i, bi, r, d, m, v, c, dt, ts, tm, iv, n") + (lists ? ", l from every" : " from every");
}

// The image up to the text columns, the same for every provider.
Bytes numbers() {
  Bytes b{0x31, 0x00, 0xFB, 0x01, 0x01, 0x2C, 0x02, 0x00, 0x00, 0x01, 0x02, 0x03};
  be(b, static_cast<uint64_t>(-2LL), 8);
  b.push_back(0x04);
  be(b, std::bit_cast<uint32_t>(1.5f), 4);
  b.push_back(0x05);
  be(b, std::bit_cast<uint64_t>(-2.25), 8);
  b.push_back(0x03);
  be(b, 12345, 8);
  return b;
}

// The image from the date column on.
Bytes dates(bool lists) {
  Bytes b{0x03};
  be(b, kJan31, 8);
  b.push_back(0x03);
  be(b, kJan31 + 45296780, 8);
  b.push_back(0x03);
  be(b, 3600000, 8);
  b.push_back(0x03);
  be(b, 2 * 864000000000LL, 8);
  b.push_back(0x0F);  // n is null
  if (lists) b.push_back(0x0F);  // so is the list
  return b;
}

// The whole image; the two text entries carry tag and, after their length, word (the
// character-set id, or the length again for older providers).
Bytes everyRow(uint8_t tag, uint16_t word, bool lists) {
  Bytes b = numbers();
  b.insert(b.end(), {tag, 0x00, 0x06});
  be(b, word == 0 ? 6 : word, 2);
  text(b, "h\xC3\xA9llo");
  b.insert(b.end(), {tag, 0x00, 0x05});
  be(b, word == 0 ? 5 : word, 2);
  text(b, "ab   ");
  const Bytes tail = dates(lists);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

std::string imageOf(CCtx* ctx, Stmt* s, size_t size) {
  const auto* image = reinterpret_cast<const uint8_t*>(GetRow(ctx, s, nullptr));
  return image == nullptr ? std::string("<none>") : hex(Bytes(image, image + size));
}

}  // namespace

TEST_F(MetaEndToEnd, GetRowOfARealRowOfEveryCommonType) {
  const bool lists = !onServer();
  ASSERT_EQ(immed(createEvery(lists)), 0) << firstError();
  ASSERT_EQ(immed(kInsert), 1) << firstError();
  Stmt* s = prepare(selectEvery(lists));
  ASSERT_NE(s, nullptr) << firstError();
  ASSERT_NE(firstRow(s), nullptr) << firstError();
  int32_t info[13] = {};
  ASSERT_NE(M_GetColInfo(ctx_, s, 7, 0, info), nullptr);  // the id of the column's set, UTF8
  const uint16_t utf8 = static_cast<uint16_t>(info[10]);
  EXPECT_EQ(utf8, 4097);
  const Bytes expected = everyRow(0x0E, utf8, lists);
  EXPECT_EQ(imageOf(ctx_, s, expected.size()), hex(expected));
  const int8_t* kinds = GetRowInfo(ctx_, s, nullptr);
  ASSERT_NE(kinds, nullptr);
  std::vector<int8_t> want{0, 1, 2, 3, 4, 5, 3, 10, 10, 11, 11, 11, 3, 2, 3};
  if (!lists) want.pop_back();
  EXPECT_EQ(std::vector<int8_t>(kinds, kinds + want.size()), want);
  ReleaseStmt(ctx_, s, nullptr);
  EXPECT_TRUE(errors().empty()) << firstError();
}

TEST_F(MetaEndToEnd, GetRowForAnOlderProviderSendsUtf8) {
  const bool lists = !onServer();
  ASSERT_EQ(immed(createEvery(lists)), 0) << firstError();
  ASSERT_EQ(immed(kInsert), 1) << firstError();
  Driver* older = driverWith(71299, ZEL_INIT_AUTO_COMMIT);
  CCtx* ctx = Connect(older, nullptr, spec_.c_str(), user_.c_str(), password_.c_str(), "", "older", 0, 0);
  ASSERT_NE(ctx, nullptr);
  ASSERT_TRUE(errors().empty()) << firstError();
  const std::string select = selectEvery(lists);
  Stmt* s = PrepareStmt2(ctx, 1, 0, static_cast<int32_t>(select.size()), select.c_str(), 0, nullptr, nullptr);
  ASSERT_NE(s, nullptr) << firstError();
  const uint16_t none[] = {0};
  Curs* c = DeclareCurs(ctx, none, s, 0);
  ASSERT_EQ(OpenCurs(ctx, c), 1);
  ASSERT_EQ(FetchRow(ctx, c, 0), lists ? 15 : 14);
  // Only DEC_MCS and unspecified text loses its trailing blanks; UTF8 text is translated whole.
  const Bytes expected = everyRow(0x0C, 0, lists);
  EXPECT_EQ(imageOf(ctx, s, expected.size()), hex(expected));
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
  Finalize(older);
  EXPECT_TRUE(errors().empty()) << firstError();
}

TEST_F(MetaEndToEnd, PutRowLoadsValuesThatTheRowThenHolds) {
  ASSERT_EQ(immed("create table p (i integer, b bigint, d double precision)"), 0) << firstError();
  ASSERT_EQ(immed("insert into p values (1, 2, 3.0)"), 1);
  Stmt* s = prepare("select i, b, d from p");
  ASSERT_NE(firstRow(s), nullptr) << firstError();
  Bytes img{0, 0, 0, 2};
  for (int k = 0; k < 4; ++k) img.push_back(static_cast<uint8_t>(77 >> (8 * k)));
  img.push_back(1);  // b null
  img.push_back(0);
  img.push_back(5);
  const uint64_t d = std::bit_cast<uint64_t>(0.25);
  for (int k = 0; k < 8; ++k) img.push_back(static_cast<uint8_t>(d >> (8 * k)));
  img[0] = static_cast<uint8_t>(img.size());
  EXPECT_EQ(PutRow(ctx_, s, img.data()), 3);
  EXPECT_EQ(GetIntVal(ctx_, s, 0, 0), 77);
  EXPECT_NE(GetNullInd(ctx_, s, 1, 0), 0);
  EXPECT_DOUBLE_EQ(GetDoubleVal(ctx_, s, 2, 0), 0.25);
  ClearALL(ctx_, s, 0, 0);
  EXPECT_EQ(GetIntVal(ctx_, s, 0, 0), 0);
  ReleaseStmt(ctx_, s, nullptr);
  EXPECT_TRUE(errors().empty()) << firstError();
}
