// Privilege queries and account look-ups of the process.
#include <gtest/gtest.h>
#include <sql_nelo/security.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// The capability sets of this thread, as the kernel reports them.
bool capability_line(const char* name, unsigned long long* value) {
  // Linux keeps capabilities per thread, hence the thread's own status file and not that of the
  // process.
  FILE* f = std::fopen("/proc/thread-self/status", "r");
  if (f == nullptr) return false;
  char line[256];
  bool found = false;
  // A search that may match only at position 0 is a test for a prefix. The value after the name is
  // read as hexadecimal, and a line that matches but does not parse leaves the result false.
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::string(line).rfind(name, 0) == 0) found = std::sscanf(line + std::string(name).size(), " %llx", value) == 1;
  std::fclose(f);
  return found;
}

TEST(Privileges, FollowTheCapabilitySets) {
  unsigned long long permitted = 0, effective = 0, ambient = 0;
  ASSERT_TRUE(capability_line("CapPrm:", &permitted));
  ASSERT_TRUE(capability_line("CapEff:", &effective));
  // Not asserted, because older kernels have no such line; the set then counts as empty.
  capability_line("CapAmb:", &ambient);
  struct T {
    const char* name;
    int capability;
  };
  const T table[] = {{"SeDebugPrivilege", 19}, {"SeBackupPrivilege", 2}, {"SeShutdownPrivilege", 22},
                     {"SeTcbPrivilege", 21}, {"SeTakeOwnershipPrivilege", 0}};
  for (const T& t : table) {
    const unsigned long long bit = 1ull << t.capability;
    // Permitted gives 1, effective adds 2 and ambient adds 4, but without the permitted bit the
    // answer is 0. A capability that is permitted and effective but not ambient gives 3.
    const int expected =
        (permitted & bit) == 0 ? 0 : 1 | ((effective & bit) != 0 ? 2 : 0) | ((ambient & bit) != 0 ? 4 : 0);
    EXPECT_EQ(nelo_sec_check_priv_enabled(t.name), expected) << t.name;
  }
  // Expected to be fully enabled whatever capabilities the thread has.
  EXPECT_EQ(nelo_sec_check_priv_enabled("SeChangeNotifyPrivilege"), 7);
  EXPECT_EQ(nelo_sec_check_priv_enabled("sedebugprivilege"), 0);  // names compare exactly
  EXPECT_EQ(nelo_sec_check_priv_enabled("SeNoSuchPrivilege"), 0);
  EXPECT_EQ(nelo_sec_check_priv_enabled(nullptr), 0);
}

TEST(Accounts, CurrentUserAndDomain) {
  char user[64], domain[256];
  // The sizes carry the room in each buffer into the call, so they must be set beforehand.
  uint32_t user_size = sizeof user, domain_size = sizeof domain, sid_size = 40;
  nelo_sid sid;
  cond_value status = 0;
  ASSERT_EQ(nelo_nt_get_user(user, &user_size, domain, &domain_size, &sid, &sid_size, &status), 1);
  EXPECT_EQ(status, 1u);
  char host[256] = {};
  ::gethostname(host, sizeof host);
  EXPECT_STREQ(domain, host);
  EXPECT_EQ(nelo_nt_equal_sid(&sid, get_client_psid()), 1);
  char client[64];
  ASSERT_EQ(nelo_get_client_name(client, sizeof client), 1);
  EXPECT_STREQ(client, user);
  // One octet has room for the terminator only, so the name is reported as truncated.
  EXPECT_EQ(nelo_get_client_name(client, 1), NELO$_TXTTRU);
  user_size = 1;
  // The identity and its size may be null when not wanted: the failure reported is the short name
  // buffer, not a bad argument.
  EXPECT_EQ(nelo_nt_get_user(user, &user_size, domain, &domain_size, nullptr, nullptr, &status), 0);
  EXPECT_EQ(status, NELO$_TXTTRU);
  EXPECT_EQ(nelo_nt_get_user(nullptr, &user_size, domain, &domain_size, nullptr, nullptr, &status), 0);
  EXPECT_EQ(status, NELO$_INVALID_ARGUMENT);
}

TEST(Accounts, KindsAndGroups) {
  uint32_t sid_size = 40;
  nelo_sid sid;
  char name[64], domain[256];
  uint32_t name_size = sizeof name, domain_size = sizeof domain;
  cond_value status = 0;
  // The result tells the kind of account: 1 for a user, 2 for a group, 4 for the built-in
  // Administrators and 0 when nothing is found.
  EXPECT_EQ(nelo_nt_check_account("nobody", &sid, &sid_size, name, &name_size, domain, &domain_size, &status), 1);
  EXPECT_STREQ(name, "nobody");
  // The call may change the sizes, so they are set back to the full room before the next one.
  name_size = sizeof name, domain_size = sizeof domain, sid_size = 40;
  EXPECT_EQ(nelo_nt_check_account("root", &sid, &sid_size, name, &name_size, domain, &domain_size, &status), 1);
  name_size = sizeof name, domain_size = sizeof domain, sid_size = 40;
  EXPECT_EQ(nelo_nt_check_account("nogroup", &sid, &sid_size, name, &name_size, domain, &domain_size, &status), 2);
  char text[64];
  ASSERT_EQ(nelo_nt_sid_to_text(&sid, text, sizeof text), 1);
  // The text of a Unix group's identity begins with this prefix, followed by the group id.
  EXPECT_EQ(std::string(text).rfind("S-1-22-2-", 0), 0u);
  name_size = sizeof name, domain_size = sizeof domain, sid_size = 40;
  EXPECT_EQ(nelo_nt_check_account("Administrators", &sid, &sid_size, name, &name_size, domain, &domain_size, &status),
            4);
  EXPECT_STREQ(domain, "BUILTIN");
  // Null name and domain buffers are allowed here; the failure comes from the unknown name, as the
  // status shows.
  EXPECT_EQ(nelo_nt_check_account("no-such-account-here", &sid, &sid_size, nullptr, nullptr, nullptr, nullptr, &status),
            0);
  EXPECT_EQ(status, NELO$_OPFAIL);
  EXPECT_EQ(nelo_nt_group_exists("nogroup"), 1);
  EXPECT_EQ(nelo_nt_group_exists("Administrators"), 1);
  EXPECT_EQ(nelo_nt_group_exists("nobody"), 0);  // a user account
  EXPECT_EQ(nelo_nt_group_exists(nullptr), 0);
  sid_size = 40;
  EXPECT_EQ(nelo_nt_get_sid("SYSTEM", "NT AUTHORITY", &sid, &sid_size, &status), 1);
  ASSERT_EQ(nelo_nt_sid_to_text(&sid, text, sizeof text), 1);
  EXPECT_STREQ(text, "S-1-5-18");
  // Too small for any identity. The call fails but stores the size needed: 8 octets of fixed part
  // plus 4 for the single sub-authority of root, which makes 12.
  sid_size = 4;
  EXPECT_EQ(nelo_nt_get_sid("root", "", &sid, &sid_size, &status), 0);
  EXPECT_EQ(sid_size, 12u);
  EXPECT_EQ(nelo_nt_unload_netapi32(), 1);
}

}  // namespace
