// Device items through item lists, the device scan checked against the mount table this
// test reads itself, and the image list read back from the output it writes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql_nelo/runtime.h>
#include <sql_nelo/sysinfo.h>
#include <sql_nelo/terminal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sql_nelo/files/device_fixtures.h"
#include "text_dsc.h"

namespace {

struct mount_line {
  std::string path;
  std::string type;
};

// The mount table writes blanks and other special characters as a backslash and three octal
// digits, so "/mnt/my\040disk" stands for "/mnt/my disk". Paths must be decoded before they can be
// compared with those the library returns.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Requires three characters after the backslash, so substr and the skip below stay inside the
    // string.
    if (s[i] == '\\' && i + 3 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
      // Skips the three digits, and the loop's own step then passes the backslash.
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The visible mount points of /proc/self/mountinfo, in order: a mount point listed again
// later is kept at its last place only.
std::vector<mount_line> mount_table() {
  std::vector<mount_line> all;
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    // The fields before index 6 are fixed, then come any number of optional ones up to a lone "-",
    // and the type follows it. In "36 35 98:0 /a /mnt rw shared:1 - ext4 ..." the mount point is
    // f[4], the dash is f[7] and the type is f[8].
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // A line with no dash, or with nothing after it, is skipped, so f[dash + 1] below always
    // exists.
    if (f.size() < 7 || dash + 1 >= f.size()) continue;
    all.push_back({unescape(f[4]), f[dash + 1]});
  }
  std::vector<mount_line> visible;
  for (size_t i = 0; i < all.size(); ++i) {
    bool later = false;
    // A later mount on the same path covers the earlier one, so an entry with a successor is not
    // visible.
    for (size_t j = i + 1; j < all.size(); ++j) later = later || all[j].path == all[i].path;
    if (!later) visible.push_back(all[i]);
  }
  return visible;
}

// The type of the mount that holds path: the longest mount point that is a prefix.
std::string type_holding(const std::string& path) {
  std::string best, type;
  for (const mount_line& m : mount_table()) {
    // The character after the prefix must be a slash, or "/home" would claim "/home2/x". The root
    // is the exception, as its own slash is already the last character of the prefix.
    const bool prefix = path == m.path || (path.rfind(m.path, 0) == 0 && (m.path == "/" || path[m.path.size()] == '/'));
    // The longest match wins because mounts nest: for "/dev/shm/x", "/dev/shm" must beat both
    // "/dev" and "/".
    if (prefix && m.path.size() >= best.size()) best = m.path, type = m.type;
  }
  return type;
}

// Every result of a scan from the start, as a list.
std::vector<std::string> scan_all(const char* search, uint32_t wanted_class, uint32_t wanted_type, cond_value* last) {
  std::vector<std::string> found;
  // A zero context starts a scan. The routine updates it on each call, so it has to live outside
  // the loop.
  uint32_t context = 0;
  // Code 1 selects the class and code 2 the type. The tests pass 0 for a criterion that should not
  // restrict the scan.
  nelo_item3 items[] = {{4, 1, &wanted_class, nullptr}, {4, 2, &wanted_type, nullptr}, {0, 0, nullptr, nullptr}};
  dsc_descriptor want = text_dsc(search);
  // The bound keeps a scan that never reports its end from hanging the test.
  for (int guard = 0; guard < 10000; ++guard) {
    char buffer[4096];
    // Built anew for each call, because the routine shortens the descriptor to the length of its
    // result and the next path might not fit.
    dsc_descriptor result = buffer_dsc(buffer, sizeof buffer);
    // Starts with a value that no result here can have, so the zero expected at the end must have
    // been written by the routine.
    uint16_t length = 0xFFFF;
    *last = nelo_info_device_scan(&result, &length, &want, items, &context);
    if (*last != 1) {
      EXPECT_EQ(length, 0);
      EXPECT_EQ(result.dsc_w_length, 0);
      // The end of the scan resets the context, so reusing it would start again from the first
      // drive.
      EXPECT_EQ(context, 0u);
      break;
    }
    EXPECT_EQ(length, result.dsc_w_length);
    found.emplace_back(buffer, length);
  }
  return found;
}

// File system types without storage behind them, which a wildcard scan leaves out. The set must
// agree with the library's own choice, or the expected lists below will differ from the scan.
const std::set<std::string> kVirtual = {"proc",      "sysfs",   "devtmpfs", "devpts",     "cgroup",     "cgroup2",
                                        "securityfs", "debugfs", "tracefs",  "mqueue",     "hugetlbfs",  "pstore",
                                        "bpf",       "configfs", "fusectl",  "binfmt_misc", "autofs",    "nsfs",
                                        "efivarfs",  "rpc_pipefs", "selinuxfs"};

TEST(DeviceScan, EveryDriveOfTheMountTableOnceInItsOrder) {
  std::vector<std::string> expected;
  for (const mount_line& m : mount_table())
    if (kVirtual.count(m.type) == 0) expected.push_back(m.path);
  // With an empty expectation the comparison below would prove nothing.
  ASSERT_FALSE(expected.empty());
  cond_value last = 0;
  EXPECT_EQ(scan_all("*", 0, 0, &last), expected);
  // This status is how a scan normally ends, also after results were found, so callers must not
  // take it for an error.
  EXPECT_EQ(last, NELO$_OPEN_FAILED);
  // An empty search name acts like "*".
  EXPECT_EQ(scan_all("", 0, 0, &last), expected);
}

TEST(DeviceScan, ByClassAndTypeAndByName) {
  // RAM disks (type 58) are the tmpfs and ramfs mounts; a type alone is not checked.
  std::vector<std::string> ram, all_drives;
  for (const mount_line& m : mount_table()) {
    if (m.type == "tmpfs" || m.type == "ramfs") ram.push_back(m.path);
    if (kVirtual.count(m.type) == 0) all_drives.push_back(m.path);
  }
  cond_value last = 0;
  EXPECT_EQ(scan_all("*", 1, 58, &last), ram);
  // Without a class the type is ignored, so the same 58 now yields the full list of drives.
  EXPECT_EQ(scan_all("*", 0, 58, &last), all_drives);
  EXPECT_TRUE(scan_all("*", 2, 0, &last).empty());  // no tapes here
  EXPECT_EQ(last, NELO$_OPEN_FAILED);
  EXPECT_TRUE(scan_all("\\\\.\\TAPE0", 0, 0, &last).empty());
  EXPECT_TRUE(scan_all("*", 66, 0, &last).empty());  // mount points are disks
  // A name finds its mount point, also one of the kernel's virtual file systems, once.
  EXPECT_EQ(scan_all("/proc", 0, 0, &last), std::vector<std::string>{"/proc"});
  EXPECT_EQ(scan_all("/", 1, 0, &last), std::vector<std::string>{"/"});
  EXPECT_TRUE(scan_all("/no/such/mount", 0, 0, &last).empty());
  EXPECT_TRUE(scan_all("/PROC", 0, 0, &last).empty());  // names compare with case
}

TEST(DeviceScan, BadArguments) {
  char buffer[64];
  uint32_t context = 0;
  uint16_t length = 0;
  // One byte under the accepted minimum: the same call with 64 bytes gets past this check further
  // down.
  dsc_descriptor result = buffer_dsc(buffer, 63);
  EXPECT_EQ(nelo_info_device_scan(&result, &length, nullptr, nullptr, &context), NELO$_INVALID_ARGUMENT);
  result = buffer_dsc(nullptr, 64);
  EXPECT_EQ(nelo_info_device_scan(&result, &length, nullptr, nullptr, &context), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_info_device_scan(nullptr, &length, nullptr, nullptr, &context), NELO$_ACCESS_VIOLATION);
  result = buffer_dsc(buffer, 64);
  EXPECT_EQ(nelo_info_device_scan(&result, &length, nullptr, nullptr, nullptr), NELO$_ACCESS_VIOLATION);
  // Claims three characters but has no address, which must be refused before the text is read.
  dsc_descriptor no_text = buffer_dsc(nullptr, 3);
  EXPECT_EQ(nelo_info_device_scan(&result, &length, &no_text, nullptr, &context), NELO$_ACCESS_VIOLATION);
  // Two bytes are too few for a class, which is read as a 32-bit number.
  uint16_t short_value = 1;
  nelo_item3 short_item[] = {{2, 1, &short_value, nullptr}, {0, 0, nullptr, nullptr}};
  EXPECT_EQ(nelo_info_device_scan(&result, &length, nullptr, short_item, &context), NELO$_ACCESS_VIOLATION);
  nelo_item3 null_item[] = {{4, 2, nullptr, nullptr}, {0, 0, nullptr, nullptr}};
  EXPECT_EQ(nelo_info_device_scan(&result, &length, nullptr, null_item, &context), NELO$_ACCESS_VIOLATION);
  // Other codes are not read; a null list wants any drive.
  nelo_item3 other[] = {{0, 7, nullptr, nullptr}, {0, 0, nullptr, nullptr}};
  EXPECT_EQ(nelo_info_device_scan(&result, &length, nullptr, other, &context), 1);
  const std::vector<mount_line> table = mount_table();
  // The context counts positions in the mount table from 1, with skipped entries included. If the
  // first two mounts are virtual and the third is not, the first result leaves the context at 3.
  uint32_t first = 1;
  while (first <= table.size() && kVirtual.count(table[first - 1].type) != 0) ++first;
  EXPECT_EQ(context, first);
  EXPECT_EQ(std::string(buffer, length), table.at(first - 1).path);
}

// A temporary file in the working directory's file system.
class DeviceItems : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[4096];
    ASSERT_NE(::getcwd(dir, sizeof dir), nullptr);
    // The process id keeps test runs that share a directory from using the same file.
    path_ = std::string(dir) + "/dvi_items_" + std::to_string(::getpid());
    std::ofstream(path_) << "x";
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
};

TEST_F(DeviceItems, DiskFiguresAgreeWithStatvfs) {
  // The 7 in zero makes sure that the item is really written as 0 and not just left alone.
  uint32_t cls = 0, type = 0, cluster = 0, total = 0, free_blocks = 0, zero = 7;
  char name[16];
  uint16_t lengths[7] = {};
  nelo_item3 items[] = {{4, 4, &cls, &lengths[0]},         {4, 6, &type, &lengths[1]},
                        {4, 8, &cluster, &lengths[2]},     {4, 26, &total, &lengths[3]},
                        {4, 42, &free_blocks, &lengths[4]}, {4, 214, &zero, &lengths[5]},
                        {sizeof name, 278, name, &lengths[6]}, {0, 0, nullptr, nullptr}};
  dsc_descriptor file = text_dsc(path_.c_str());
  cond_value status = 0;
  ASSERT_EQ(nelo_info_getdvi_list(&file, items, &status), 1);
  EXPECT_EQ(status, 1);
  struct statvfs st;
  ASSERT_EQ(::statvfs(path_.c_str(), &st), 0);
  EXPECT_EQ(cls, 1u);
  EXPECT_EQ(cluster, st.f_frsize);
  // Totals are in 512-byte blocks whatever the file system's own unit: 1000 blocks of 4096 bytes
  // give 8000. The widening comes first so that the product is not cut to 32 bits.
  const unsigned long long expected_total = static_cast<unsigned long long>(st.f_blocks) * st.f_frsize / 512;
  // The item holds 32 bits, so a disk of 2 TiB or more is reported as the largest value and does
  // not wrap.
  EXPECT_EQ(total, expected_total > 0xFFFFFFFFull ? 0xFFFFFFFFu : expected_total);
  // Uses the blocks open to ordinary users, f_bavail, and not f_bfree, which also counts those
  // reserved for the superuser.
  const unsigned long long expected_free = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize / 512;
  if (expected_free < 0xFFFFFFFFull) {  // the free space moves while others write: within 1%
    // The extra 64 blocks keep the margin usable when the disk is nearly full and 1% comes close
    // to nothing.
    EXPECT_NEAR(static_cast<double>(free_blocks), static_cast<double>(expected_free), expected_free / 100.0 + 64);
  }
  EXPECT_EQ(zero, 0u);
  EXPECT_EQ(std::string(name, lengths[6]), "Disk");
  // The six numeric items return 4 bytes each. The seventh length belongs to the name and is used
  // above.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(lengths[i], 4) << i;
  const std::string fs = type_holding(path_);
  // The expected type follows the file system: 58 in memory, 129 over the network, 35 for anything
  // else.
  const uint32_t expected_type = fs == "tmpfs" || fs == "ramfs" ? 58 : fs == "nfs" || fs == "nfs4" || fs == "cifs" ? 129 : 35;
  EXPECT_EQ(type, expected_type) << fs;
}

TEST_F(DeviceItems, TerminalsAndStandardStreams) {
  // The nines differ from the zeros expected for /dev/null, so an item that was not written would
  // show.
  uint32_t cls = 0, cluster = 9, total = 9, type = 9;
  char name[16];
  uint16_t length = 0;
  nelo_item3 items[] = {{4, 4, &cls, nullptr},  {4, 8, &cluster, nullptr}, {4, 26, &total, nullptr},
                        {4, 6, &type, nullptr}, {sizeof name, 278, name, &length}, {0, 0, nullptr, nullptr}};
  dsc_descriptor null_device = text_dsc("/dev/null");
  ASSERT_EQ(nelo_info_getdvi_list(&null_device, items, nullptr), 1);
  EXPECT_EQ(cls, 66u);
  EXPECT_EQ(cluster, 0u);  // a device that is not a terminal has no width
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(std::string(name, length), "Terminal");
  const std::string dev_type = type_holding("/dev/null");
  // Where /dev is mounted as tmpfs, as some containers do, the type may differ, so it is checked
  // only on a virtual file system.
  if (kVirtual.count(dev_type)) {
    EXPECT_EQ(type, 0u) << dev_type;
  }
  dsc_descriptor input = text_dsc("SYS$INPUT");
  ASSERT_EQ(nelo_info_getdvi_list(&input, items, nullptr), 1);
  struct stat st;
  ASSERT_EQ(::fstat(0, &st), 0);  // whatever the test was started with
  // Files, directories and block devices count as disks and character devices as terminals.
  // Whatever remains, such as a pipe or a socket, is unknown.
  EXPECT_EQ(cls, S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode) ? 1u
                 : S_ISCHR(st.st_mode)                                             ? 66u
                                                                                   : 200u);
}

// The standard names answer for their own stream: a file in /tmp is a disk of /tmp's
// file system, /dev/null a terminal without a width, a pipe an unknown device.
TEST(DeviceItemsOfStandardNames, AnswerForTheirStreams) {
  struct statvfs tmp;
  ASSERT_EQ(::statvfs("/tmp", &tmp), 0);
  struct expected {
    stream_target target;
    uint32_t cls;
    const char* class_name;
    uint32_t buffer_size;
  };
  // The disk case expects the block size of /tmp because the stream is pointed at a file there,
  // not at one in the working directory.
  const expected targets[] = {{stream_target::file, 1, "Disk", static_cast<uint32_t>(tmp.f_frsize)},
                              {stream_target::pipe, 200, "Unknown", 0},
                              {stream_target::null_device, 66, "Terminal", 0}};
  const char* names[] = {"SYS$INPUT", "SYS$OUTPUT", "SYS$ERROR"};
  for (int stream = 0; stream < 3; ++stream) {
    // Each of the three streams meets each target, so a routine that always looked at one stream
    // would be caught.
    for (const expected& e : targets) {
      uint32_t cls = 0, buffer_size = 9;
      char name[16];
      uint16_t length = 0;
      nelo_item3 items[] = {{4, 4, &cls, nullptr}, {4, 8, &buffer_size, nullptr}, {sizeof name, 278, name, &length},
                            {0, 0, nullptr, nullptr}};
      dsc_descriptor dsc = text_dsc(names[stream]);
      cond_value status = 0, rc = 0;
      bool moved = false;
      {
        // The redirection lasts for the inner block only, so the checks after it do not print
        // their failures into the file, pipe or null device.
        redirected_stream r(stream, e.target);
        moved = r.ok();
        rc = nelo_info_getdvi_list(&dsc, items, &status);
      }
      const std::string what = std::string(names[stream]) + " on " + target_name(e.target);
      ASSERT_TRUE(moved) << what;
      ASSERT_EQ(rc, 1) << what;
      EXPECT_EQ(status, 1) << what;
      EXPECT_EQ(cls, e.cls) << what;
      EXPECT_EQ(buffer_size, e.buffer_size) << what;
      EXPECT_EQ(std::string(name, length), e.class_name) << what;
    }
  }
}

TEST(DeviceItemsOfStandardNames, BlockDeviceIsADisk) {
  const std::string path = first_block_device();
  // Machines such as containers may have no block device, so the test is skipped there and not
  // failed.
  if (path.empty()) GTEST_SKIP() << "no block device under /dev on this machine";
  uint32_t cls = 0;
  char name[16];
  uint16_t length = 0;
  nelo_item3 items[] = {{4, 4, &cls, nullptr}, {sizeof name, 278, name, &length}, {0, 0, nullptr, nullptr}};
  dsc_descriptor dsc = text_dsc(path.c_str());
  cond_value status = 0;
  ASSERT_EQ(nelo_info_getdvi_list(&dsc, items, &status), 1) << path;
  EXPECT_EQ(cls, 1u) << path;
  EXPECT_EQ(std::string(name, length), "Disk") << path;
}

TEST_F(DeviceItems, ResultRules) {
  dsc_descriptor file = text_dsc(path_.c_str());
  uint32_t value = 0xAAAA;
  cond_value status = 0;
  // Short and null buffers.
  nelo_item3 short_number[] = {{3, 4, &value, nullptr}, {0, 0, nullptr, nullptr}};
  EXPECT_EQ(nelo_info_getdvi_list(&file, short_number, &status), NELO$_ACCESS_VIOLATION);
  // A refused item must leave the caller's buffer as it was.
  EXPECT_EQ(value, 0xAAAAu);
  nelo_item3 null_number[] = {{4, 26, nullptr, nullptr}, {0, 0, nullptr, nullptr}};
  EXPECT_EQ(nelo_info_getdvi_list(&file, null_number, &status), NELO$_ACCESS_VIOLATION);
  char two[2];
  uint16_t length = 0;
  nelo_item3 short_text[] = {{2, 278, two, &length}, {0, 0, nullptr, nullptr}};
  // Text is cut to the room given and reported as truncated, whereas a number that does not fit is
  // refused outright.
  EXPECT_EQ(nelo_info_getdvi_list(&file, short_text, &status), NELO$_OUTTRUNC);
  EXPECT_EQ(std::string(two, 2), "Di");
  EXPECT_EQ(length, 2);
  nelo_item3 null_text[] = {{4, 278, nullptr, nullptr}, {0, 0, nullptr, nullptr}};
  EXPECT_EQ(nelo_info_getdvi_list(&file, null_text, &status), NELO$_ACCESS_VIOLATION);
  // An unknown code stops the list there.
  uint32_t before = 0, after = 7;
  // The items are handled in order: the one before the unknown code 5 is filled in, and the one
  // after it keeps its 7.
  nelo_item3 unknown[] = {{4, 4, &before, nullptr}, {4, 5, &value, nullptr}, {4, 4, &after, nullptr}, {0, 0, nullptr, nullptr}};
  EXPECT_EQ(nelo_info_getdvi_list(&file, unknown, &status), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(status, NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(before, 1u);
  EXPECT_EQ(after, 7u);
  // Missing lists and names.
  nelo_item3 empty[] = {{0, 0, nullptr, nullptr}};
  EXPECT_EQ(nelo_info_getdvi_list(&file, nullptr, &status), NELO$_BAD_ITEM_LIST);
  EXPECT_EQ(nelo_info_getdvi_list(nullptr, empty, &status), NELO$_BAD_ITEM_LIST);
  dsc_descriptor none = text_dsc("");
  // An empty name is treated like a missing one.
  EXPECT_EQ(nelo_info_getdvi_list(&none, empty, &status), NELO$_BAD_ITEM_LIST);
  dsc_descriptor no_text = buffer_dsc(nullptr, 4);
  EXPECT_EQ(nelo_info_getdvi_list(&no_text, empty, &status), NELO$_ACCESS_VIOLATION);
  // A list holding just its end mark asks for nothing and succeeds.
  EXPECT_EQ(nelo_info_getdvi_list(&file, empty, &status), 1);
  // A name that cannot be reached fails the items that need its class, with the system
  // status; the others still answer.
  dsc_descriptor missing = text_dsc("/no/such/dir/file");
  nelo_item3 cls[] = {{4, 4, &value, nullptr}, {0, 0, nullptr, nullptr}};
  // Cleared so that the checks below see a value written by this call and not the one left by an
  // earlier call.
  status = 0;
  EXPECT_EQ(nelo_info_getdvi_list(&missing, cls, &status), NELO$_OPEN_FAILED);
  EXPECT_NE(status, 0u);
  EXPECT_NE(status, 1u);
  uint32_t type = 9, zero = 9;
  // Neither item needs the class, so the call succeeds for an unreachable name and the type is
  // simply 0.
  nelo_item3 others[] = {{4, 6, &type, nullptr}, {4, 214, &zero, nullptr}, {0, 0, nullptr, nullptr}};
  EXPECT_EQ(nelo_info_getdvi_list(&missing, others, &status), 1);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(zero, 0u);
  // A NUL in the name names no file: not the directory before it.
  const std::string cut("/\0etc", 5);
  // Filled in by hand so that the descriptor covers the text beyond the NUL. It points into cut,
  // which must outlive it.
  dsc_descriptor with_nul{static_cast<uint16_t>(cut.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(cut.data())};
  EXPECT_EQ(nelo_info_getdvi_list(&with_nul, cls, &status), NELO$_OPEN_FAILED);
  // Set back to 9 because the earlier call left 0 here, which would hide an item that was not
  // written.
  type = 9;
  EXPECT_EQ(nelo_info_getdvi_list(&with_nul, others, &status), 1);
  EXPECT_EQ(type, 0u);
}

std::string g_output;
// Appends, because the report may arrive in several calls and an entry spans two lines.
void collect(void*, const char* text, uint32_t length) { g_output.append(text, length); }

struct image {
  unsigned long base, end;
  std::string name, date, path;
};

// The image list's entries: "base end name date" then 18 blanks and the path.
std::vector<image> images_of(const std::string& text, int* total) {
  std::vector<image> out;
  // Matches the fixed columns of the report: two 8-digit hexadecimal addresses, a name padded to
  // 35 characters, a date of up to 24, then the indented path. A change of layout makes entries
  // vanish here, which the comparison with the printed total reveals.
  const std::regex entry("([0-9A-F]{8}) ([0-9A-F]{8}) (.{35}) (.{0,24})\r?\n {18}([^\r\n]*)");
  for (std::sregex_iterator i(text.begin(), text.end(), entry), end; i != end; ++i) {
    image m{std::stoul((*i)[1], nullptr, 16), std::stoul((*i)[2], nullptr, 16), (*i)[3], (*i)[4], (*i)[5]};
    while (!m.name.empty() && m.name.back() == ' ') m.name.pop_back();
    while (!m.path.empty() && m.path.back() == ' ') m.path.pop_back();
    out.push_back(m);
  }
  // Without a total line the result is -1, which can never equal a count of entries.
  std::smatch t;
  *total = std::regex_search(text, t, std::regex("Total images = (-?[0-9]+)")) ? std::stoi(t[1]) : -1;
  return out;
}

bool holds(const image& m, const void* address) {
  const auto a = reinterpret_cast<uintptr_t>(address);
  // The end address is the first one past the image, so adjacent images do not both claim it.
  return a >= m.base && a < m.end;
}

TEST(ImageList, HoldsTheProgramAndTheLibrary) {
  nelo_pctl_setup_thread();
  g_output.clear();
  nelo_io_set_output_callback(collect, nullptr);
  nelo_info_getjpi_image_list();
  // Taken off before the checks, so that later output no longer lands in g_output.
  nelo_io_set_output_callback(nullptr, nullptr);
  EXPECT_NE(g_output.find("Process Activated Images"), std::string::npos) << g_output;
  EXPECT_NE(g_output.find("  Base      End      Image Name/Loaded Symbol File          Image Date"), std::string::npos)
      << g_output;
  int total = 0;
  const std::vector<image> images = images_of(g_output, &total);
  ASSERT_FALSE(images.empty()) << g_output;
  // Also guards the parser: an entry that the pattern missed would leave the two counts apart.
  EXPECT_EQ(total, static_cast<int>(images.size()));
  char exe[4096];
  // readlink adds no NUL, so the string below is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  const std::string program(exe, static_cast<size_t>(n));
  // The program is first and holds this test's code; the library holds its export.
  EXPECT_EQ(images[0].path, program.substr(0, 50));
  // The report cuts names to 35 characters and paths to 50, so the expected values are cut the
  // same way.
  EXPECT_EQ(images[0].name, program.substr(program.rfind('/') + 1).substr(0, 35));
  // images_of is compiled into this test program, so its address has to lie in the first image.
  EXPECT_TRUE(holds(images[0], reinterpret_cast<const void*>(&images_of))) << g_output;
  // Points into images, which must not change while it is in use.
  const image* library = nullptr;
  for (const image& m : images)
    if (m.name == "libsql_nelo.so") library = &m;
  ASSERT_NE(library, nullptr) << g_output;
  EXPECT_TRUE(holds(*library, reinterpret_cast<const void*>(&nelo_info_getjpi_image_list)));
  Dl_info info{};
  ASSERT_NE(::dladdr(reinterpret_cast<const void*>(&nelo_info_getjpi_image_list), &info), 0);
  // The dynamic loader is asked independently, so the base is compared with a source other than
  // the report.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(info.dli_fbase), library->base);
  // Dates in the run-time library's calendar form.
  EXPECT_TRUE(std::regex_match(library->date, std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [0-9]{2} "
                                                         "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}")))
      << library->date;
}

TEST(ImageList, EndsTheJobDump) {
  nelo_pctl_setup_thread();
  g_output.clear();
  nelo_io_set_output_callback(collect, nullptr);
  nelo_utiodeb_dump_jpi();
  nelo_io_set_output_callback(nullptr, nullptr);
  const size_t job = g_output.find("GETJPI - Job/Process Information");
  const size_t images = g_output.find("Process Activated Images");
  ASSERT_NE(job, std::string::npos);
  ASSERT_NE(images, std::string::npos);
  // The image list has to come after the job information, at the end of the dump.
  EXPECT_LT(job, images);
  int total = 0;
  // The program and the library are both loaded, so a list of one would be incomplete.
  EXPECT_GT(images_of(g_output, &total).size(), 1u);
  EXPECT_GT(total, 1);
}

}  // namespace
