// Access-control lists on files: the POSIX ACL a list gives (a table of lists, denied
// entries carried by narrowing), the ACL set on real files of tmpfs and ext4 and read
// back, the access it gives a process of another user, and the mode bits where the file
// system keeps no ACLs (a refusal injected through the system-call table).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sql_nelo/security.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "platform/file_acl.h"
#include "platform/syscall_posix.h"
#include "acl_lists.h"
#include "security/acl.h"
#include "security/file_security.h"
#include "security/identity.h"

namespace sec = nelo::security;
namespace pf = nelo::platform;

namespace {

// Ids that no account of the machine has: their groups cannot be looked up.
constexpr uint32_t kOwner = 424201, kOwnerGroup = 424202, kU = 424203, kG1 = 424211, kG2 = 424212;
constexpr uint8_t A = NELO_ACE_ACCESS_ALLOWED, D = NELO_ACE_ACCESS_DENIED;
constexpr uint32_t R = 0x1, W = 0x2, X = 0x20;


using Acl = std::vector<pf::FileAclEntry>;
pf::FileAclEntry owner(uint32_t p) { return {pf::AclTag::owner, 0, p}; }
pf::FileAclEntry user(uint32_t id, uint32_t p) { return {pf::AclTag::user, id, p}; }
pf::FileAclEntry owning(uint32_t p) { return {pf::AclTag::owning_group, 0, p}; }
pf::FileAclEntry group(uint32_t id, uint32_t p) { return {pf::AclTag::group, id, p}; }
pf::FileAclEntry mask(uint32_t p) { return {pf::AclTag::mask, 0, p}; }
pf::FileAclEntry other(uint32_t p) { return {pf::AclTag::other, 0, p}; }

std::string show(const Acl& acl) {
  std::string s;
  for (const auto& e : acl)
    s += std::to_string(static_cast<int>(e.tag)) + ":" + std::to_string(e.id) + ":" + std::to_string(e.permissions) + " ";
  return s;
}

struct Case {
  const char* what;
  std::vector<Entry> list;
  uint32_t requested;
  Acl expected;
};

TEST(FileAcl, ListsBecomeAclsAndDeniesNarrow) {
  const nelo_sid everyone = sec::make_sid(1, {0});
  const nelo_sid owner_sid = sec::user_sid(kOwner), u = sec::user_sid(kU);
  const nelo_sid g0 = sec::group_sid(kOwnerGroup), g1 = sec::group_sid(kG1), g2 = sec::group_sid(kG2);
  const std::vector<Case> cases = {
      {"owner only", {{A, R | W, owner_sid}}, 0777, {owner(6), owning(0), other(0)}},
      {"generic all for the owner", {{A, NELO_GENERIC_ALL, owner_sid}}, 0777, {owner(7), owning(0), other(0)}},
      {"the requested mode limits each class", {{A, NELO_GENERIC_ALL, owner_sid}, {A, R | W, u}, {A, R | W, everyone}},
       0640, {owner(6), user(kU, 4), owning(0), mask(4), other(0)}},
      {"a named user and the everyone identity", {{A, R | W, u}, {A, R, everyone}}, 0777,
       {owner(0), user(kU, 6), owning(0), mask(6), other(4)}},
      {"a user's own deny before its allow is exact", {{D, W, u}, {A, R | W, u}}, 0777,
       {owner(0), user(kU, 4), owning(0), mask(4), other(0)}},
      {"allow before deny: the walk has granted already", {{A, R | W, u}, {D, W, u}}, 0777,
       {owner(0), user(kU, 6), owning(0), mask(6), other(0)}},
      {"another group's deny narrows a group", {{A, R | W, g1}, {D, W, g2}}, 0777,
       {owner(0), owning(0), group(kG1, 4), group(kG2, 0), mask(4), other(0)}},
      {"the owning group is narrowed the same way", {{A, R | W | X, g0}, {D, X, g1}}, 0777,
       {owner(0), owning(6), group(kG1, 0), mask(6), other(0)}},
      {"everyone's deny narrows every group", {{D, X, everyone}, {A, R | X, g1}}, 0777,
       {owner(0), owning(0), group(kG1, 4), mask(4), other(0)}},
      {"a user whose groups are unknown loses what any group is denied", {{D, W, g1}, {A, R | W, u}}, 0777,
       {owner(0), user(kU, 4), owning(0), group(kG1, 0), mask(4), other(0)}},
      {"a user's deny leaves the others alone", {{D, R, u}, {A, R, everyone}}, 0777,
       {owner(0), user(kU, 0), owning(0), mask(4), other(4)}},  // never an empty mask
      {"rights beyond read, write and execute give no bits", {{A, 0x60000, owner_sid}, {A, 0x4 | 0x8, u}}, 0777,
       {owner(0), user(kU, 0), owning(0), mask(4), other(0)}},
      {"the local system identity has no entry", {{A, NELO_GENERIC_ALL, sec::local_system()}}, 0777,
       {owner(0), owning(0), other(0)}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> list = make_list(c.list);
    ASSERT_TRUE(sec::acl_valid(list.data())) << c.what;
    const Acl got = sec::file_acl_for(list.data(), kOwner, kOwnerGroup, c.requested);
    EXPECT_EQ(got, c.expected) << c.what << ": " << show(got);
  }
}

TEST(FileAcl, TheAdministratorsAreTheConfiguredGroup) {
  const sec::process_state& s = sec::state();
  if (!s.admin_group_known) GTEST_SKIP() << "this machine has no administration group";
  const std::vector<uint8_t> list = make_list({{A, R, sec::administrators()}, {D, R, sec::group_sid(kG1)}});
  const Acl got = sec::file_acl_for(list.data(), kOwner, kOwnerGroup, 0777);
  // Privileged: every right, whatever else is denied.
  const Acl expected = {owner(0), owning(0), group(std::min(s.admin_gid, kG1), s.admin_gid < kG1 ? 7u : 0u),
                        group(std::max(s.admin_gid, kG1), s.admin_gid < kG1 ? 0u : 7u), mask(7), other(0)};
  EXPECT_EQ(got, expected) << show(got);
}

// A new file in a directory; the tests remove it.
class FileOn : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string dir = GetParam();
    if (dir == ".") {
      char cwd[4096];
      ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
      dir = cwd;
    }
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) GTEST_SKIP() << dir << " is not there";
    path_ = dir + "/file_acl_" + std::to_string(::getpid());
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd_, 0) << path_;
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // Whether the list's ACL can be set here; the reason when it cannot.
  bool acls_here(std::string* why) {
    const Acl minimal = {owner(6), owning(0), other(0)};
    const uint32_t e = pf::file_set_acl(fd_, minimal);
    if (e == pf::kErrorNotSupported) *why = std::string("the file system of ") + GetParam() + " keeps no ACLs";
    return e == 0;
  }
  std::string path_;
  int fd_ = -1;
};

TEST_P(FileOn, AclIsSetAndReadsBack) {
  std::string why;
  if (!acls_here(&why)) GTEST_SKIP() << why;
  struct stat st;
  ASSERT_EQ(::fstat(fd_, &st), 0);
  const std::vector<uint8_t> list =
      make_list({{A, R | W, sec::user_sid(kU)}, {A, R, sec::group_sid(kG1)}, {D, R, sec::group_sid(kG2)},
                 {A, R, sec::make_sid(1, {0})}});
  nelo_security_descriptor d{1, 0, NELO_SD_HAS_LIST, reinterpret_cast<const nelo_acl*>(list.data()), 0};
  nelo_security_attributes sa{12, &d, 0};
  ASSERT_EQ(sec::apply_file_security(fd_, &sa, 0666), 1);
  Acl read_back;
  ASSERT_EQ(pf::file_get_acl(path_.c_str(), &read_back), 0u);
  EXPECT_EQ(read_back, sec::file_acl_for(list.data(), st.st_uid, st.st_gid, 0666)) << show(read_back);
  const auto has = [&](pf::FileAclEntry e) { return std::find(read_back.begin(), read_back.end(), e) != read_back.end(); };
  // getfacl's view: kU (no account here, so its groups are unknown) and kG1 lose the
  // read that kG2 is denied, since their members may be in kG2; others read.
  EXPECT_TRUE(has(user(kU, 2))) << show(read_back);
  EXPECT_TRUE(has(group(kG1, 0))) << show(read_back);
  EXPECT_TRUE(has(group(kG2, 0))) << show(read_back);
  EXPECT_TRUE(has(mask(2))) << show(read_back);
  EXPECT_TRUE(has(other(4))) << show(read_back);
  // The group class bits of the mode show the mask.
  ASSERT_EQ(::fstat(fd_, &st), 0);
  EXPECT_EQ((st.st_mode >> 3) & 7, 2u);
}

// Whether a child running as nobody can open the file for reading.
bool nobody_can_read(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::_exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "the child could not become nobody";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_P(FileOn, TheSystemHonoursTheAcl) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as nobody";
  std::string why;
  if (!acls_here(&why)) GTEST_SKIP() << why;
  pf::Credentials nobody;
  std::string canonical;
  if (pf::lookup_user("nobody", &nobody, &canonical) != 0 || nobody.uid != 65534) GTEST_SKIP() << "no account nobody";
  // The directory must let nobody through.
  const std::string dir = path_.substr(0, path_.rfind('/'));
  struct stat dst;
  ASSERT_EQ(::stat(dir.c_str(), &dst), 0);
  if ((dst.st_mode & 0001) == 0) GTEST_SKIP() << dir << " cannot be searched by others";
  const nelo_sid nobody_sid = sec::user_sid(65534);
  struct Row {
    std::vector<Entry> list;
    bool readable;
  } rows[] = {
      {{{A, R, nobody_sid}}, true},
      {{{D, R, nobody_sid}, {A, R, nobody_sid}}, false},
      {{{D, W, nobody_sid}, {A, R | W, nobody_sid}}, true},
      {{{A, R, sec::make_sid(1, {0})}}, true},                          // everyone
      {{{D, R, nobody_sid}, {A, R, sec::make_sid(1, {0})}}, false},      // a named user is matched first
      {{{A, R, sec::group_sid(65534)}, {D, R, sec::group_sid(1)}}, false},  // narrowed: may hold group 1 too
      {{{A, R, sec::user_sid(65533)}}, false},
  };
  for (const Row& r : rows) {
    const size_t row = static_cast<size_t>(&r - rows);
    const std::vector<uint8_t> list = make_list(r.list);
    nelo_security_descriptor d{1, 0, NELO_SD_HAS_LIST, reinterpret_cast<const nelo_acl*>(list.data()), 0};
    nelo_security_attributes sa{12, &d, 0};
    ASSERT_EQ(sec::apply_file_security(fd_, &sa, 0666), 1);
    Acl acl;
    ASSERT_EQ(pf::file_get_acl(path_.c_str(), &acl), 0u);
    EXPECT_EQ(nobody_can_read(path_), r.readable) << "row " << row << ": " << show(acl);
  }
}

TEST_P(FileOn, WithoutAclsTheModeCarriesTheList) {
  pf::SyscallTable saved = pf::syscalls();
  pf::syscalls().acl_set_fd = [](int, acl_t) {
    errno = EOPNOTSUPP;
    return -1;
  };
  const std::vector<uint8_t> list =
      make_list({{A, R | W, sec::user_sid(::getuid())}, {A, R | W, sec::make_sid(1, {0})}, {D, W, sec::user_sid(kU)}});
  nelo_security_descriptor d{1, 0, NELO_SD_HAS_LIST, reinterpret_cast<const nelo_acl*>(list.data()), 0};
  nelo_security_attributes sa{12, &d, 0};
  const cond_value rc = sec::apply_file_security(fd_, &sa, 0666);
  pf::syscalls() = saved;
  ASSERT_EQ(rc, 1);
  struct stat st;
  ASSERT_EQ(::fstat(fd_, &st), 0);
  // The owner reads and writes; others would get read and write through everyone, but
  // kU, who has no class of its own here, is denied writing: others lose it.
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(sec::file_mode_for(&sa, 0666), 0604u);
  // The group class: what the file's group is granted, less what another group its
  // members may hold is denied.
  const std::vector<uint8_t> groups = make_list({{A, R | W, sec::group_sid(st.st_gid)}, {D, W, sec::group_sid(kG1)}});
  nelo_security_descriptor gd{1, 0, NELO_SD_HAS_LIST, reinterpret_cast<const nelo_acl*>(groups.data()), 0};
  nelo_security_attributes gsa{12, &gd, 0};
  if (st.st_gid == ::getgid() && !(sec::state().admin_group_known && sec::state().admin_gid == st.st_gid)) {
    EXPECT_EQ(sec::file_mode_for(&gsa, 0666) & 0070, 0040u);
  }
}

TEST_P(FileOn, DamagedAndMissingLists) {
  ASSERT_EQ(::fchmod(fd_, 0640), 0);
  EXPECT_EQ(sec::apply_file_security(fd_, nullptr, 0666), 1);
  EXPECT_EQ(sec::apply_file_security(fd_, unprotected_lpsa(), 0666), 1);
  struct stat st;
  ASSERT_EQ(::fstat(fd_, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // nothing changed
  std::vector<uint8_t> list = make_list({{A, R, sec::make_sid(1, {0})}});
  list[0] = 9;
  nelo_security_descriptor d{1, 0, NELO_SD_HAS_LIST, reinterpret_cast<const nelo_acl*>(list.data()), 0};
  nelo_security_attributes sa{12, &d, 0};
  EXPECT_EQ(sec::apply_file_security(fd_, &sa, 0666), NELO$_INVALID_ACL);
  ASSERT_EQ(::fstat(fd_, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0u);  // grants nothing
  nelo_security_attributes* binary = default_binary_file_lpsa();
  EXPECT_EQ(sec::apply_file_security(-1, binary, 0666) & 1, 0u);  // not a file
  free_lpsa(binary);
}

// tmpfs and the working directory's file system (ext4 on this machine's build trees).
INSTANTIATE_TEST_SUITE_P(FileSystems, FileOn, ::testing::Values("/dev/shm", "."),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param) == "." ? "WorkingDirectory" : "Tmpfs";
                         });

}  // namespace
