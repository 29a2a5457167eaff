// File security descriptors and the modes they give new files.
#include <gtest/gtest.h>
#include <sql_nelo/security.h>
#include <unistd.h>

#include <cstring>

#include "security/acl.h"
#include "security/file_security.h"
#include "security/identity.h"

namespace sec = nelo::security;

namespace {

TEST(FileSecurity, UserOnlyGivesTheOwnerAlone) {
  nelo_security_attributes* sa = lpsa_file_user_only(get_client_psid());
  ASSERT_NE(sa, nullptr);
  EXPECT_EQ(sa->length, 12u);
  EXPECT_EQ(sa->inherit_handle, 0u);
  ASSERT_NE(sa->security_descriptor, nullptr);
  EXPECT_TRUE(sec::acl_valid(sa->security_descriptor->dacl));
  EXPECT_EQ(sec::file_mode_for(sa, 0666), 0600u);
  EXPECT_EQ(sec::file_mode_for(sa, 0777), 0700u);
  EXPECT_EQ(sec::file_mode_for(sa, 04640), 04600u);  // bits other than the permissions stay
  free_lpsa(sa);
}

TEST(FileSecurity, EveryoneEntryOpensTheOtherClasses) {
  // A list the tests build: read for everyone.
  nelo_security_descriptor d{1, 0, NELO_SD_HAS_LIST, nullptr, 0};
  alignas(4) uint8_t list[64];
  ASSERT_TRUE(sec::acl_init(list, sizeof list));
  ASSERT_TRUE(sec::acl_add(list, NELO_ACE_ACCESS_ALLOWED, 0x1, sec::make_sid(1, {0})));
  d.dacl = reinterpret_cast<const nelo_acl*>(list);
  nelo_security_attributes sa{12, &d, 0};
  const uint32_t mode = sec::file_mode_for(&sa, 0666);
  EXPECT_EQ(mode & 0077, 0004u);
  // An entry for another user adds nothing for the owner unless the owner is privileged.
  ASSERT_TRUE(sec::acl_add(list, NELO_ACE_ACCESS_ALLOWED, 0x3, sec::user_sid(::getuid() + 1)));
  EXPECT_EQ(sec::file_mode_for(&sa, 0666) & 0700, ::getuid() == 0 ? 0600u : 0u);
  list[0] = 7;  // damaged: grants nothing
  EXPECT_EQ(sec::file_mode_for(&sa, 0666), 0u);
}

TEST(FileSecurity, DefaultBinaryFileAndUnprotected) {
  nelo_security_attributes* sa = default_binary_file_lpsa();
  ASSERT_NE(sa, nullptr);
  nelo_acl head;
  std::memcpy(&head, sa->security_descriptor->dacl, sizeof head);
  EXPECT_EQ(head.entry_count, ::getuid() == 0 ? 2 : 3);
  // Root is the local system identity: full access; others only manage the list, which
  // gives no data bits.
  EXPECT_EQ(sec::file_mode_for(sa, 0666) & 0700, ::getuid() == 0 ? 0600u : 0u);
  free_lpsa(sa);
  nelo_security_attributes* open = unprotected_lpsa();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open, unprotected_lpsa());
  EXPECT_EQ(sec::file_mode_for(open, 0644), 0644u);
  free_lpsa(open);  // kept
  EXPECT_EQ(sec::file_mode_for(unprotected_lpsa(), 0640), 0640u);
  EXPECT_EQ(sec::file_mode_for(nullptr, 0640), 0640u);
  EXPECT_EQ(lpsa_file_user_only(nullptr), nullptr);
  free_lpsa(nullptr);
}

}  // namespace
