// The exported identity and access-check routines, as the process (root on the test
// machines: the local system identity) sees them.
#include <gtest/gtest.h>
#include <sql_nelo/security.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Calls the exported identity, access-list and account look-up routines as the process user, and
// compares identities in their text form. Expected values depend on the uid: root appears as the
// local system identity, which passes checks that a list alone would refuse. Lists are built in
// local byte buffers by nelo_nt_init_acl and then checked, read or damaged in place.
std::string text_of(const void* sid) {
  char buffer[64];
  EXPECT_EQ(nelo_nt_sid_to_text(sid, buffer, sizeof buffer), 1);
  return buffer;
}

TEST(Security, ClientIdentityIsTheProcessUser) {
  // Root has its own identity instead of one made from uid 0; uid 1000 would give "S-1-22-1-1000".
  const std::string expected = ::getuid() == 0 ? "S-1-5-18" : "S-1-22-1-" + std::to_string(::getuid());
  EXPECT_EQ(text_of(get_client_psid()), expected);
  void* copy = get_thread_security_identifier();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(nelo_nt_equal_sid(copy, get_client_psid()), 1);
  // The copy belongs to the caller and is released with free, unlike the pointer from
  // get_client_psid, which is not freed.
  std::free(copy);
}

TEST(Security, CheckArgumentsAndDamagedLists) {
  uint8_t list[64];
  ASSERT_EQ(nelo_nt_init_acl(list, sizeof list, 0, 0, 0), 1);
  EXPECT_EQ(nelo_nt_check_protection(nullptr, 1), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_nt_check_protection(list, 0), NELO$_INVALID_ARGUMENT);
  // Damage to the first byte makes the list invalid, which is reported apart from a plain denial.
  list[0] = 9;
  EXPECT_EQ(nelo_nt_check_protection(list, 1), NELO$_INVALID_ACL);
}

TEST(Security, ClientListGrantsTheClient) {
  uint8_t list[128];
  ASSERT_EQ(nelo_nt_init_acl(list, sizeof list, 1, 0x5, 0), 1);
  EXPECT_EQ(nelo_nt_check_protection(list, 0x5), 1);
  // One entry needs at least 28 bytes: 8 for the list head, 8 before the identity and 12 for the
  // shortest identity used here. A size of 12 is therefore too small.
  EXPECT_EQ(nelo_nt_init_acl(list, 12, 1, 0x5, 0), NELO$_TXTTRU);
  EXPECT_EQ(nelo_nt_init_acl(nullptr, 12, 1, 0x5, 0), NELO$_ACCESS_VIOLATION);
}

TEST(Security, LocalSystemPassesEveryCheck) {
  if (::getuid() != 0) GTEST_SKIP() << "not running as root";
  uint8_t list[64];
  ASSERT_EQ(nelo_nt_init_acl(list, sizeof list, 0, 0, 0), 1);
  EXPECT_EQ(nelo_nt_check_protection(list, NELO_GENERIC_ALL), 1);
  EXPECT_EQ(client_has_admin_privileges(), 1);
}

TEST(Security, PrivilegedListHoldsTheWellKnownIdentities) {
  uint8_t list[256];
  ASSERT_EQ(nelo_nt_init_acl(list, sizeof list, 1, 0, 1), 1);
  nelo_acl head;
  std::memcpy(&head, list, sizeof head);
  // local system and administrators; the client too unless it is the local system
  EXPECT_EQ(head.entry_count, ::getuid() == 0 ? 2 : 3);
  // The head takes 8 bytes and an identity starts 8 bytes into its entry, so the first is at 16.
  // That entry is 20 bytes long (8 + 12), which puts the second identity at 36.
  EXPECT_EQ(text_of(list + 8 + 8), "S-1-5-18");
  EXPECT_EQ(text_of(list + 8 + 20 + 8), "S-1-5-32-544");
}

TEST(Security, CopyAndCompare) {
  nelo_sid s;
  ASSERT_EQ(nelo_nt_sid_from_text("S-1-22-2-27", &s), 1);
  EXPECT_EQ(nelo_nt_sid_length(&s), 16u);
  uint8_t dest[16];
  // One byte short of the 16 needed (8 plus two 4-byte parts, 2 and 27). The failed call stores
  // the needed size here, so the same variable serves for the second try.
  uint32_t size = 15;
  EXPECT_EQ(nelo_nt_copy_sid(&size, dest, &s), 0);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(nelo_nt_copy_sid(&size, dest, &s), 1);
  EXPECT_EQ(nelo_nt_equal_sid(dest, &s), 1);
  EXPECT_EQ(nelo_nt_equal_sid(nullptr, &s), 0);
  char small[8];
  // The text has 11 characters and a terminator, too many for 8 bytes.
  EXPECT_EQ(nelo_nt_sid_to_text(&s, small, sizeof small), NELO$_TXTTRU);
  EXPECT_EQ(nelo_nt_sid_from_text("S-1-22-x", &s), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_nt_sid_from_text(nullptr, &s), NELO$_ACCESS_VIOLATION);
}

TEST(Security, AccountLookUps) {
  void* root = get_user_security_identifier("root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(text_of(root), "S-1-5-18");
  std::free(root);
  void* admins = get_user_security_identifier("BUILTIN\\Administrators");
  ASSERT_NE(admins, nullptr);
  EXPECT_EQ(text_of(admins), "S-1-5-32-544");
  std::free(admins);
  EXPECT_EQ(get_user_security_identifier("no-such-account-here"), nullptr);
  // The account root exists, so it is the foreign domain that makes this look-up fail.
  EXPECT_EQ(get_user_security_identifier("OTHERDOMAIN\\root"), nullptr);
  EXPECT_EQ(get_user_security_identifier(nullptr), nullptr);
}

}  // namespace
