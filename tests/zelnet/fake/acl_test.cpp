// Access-control lists: the decoding of ACL entries and the three exports.
#include <algorithm>
#include <cstring>
#include <vector>

#include "acl.h"
#include "bridge_fixture.h"
#include "statements.h"

using Bytes = std::vector<uint8_t>;

namespace {

// One ACL entry: size, three bytes not read, the mask, then (member, group) identifiers.
Bytes entry(uint32_t mask, std::vector<std::pair<uint16_t, uint16_t>> ids) {
  // The size byte counts the whole entry: eight bytes of header and four for each identifier, so
  // one identifier gives 12. The three filler bytes are not zero, so a decoder that read them
  // would give a wrong result.
  Bytes e{static_cast<uint8_t>(8 + 4 * ids.size()), 0xAA, 0xBB, 0xCC};
  // The mask goes out low byte first: 0x1001 becomes 01 10 00 00. The identifiers below use the
  // same byte order.
  for (int i = 0; i < 4; ++i) e.push_back(static_cast<uint8_t>(mask >> (8 * i)));
  // Member comes before group here, while the decoded text shows the group first: {4, 1} is
  // printed as "[1, 4]".
  for (auto [member, group] : ids)
    for (uint16_t v : {member, group}) {
      e.push_back(static_cast<uint8_t>(v));
      e.push_back(static_cast<uint8_t>(v >> 8));
    }
  return e;
}

// Nothing is put between the entries, so the decoder can find the next one only through the size
// byte of the one before.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Keeps the order in which decodeAcl returns its results, so the expectations below check the
// sorting as well as the contents.
std::vector<std::string> lines(const Bytes& acl) {
  std::vector<std::string> out;
  for (const auto& e : zel::decodeAcl(static_cast<uint32_t>(acl.size()), acl.data()))
    out.push_back(e.identifier + " " + e.privilege + " " + std::to_string(e.grantOption));
  return out;
}

}  // namespace

TEST(Acl, IdentifiersReadAsPublicOrOctalGroupAndMember) {
  // Member 0xFFFF together with group 0x3FFF stands for everybody and is not printed as numbers.
  EXPECT_EQ(lines(entry(1, {{0xFFFF, 0x3FFF}})), (std::vector<std::string>{"PUBLIC SELECT 0"}));
  EXPECT_EQ(lines(entry(1, {{4, 1}})), (std::vector<std::string>{"[1, 4] SELECT 0"}));
  // Both halves print in octal: group 8 becomes 10 and member 9 becomes 11. Values below 8, as in
  // the case above, could not tell octal from decimal.
  EXPECT_EQ(lines(entry(1, {{9, 8}})), (std::vector<std::string>{"[10, 11] SELECT 0"}));
  // The last identifier of an entry names it.
  EXPECT_EQ(lines(entry(2, {{1, 1}, {0xFFFF, 0x3FFF}})), (std::vector<std::string>{"PUBLIC INSERT 0"}));
}

TEST(Acl, PrivilegesInNameOrderWithTheGrantOption) {
  // 0x1001 holds bit 0, SELECT, and bit 12, GRANT. The GRANT bit gives a line of its own and also
  // sets the grant option to 1 on the other line of the entry.
  EXPECT_EQ(lines(entry(0x1001, {{4, 1}})), (std::vector<std::string>{"[1, 4] GRANT 1", "[1, 4] SELECT 1"}));
  // The result is ordered by privilege across all entries, not entry by entry. [2, 1] gets ALL,
  // SELECT and UPDATE, [3, 3] gets INSERT and SELECT, and the middle entry with mask 0 adds
  // nothing. Of the two SELECT lines, that of the later entry comes first.
  EXPECT_EQ(lines(join({entry(0x8000 | 0x4 | 0x1, {{1, 2}}), entry(0, {{5, 5}}), entry(0x3, {{3, 3}})})),
            (std::vector<std::string>{"[2, 1] ALL 0", "[3, 3] INSERT 0", "[3, 3] SELECT 0", "[2, 1] SELECT 0",
                                      "[2, 1] UPDATE 0"}));
  // Bits above 15 are not decoded.
  EXPECT_TRUE(lines(entry(0xFFFF0000u, {{1, 1}})).empty());
}

TEST(Acl, MalformedEntriesEndTheWalkInsideTheBytes) {
  EXPECT_TRUE(lines({}).empty());
  EXPECT_TRUE(lines({0}).empty());                       // size 0 would not advance
  EXPECT_TRUE(lines({4, 0, 0, 0, 1, 0, 0, 0}).empty());  // shorter than its header
  // The size byte still says 12 while only 11 bytes are left, so the entry is dropped whole.
  Bytes cut = entry(1, {{1, 1}});
  cut.pop_back();
  EXPECT_TRUE(lines(cut).empty());                       // reaches past the end
  // A bad entry ends the walk but does not undo it: what was decoded before it is kept.
  EXPECT_EQ(lines(join({entry(1, {{1, 1}}), Bytes{0, 9, 9}})), (std::vector<std::string>{"[1, 1] SELECT 0"}));
  EXPECT_TRUE(lines(entry(1, {})).empty());              // no identifier, nothing granted
}

TEST(Acl, PrivilegeNameSets) {
  EXPECT_STREQ(zel::privilegeNames[0][11], "REFERENCES");
  EXPECT_STREQ(zel::privilegeNames[0][30], "NODISTRIBTRAN");
  EXPECT_STREQ(zel::privilegeNames[1][3], "EXECUTE");
  EXPECT_STREQ(zel::privilegeNames[1][22], "NOCHANGE");
  EXPECT_STREQ(zel::privilegeNames[0][31], "");
  EXPECT_STREQ(zel::privilegeNames[1][31], "");
}

TEST_F(BridgeTest, AclExportsAnswerZeroForEveryInput) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  // The baseline for the balance checks below: each export has to give back whatever it allocates.
  const int32_t allocations = ctx->allocCounter;
  Bytes record{0, 0};
  EXPECT_EQ(FormatAcl(ctx, record.data()), 0);
  const Bytes acl = join({entry(0x1001, {{4, 1}}), Bytes{0}});
  // The record is a length, low byte first, followed by the list. Here it is 13: one entry of 12
  // bytes and the zero byte that ends the walk.
  record = {static_cast<uint8_t>(acl.size()), 0};
  record.insert(record.end(), acl.begin(), acl.end());
  EXPECT_EQ(FormatAcl(ctx, record.data()), 0);
  EXPECT_EQ(FormatAcl(ctx, nullptr), 0);
  EXPECT_EQ(FormatAcl(nullptr, record.data()), 0);
  EXPECT_EQ(ctx->allocCounter, allocations);
  EXPECT_TRUE(errors().empty());
  const uint8_t key[8] = {};
  // A missing statement is reported through the callback, and the answer is still 0, so the return
  // value alone does not show the error.
  EXPECT_EQ(GetACL(ctx, nullptr, "T", "C", key), 0);
  EXPECT_EQ(errors().back().message, "Missing Stmt in getACL");
  EXPECT_EQ(GetACL2(ctx, nullptr, 1, "T", 1, "C", key), 0);
  EXPECT_EQ(errors().back().message, "Missing Stmt in getACL");
  Stmt* s = zel::newStmt(ctx, nullptr, nullptr);
  EXPECT_EQ(GetACL(ctx, s, "T", "C", key), 0);
  EXPECT_EQ(GetACL2(ctx, s, 1, "T", 1, "C", key), 0);
  zel::releaseStmtBlock(ctx, s, false);
  EXPECT_EQ(ctx->allocCounter, allocations);  // the name copies are given back
  // Makes the allocation with this label fail. The setting is global, so it is cleared right after
  // the call, or it would reach later allocations too.
  zel::failAllocationLabel = "binACL";
  EXPECT_EQ(FormatAcl(ctx, record.data()), 0);
  zel::failAllocationLabel = nullptr;
  EXPECT_EQ(errors().back().message, "OutOfMemoryError : @binACL");
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, AclEntryLines) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS, "//host/db_file", zel::TRACE_ENTRY);
  // Drops what connecting has traced, so that index 0 below is the line of the first call made
  // here.
  traces().clear();
  const uint8_t key[8] = {};
  GetACL(ctx, nullptr, "T", "C", key);
  GetACL2(ctx, nullptr, 1, "T", 1, "C", key);
  const Bytes record{0, 0};
  FormatAcl(ctx, record.data());
  ASSERT_GE(traces().size(), 2u);
  EXPECT_EQ(traces()[0], "getACL");
  EXPECT_NE(std::find(traces().begin(), traces().end(), "getACL2"), traces().end());
  // FormatAcl was called last, yet the last trace does not name it: it writes no entry line.
  EXPECT_EQ(traces().back().find("FormatAcl"), std::string::npos);
  SetTraceLev(ctx, 0);
  Disconnect(ctx, 0);
}
