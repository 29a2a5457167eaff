// The access check over a table of lists and identities, the generic mapping, list
// validation and building, and the identity texts.
#include <gtest/gtest.h>
#include <sql_nelo/security.h>

#include <cstring>
#include <vector>

#include "acl_lists.h"
#include "security/acl.h"
#include "security/identity.h"

namespace sec = nelo::security;

namespace {

// Checks the access decision and the parts it rests on: lists are built in memory, validated, and
// then walked for a token that holds a user's identity and its groups. The table test goes through
// make_list, acl_valid and check_access in that order, so a list that was built wrongly stops the
// test before its decision is judged. The remaining tests cover generic rights, damaged or
// overfull lists, and the conversion between identities and their texts.
const nelo_sid kAlice = sec::user_sid(1001);
const nelo_sid kBob = sec::user_sid(1002);
const nelo_sid kStaff = sec::group_sid(50);
const nelo_sid kOther = sec::group_sid(60);


// The user 1001 with its own group and group 50, so entries for kAlice and for kStaff both apply,
// while those for kBob and kOther do not.
sec::token alice_in_staff() {
  const uint32_t groups[] = {1001, 50};
  return sec::token_of(1001, groups, 2);
}

// One row: the list, the identity that asks, the rights it wants and the status expected, where 1
// means granted.
struct Case {
  const char* what;
  std::vector<Entry> entries;
  sec::token who;
  uint32_t desired;
  cond_value expected;
};

TEST(AccessCheck, TableOfListsAndIdentities) {
  constexpr uint8_t A = NELO_ACE_ACCESS_ALLOWED, D = NELO_ACE_ACCESS_DENIED;
  const uint32_t root_groups[] = {0};
  // User id 0 has the local system identity, which passes even an empty list or a deny of
  // everything.
  const sec::token root = sec::token_of(0, root_groups, 1);
  sec::token admin = alice_in_staff();
  // Holding the administrators identity is enough to pass the deny on kAlice in the last row.
  admin.groups.push_back(sec::administrators());
  // Order decides. For 0x3, an allow of 0x1 leaves 0x2 open, so a following deny of 0x2 refuses
  // although a later entry allows it. Once the first entry has granted all of 0x3, a later deny
  // has no effect. Rights still open at the end of the list are refused.
  const std::vector<Case> cases = {
      {"user allowed", {{A, 0x3, kAlice}}, alice_in_staff(), 0x3, 1},
      {"group allowed", {{A, 0x3, kStaff}}, alice_in_staff(), 0x1, 1},
      {"rights add up over entries", {{A, 0x1, kAlice}, {A, 0x2, kStaff}}, alice_in_staff(), 0x3, 1},
      {"part of the rights", {{A, 0x1, kAlice}}, alice_in_staff(), 0x3, NELO$_ACCESS_DENIED},
      {"other identities only", {{A, 0xFF, kBob}, {A, 0xFF, kOther}}, alice_in_staff(), 0x1, NELO$_ACCESS_DENIED},
      {"denied", {{D, 0x1, kAlice}}, alice_in_staff(), 0x1, NELO$_ACCESS_DENIED},
      {"deny before allow", {{D, 0x2, kStaff}, {A, 0x3, kAlice}}, alice_in_staff(), 0x2, NELO$_ACCESS_DENIED},
      {"deny of other rights", {{D, 0x4, kStaff}, {A, 0x3, kAlice}}, alice_in_staff(), 0x3, 1},
      {"deny after partial allow", {{A, 0x1, kAlice}, {D, 0x2, kStaff}, {A, 0x2, kAlice}}, alice_in_staff(), 0x3,
       NELO$_ACCESS_DENIED},
      {"allow after full grant", {{A, 0x3, kAlice}, {D, 0x3, kStaff}}, alice_in_staff(), 0x3, 1},
      {"generic all grants any", {{A, NELO_GENERIC_ALL, kStaff}}, alice_in_staff(), 0x73FFF, 1},
      {"generic all is not 0x80000", {{A, NELO_GENERIC_ALL, kStaff}}, alice_in_staff(), 0x80000,
       NELO$_ACCESS_DENIED},
      {"generic all desired", {{A, 0x73FFF, kAlice}}, alice_in_staff(), NELO_GENERIC_ALL, 1},
      {"generic read maps to nothing", {{A, NELO_GENERIC_READ, kAlice}}, alice_in_staff(), 0x1,
       NELO$_ACCESS_DENIED},
      {"denied generic all", {{D, NELO_GENERIC_ALL, kStaff}, {A, 0x1, kAlice}}, alice_in_staff(), 0x1,
       NELO$_ACCESS_DENIED},
      {"empty list", {}, alice_in_staff(), 0x1, NELO$_ACCESS_DENIED},
      {"local system, empty list", {}, root, NELO_GENERIC_ALL, 1},
      {"local system, denied", {{D, NELO_GENERIC_ALL, sec::local_system()}}, root, 0x1, 1},
      {"administrators group", {{D, 0x1, kAlice}}, admin, 0x1, 1},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> list = make_list(c.entries);
    ASSERT_TRUE(sec::acl_valid(list.data())) << c.what;
    EXPECT_EQ(sec::check_access(c.who, list.data(), c.desired), c.expected) << c.what;
  }
}

TEST(AccessCheck, GenericMapping) {
  // Generic read, write and execute are dropped and add no specific right. Only generic all
  // expands, and other bits pass through: 0x73FFF with 0x80000 gives 0xF3FFF.
  EXPECT_EQ(sec::map_generic(NELO_GENERIC_READ | NELO_GENERIC_WRITE | NELO_GENERIC_EXECUTE), 0u);
  EXPECT_EQ(sec::map_generic(NELO_GENERIC_ALL), 0x73FFFu);
  EXPECT_EQ(sec::map_generic(NELO_GENERIC_ALL | 0x80000), 0xF3FFFu);
}

TEST(AccessCheck, TheAdministrationGroupGivesTheAdministratorsIdentity) {
  if (!sec::state().admin_group_known) GTEST_SKIP() << "no administration group on this machine";
  // The administration group's id among the groups is what adds the administrators identity; the
  // same user without it does not get it.
  const uint32_t groups[] = {1001, sec::state().admin_gid};
  EXPECT_TRUE(sec::token_of(1001, groups, 2).holds(sec::administrators()));
  const uint32_t plain[] = {1001};
  EXPECT_FALSE(sec::token_of(1001, plain, 1).holds(sec::administrators()));
}

TEST(AccessCheck, DamagedListsAreRefused) {
  std::vector<uint8_t> list = make_list({{NELO_ACE_ACCESS_ALLOWED, 0x1, kAlice}});
  EXPECT_TRUE(sec::acl_valid(list.data()));
  // Each change is made to a fresh copy, so it is judged alone. The result is true when the
  // validator refuses the copy.
  auto damaged = [&](auto change) {
    std::vector<uint8_t> copy = list;
    change(copy.data());
    return !sec::acl_valid(copy.data());
  };
  // The list header takes octets 0 to 7, with the size at 2 and the entry count at 4. The first
  // entry starts at 8, with its size at 10 and its identity at 16; sizes are stored low octet
  // first.
  EXPECT_TRUE(damaged([](uint8_t* l) { l[0] = 3; }));                     // revision
  EXPECT_TRUE(damaged([](uint8_t* l) { l[4] = 2; }));                     // a second entry beyond the list
  EXPECT_TRUE(damaged([](uint8_t* l) { l[2] = 20; l[3] = 0; }));          // size cuts the entry
  EXPECT_TRUE(damaged([](uint8_t* l) { l[8] = 7; }));                     // entry type
  EXPECT_TRUE(damaged([](uint8_t* l) { l[10] = 0xFC; l[11] = 0x7F; }));   // entry size past the list
  EXPECT_TRUE(damaged([](uint8_t* l) { l[10] = 10; l[11] = 0; }));        // entry size too small, unaligned
  // Octet 17 is the identity's count of sub-authorities, which may be 8 at most.
  EXPECT_TRUE(damaged([](uint8_t* l) { l[16 + 1] = 9; }));                // too many sub-authorities
  EXPECT_TRUE(damaged([](uint8_t* l) { l[16] = 2; }));                    // identity revision
}

TEST(AccessCheck, ListsThatDoNotFitAreRefused) {
  // Room for one entry only: 8 octets of header and 20 of entry make 28, and a second would need
  // 48. The refused addition must leave the list valid.
  uint8_t small[30];
  ASSERT_TRUE(sec::acl_init(small, sizeof small));
  EXPECT_TRUE(sec::acl_add(small, NELO_ACE_ACCESS_ALLOWED, 1, sec::local_system()));  // 8 + 12
  EXPECT_FALSE(sec::acl_add(small, NELO_ACE_ACCESS_ALLOWED, 1, sec::local_system()));
  EXPECT_TRUE(sec::acl_valid(small));
  // One octet less than the list header needs.
  EXPECT_FALSE(sec::acl_init(small, 7));
}

TEST(Identities, TextsParseWithBoundsChecks) {
  struct T {
    const char* text;
    bool ok;
  };
  // The limits are 8 sub-authorities, each below 4294967296 (32 bits), and an authority below
  // 281474976710656 (48 bits). An authority is required, but sub-authorities may be absent, so
  // S-1-5 parses and S-1 does not.
  const T table[] = {
      {"S-1-5-18", true},           {"S-1-22-1-1000", true},      {"S-1-5-32-544", true},
      {"S-1-5", true},              {"S-1-1-1-2-3-4-5-6-7-8", true}, {"S-1-1-1-2-3-4-5-6-7-8-9", false},
      {"S-1-5-4294967296", false},  {"S-1-281474976710656", false}, {"S-2-5-18", false},
      {"S-1-5-", false},            {"S-1--5", false},            {"X-1-5-18", false},
      {"S-1-5-18x", false},         {"", false},                  {"S-1", false},
  };
  for (const T& t : table) {
    nelo_sid s{};
    EXPECT_EQ(sec::parse_sid(t.text, &s), t.ok) << t.text;
    if (t.ok) {
      // An accepted text must come back unchanged, which shows that no part was lost or altered in
      // parsing.
      EXPECT_EQ(sec::sid_text(s), t.text);
    }
  }
  // User id 0 gets the well-known local system identity, while a group id is placed behind the
  // Unix group prefix.
  EXPECT_EQ(sec::sid_text(sec::user_sid(0)), "S-1-5-18");
  EXPECT_EQ(sec::sid_text(sec::group_sid(27)), "S-1-22-2-27");
}

}  // namespace
