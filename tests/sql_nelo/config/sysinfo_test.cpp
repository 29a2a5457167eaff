// Job/process and system items through item lists, their result rules, and the dumps
// read back from the output they write.
#include <gtest/gtest.h>
#include <sql_nelo/runtime.h>
#include <sql_nelo/sysinfo.h>
#include <sql_nelo/terminal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <regex>
#include <string>

namespace {

// A number item wants a buffer of its full width. Item 771 is four bytes wide, so a size of 3 and
// a null buffer both end in an access violation, and the returned length is the width written.
TEST(SysInfo, NumbersAndTheirBuffers) {
  uint32_t value = 0;
  uint16_t length = 0;
  EXPECT_EQ(nelo_info_getjpi(771, 4, &value, nullptr, &length), 1);
  EXPECT_EQ(value, static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(length, 4);
  EXPECT_EQ(nelo_info_getjpi(771, 3, &value, nullptr, &length), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_info_getjpi(771, 4, nullptr, nullptr, &length), NELO$_ACCESS_VIOLATION);
  // Item 516 is eight bytes wide, so a four-byte buffer is refused. Both halves start at 1, so
  // finding them both zero or both all ones proves that the whole quadword was written.
  uint32_t quad[2] = {1, 1};
  EXPECT_EQ(nelo_info_getjpi(516, 4, quad, nullptr, &length), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_info_getjpi(516, 8, quad, nullptr, &length), 1);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(quad[0], quad[1]);
  EXPECT_TRUE(quad[0] == 0 || quad[0] == 0xFFFFFFFFu);
  EXPECT_EQ(nelo_info_getsyi(4301, 4, &value, nullptr, &length), 1);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(nelo_info_getsyi(4452, 4, &value, nullptr, &length), 1);
  EXPECT_EQ(value, static_cast<uint32_t>(::sysconf(_SC_PAGESIZE)));
}

// Two kinds of refusal are kept apart: a code that is not known is an invalid argument, while the
// codes of the second loop are recognised but unsupported. The code is streamed into the message
// because the loops share one expectation.
TEST(SysInfo, UnknownAndUnsupportedCodes) {
  uint32_t value = 0;
  for (uint32_t code : {0u, 1u, 513u, 9999u}) EXPECT_EQ(nelo_info_getjpi(code, 4, &value, nullptr, nullptr), NELO$_INVALID_ARGUMENT) << code;
  for (uint32_t code : {512u, 1034u, 1035u}) EXPECT_EQ(nelo_info_getjpi(code, 4, &value, nullptr, nullptr), NELO$_UNSUPPORTED) << code;
  EXPECT_EQ(nelo_info_getsyi(4095, 4, &value, nullptr, nullptr), NELO$_INVALID_ARGUMENT);
}

TEST(SysInfo, IdentificationCodeAndTruncatedTexts) {
  nelo_pctl_setup_thread();
  uint32_t value = 0;
  ASSERT_EQ(nelo_info_getjpi(772, 4, &value, nullptr, nullptr), 1);
  EXPECT_EQ(value, 0xFFFFFFFFu);  // before nelo_info_setjpi_username
  ASSERT_EQ(nelo_info_getjpi(775, 4, &value, nullptr, nullptr), 1);
  EXPECT_EQ(value, 0xFFFFu);
  // Item 772 returns the whole code, item 776 its high half and item 775 its low half: 0x00120034
  // splits into 0x12 and 0x34. By the same split the unset value 0xFFFFFFFF gave 0xFFFF above.
  nelo_info_setjpi_username("twenty-character-usr", 0x00120034);
  ASSERT_EQ(nelo_info_getjpi(772, 4, &value, nullptr, nullptr), 1);
  EXPECT_EQ(value, 0x00120034u);
  ASSERT_EQ(nelo_info_getjpi(775, 4, &value, nullptr, nullptr), 1);
  EXPECT_EQ(value, 0x34u);
  ASSERT_EQ(nelo_info_getjpi(776, 4, &value, nullptr, nullptr), 1);
  EXPECT_EQ(value, 0x12u);
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  uint16_t length = 0;
  // The name has 20 characters and the buffer 10. The status reports the cut, the length counts
  // the 10 characters written rather than the 20 available, and the 'x' after them shows that
  // nothing ran past the given size.
  EXPECT_EQ(nelo_info_getjpi(514, 10, buffer, nullptr, &length), NELO$_OUTTRUNC);
  EXPECT_EQ(std::string(buffer, 10), "twenty-cha");
  EXPECT_EQ(buffer[10], 'x');
  EXPECT_EQ(length, 10);
  std::memset(buffer, 'x', sizeof buffer);
  nelo_info_setjpi_username("ab", 0);
  // The blanks fill the buffer to 6 bytes, but the length still counts just the 2 characters of
  // the name.
  EXPECT_EQ(nelo_info_getjpi(515, 6, buffer, nullptr, &length), 1);
  EXPECT_EQ(std::string(buffer, 6), "ab    ");  // job texts are blank-filled
  EXPECT_EQ(length, 2);
  EXPECT_EQ(nelo_info_getjpi(515, 6, nullptr, nullptr, &length), NELO$_ACCESS_VIOLATION);
}

TEST(SysInfo, ListsStopAtTheFirstFailure) {
  uint32_t pid = 0, page = 0, after = 7;
  uint16_t l1 = 0, l2 = 0;
  // An entry holds the buffer size, the item code, the buffer and an optional place for the
  // returned length; an entry of zeros ends the list. The unknown code 9999 stands in the middle
  // so that there is an item on either side of the failure.
  nelo_item3 jobs[] = {{4, 771, &pid, &l1}, {4, 9999, &page, nullptr}, {4, 771, &after, nullptr}, {0, 0, nullptr, nullptr}};
  cond_value status = 0;
  EXPECT_EQ(nelo_info_getjpi_list(nullptr, jobs, &status), NELO$_INVALID_ARGUMENT);
  // Items before the failing one keep their results, while the one after it is not reached and
  // still holds its starting 7.
  EXPECT_EQ(pid, static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(after, 7u);
  EXPECT_EQ(nelo_info_getjpi_list(nullptr, nullptr, &status), NELO$_BAD_ITEM_LIST);
  nelo_item3 sys[] = {{4, 4452, &page, &l2}, {4, 4301, &after, nullptr}, {0, 0, nullptr, nullptr}};
  EXPECT_EQ(nelo_info_getsyi_list(nullptr, sys, &status), 1);
  EXPECT_EQ(l2, 4);
  EXPECT_EQ(after, 0u);
  EXPECT_EQ(nelo_info_getsyi_list(nullptr, nullptr, &status), NELO$_BAD_ITEM_LIST);
}

TEST(SysInfo, ClientProcessIdWithoutTheLogicalName) {
  uint32_t value = 0;
  cond_value status = 0;
  ::unsetenv("ZEL_CLIENT_PID");
  // The item is answered from ZEL_CLIENT_PID, so with the variable unset the call fails as a whole
  // and the precise reason arrives in the secondary status.
  EXPECT_EQ(nelo_info_getjpi(111, 4, &value, &status, nullptr), NELO$_OPFAIL);
  EXPECT_EQ(status, NELO$_NO_TRANSLATION);
}

// Both dump tests append here and neither empties it, so the text of an earlier dump in the same
// process stays in front of the later one.
std::string g_output;
void collect(void*, const char* text, uint32_t length) { g_output.append(text, length); }

std::map<std::string, std::string> items_of(const std::string& text) {
  std::map<std::string, std::string> out;
  // The quoted form is tried first so that a text with blanks, such as the version, stays in one
  // piece; other values end at the first white space.
  const std::regex item("([A-Z_]+) = (\"[^\"]*\"|\\S+)");
  for (std::sregex_iterator i(text.begin(), text.end(), item), end; i != end; ++i) {
    const std::string value = (*i)[2];
    // Placeholder values are dropped, so a count of 0 means that the item was absent or had no
    // value. A name that occurs again overwrites the earlier value.
    if (value != "(None)" && value != "(ALLPRIV)") out[(*i)[1]] = value;
  }
  return out;
}

TEST(SysInfo, JobDumpParsesBack) {
  nelo_pctl_setup_thread();
  // The dump shows the halves of this code as octal words: the low half 9 becomes 000011 and the
  // high half 8 becomes 000010.
  nelo_info_setjpi_username("dumpuser", 0x00080009);
  nelo_io_set_output_callback(collect, nullptr);
  nelo_utiodeb_dump_jpi();
  nelo_io_set_output_callback(nullptr, nullptr);
  EXPECT_NE(g_output.find("GETJPI - Job/Process Information (JPI$_)"), std::string::npos) << g_output;
  const auto items = items_of(g_output);
  ASSERT_TRUE(items.count("OWNER")) << g_output;
  EXPECT_EQ(items.at("OWNER"), std::to_string(::getpid()) + ".");
  EXPECT_EQ(items.at("USERNAME"), "\"dumpuser\"");
  EXPECT_EQ(items.at("MEM"), "000011");  // octal word
  EXPECT_EQ(items.at("GRP"), "000010");
  EXPECT_EQ(items.at("STATE"), "0000000E");
  EXPECT_EQ(items.count("VIRTPEAK"), 0u);  // not supplied here: left out
  char hex[16];
  // The process name expected here is the process id in upper-case hexadecimal, inside the quotes
  // that the dump puts around texts.
  std::snprintf(hex, sizeof hex, "\"%X\"", static_cast<unsigned>(::getpid()));
  EXPECT_EQ(items.at("PRCNAM"), hex);
}

TEST(SysInfo, SystemDumpParsesBack) {
  nelo_io_set_output_callback(collect, nullptr);
  nelo_utiodeb_dump_syi();
  nelo_io_set_output_callback(nullptr, nullptr);
  const auto items = items_of(g_output);
  ASSERT_TRUE(items.count("PAGE_SIZE")) << g_output;
  EXPECT_EQ(items.at("PAGE_SIZE"), std::to_string(::sysconf(_SC_PAGESIZE)) + ".");
  EXPECT_EQ(items.at("CLUSTER_FSYSID"), "00000000");
  char host[256] = {};
  ::gethostname(host, sizeof host);
  // The dump shows at most 16 characters of the node name, so a longer host name is cut before
  // comparing.
  EXPECT_EQ(items.at("NODENAME"), "\"" + std::string(host).substr(0, 16) + "\"");
  EXPECT_EQ(items.at("VERSION").rfind("\"Version ", 0), 0u);
  // The process list names this process.
  char line[64];
  // The id is right-aligned in five columns under the heading "  Pid" and followed by two blanks.
  // The newline put in front of it below ties the match to the start of a line.
  std::snprintf(line, sizeof line, "%5d  ", static_cast<int>(::getpid()));
  EXPECT_NE(g_output.find(std::string("\n") + line), std::string::npos) << g_output;
  EXPECT_NE(g_output.find("  Pid  Process Name"), std::string::npos);
}

}  // namespace

namespace {

// The type and class fields stay zero here. The descriptor borrows the text, which must outlive
// it, and the length leaves out the closing NUL.
dsc_descriptor text_dsc(const char* text) {
  dsc_descriptor d{};
  d.dsc_w_length = static_cast<uint16_t>(std::strlen(text));
  d.dsc_a_pointer = const_cast<char*>(text);
  return d;
}

// The counts of the device holding / as /proc/diskstats gives them, or false.
bool root_device_counts(uint32_t* reads, uint32_t* writes) {
  struct stat st;
  if (::stat("/", &st) != 0) return false;
  FILE* f = std::fopen("/proc/diskstats", "r");
  if (f == nullptr) return false;
  unsigned ma, mi;
  unsigned long long r, m, s, t, w;
  char name[64];
  bool found = false;
  // The suppressed last conversion skips the rest of the line and is not counted, so a complete
  // line yields 8. The width 63 leaves room for the NUL in name. Of the numbers, r counts
  // completed reads and w completed writes.
  while (!found && std::fscanf(f, "%u %u %63s %llu %llu %llu %llu %llu%*[^\n]", &ma, &mi, name, &r, &m, &s, &t, &w) == 8)
    if (ma == major(st.st_dev) && mi == minor(st.st_dev)) found = true, *reads = static_cast<uint32_t>(r), *writes = static_cast<uint32_t>(w);
  std::fclose(f);
  return found;
}

TEST(SysInfo, DiskCounters) {
  // The starting values are markers: finding them again after a call shows that the call did not
  // store a counter.
  uint32_t reads = 0xAAAA, writes = 0xBBBB;
  cond_value secondary = 0;
  dsc_descriptor missing = text_dsc("/no/such/file/here");
  EXPECT_EQ(nelo_info_getdvi_stats(&missing, &secondary, &reads, &writes), NELO$_OPEN_FAILED);
  EXPECT_NE(secondary, 0u);
  EXPECT_EQ(reads, 0xAAAAu);
  // A null descriptor is reported in the same way as a path that cannot be opened.
  EXPECT_EQ(nelo_info_getdvi_stats(nullptr, &secondary, &reads, &writes), NELO$_OPEN_FAILED);
  dsc_descriptor root = text_dsc("/");
  secondary = 0;
  ASSERT_EQ(nelo_info_getdvi_stats(&root, &secondary, &reads, &writes), 1);
  uint32_t expected_reads = 0, expected_writes = 0;
  if (root_device_counts(&expected_reads, &expected_writes)) {
    EXPECT_GE(reads, expected_reads);  // counters only grow
    EXPECT_NE(reads, 0xAAAAu);
  } else {
    // Missing counters do not fail the call, which has already returned 1; a caller has to look at
    // the secondary status to tell the two outcomes apart.
    EXPECT_EQ(reads, 0xAAAAu);  // no counters: left as they were, with a secondary status
    EXPECT_EQ(writes, 0xBBBBu);
    EXPECT_NE(secondary, 0u);
  }
  dsc_descriptor input = text_dsc("SYS$INPUT");
  EXPECT_EQ(nelo_info_getdvi_stats(&input, &secondary, &reads, &writes), 1);
}

}  // namespace
