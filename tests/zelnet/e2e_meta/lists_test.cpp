// Segmented strings in row images and access-control values, on the real engine.
#include <cstring>

#include "meta_fixture.h"

namespace {

std::string hexOf(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
    out += ' ';
  }
  return out;
}

// Writes bytes as the whole list value of column in the first row of table ls, whose
// database key is its row id 1 as 8 little-endian bytes.
bool writeList(CCtx* ctx, Stmt* any, const char* column, const std::string& bytes) {
  const uint8_t key[8] = {1};
  const uint16_t n = static_cast<uint16_t>(bytes.size());
  const std::string data = std::string(reinterpret_cast<const char*>(&n), 2) + bytes;
  return WriteBlob(ctx, any, "ls", column, key, data.data()) == 1;
}

}  // namespace

TEST_F(MetaEndToEnd, GetRowSendsSegmentedStringsAsIdsOrAsTheirText) {
  ASSERT_EQ(immed("create table ls (id integer, t list of byte varying, b list of byte varying, o list of byte varying)"), 0)
      << firstError();
  ASSERT_EQ(immed("insert into ls (id) values (1)"), 1) << firstError();
  Stmt* keys = prepare("select id from ls");
  ASSERT_NE(keys, nullptr) << firstError();
  ASSERT_TRUE(writeList(ctx_, keys, "t", "caf\xE9")) << firstError();
  ASSERT_TRUE(writeList(ctx_, keys, "b", std::string("\x04\x5D", 2))) << firstError();  // the literal NULL
  ASSERT_TRUE(writeList(ctx_, keys, "o", std::string("\x01", 1))) << firstError();      // an empty outline
  ReleaseStmt(ctx_, keys, nullptr);
  Stmt* s = prepare("select t, b, o from ls");
  ASSERT_NE(s, nullptr) << firstError();
  ASSERT_NE(firstRow(s), nullptr) << firstError();
  const int8_t modes[3] = {-1, -2, -3};
  const auto* image = reinterpret_cast<const uint8_t*>(GetRow(ctx_, s, modes));
  ASSERT_NE(image, nullptr) << firstError();
  std::string expected = "31 0E 00 04 00 00 63 61 66 E9 0E 00 04 00 00 4E 55 4C 4C 0E 00 16 00 00 ";
  for (char c : std::string("compliance optional ;\n")) expected += hexOf(reinterpret_cast<const uint8_t*>(&c), 1);
  EXPECT_EQ(hexOf(image, 1 + 9 + 9 + 27), expected);
  const int8_t* kinds = GetRowInfo(ctx_, s, modes);
  ASSERT_NE(kinds, nullptr);
  EXPECT_EQ(std::vector<int8_t>(kinds, kinds + 3), (std::vector<int8_t>{10, 10, 10}));
  // Without modes each list goes as its 8-byte id.
  image = reinterpret_cast<const uint8_t*>(GetRow(ctx_, s, nullptr));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image[1], 0x03);
  EXPECT_EQ(image[10], 0x03);
  EXPECT_EQ(image[19], 0x03);
  ReleaseStmt(ctx_, s, nullptr);
  EXPECT_TRUE(errors().empty()) << firstError();
}

TEST_F(MetaEndToEnd, AclValuesAreReadFromTheRowAndDecoded) {
  ASSERT_EQ(immed("create table ls (id integer, acl list of byte varying)"), 0) << firstError();
  ASSERT_EQ(immed("insert into ls (id) values (1)"), 1) << firstError();
  Stmt* s = prepare("select id from ls");
  ASSERT_NE(s, nullptr);
  const uint8_t key[8] = {1};
  // No value yet, then one entry granting SELECT with the grant option to PUBLIC.
  EXPECT_EQ(GetACL(ctx_, s, "ls", "acl", key), 0);
  ASSERT_TRUE(writeList(ctx_, s, "acl", std::string("\x0C\0\0\0\x01\x10\0\0\xFF\xFF\xFF\x3F", 12))) << firstError();
  EXPECT_EQ(GetACL(ctx_, s, "ls", "acl", key), 0);
  EXPECT_EQ(GetACL2(ctx_, s, 2, "ls", 3, "acl", key), 0);
  ReleaseStmt(ctx_, s, nullptr);
  EXPECT_TRUE(errors().empty()) << firstError();
}
