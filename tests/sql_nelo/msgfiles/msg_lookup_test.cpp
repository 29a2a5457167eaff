// Message files through the exported routines: opening, closing, lookup with every part
// flag, fallbacks, counted strings, and the library's own message file.
#include <sql_nelo/conditions.h>
#include <sql_nelo/memory.h>
#include <sql_nelo/messages.h>
#include <sql_nelo/strings.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include <sql_nelo/config.h>

#include "sql_nelo/config/temp_registry.h"
#include "sql_nelo/msgfiles/msg_fixture.h"

namespace {

// Facility 0x123 ("ABC"): NOFILE is fatal (severity 4), index 5.
constexpr cond_value kNoFile = (0x123u << 16) | (5u << 3) | 4u;
// Severity 0 is a warning. (6 << 3) is 0x30, so this is 0x01230030, the OLD message of the
// fixture's file.
constexpr cond_value kWarn = (0x123u << 16) | (6u << 3) | 0u;
constexpr cond_value kAbsent = (0x123u << 16) | (2u << 3) | 2u;   // index 2: entry -1
// (90 << 3) | 2 is 0x2D2, hence the 012302d2 in the fallback text; the file's highest index is 6.
constexpr cond_value kBeyond = (0x123u << 16) | (90u << 3) | 2u;  // past the highest index

// Each test starts with abc.dat open for facility 0x123. A test that needs another file for that
// facility, or a real second open of this one, has to close it first.
class MsgFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // An .info line applies to the messages after it: NOFILE carries the bytes 7 and 9, and OLD is
    // back to 0 and 0.
    path_ = dir_.compile("abc.dat", "# test facility\n.facility ABC 0x123\n.info 7 9\nNOFILE 0x0123002C file !AS not found\n.info 0 0\nOLD 0x01230030 old news\n");
    ASSERT_FALSE(path_.empty());
    dsc_descriptor name = text_dsc(path_.c_str());
    // A facility other than 0 must match the one stored in the file; 0 accepts whatever the file
    // holds.
    ASSERT_EQ(nelo_msg_open(&name, 0x123, nullptr), 1u);
  }
  // The looked-up text, with the status in *st.
  std::string get(cond_value c, uint32_t flags, cond_value* st = nullptr, const char* facility = nullptr, uint16_t size = 300) {
    char buf[300];
    // The size may be smaller than the buffer, which is how the truncation test asks for only 10
    // characters.
    dsc_descriptor out = buffer_dsc(buf, size);
    dsc_descriptor fac = facility ? text_dsc(facility) : dsc_descriptor{};
    uint16_t len = 0;
    cond_value s = nelo_msg_get_fac(c, &len, &out, facility ? &fac : nullptr, flags, nullptr);
    if (st) *st = s;
    // buf starts uninitialised, so only the returned length tells how much of it is text.
    return std::string(buf, len);
  }
  MsgDir dir_;
  std::string path_;
};

// The flags add up: 1 is the text, 2 the identifier, 4 the severity letter, 8 the facility, and 0
// means the same as 15. Header parts are joined by dashes after one percent sign, and the text
// follows a comma; the text alone has neither. So 6 = 4 + 2 gives "%F-NOFILE".
TEST_F(MsgFile, EveryPartFlag) {
  struct Case {
    uint32_t flags;
    const char* text;
  } cases[] = {
      {15, "%ABC-F-NOFILE, file !AS not found"}, {0, "%ABC-F-NOFILE, file !AS not found"},
      {1, "file !AS not found"},                 {2, "%NOFILE"},
      {4, "%F"},                                 {8, "%ABC"},
      {5, "%F, file !AS not found"},             {3, "%NOFILE, file !AS not found"},
      {9, "%ABC, file !AS not found"},           {14, "%ABC-F-NOFILE"},
      {6, "%F-NOFILE"},
  };
  for (const Case& c : cases) {
    cond_value st = 0;
    EXPECT_EQ(get(kNoFile, c.flags, &st), c.text) << c.flags;
    EXPECT_EQ(st, 1u);
  }
  EXPECT_EQ(get(kWarn, 15), "%ABC-W-OLD, old news");
  EXPECT_EQ(get(kNoFile | 0x8000u, 15), "%ABC-F-NOFILE, file !AS not found");  // bit 15 is not part of the index
  // The caller's facility name replaces the one in the file for display only; the lookup still
  // goes by the number in the condition.
  EXPECT_EQ(get(kNoFile, 15, nullptr, "XYZ"), "%XYZ-F-NOFILE, file !AS not found");
}

TEST_F(MsgFile, InformationBytesAndLength) {
  char buf[64];
  dsc_descriptor out = buffer_dsc(buf, sizeof buf);
  uint16_t len = 0;
  uint8_t info[3] = {0xEE, 0, 0};
  // Flag 1 asks for the text alone, so the length is the 18 characters of "file !AS not found".
  ASSERT_EQ(nelo_msg_get(kNoFile, &len, &out, 1, info), 1u);
  EXPECT_EQ(len, 18);
  EXPECT_EQ(info[0], 0xEE);  // not written
  EXPECT_EQ(info[1], 7);
  EXPECT_EQ(info[2], 9);
  // info still holds 7 and 9 from the lookup above, so the zeros below show that a failed lookup
  // clears both bytes.
  ASSERT_EQ(nelo_msg_get(kAbsent, &len, &out, 1, info), NELO$_MSG_NOT_FOUND);
  EXPECT_EQ(info[1], 0);
  EXPECT_EQ(info[2], 0);
}

TEST_F(MsgFile, FallbackTexts) {
  cond_value st = 0;
  // Without a message the header is built from the condition itself: severity 2 gives E, the
  // identifier is NOMSG, and the number is printed as eight lower-case hex digits. NONAME stands
  // in for the facility unless the caller names one.
  EXPECT_EQ(get(kAbsent, 15, &st), "%NONAME-E-NOMSG, Message number 01230012");
  EXPECT_EQ(st, NELO$_MSG_NOT_FOUND);
  EXPECT_EQ(get(kBeyond, 15, &st, "XYZ"), "%XYZ-E-NOMSG, Message number 012302d2");
  EXPECT_EQ(get(0x0999C02Cu, 1, &st), "Message number 0999c02c");  // a facility with no file
  // Condition 1 has facility number 0 and is still found, under the library's own name.
  EXPECT_EQ(get(1, 15, &st), "%NELO-S-NORMAL, normal successful completion");
  EXPECT_EQ(st, 1u);
  // Adding 8 raises the index by one and leaves the severity alone. The result is still treated as
  // a system error, with ERROR_TEXT as its identifier.
  EXPECT_EQ(get(NELO$_SYSTEM_ERROR + 8, 2, &st), "%ERROR_TEXT");
  EXPECT_EQ(st, NELO$_MSG_NOT_FOUND);
}

TEST_F(MsgFile, SystemErrorsTakeThePlatformsTextOfTheirRingSlot) {
  cond_value file_not_found = syserr_to_status(2);
  // Both codes are converted before either is looked up, so the first has to keep its own slot
  // when the second one is stored.
  cond_value unknown = syserr_to_status(0x1FFFFFFFu);
  cond_value st = 0;
  std::string text = get(file_not_found, 15, &st);
  // The status reports that no message file has the text, even though the platform supplied one.
  EXPECT_EQ(st, NELO$_MSG_NOT_FOUND);
  EXPECT_EQ(text.rfind("%NELO-E-ERROR_TEXT, ", 0), 0u) << text;
  // The platform's wording can differ, so the test asks only that some text follows the prefix.
  EXPECT_GT(text.size(), std::string("%NELO-E-ERROR_TEXT, ").size());
  EXPECT_EQ(text.find("Windows NT Error code"), std::string::npos) << text;
  // 0x1FFFFFFF is 536870911; a code that the platform has no text for is shown as its decimal
  // number.
  EXPECT_EQ(get(unknown, 1), "Windows NT Error code: 536870911");
}

TEST_F(MsgFile, ConditionOutsideTheFilesIndexOfTheSameFacility) {
  // A file of facility 1390 that lacks the message: the library's own file is not consulted.
  std::string own = dir_.compile("own.dat", ".facility NELO 1390\nONE 0x056E8009 one\n");
  dsc_descriptor name = text_dsc(own.c_str());
  ASSERT_EQ(nelo_msg_open(&name, 1390, nullptr), 1u);
  // Without bit 15, 0xC02C shifted right by 3 is index 2053, far beyond this file's only message
  // at index 1. The severity bits are 4, hence the F.
  EXPECT_EQ(get(0x056EC02Cu, 15), "%NONAME-F-NOMSG, Message number 056ec02c");
  EXPECT_EQ(get(0x056EC02Cu, 15, nullptr, "ZEL"), "%ZEL-F-NOMSG, Message number 056ec02c");
  EXPECT_EQ(get(0x056E8009u, 15), "%NELO-S-ONE, one");
}

TEST_F(MsgFile, TruncationAndDescriptorChecks) {
  cond_value st = 0;
  // Ten characters are kept, counting the percent sign, and the status tells the caller that the
  // text was cut.
  EXPECT_EQ(get(kNoFile, 15, &st, nullptr, 10), "%ABC-F-NOF");
  EXPECT_EQ(st, NELO$_TXTTRU);
  char buf[8];
  dsc_descriptor out = buffer_dsc(buf, 8);
  // Only the class differs from the good descriptor, so the refusal can have no other cause.
  dsc_descriptor bad = out;
  bad.dsc_b_class = DSC_K_CLASS_VS;
  EXPECT_EQ(nelo_msg_get(kNoFile, nullptr, &bad, 15, nullptr), NELO$_INVSTRDES);
  EXPECT_EQ(nelo_msg_get(kNoFile, nullptr, nullptr, 15, nullptr), NELO$_INVSTRDES);
  dsc_descriptor fac = text_dsc("ABC");
  fac.dsc_b_class = DSC_K_CLASS_NCA;
  EXPECT_EQ(nelo_msg_get_fac(kNoFile, nullptr, &out, &fac, 15, nullptr), NELO$_INVSTRDES);
  // A facility name of 32 characters is refused outright, not shortened, and with a different
  // status from a wrong descriptor class.
  std::string longname(32, 'F');
  dsc_descriptor too_long = text_dsc(longname.c_str());
  EXPECT_EQ(nelo_msg_get_fac(kNoFile, nullptr, &out, &too_long, 15, nullptr), NELO$_INVALID_ARGUMENT);
  // An empty dynamic descriptor has no buffer yet; the routine supplies one of the size needed, so
  // nothing is truncated.
  dsc_descriptor dyn = {0, DSC_K_DTYPE_T, DSC_K_CLASS_D, nullptr};  // a dynamic string takes it all
  uint16_t len = 0;
  ASSERT_EQ(nelo_msg_get(kNoFile, &len, &dyn, 15, nullptr), 1u);
  EXPECT_EQ(std::string(dyn.dsc_a_pointer, dyn.dsc_w_length), "%ABC-F-NOFILE, file !AS not found");
  EXPECT_EQ(len, dyn.dsc_w_length);
  // The storage now belongs to the caller, who has to release it.
  nelo_str_free1_dx(&dyn);
}

TEST_F(MsgFile, OpeningTwiceKeepsOneEntry) {
  dsc_descriptor name = text_dsc(path_.c_str());
  // A repeated open succeeds but is not counted: a single close removes the file, and the second
  // close finds nothing.
  EXPECT_EQ(nelo_msg_open(&name, 0, nullptr), 1u);
  EXPECT_EQ(nelo_msg_close(0x123, nullptr), 1u);
  EXPECT_EQ(nelo_msg_close(0x123, nullptr), NELO$_MSG_NOT_FOUND);
  EXPECT_EQ(get(kNoFile, 1), "Message number 0123002c");
}

TEST_F(MsgFile, OpenFailures) {
  dsc_descriptor name = text_dsc(path_.c_str());
  EXPECT_EQ(nelo_msg_open(&name, 0x124, nullptr), 1u);  // already open: kept as it is
  // With the entry gone, the next open has to read the file and compares 0x124 with the 0x123
  // stored in it.
  ASSERT_EQ(nelo_msg_close(0x123, nullptr), 1u);
  EXPECT_EQ(nelo_msg_open(&name, 0x124, nullptr), NELO$_INVALID_ARGUMENT);
  // A file with the wrong leading bytes is an ordinary error status, as is an empty one. Files
  // that start correctly and are damaged further on end the process instead; see CorruptFilesStop.
  std::string junk = dir_.raw("junk.dat", std::string(300, 'x'));
  dsc_descriptor j = text_dsc(junk.c_str());
  EXPECT_EQ(nelo_msg_open(&j, 0, nullptr), NELO$_BAD_MSG_FILE);
  std::string empty = dir_.raw("empty.dat", "");
  dsc_descriptor e = text_dsc(empty.c_str());
  EXPECT_EQ(nelo_msg_open(&e, 0, nullptr), NELO$_BAD_MSG_FILE);
  dsc_descriptor missing = text_dsc("/nonexistent/dir/x.dat");
  EXPECT_EQ(nelo_msg_open(&missing, 0, nullptr), NELO$_OPEN_FAILED);
  dsc_descriptor relative_missing = text_dsc("no_such_message_file.dat");
  EXPECT_EQ(nelo_msg_open(&relative_missing, 0, nullptr), NELO$_OPEN_FAILED);
  EXPECT_EQ(nelo_msg_open(nullptr, 0, nullptr), NELO$_INVALID_ARGUMENT);
}

// Builds the start of a message file: magic number, facility and highest index as 32-bit words in
// the machine's byte order, then a zeroed facility name. The index follows with 4 bytes for each
// entry from 0 to highest; keep_index_bytes sets how much of it is present, so it can be shorter
// than highest requires.
std::string header_only(uint32_t highest, size_t keep_index_bytes) {
  std::string b;
  auto put = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  put(NELO_MSG_FILE_MAGIC);
  put(0x123);
  put(highest);
  b.append(NELO_MSG_FACNAM_SIZE, '\0');
  b.append(keep_index_bytes, '\xFF');
  return b;
}

// These files carry the right magic number, so they get past the check that turns junk into a
// status. Each death happens in a child process and leaves this one's open files alone.
TEST_F(MsgFile, CorruptFilesStop) {
  std::string short_header = dir_.raw("short.dat", header_only(0, 0).substr(0, 100));
  dsc_descriptor s = text_dsc(short_header.c_str());
  EXPECT_DEATH(nelo_msg_open(&s, 0, nullptr), "");
  // A highest index of 10 calls for 11 entries, or 44 bytes, and only 8 are there.
  std::string short_index = dir_.raw("index.dat", header_only(10, 8));
  dsc_descriptor i = text_dsc(short_index.c_str());
  EXPECT_DEATH(nelo_msg_open(&i, 0, nullptr), "");
  // With this highest index, the entry count highest + 1 would wrap to 0 in 32 bits, so a size
  // worked out that way would look small enough to fit.
  std::string huge = dir_.raw("huge.dat", header_only(0xFFFFFFFFu, 8));
  dsc_descriptor h = text_dsc(huge.c_str());
  EXPECT_DEATH(nelo_msg_open(&h, 0, nullptr), "");
}

TEST_F(MsgFile, CorruptRecordStopsTheLookup) {
  std::string b = header_only(1, 0);
  // The index is complete, so the file opens. Entry 0 has no record and gets the fallback text;
  // entry 1 points to 100000, far past the end, and is noticed only when that message is looked
  // up.
  uint32_t far = 100000, none = NELO_MSG_NO_RECORD;
  b.append(reinterpret_cast<const char*>(&none), 4);
  b.append(reinterpret_cast<const char*>(&far), 4);
  std::string path = dir_.raw("badrec.dat", b);
  // The damaged file has facility 0x123 too, so the fixture's file must go first.
  ASSERT_EQ(nelo_msg_close(0x123, nullptr), 1u);
  dsc_descriptor d = text_dsc(path.c_str());
  ASSERT_EQ(nelo_msg_open(&d, 0, nullptr), 1u);
  EXPECT_EQ(get((0x123u << 16) | (0u << 3) | 2u, 1), "Message number 01230002");
  EXPECT_DEATH(get((0x123u << 16) | (1u << 3) | 2u, 1), "");
}

// The result starts with a length byte, followed by the text without any header. A missing message
// still gives a string, the fallback, and the caller frees the result either way.
TEST_F(MsgFile, CountedStringOfTheTextAlone) {
  uint8_t* c = nelo_msg_to_ascic(kNoFile);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c + 1), c[0]), "file !AS not found");
  nelo_mem_free(c, nullptr);
  c = nelo_msg_to_ascic(kAbsent);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c + 1), c[0]), "Message number 01230012");
  nelo_mem_free(c, nullptr);
}

TEST_F(MsgFile, RelativeNamesAreFoundBehindTheInstallationDirectory) {
  ASSERT_EQ(nelo_msg_close(0x123, nullptr), 1u);
  std::filesystem::copy_file(path_, dir_.dir() / "installed_abc.dat");
  dsc_descriptor relative = text_dsc("installed_abc.dat");
  EXPECT_EQ(nelo_msg_open(&relative, 0, nullptr), NELO$_OPEN_FAILED);  // no installation directory yet
  TempRegistry reg;
  reg.product("V8.0", dir_.dir().string() + "/");  // the name follows the directory directly
  dsc_descriptor prog = text_dsc("p"), ver = text_dsc("V8.0");
  // The initialisation makes the directory registered for V8.0 known, so the open that failed
  // above now succeeds with the same name.
  ASSERT_EQ(nelo_env_init(&prog, &ver, nullptr), 1u);
  EXPECT_EQ(nelo_msg_open(&relative, 0, nullptr), 1u);
  EXPECT_EQ(get(kNoFile, 1), "file !AS not found");
}

TEST_F(MsgFile, LocaleDirectivesInTheName) {
  setenv("LANG", "de_DE.UTF-8", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  ASSERT_EQ(nelo_msg_close(0x123, nullptr), 1u);
  // For de_DE the full expansion would be abc_de_DE.dat, which is absent; the next level gives
  // abc_de_C.dat, which is this copy.
  std::filesystem::copy_file(path_, dir_.dir() / "abc_de_C.dat");
  std::string tmpl = (dir_.dir() / "abc_%l_%t.dat").string();
  dsc_descriptor d = text_dsc(tmpl.c_str());
  ASSERT_EQ(nelo_msg_open(&d, 0x123, nullptr), 1u);  // found at the language level
  EXPECT_EQ(get(kNoFile, 1), "file !AS not found");
}

// Every status of the library's table has its text in the library's own message file.
TEST(LibraryMessages, EveryStatusHasItsText) {
  // This file lives in tests/sql_nelo/msgfiles/ of the source tree.
  std::ifstream table(std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "data/nelo_status.tbl");
  ASSERT_TRUE(table);
  // Comments and blank lines do not match and are skipped. The text group is lazy, so blanks at
  // the end of a line stay out of it.
  std::regex line("^([A-Z0-9_]+)[ \t]+(0x[0-9A-Fa-f]+)[ \t]+(.+?)[ \t]*$");
  std::string l;
  int checked = 0;
  std::set<std::string> seen;
  while (std::getline(table, l)) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    if (!seen.insert(m[1].str()).second) continue;  // a shared status: its first line's text
    if (m[1].str() == "SYSTEM_ERROR") continue;      // its text is the ring slot's error text
    cond_value c = static_cast<cond_value>(std::stoul(m[2].str(), nullptr, 16));
    char buf[300];
    dsc_descriptor out = buffer_dsc(buf, sizeof buf);
    uint16_t len = 0;
    ASSERT_EQ(nelo_msg_get(c, &len, &out, 15, nullptr), 1u) << m[1];
    // Flags 15 ask for every part, so the expected line is put together from the table's own
    // columns and the severity in the status value.
    std::string expect = std::string("%NELO-") + NELO_SEVERITY_LETTER(c) + "-" + m[1].str() + ", " + m[3].str();
    EXPECT_EQ(std::string(buf, len), expect);
    ++checked;
  }
  // If the table's layout changed, the pattern would match nothing and the loop would pass without
  // a single check; this catches that.
  EXPECT_GT(checked, 20);
}

// compile() returns an empty path when msgc fails. Each bad source has one flaw, and the last one
// is the valid neighbour of the text-length limit: 254 characters pass and 255 do not.
TEST(LibraryMessages, MsgcRefusesBadSources) {
  MsgDir dir;
  EXPECT_TRUE(dir.compile("a", "A 0x056E8009 no facility line\n").empty());
  EXPECT_TRUE(dir.compile("b", ".facility X 1390\nA 0x056F8009 other facility\n").empty());
  // The two values differ only in bit 15, which is not part of the index, so both claim index 1.
  EXPECT_TRUE(dir.compile("c", ".facility X 1390\nA 0x056E8009 one\nB 0x056E0009 same index\n").empty());
  EXPECT_TRUE(dir.compile("d", ".facility X 1390\nA 0x056E8009\n").empty());
  EXPECT_TRUE(dir.compile("e", ".facility X 1390\nA 0x056E8009 " + std::string(255, 't') + "\n").empty());
  // The identifier is exactly 32 characters long.
  EXPECT_TRUE(dir.compile("f", ".facility X 1390\nTHIRTY_TWO_CHARACTERS_IDENTIFIER 0x056E8009 t\n").empty());
  EXPECT_FALSE(dir.compile("g", ".facility X 1390\nA 0x056E8009 " + std::string(254, 't') + "\n").empty());
}

}  // namespace
