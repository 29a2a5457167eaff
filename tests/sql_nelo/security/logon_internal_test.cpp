// Logons through the tests' own PAM configuration: the test module accepts one password,
// the deny configuration refuses everyone. The account is "nobody", present on every
// Debian system; its real password is never consulted.
#include <gtest/gtest.h>
#include <sql_nelo/runtime.h>
#include <sql_nelo/security.h>
#include <unistd.h>

#include <string>

#include "../../loaded_objects.h"
#include "platform/accounts.h"
#include "platform/logon.h"
#include "platform/syscall_posix.h"
#include "security/logon.h"

namespace sec = nelo::security;

namespace {

// Logs the account on through nelo_authenticate under PAM rules chosen by directory, then checks
// what the client identity, the logon token and the access checks report. SetUp selects the
// accepting rules before each test, and a test may switch to the denying ones. A logon changes
// state that outlives the call, and the outcome of loading libpam stays for the process, so the
// last two tests need a process in which no logon was tried before. The password must equal the
// one compiled into the PAM test module.
constexpr const char* kPassword = "nelo-test-password";

class Logon : public ::testing::Test {
 protected:
  void SetUp() override {
    nelo_pctl_setup_thread();
    nelo::platform::Credentials creds;
    std::string canonical;
    // The skip returns from SetUp at once and keeps the test body from running, so no test sees a
    // uid of 0 by default.
    if (nelo::platform::lookup_user("nobody", &creds, &canonical) != 0) GTEST_SKIP() << "no account nobody";
    nobody_uid_ = creds.uid;
    sec::set_logon_configuration_directory(PAM_ACCEPT_DIR);
  }
  // Looked up rather than written down, because it forms the tail of the expected identity: uid
  // 65534 gives "S-1-22-1-65534".
  uint32_t nobody_uid_ = 0;
};

std::string client_text() {
  char buffer[64];
  EXPECT_EQ(nelo_nt_sid_to_text(get_client_psid(), buffer, sizeof buffer), 1);
  return buffer;
}

TEST_F(Logon, TheTestPasswordLogsOnAndBecomesTheClient) {
  const std::string before = client_text();
  nelo_logon_token token;
  // Without a logon there is no token to hand out, which the call reports as 0 rather than as an
  // error status.
  EXPECT_EQ(nelo_sec_get_logon_token(&token), 0);
  ASSERT_EQ(nelo_authenticate("nobody", kPassword), 1);
  EXPECT_EQ(client_text(), "S-1-22-1-" + std::to_string(nobody_uid_));
  ASSERT_EQ(nelo_sec_get_logon_token(&token), 1);
  EXPECT_EQ(token.uid, nobody_uid_);
  ASSERT_GE(token.group_count, 1u);
  EXPECT_EQ(token.groups[0], token.gid);
  // The checks now run against the logged-on user, who is not privileged.
  uint8_t list[64];
  // Built with nothing granted, this list refuses even a single bit; the same list lets the local
  // system through.
  ASSERT_EQ(nelo_nt_init_acl(list, sizeof list, 0, 0, 0), 1);
  EXPECT_EQ(nelo_nt_check_protection(list, 1), NELO$_ACCESS_DENIED);
  EXPECT_EQ(client_has_admin_privileges(), 0);
  // The list must be built after the logon, since it grants 0x3 to whoever is the client at that
  // moment. Bits 0x1 and 0x2 then pass together, while 0x4 lies outside the grant.
  ASSERT_EQ(nelo_nt_init_acl(list, sizeof list, 1, 0x3, 0), 1);
  EXPECT_EQ(nelo_nt_check_protection(list, 0x3), 1);
  EXPECT_EQ(nelo_nt_check_protection(list, 0x4), NELO$_ACCESS_DENIED);
}

TEST_F(Logon, WrongPasswordLeavesTheClientUnchanged) {
  const std::string before = client_text();
  EXPECT_EQ(nelo_authenticate("nobody", "not-the-password"), NELO$_AUTH_FAILED);
  EXPECT_EQ(nelo_authenticate("nobody", ""), NELO$_AUTH_FAILED);
  EXPECT_EQ(client_text(), before);
  ASSERT_EQ(nelo_authenticate("nobody", kPassword), 1);
  const std::string logged_on = client_text();
  // The second half starts from a successful logon: a failed one must neither replace that
  // identity nor fall back to the process user.
  EXPECT_EQ(nelo_authenticate("nobody", "not-the-password"), NELO$_AUTH_FAILED);
  EXPECT_EQ(client_text(), logged_on);
}

TEST_F(Logon, RulesThatDenyRefuseTheTestPassword) {
  // Replaces the directory SetUp chose. The password is the right one, so the refusal can come
  // only from the rules.
  sec::set_logon_configuration_directory(PAM_DENY_DIR);
  EXPECT_EQ(nelo_authenticate("nobody", kPassword), NELO$_AUTH_FAILED);
  nelo_logon_token token;
  EXPECT_EQ(nelo_sec_get_logon_token(&token), 0);
}

TEST_F(Logon, UnknownAccountsAndBadArguments) {
  // Each case but the null password passes the accepted one, so the refusal comes from the name.
  EXPECT_EQ(nelo_authenticate("no-such-account-here", kPassword), NELO$_AUTH_FAILED);
  EXPECT_EQ(nelo_authenticate(nullptr, kPassword), NELO$_AUTH_FAILED);
  EXPECT_EQ(nelo_authenticate("nobody", nullptr), NELO$_AUTH_FAILED);
  EXPECT_EQ(nelo_authenticate("", kPassword), NELO$_AUTH_FAILED);
  // a group is not an account one logs on with
  EXPECT_EQ(nelo_authenticate("nogroup", kPassword), NELO$_AUTH_FAILED);
}

TEST_F(Logon, DomainPrefixMustBeTheReportedDomain) {
  std::string node;
  ASSERT_EQ(nelo::platform::node_name(&node), 0u);
  EXPECT_EQ(nelo_authenticate(("OTHER-" + node + "\\nobody").c_str(), kPassword), NELO$_AUTH_FAILED);
  EXPECT_EQ(nelo_authenticate((node + "\\nobody").c_str(), kPassword), 1);
  EXPECT_EQ(client_text(), "S-1-22-1-" + std::to_string(nobody_uid_));
}

// libpam is loaded by the first logon, not linked: the process maps it only then.
TEST_F(Logon, LibpamIsLoadedByTheFirstLogon) {
  EXPECT_FALSE(loading::mapped("libpam.so"));
  ASSERT_EQ(nelo_authenticate("nobody", kPassword), 1);
  EXPECT_TRUE(loading::mapped("libpam.so"));
}

TEST_F(Logon, ALibpamThatCannotBeLoadedRefusesEveryLogon) {
  using nelo::platform::syscalls;
  nelo::platform::SyscallTable saved = syscalls();
  // Only the libpam name fails; other libraries still load through the real dlopen. The lambda
  // captures nothing, so it can stand in for a plain function.
  syscalls().dlopen = [](const char* name, int flags) -> void* {
    return std::string(name) == "libpam.so.0" ? nullptr : ::dlopen(name, flags);
  };
  const uint32_t first = nelo::platform::pam_logon(sec::kPamService, PAM_ACCEPT_DIR, "nobody", kPassword);
  // Read straight after the call, before anything else can set another error.
  const uint32_t error = nelo::platform::last_error();
  // With the real dlopen back in place, the failures below can come only from the remembered
  // outcome.
  syscalls() = saved;
  EXPECT_EQ(first, nelo::platform::kErrorModNotFound);
  EXPECT_EQ(error, nelo::platform::kErrorModNotFound);
  // the outcome stays for the process: the library is not looked for again
  EXPECT_EQ(nelo::platform::pam_logon(sec::kPamService, PAM_ACCEPT_DIR, "nobody", kPassword),
            nelo::platform::kErrorModNotFound);
  EXPECT_EQ(nelo_authenticate("nobody", kPassword), NELO$_AUTH_FAILED);
  EXPECT_FALSE(loading::mapped("libpam.so"));
}

}  // namespace
