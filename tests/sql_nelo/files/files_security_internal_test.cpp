// The security create gives a new file: the access ACL (or, where the file system keeps
// none, the mode) that the security area makes of the default binary-file security, and
// of the terminal output file's user-only security.
#include <gtest/gtest.h>
#include <sql_nelo/files.h>
#include <sql_nelo/security.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files/create_file.h"
#include "platform/file_acl.h"
#include "security/file_security.h"

namespace {

namespace pf = nelo::platform;
namespace sec = nelo::security;

class NewFileSecurity : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nelo_files_sec_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  // Creates name with the protection word or the descriptor; returns its path.
  std::string create(const std::string& name, const uint32_t* protection, const nelo_security_attributes* security) {
    const std::string p = dir_ + "/" + name;
    nelo_rattrs r;
    nelo_io_rattrs_init(&r, 0, 0, 0, 0, 0, 0);
    nelo_fattrs a;
    nelo_io_fattrs_init(&a, p.c_str(), static_cast<uint32_t>(p.size()), nullptr, nullptr, 0, 0, NELO_RFM_STREAM, 3, 0, 0,
                        0);
    uint32_t t = 0;
    nelo_iosb iosb;
    EXPECT_EQ(nelo::files::create_file(&t, &iosb, &a, protection, &r, security), 1u) << name;
    nelo_io_close_file(t, nullptr);
    return p;
  }
  // What the security area makes of the list for the file as it is owned.
  static std::vector<pf::FileAclEntry> expected(const std::string& p, const nelo_security_attributes* security) {
    struct stat st;
    EXPECT_EQ(stat(p.c_str(), &st), 0);
    return sec::file_acl_for(security->security_descriptor->dacl, st.st_uid, st.st_gid, 0666);
  }
  std::string dir_;
};

TEST_F(NewFileSecurity, TheDefaultBinaryFileSecurityBecomesTheFilesAcl) {
  uint32_t binary = 0;
  nelo_io_pattrs_init(&binary, 0, 0, 0, 0, 1);
  const std::string p = create("binary.dat", &binary, nullptr);
  nelo_security_attributes* sa = default_binary_file_lpsa();
  ASSERT_NE(sa, nullptr);
  std::vector<pf::FileAclEntry> got;
  ASSERT_EQ(pf::file_get_acl(p.c_str(), &got), 0u);
  EXPECT_EQ(got, expected(p, sa));
  free_lpsa(sa);
}

TEST_F(NewFileSecurity, ADescriptorOfTheCallerDecidesAndWithoutOneTheFileIsOwnerOnly) {
  nelo_security_attributes* user_only = lpsa_file_user_only(get_client_psid());
  ASSERT_NE(user_only, nullptr);
  const std::string p = create("user.lis", nullptr, user_only);
  std::vector<pf::FileAclEntry> got;
  ASSERT_EQ(pf::file_get_acl(p.c_str(), &got), 0u);
  EXPECT_EQ(got, expected(p, user_only));
  free_lpsa(user_only);
  const mode_t old = umask(0);
  const std::string plain = create("plain.dat", nullptr, nullptr);
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
