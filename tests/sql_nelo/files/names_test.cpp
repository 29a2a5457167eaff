// File names: parsing with logical-name directories, expansion, combining, extracting,
// checking, existence, delete and rename, as tables of cases.
#include <gtest/gtest.h>
#include <sql_nelo/config.h>
#include <sql_nelo/files.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "sql_nelo/config/temp_registry.h"
#include "sql_nelo/config/text_dsc.h"
#include "sql_nelo/files/device_fixtures.h"

namespace {

// Exercises the calls that split, expand, combine, extract, scan, check, rename and delete file
// names, and the query that classifies a device. Most tests loop over a table, pass a name with
// its byte length and compare the returned text and status, where 1 is success. Device queries
// take a descriptor instead, which this helper builds from a C string. Tests that change files run
// on the FileOps fixture in a directory of their own, and the logical-name test fills a temporary
// registry before it translates anything.
dsc_descriptor text(const char* s) { return text_dsc(s); }

struct ParseCase {
  const char* name;
  const char* directory;
  const char* file;
  const char* type;
};

TEST(FileNames, ParseSplitsDirectoryNameAndType) {
  const ParseCase cases[] = {
      {"/d/log.txt", "/d/", "log", ".txt"},
      {"log.txt", "", "log", ".txt"},
      {"/d.x/log", "/d.x/", "log", ""},  // a "." before the last "/" is no type
      {"/d/", "/d/", "", ""},
      {"a.b.c", "", "a.b", ".c"},
      {"C:log.txt", "", "C:log", ".txt"},  // no drive letters: ":" is part of the name
      {"d\\e\\f.g", "", "d\\e\\f", ".g"},  // "\" is an ordinary character
      {"/d/log#3.txt", "/d/", "log#3", ".txt"},
      {"%NOSUCHNAME%/x.dat", "%NOSUCHNAME%/", "x", ".dat"},  // no translation: kept
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    char d[256], n[256], t[256];
    // The part buffers start uninitialised, so a failed parse must stop the test here; the string
    // comparisons below would read garbage.
    ASSERT_EQ(nelo_io_parse_filnam(c.name, static_cast<uint32_t>(std::strlen(c.name)), d, n, t), 1u);
    EXPECT_STREQ(d, c.directory);
    EXPECT_STREQ(n, c.file);
    EXPECT_STREQ(t, c.type);
  }
  char d[256], n[256], t[256];
  // The quotes protect the blank and are not part of the result: "x y" comes back without them.
  const char* quoted = "/d/\"x y\".dat";
  ASSERT_EQ(nelo_io_parse_filnam(quoted, static_cast<uint32_t>(std::strlen(quoted)), d, n, t), 1u);
  EXPECT_STREQ(d, "/d/");
  EXPECT_STREQ(n, "x y");
  EXPECT_STREQ(t, ".dat");
  EXPECT_EQ(nelo_io_parse_filnam(nullptr, 3, d, n, t), NELO$_ACCESS_VIOLATION);
  // 300 characters cannot fit the 256-byte part buffers, and the name is refused as a whole
  // instead of being cut.
  std::string too_long(300, 'a');
  EXPECT_EQ(nelo_io_parse_filnam(too_long.c_str(), 300, d, n, t), NELO$_INVALID_NAME);
}

TEST(FileNames, LogicalNameDirectories) {
  TempRegistry reg;
  reg.product("V8.0", "/opt/z", "");
  dsc_descriptor prog = text("test"), ver = text("V8.0");
  // The product is registered first and the environment initialised second; only then is MYDIR
  // defined and used in a name.
  ASSERT_EQ(nelo_env_init(&prog, &ver, nullptr), 1u);
  dsc_descriptor name = text("MYDIR");
  // Only the low bit is tested, so any odd status passes as success.
  ASSERT_EQ(nelo_env_set(nullptr, nullptr, &name, 9, "/data/dir", nullptr) & 1u, 1u);
  char d[256], n[256], t[256];
  ASSERT_EQ(nelo_io_parse_filnam("%MYDIR%/x.dat", 13, d, n, t), 1u);
  // The stored value has no final slash; the one after %MYDIR% in the name supplies it, giving
  // "/data/dir/" and not "/data/dir".
  EXPECT_STREQ(d, "/data/dir/");
  EXPECT_STREQ(n, "x");
  EXPECT_STREQ(t, ".dat");
  char full[256];
  uint8_t len = 0;
  nelo_iosb iosb;
  // Translation comes before normalising: the name becomes /data/dir/sub/../y.dat, then "sub/.."
  // cancels out and leaves /data/dir/y.dat.
  ASSERT_EQ(nelo_io_expand_filnam("%MYDIR%/sub/../y.dat", 20, &iosb, full, &len), 1u);
  EXPECT_STREQ(full, "/data/dir/y.dat");
}

struct ExpandCase {
  const char* name;
  const char* expected;  // "~" stands for the current directory
};

TEST(FileNames, ExpandGivesTheAbsoluteNormalName) {
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // ".." at the root stays at the root, doubled slashes collapse, and a final slash survives, so a
  // directory name still looks like one.
  const ExpandCase cases[] = {
      {"/a/./b//c", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"/..", "/"}, {"x.dat", "~/x.dat"}, {"/a/b/", "/a/b/"},
  };
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = c.expected;
    if (expected[0] == '~') expected = std::string(cwd) + expected.substr(1);
    char full[256];
    uint8_t len = 0;
    nelo_iosb iosb;
    ASSERT_EQ(nelo_io_expand_filnam(c.name, static_cast<uint32_t>(std::strlen(c.name)), &iosb, full, &len), 1u);
    // Building the string from len checks the returned length together with the text.
    EXPECT_EQ(std::string(full, len), expected);
  }
  // The name has 301 characters. The output length is a uint8_t, so 255 is the most it can report,
  // and the call returns a truncation status with the first part of the name instead of refusing
  // it.
  std::string deep = "/" + std::string(300, 'd');
  char full[256];
  uint8_t len = 0;
  nelo_iosb iosb;
  EXPECT_EQ(nelo_io_expand_filnam(deep.c_str(), static_cast<uint32_t>(deep.size()), &iosb, full, &len),
            NELO$_LIBSTRTRU);
  EXPECT_EQ(len, 255);
}

TEST(FileNames, CombineTakesEachPartFromTheFirstNameThatHasIt) {
  char full[256];
  uint8_t len = 0;
  nelo_iosb iosb;
  // The count 3 is followed by three pairs of name and length. "report" has only a name,
  // "/var/tmp/" only a directory, so the last one contributes just its type, .lis; its own /x/ and
  // "default" are ignored.
  ASSERT_EQ(nelo_io_combine_filnams(0, &iosb, full, &len, 3, "report", 6u, "/var/tmp/", 9u, "/x/default.lis", 14u),
            1u);
  EXPECT_STREQ(full, "/var/tmp/report.lis");
  // "n" replaces only the name part of /a/b.c; the directory /a/ and the type .c are kept from the
  // first argument.
  ASSERT_EQ(nelo_io_exp_search_att_filnam("/a/b.c", 6, 0, "n", 1, &iosb, full, &len), 1u);
  EXPECT_STREQ(full, "/a/n.c");
}

TEST(FileNames, ExtractParts) {
  char out[256];
  uint8_t len = 0;
  nelo_iosb iosb;
  // The number after the status block selects the part: 0 gives the directory, 1 the name, 2 the
  // type and 4 the mount point.
  ASSERT_EQ(nelo_io_extract_filnam("/d/log.txt", 10, &iosb, 0, out, &len), 1u);
  EXPECT_STREQ(out, "/d/");
  ASSERT_EQ(nelo_io_extract_filnam("/d/log.txt", 10, &iosb, 1, out, &len), 1u);
  EXPECT_STREQ(out, "log");
  ASSERT_EQ(nelo_io_extract_filnam("/d/log.txt", 10, &iosb, 2, out, &len), 1u);
  EXPECT_STREQ(out, ".txt");
  ASSERT_EQ(nelo_io_extract_filnam("/proc/self/status", 17, &iosb, 4, out, &len), 1u);
  EXPECT_STREQ(out, "/proc/");  // the mount point of the proc file system
  // The file need not exist. Which mount point holds it depends on the machine, so only the final
  // slash is checked.
  ASSERT_EQ(nelo_io_extract_filnam("/no/such/file", 13, &iosb, 4, out, &len), 1u);
  EXPECT_EQ(out[len - 1], '/');
  // 3 selects no part: the return value is the general error and iosb.secondary carries the
  // detail.
  EXPECT_EQ(nelo_io_extract_filnam("/d/log.txt", 10, &iosb, 3, out, &len), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(iosb.secondary, NELO$_IVCHAR);
}

// Gives each test a new directory under /tmp, so files left by another run cannot change a result.
class FileOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/nelo_names_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // Runs even when SetUp failed; dir_ is then empty and the command names nothing to remove.
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string path(const std::string& n) const { return dir_ + "/" + n; }
  // The temporary stream is destroyed at the end of the statement, so the one-byte file is closed
  // and complete when put returns.
  void put(const std::string& n) { std::ofstream(path(n)) << "x"; }
  std::string dir_;
};

// The steps share one set of files and depend on their order: the renames use up a.txt and c.txt,
// and the deletion then works on the b.txt that remains.
TEST_F(FileOps, ExistCheckDeleteRename) {
  put("a.txt");
  put("b.txt");
  mkdir(path("sub").c_str(), 0700);
  nelo_iosb iosb;
  char full[256];
  uint8_t len;
  std::string a = path("a.txt"), b = path("b.txt"), c = path("c.txt"), sub = path("sub"), gone = path("gone");
  EXPECT_EQ(nelo_io_file_exist(a.c_str(), static_cast<uint32_t>(a.size()), &iosb, full, &len), 1u);
  EXPECT_EQ(std::string(full, len), a);
  EXPECT_EQ(nelo_io_file_exist(gone.c_str(), static_cast<uint32_t>(gone.size()), &iosb, full, &len),
            NELO$_OPEN_FAILED);
  // Only the upper 16 bits are compared, because the low part of a system-error status can differ
  // from one error to the next.
  EXPECT_EQ(iosb.secondary & 0xFFFF0000u, NELO$_SYSTEM_ERROR & 0xFFFF0000u);
  // The directory exists, yet the call fails: existence here means a file that can be opened, and
  // the secondary status tells this case from a missing name.
  EXPECT_EQ(nelo_io_file_exist(sub.c_str(), static_cast<uint32_t>(sub.size()), &iosb, full, &len),
            NELO$_OPEN_FAILED);
  EXPECT_EQ(iosb.secondary, NELO$_IS_DIRECTORY);

  // The rows run in sequence on the same files. a to b is refused because b exists and replace is
  // 0, gone has no source, a to c moves the file, and c to b succeeds only because replace is 1.
  struct RenameCase {
    std::string from, to;
    uint32_t replace;
    cond_value status;
  } renames[] = {
      {a, b, 0, NELO$_FILE_EXISTS}, {gone, c, 0, NELO$_OPEN_FAILED}, {a, c, 0, 1}, {c, b, 1, 1},
  };
  for (const RenameCase& r : renames) {
    SCOPED_TRACE(r.from + " -> " + r.to);
    cond_value status = 0;
    EXPECT_EQ(nelo_io_rename_file(r.from.c_str(), static_cast<uint32_t>(r.from.size()), r.to.c_str(),
                                  static_cast<uint32_t>(r.to.size()), r.replace, &status),
              r.status);
  }
  EXPECT_NE(access(a.c_str(), F_OK), 0);
  EXPECT_EQ(access(b.c_str(), F_OK), 0);
  EXPECT_EQ(nelo_io_rename_file(nullptr, 0, "x", 1, 0, nullptr), NELO$_ACCESS_VIOLATION);

  nelo_fattrs attrs;
  nelo_io_fattrs_init(&attrs, b.c_str(), static_cast<uint32_t>(b.size()), nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(nelo_io_delete_file(&attrs, &iosb), 1u);
  EXPECT_NE(access(b.c_str(), F_OK), 0);
  // The first call removed the file, so the same attributes now name nothing and the second call
  // must report failure.
  EXPECT_EQ(nelo_io_delete_file(&attrs, &iosb), NELO$_DELETE_FAILED);
  nelo_io_fattrs_init(&attrs, "/dev/null", 9, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(nelo_io_delete_file(&attrs, &iosb), 1u);  // a device path is left alone
  // Success alone would not show that the device node survived, so its presence is checked as
  // well.
  EXPECT_EQ(access("/dev/null", F_OK), 0);

  char name[256];
  std::string missing_dir = path("nodir/x.dat");
  // The check call takes name and len as both input and output, so the name is copied into a
  // writable 256-byte buffer with room to grow.
  std::strcpy(name, missing_dir.c_str());
  len = static_cast<uint8_t>(missing_dir.size());
  EXPECT_EQ(nelo_io_check_filnam(name, &len, 4, &iosb), NELO$_NO_DIRECTORY);
  std::string rel = "./x.dat";
  std::strcpy(name, rel.c_str());
  len = static_cast<uint8_t>(rel.size());
  // The flag value 4, which failed above for a missing directory, is included in 0x7 and passes
  // now because the current directory exists. The relative name is replaced in place by an
  // absolute one, hence the leading slash.
  EXPECT_EQ(nelo_io_check_filnam(name, &len, 0x7, &iosb), 1u);
  EXPECT_EQ(name[0], '/');
}

TEST(FileNames, ScanStopsAtDelimiters) {
  uint32_t n = 0;
  // The limit 100 lies beyond the end of the literal, so the scan has to stop by itself at the
  // comma, after the 6 characters of /a/b.c.
  EXPECT_EQ(nelo_io_filnam_scan("/a/b.c,next", 100, &n), 1u);
  EXPECT_EQ(n, 6u);
  // Here the limit ends the scan: 2 characters are counted although the blank comes only after the
  // third.
  EXPECT_EQ(nelo_io_filnam_scan("abc def", 2, &n), 1u);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(nelo_io_filnam_scan("x(1)", 9, &n), 1u);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(nelo_io_filnam_scan(nullptr, 9, &n), NELO$_ACCESS_VIOLATION);
}

TEST(FileNames, DeviceTypeQuery) {
  uint32_t cls = 0, device = 9;
  cond_value status = 0;
  dsc_descriptor null_dev = text("/dev/null"), tmp = text("/tmp"), none = text("/no/such");
  ASSERT_EQ(nelo_info_getdvi_type(&null_dev, &cls, &device, &status), 1u);
  // Class 66 is the null device and class 1 a disk. The second output is 1 for a device node and 0
  // for a name such as /tmp that merely lives on a disk.
  EXPECT_EQ(cls, 66u);
  EXPECT_EQ(device, 1u);
  ASSERT_EQ(nelo_info_getdvi_type(&tmp, &cls, &device, &status), 1u);
  EXPECT_EQ(cls, 1u);
  EXPECT_EQ(device, 0u);
  EXPECT_EQ(nelo_info_getdvi_type(&none, &cls, &device, &status), NELO$_OPEN_FAILED);
  EXPECT_EQ(status & 0xFFFF0000u, NELO$_SYSTEM_ERROR & 0xFFFF0000u);
}

struct StreamCase {
  const char* name;
  int stream;
  stream_target target;
  cond_value result;
  uint32_t cls;  // when result is 1
};

// The three standard names answer for their own stream, whatever it is on: a file is a
// disk, a character device a terminal, a pipe another device; a closed stream cannot be
// opened.
TEST(FileNames, DeviceTypeOfTheStandardNames) {
  const StreamCase cases[] = {
      {"SYS$INPUT", 0, stream_target::file, 1, 1},          {"SYS$INPUT", 0, stream_target::pipe, 1, 200},
      {"SYS$INPUT", 0, stream_target::null_device, 1, 66},  {"SYS$INPUT", 0, stream_target::closed, NELO$_OPEN_FAILED, 0},
      {"SYS$OUTPUT", 1, stream_target::file, 1, 1},         {"SYS$OUTPUT", 1, stream_target::pipe, 1, 200},
      {"SYS$OUTPUT", 1, stream_target::null_device, 1, 66}, {"SYS$OUTPUT", 1, stream_target::closed, NELO$_OPEN_FAILED, 0},
      {"SYS$ERROR", 2, stream_target::file, 1, 1},          {"SYS$ERROR", 2, stream_target::pipe, 1, 200},
      {"SYS$ERROR", 2, stream_target::null_device, 1, 66},  {"SYS$ERROR", 2, stream_target::closed, NELO$_OPEN_FAILED, 0},
  };
  for (const StreamCase& c : cases) {
    dsc_descriptor name = text(c.name);
    // device starts at 9, so the 0 expected later proves that the call stored it.
    uint32_t cls = 0, device = 9;
    cond_value status = 0, rc = 0;
    // These outlive the block below so that nothing is asserted while a standard stream is
    // redirected; a failure message could otherwise go to the redirected output.
    bool moved = false;
    {
      redirected_stream r(c.stream, c.target);
      moved = r.ok();
      rc = nelo_info_getdvi_type(&name, &cls, &device, &status);
    }
    const std::string what = std::string(c.name) + " on " + target_name(c.target);
    ASSERT_TRUE(moved) << what;
    ASSERT_EQ(rc, c.result) << what;
    if (c.result == 1) {
      EXPECT_EQ(cls, c.cls) << what;
      EXPECT_EQ(device, 0u) << what;
      EXPECT_EQ(status, 1u) << what;
    } else {
      EXPECT_EQ(status & 0xFFFF0000u, NELO$_SYSTEM_ERROR & 0xFFFF0000u) << what;
    }
  }
  // Names that only look like them are file names.
  for (const char* other : {"SYS$INPUTX", "sys$output", "SYS$"}) {
    // The match is exact and case-sensitive. These names are looked up as ordinary files, which
    // fails since none exists.
    dsc_descriptor name = text(other);
    uint32_t cls = 0, device = 0;
    cond_value status = 0;
    EXPECT_EQ(nelo_info_getdvi_type(&name, &cls, &device, &status), NELO$_OPEN_FAILED) << other;
  }
}

TEST(FileNames, DeviceTypeOfABlockDeviceIsDisk) {
  const std::string path = first_block_device();
  // An empty path means no block device was found, as can happen in a container, so the test is
  // skipped and not failed.
  if (path.empty()) GTEST_SKIP() << "no block device under /dev on this machine";
  dsc_descriptor name = text(path.c_str());
  uint32_t cls = 0, device = 0;
  cond_value status = 0;
  ASSERT_EQ(nelo_info_getdvi_type(&name, &cls, &device, &status), 1u) << path;
  EXPECT_EQ(cls, 1u) << path;
  // A block device has the same class as a file on disk; this second output, 1 here and 0 there,
  // tells them apart.
  EXPECT_EQ(device, 1u) << path;
}

TEST(FileNames, DeviceTypeOfANameWithANulNamesNoFile) {
  // Each part before the NUL names something that exists.
  const std::string names[] = {std::string("/tmp\0/x", 7), std::string("/dev/null\0", 10),
                               std::string("SYS$INPUT\0", 10), std::string("\0", 1)};
  for (const std::string& n : names) {
    // Built by hand because text() takes a bare char pointer and would lose everything from the
    // NUL on. The length counts the NUL, for example 7 for "/tmp", NUL, "/x".
    dsc_descriptor name{static_cast<uint16_t>(n.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(n.data())};
    uint32_t cls = 7, device = 7;
    cond_value status = 0;
    EXPECT_EQ(nelo_info_getdvi_type(&name, &cls, &device, &status), NELO$_OPEN_FAILED) << n.size();
    // A slot of the system-error ring.
    EXPECT_EQ((status - NELO$_SYSTEM_ERROR) % 8, 0u) << n.size();
    // Slots are 8 apart and there are 16, so the offset must be below 128. The subtraction is
    // unsigned, so a status below the base wraps to a huge value and fails too.
    EXPECT_LT(status - NELO$_SYSTEM_ERROR, 8u * 16) << n.size();
    // The outputs must stay as they were on failure; 7 is the value set before the call.
    EXPECT_EQ(cls, 7u);
  }
}

}  // namespace
