// Logical names through the exported routines: initialisation, lookup order, definitions,
// loading from the registry and from files, the transfer buffer, the SQL init file name.
#include <sql_nelo/config.h>
#include <sql_nelo/terminal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sql_nelo/config/temp_registry.h"
#include "sql_nelo/config/text_dsc.h"

namespace {

dsc_descriptor dsc(const char* s) { return text_dsc(s); }

const dsc_descriptor kUser = dsc("NELO_ENV_USER");
// The lower case is deliberate coverage: an unrecognised table name is looked up like the USER
// table, so the system tests would fail if table names were compared with case.
const dsc_descriptor kSystem = dsc("lnm$system");

// SetUp prepares the registry but does not initialise the environment. A test must therefore call
// init() itself before set() or get(), and the tests of the uninitialised state rely on this.
class Env : public ::testing::Test {
 protected:
  void SetUp() override {
    reg_.product("V8.0", "/opt/karvel/zel8", "NELO_DEBUG_FLAGS = sz:BE\nFROM_REGISTRY = sz:reg value\n");
    // A DBSINIT inherited from the shell, or left set by SqlInitName, would break the expectation
    // there that the name starts out empty.
    unsetenv("DBSINIT");
  }
  // The default version matches the product that SetUp registers. The primary status is returned
  // and the secondary one goes to out, which may be null.
  cond_value init(const char* version = "V8.0", cond_value* out = nullptr) {
    dsc_descriptor prog = dsc("test"), ver = dsc(version);
    return nelo_env_init(&prog, &ver, out);
  }
  cond_value set(const dsc_descriptor* table, const char* name, const char* value) {
    dsc_descriptor n = dsc(name);
    // The length comes from strlen, so the terminating NUL is not counted as part of the value.
    return nelo_env_set(table, nullptr, &n, static_cast<uint32_t>(std::strlen(value)), value, nullptr);
  }
  // The translation, or "<status hex>" when the lookup fails.
  std::string get(const dsc_descriptor* table, const char* name, uint32_t size = 255, uint16_t* len = nullptr) {
    dsc_descriptor n = dsc(name);
    // A caller's size must not exceed these 300 bytes, because it is passed on as the size of buf.
    char buf[300];
    uint16_t l = 0;
    cond_value st = nelo_env_get(nullptr, table, nullptr, &n, size, buf, &l);
    if (len != nullptr) *len = l;
    // Statuses with the low bit set are successes. The truncation status is odd too, so a cut
    // value comes back as text and not as "<status>".
    if (!(st & 1)) return "<" + std::to_string(st) + ">";
    // The reported length can exceed size: an environment value "abcdef" read with size 3 reports
    // 6, though just 3 characters were copied. Without the cut the string would run past the
    // copied text.
    return std::string(buf, l < size ? l : size);
  }
  // Counts USER entries through the size of a transfer buffer, which has one 512-byte block for
  // each entry and one closing block: 1024 bytes mean one entry. It needs an initialised
  // environment and at most 126 entries, since a failed call reports size 0 and the subtraction
  // would wrap.
  size_t user_entries() {
    uint16_t size = 0;
    void* b = nelo_env_create_buffer(&size);
    nelo_env_free_buffer(b);
    return size / 512 - 1;
  }
  TempRegistry reg_;
};

constexpr cond_value kTxtTru = 0x056E8081u;  // the formatter's truncation status
// Built in the same form as the failure text of get(), so the two can be compared directly.
const std::string kNoTranslation = "<" + std::to_string(NELO$_NO_TRANSLATION) + ">";

TEST_F(Env, EverythingNeedsAnEnvironmentFirst) {
  dsc_descriptor n = dsc("X");
  char buf[8];
  EXPECT_EQ(nelo_env_get(nullptr, &kUser, nullptr, &n, 8, buf, nullptr), NELO$_ENV_NOT_INITIALISED);
  EXPECT_EQ(set(&kUser, "X", "1"), NELO$_ENV_NOT_INITIALISED);
  EXPECT_EQ(nelo_env_get_sqlinit(buf, 8, nullptr), NELO$_ENV_NOT_INITIALISED);
  EXPECT_EQ(nelo_env_set_sqlinit("a", 1), NELO$_ENV_NOT_INITIALISED);
  EXPECT_EQ(nelo_env_client_run_down(), NELO$_ENV_NOT_INITIALISED);
  // The 7 is there to be overwritten: on failure the routine must return null and also set the
  // size to 0.
  uint16_t size = 7;
  EXPECT_EQ(nelo_env_create_buffer(&size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(nelo_env_get_root(), nullptr);
}

TEST_F(Env, InitFailsForAMissingVersionAndKeepsNoEnvironment) {
  cond_value secondary = 0;
  EXPECT_EQ(init("V9.9", &secondary), NELO$_OPFAIL);
  // The mask drops bits 0 to 2 and 28 to 31, so two statuses that differ only in those bits count
  // as the same message.
  EXPECT_EQ(secondary & 0x0FFFFFF8u, NELO$_SYSTEM_ERROR & 0x0FFFFFF8u);
  // A failed init must leave nothing half built behind, so a definition still reports that there
  // is no environment.
  EXPECT_EQ(set(&kUser, "X", "1"), NELO$_ENV_NOT_INITIALISED);
  reg_.key(reg_.machine(), "Software/Karvel/KarvelZel/V7", "Other = sz:x\n");  // no installation location
  EXPECT_EQ(init("V7", &secondary), NELO$_OPFAIL);
  EXPECT_EQ(nelo_env_get_root(), nullptr);
}

TEST_F(Env, InitReadsRootAndDebugFlags) {
  ASSERT_EQ(init(), 1u);
  ASSERT_NE(nelo_env_get_root(), nullptr);
  EXPECT_STREQ(nelo_env_get_root(), "/opt/karvel/zel8");
  // Letters count from A as bit 0, so B is bit 1 and E is bit 4: 0x02 + 0x10 = 0x12.
  EXPECT_EQ(nelo_get_debug_flags(), 0x12u);  // "BE"
  EXPECT_EQ(init(), 1u);                     // a second call keeps the environment
  EXPECT_STREQ(nelo_env_get_named_root("V8.0"), "/opt/karvel/zel8");
  EXPECT_EQ(nelo_env_get_named_root("nope"), nullptr);
  // The version is found without regard to case, and the returned path repeats the spelling the
  // caller used, here "v8.0".
  EXPECT_STREQ(nelo_env_get_named_config_root("v8.0"), "Software\\Karvel\\KarvelZel\\v8.0\\");
  EXPECT_EQ(nelo_env_get_named_config_root("nope"), nullptr);
}

// The bit number is the letter's distance from "A" taken modulo 32, which is how -17 for "0" ends
// up as bit 15. The expected sum is 0x1 + 0x2000000 + 0x8000 = 0x2008001.
TEST_F(Env, DebugFlagLetters) {
  reg_.product("V8.1", "/x", "NELO$DEBUG_FLAGS = sz:AZab0\n");  // the name as given, not canonical
  ASSERT_EQ(init("V8.1"), 1u);
  // A bit 0, Z bit 25, lower case nothing, "0" (48 - 65 = -17) bit 15.
  EXPECT_EQ(nelo_get_debug_flags(), (1u << 0) | (1u << 25) | (1u << 15));
}

TEST_F(Env, EnvironmentComesFirstAndReportsItsFullLength) {
  ASSERT_EQ(init(), 1u);
  // "zel$greeting" has the canonical form SQL_GREETING, so this variable and the table entry
  // defined next compete for one name and the variable has to win.
  setenv("SQL_GREETING", "abcdef", 1);
  ASSERT_EQ(set(&kUser, "zel$greeting", "from table"), 1u);
  uint16_t len = 0;
  EXPECT_EQ(get(&kUser, "zel$greeting", 3, &len), "abc");
  EXPECT_EQ(len, 6);
  dsc_descriptor n = dsc("zel$greeting");
  char buf[3];
  // Called directly because get() treats this odd status as a success and would hide it.
  EXPECT_EQ(nelo_env_get(nullptr, &kUser, nullptr, &n, 3, buf, &len), kTxtTru);
  unsetenv("SQL_GREETING");
  // With the variable gone the table answers. The name was already defined above, hence the
  // superseded status.
  ASSERT_EQ(set(&kUser, "zel$greeting", "abcdef"), NELO$_SUPERSEDED);
  EXPECT_EQ(nelo_env_get(nullptr, &kUser, nullptr, &n, 3, buf, &len), kTxtTru);
  // A table value reports the 3 characters copied, unlike an environment value, which reports its
  // full 6.
  EXPECT_EQ(len, 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  setenv("ExactName", "exact", 1);  // the name as given, when the canonical one is unset
  EXPECT_EQ(get(&kUser, "ExactName"), "exact");
}

TEST_F(Env, ANameTranslatingToItselfHasNoTranslation) {
  ASSERT_EQ(init(), 1u);
  setenv("SELFISH", "SELFISH", 1);
  // The environment does hold a value here, but one equal to the name asked for counts as no
  // translation.
  EXPECT_EQ(get(&kUser, "SELFISH"), kNoTranslation);
  // The entry is found under either spelling, but the value is compared with the name exactly as
  // the caller gave it. "mirror" therefore equals its own value and fails, while "MIRROR" differs
  // in case and succeeds.
  ASSERT_EQ(set(&kSystem, "mirror", "mirror"), 1u);
  EXPECT_EQ(get(&kSystem, "mirror"), kNoTranslation);
  EXPECT_EQ(get(&kSystem, "MIRROR"), "mirror");  // translates to something else than the name given
  EXPECT_EQ(get(&kUser, "NEVER_DEFINED_ANYWHERE"), kNoTranslation);
}

TEST_F(Env, UserLookupsFallBackToSystemButNotTheReverse) {
  ASSERT_EQ(init(), 1u);
  ASSERT_EQ(set(&kSystem, "ONLY_SYSTEM", "s"), 1u);
  ASSERT_EQ(set(nullptr, "ONLY_USER", "u"), 1u);  // a null table is the USER table
  EXPECT_EQ(get(&kUser, "only_system"), "s");
  EXPECT_EQ(get(&kSystem, "ONLY_USER"), kNoTranslation);
  EXPECT_EQ(get(nullptr, "ONLY_USER"), "u");
  // A table name that is neither of the two known ones is looked up like the USER table.
  dsc_descriptor other = dsc("LNM$FILE_DEV");
  EXPECT_EQ(get(&other, "ONLY_USER"), "u");
}

TEST_F(Env, RedefiningSupersedesWithoutANewEntry) {
  ASSERT_EQ(init(), 1u);
  ASSERT_EQ(set(&kUser, "A", "1"), 1u);
  size_t n = user_entries();
  uint16_t len = 0;
  dsc_descriptor name = dsc("a");
  // The lower-case "a" has to reach the entry "A". The new value is longer than the old one, so
  // the entry cannot keep a fixed room for its first value.
  EXPECT_EQ(nelo_env_set(&kUser, nullptr, &name, 7, "longer!", &len), NELO$_SUPERSEDED);
  EXPECT_EQ(len, 7);
  EXPECT_EQ(user_entries(), n);
  EXPECT_EQ(get(&kUser, "A"), "longer!");
}

TEST_F(Env, LoadedRegistryKeysAnswerSystemLookups) {
  ASSERT_EQ(init(), 1u);  // loads ZelCommonConfig for the debug flags
  EXPECT_EQ(get(&kSystem, "from_registry"), "reg value");
  // The key is created after init, so its values must stay unknown until the load below asks for
  // it.
  reg_.key(reg_.machine(), "Software/Karvel/KarvelZel/V8.0/Extra", "EXTRA = sz:yes\nmixed$Case = sz:as given\nNum = dword:5\n");
  dsc_descriptor extra = dsc("Extra");
  cond_value secondary = 0;
  EXPECT_EQ(get(&kSystem, "EXTRA"), kNoTranslation);
  EXPECT_EQ(nelo_env_load_system(&extra, &secondary), 1u);
  // Loading a key twice is a plain success, not a superseded status, so callers need not remember
  // what they have loaded.
  EXPECT_EQ(nelo_env_load_system(&extra, &secondary), 1u);  // already loaded
  EXPECT_EQ(get(&kSystem, "EXTRA"), "yes");
  EXPECT_EQ(get(&kSystem, "mixed$Case"), "as given");
  EXPECT_EQ(get(&kSystem, "Num"), kNoTranslation);  // only string values translate
}

// A name that is no registry key is tried as a file path. When the file cannot be opened either,
// the caller gets the open failure.
TEST_F(Env, LoadSystemFallsBackToAFile) {
  ASSERT_EQ(init(), 1u);
  std::string path = reg_.file("sys.ini", "SYS_NAME sysval\n");
  dsc_descriptor f = dsc(path.c_str());
  cond_value secondary = 0;
  EXPECT_EQ(nelo_env_load_system(&f, &secondary), 1u);
  EXPECT_EQ(get(&kSystem, "SYS_NAME"), "sysval");
  dsc_descriptor missing = dsc("/nonexistent/file.ini");
  EXPECT_EQ(nelo_env_load_system(&missing, &secondary), NELO$_OPEN_FAILED);
}

TEST_F(Env, InitialisationFilesSkipBadLines) {
  ASSERT_EQ(init(), 1u);
  // Good lines stand between and after the bad ones to show that a bad line is dropped by itself
  // and loading goes on. "EXACT_768 " has 10 characters, so its line is exactly 768 long, while
  // the "long_line" one has 810. The last line has no newline and must still be read at the end of
  // the file.
  std::string text = "\n"
                     "app_title   'Daily report'   # totals\r\n"
                     "only_a_name\n"
                     "broken 'no closing quote\n"
                     "long_line " + std::string(800, 'x') + "\n"
                     "EXACT_768 " + std::string(768 - 10, 'y') + "\n"
                     "empty ''\n"
                     "last_line no_newline";
  std::string path = reg_.file("user.ini", text);
  cond_value secondary = 0;
  // Bad lines do not show in the status: the load reports success although several definitions
  // were dropped.
  ASSERT_EQ(nelo_env_open_and_load(&kUser, path.c_str(), &secondary), 1u);
  EXPECT_EQ(get(&kUser, "APP_TITLE"), "Daily report");
  EXPECT_EQ(get(&kUser, "ONLY_A_NAME"), kNoTranslation);
  EXPECT_EQ(get(&kUser, "BROKEN"), kNoTranslation);
  EXPECT_EQ(get(&kUser, "LONG_LINE"), kNoTranslation);
  EXPECT_EQ(get(&kUser, "EXACT_768"), std::string(256, 'y').substr(0, 0) + kNoTranslation);  // value over 256
  EXPECT_EQ(get(&kUser, "EMPTY"), kNoTranslation);
  EXPECT_EQ(get(&kUser, "LAST_LINE"), "no_newline");
  EXPECT_EQ(nelo_env_open_and_load(&kUser, "/nonexistent/x.ini", &secondary), NELO$_OPEN_FAILED);
  // The primary status says that the open failed and the secondary one carries the system's
  // reason. The mask leaves bits 0 to 2 and 28 to 31 out of the comparison.
  EXPECT_EQ(secondary & 0x0FFFFFF8u, NELO$_SYSTEM_ERROR & 0x0FFFFFF8u);
  EXPECT_EQ(nelo_env_open_and_load(&kUser, nullptr, &secondary), NELO$_ACCESS_VIOLATION);
}

TEST_F(Env, LoadUserReadsTheUsersKeyOrAFile) {
  ASSERT_EQ(init(), 1u);
  reg_.key(reg_.user(), "Software/Karvel/KarvelZel/Client", "Theme = sz:dark\nCount = dword:3\n");
  dsc_descriptor client = dsc("Client");
  cond_value secondary = 0;
  // One number among the values makes the whole load report failure, unlike a system load, where
  // numbers are simply not translated.
  EXPECT_EQ(nelo_env_load_user(&client, &secondary), NELO$_OPFAIL);  // a value that is not a string
  // The key is written again without the number, so the same load now succeeds. "zel$db" is stored
  // under its canonical name SQL_DB.
  reg_.key(reg_.user(), "Software/Karvel/KarvelZel/Client", "Theme = sz:dark\nzel$db = sz:personnel\n");
  EXPECT_EQ(nelo_env_load_user(&client, &secondary), 1u);
  EXPECT_EQ(get(&kUser, "THEME"), "dark");
  EXPECT_EQ(get(&kUser, "SQL_DB"), "personnel");
  // This name and the next are not in the key, yet they translate after the load, the first to
  // this process's id.
  EXPECT_EQ(get(&kUser, "ZEL_CLIENT_PID"), std::to_string(::getpid()));
  EXPECT_NE(get(&kUser, "ZEL_CLIENT_NAME"), kNoTranslation);
  std::string path = reg_.file("u.ini", "FROM_FILE 1\n");
  dsc_descriptor f = dsc(path.c_str());
  EXPECT_EQ(nelo_env_load_user(&f, &secondary), 1u);
  EXPECT_EQ(get(&kUser, "FROM_FILE"), "1");
}

TEST_F(Env, TransferBufferRoundTrip) {
  ASSERT_EQ(init(), 1u);
  uint16_t size = 0;
  void* empty = nelo_env_create_buffer(&size);
  ASSERT_NE(empty, nullptr);
  // An empty table still yields one block, whose leading NUL marks the end of the entries.
  EXPECT_EQ(size, 512);
  EXPECT_EQ(static_cast<char*>(empty)[0], '\0');
  nelo_env_free_buffer(empty);
  ASSERT_EQ(set(&kUser, "K1", "v1"), 1u);
  std::string big(300, 'z');
  ASSERT_EQ(set(&kUser, "K2", big.c_str()), 1u);
  void* buf = nelo_env_create_buffer(&size);
  // Two entries and the closing block make 3 * 512 = 1536 bytes.
  ASSERT_EQ(size, 3 * 512);
  // Running down the environment proves that the buffer stands on its own: afterwards the names
  // can come only from its contents.
  ASSERT_EQ(nelo_env_client_run_down(), 1u);
  ASSERT_EQ(init(), 1u);
  EXPECT_EQ(get(&kUser, "K1"), kNoTranslation);
  EXPECT_EQ(nelo_env_load_buffer(buf), 1u);
  EXPECT_EQ(get(&kUser, "K1"), "v1");
  EXPECT_EQ(get(&kUser, "K2", 300), std::string(256, 'z'));  // cut to its 256-byte field
  // The names exist from the first load, so a second one replaces them and says so. The buffer
  // stays the caller's and must still be freed.
  EXPECT_EQ(nelo_env_load_buffer(buf), NELO$_SUPERSEDED);
  nelo_env_free_buffer(buf);
  EXPECT_EQ(nelo_env_load_buffer(nullptr), NELO$_ACCESS_VIOLATION);
}

TEST_F(Env, TransferBufferRefusesMoreThanItsSizeCanSay) {
  ASSERT_EQ(init(), 1u);
  // The size is returned in 16 bits. 126 entries and the closing block take 127 * 512 = 65024
  // bytes, which fits, but one more entry would need 65536, one above the largest value.
  for (int i = 0; i < 126; ++i) ASSERT_EQ(set(&kUser, ("N" + std::to_string(i)).c_str(), "v"), 1u);
  uint16_t size = 0;
  void* b = nelo_env_create_buffer(&size);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(size, 127 * 512);
  nelo_env_free_buffer(b);
  ASSERT_EQ(set(&kUser, "ONE_MORE", "v"), 1u);
  EXPECT_EQ(nelo_env_create_buffer(&size), nullptr);
  EXPECT_EQ(size, 0);
}

TEST_F(Env, SqlInitName) {
  ASSERT_EQ(init(), 1u);
  char buf[300];
  // The 9 shows that the length is set to 0 when no name is defined, which is a success and not an
  // error.
  uint16_t len = 9;
  EXPECT_EQ(nelo_env_get_sqlinit(buf, sizeof buf, &len), 1u);
  EXPECT_EQ(len, 0);
  setenv("DBSINIT", "/etc/dbs.init", 1);
  EXPECT_EQ(nelo_env_get_sqlinit(buf, sizeof buf, &len), 1u);
  EXPECT_EQ(std::string(buf, len), "/etc/dbs.init");
  // A name set by the program takes precedence over DBSINIT, which is still set at this point.
  EXPECT_EQ(nelo_env_set_sqlinit("mine.sql", 8), 1u);
  // Four bytes are too few for "mine.sql", so the call fails and the length tells the caller how
  // much room is needed. Exactly 8 bytes are enough, as no room for a NUL is required.
  EXPECT_EQ(nelo_env_get_sqlinit(buf, 4, &len), 0x056EC2ACu);
  EXPECT_EQ(len, 8);
  EXPECT_EQ(nelo_env_get_sqlinit(buf, 8, &len), 1u);
  EXPECT_EQ(std::string(buf, len), "mine.sql");
  std::string longer(257, 'n');
  // A refused name must not disturb the earlier one, which the next two lines read back.
  EXPECT_EQ(nelo_env_set_sqlinit(longer.c_str(), 257), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_env_get_sqlinit(buf, sizeof buf, &len), 1u);
  EXPECT_EQ(std::string(buf, len), "mine.sql");
}

TEST_F(Env, ItemListsAndBadArguments) {
  ASSERT_EQ(init(), 1u);
  dsc_descriptor name = dsc("ITEMS");
  char in[] = "value";
  uint16_t set_len = 0, get_len = 0;
  char out[16];
  // An item holds the buffer length, the item code, the buffer and the place for the returned
  // length. Code 2 stands for the value in both directions, and a zero item ends the list.
  nelo_item3 set_items[] = {{5, 2, in, &set_len}, {0, 0, nullptr, nullptr}};
  nelo_item3 get_items[] = {{16, 2, out, &get_len}, {0, 0, nullptr, nullptr}};
  // Code 3 is known to neither the get nor the set list, so both must refuse it.
  nelo_item3 bad[] = {{16, 3, out, &get_len}, {0, 0, nullptr, nullptr}};
  EXPECT_EQ(nelo_env_set_list(&kUser, nullptr, &name, set_items), 1u);
  EXPECT_EQ(set_len, 5);
  EXPECT_EQ(nelo_env_get_list(nullptr, &kUser, nullptr, &name, get_items), 1u);
  EXPECT_EQ(std::string(out, get_len), "value");
  EXPECT_EQ(nelo_env_get_list(nullptr, &kUser, nullptr, &name, bad), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_env_set_list(&kUser, nullptr, &name, bad), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_env_get(nullptr, &kUser, nullptr, nullptr, 16, out, nullptr), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_env_get(nullptr, &kUser, nullptr, &name, 16, nullptr, nullptr), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_env_set(&kUser, nullptr, nullptr, 1, "x", nullptr), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_env_set(&kUser, nullptr, &name, 3, nullptr, nullptr), NELO$_ACCESS_VIOLATION);
  dsc_descriptor illegal = name;
  // The name still points to valid text, so the descriptor class alone has to cause the refusal.
  illegal.dsc_b_class = DSC_K_CLASS_NCA;
  EXPECT_EQ(nelo_env_get(nullptr, &kUser, nullptr, &illegal, 16, out, nullptr), NELO$_ACCESS_VIOLATION);
  // This form answers 1 or 0 instead of a status. It is not told the size of out, so the value
  // must be known to fit.
  EXPECT_EQ(nelo_env_getc(&kUser, "ITEMS", 5, out, &get_len), 1);
  EXPECT_EQ(nelo_env_getc(&kUser, "NOPE_NOT_HERE", 13, out, &get_len), 0);
}

TEST_F(Env, RunDownFreesTheEnvironment) {
  ASSERT_EQ(init(), 1u);
  ASSERT_EQ(set(&kUser, "GONE", "1"), 1u);
  EXPECT_EQ(nelo_env_client_run_down(), 1u);
  EXPECT_EQ(set(&kUser, "GONE", "1"), NELO$_ENV_NOT_INITIALISED);
  ASSERT_EQ(init(), 1u);
  // The new environment must start with an empty table and not find the entries of the old one.
  EXPECT_EQ(get(&kUser, "GONE"), kNoTranslation);
  EXPECT_EQ(nelo_env_process_init(), 1u);
  EXPECT_EQ(nelo_check_hw_version(), 1u);
  EXPECT_EQ(nelo_check_os_version(), 1u);
}

TEST_F(Env, InitWithoutAVersionNameStops) {
  dsc_descriptor prog = dsc("p");
  // The call runs in a child process, which has to die instead of returning a status. The empty
  // pattern accepts whatever it prints.
  EXPECT_DEATH(nelo_env_init(&prog, nullptr, nullptr), "");
}

}  // namespace

namespace {

std::vector<std::string> g_report;
// Drops the two line-end characters so that the entries compare as bare text. A piece must hold at
// least two characters, because length - 2 is unsigned and would wrap.
void collect_report(void*, const char* text, uint32_t length) { g_report.emplace_back(text, length - 2); }

// Takes over the fixture under its own suite name. g_report is not cleared here, so a second test
// in this suite would have to empty it first.
class Report : public Env {};

TEST_F(Report, ListsEverySourceAndMasksPasswords) {
  // Registers the product again with a password and a number. Together with the variable and the
  // table entry set below, each source then holds one secret to look for.
  reg_.product("V8.0", "/opt/karvel/zel8", "NELO_DEBUG_FLAGS = sz:BE\nDb_Password = sz:registry-secret\nRetries = dword:16\n");
  setenv("MY_PASSWORD", "env-secret", 1);
  setenv("REPORT_PLAIN", "visible", 1);
  ASSERT_EQ(init(), 1u);
  // Stored as SQL_PASSWORD, the name under which the report must show it masked.
  ASSERT_EQ(set(&kUser, "zel$password", "table-secret"), 1u);
  ASSERT_EQ(set(&kUser, "LONG_ONE", std::string(100, 'v').c_str()), 1u);
  nelo_io_set_output_callback(collect_report, nullptr);
  nelo_log_config_params();
  std::string all;
  for (const std::string& l : g_report) all += l + "\n";
  // Searches the joined report and not single lines, so a secret is noticed wherever it is
  // printed.
  for (const char* leaked : {"env-secret", "table-secret", "registry-secret"}) EXPECT_EQ(all.find(leaked), std::string::npos) << leaked;
  ASSERT_GE(g_report.size(), 4u);
  EXPECT_EQ(g_report[0], std::string(80, '='));
  EXPECT_EQ(g_report[1], std::string(10, ' ') + "Zel Configuration Parameters");
  EXPECT_EQ(g_report[3], "");
  // Matches whole lines, so a masked entry with anything after the asterisks would not count.
  auto has = [&](const std::string& l) { return std::find(g_report.begin(), g_report.end(), l) != g_report.end(); };
  EXPECT_TRUE(has("Environment Variables:"));
  EXPECT_TRUE(has("MY_PASSWORD=******"));
  EXPECT_TRUE(has("REPORT_PLAIN=visible"));
  EXPECT_TRUE(has("USER table entries:"));
  EXPECT_TRUE(has("SQL_PASSWORD ==> ******"));
  EXPECT_TRUE(has("SYSTEM table entries:"));
  // Nothing was defined in the SYSTEM table. The loaded registry values do not count as its
  // entries and are listed under their own heading.
  EXPECT_TRUE(has("Table is EMPTY"));
  EXPECT_TRUE(has("Zel Registry Entries:"));
  EXPECT_TRUE(has("    Registry Key Software\\Karvel\\KarvelZel\\V8.0\\ZelCommonConfig:"));
  EXPECT_TRUE(has("Db_Password ==> ******"));
  EXPECT_TRUE(has("Retries ==> 0x10"));
  EXPECT_TRUE(has("NELO_DEBUG_FLAGS ==> BE"));
  std::string long_line = "LONG_ONE ==> " + std::string(100, 'v');  // written in pieces of 80
  // The prefix has 13 characters and the value 100, so the 113 are written as one piece of 80 and
  // one of 33.
  EXPECT_TRUE(has(long_line.substr(0, 80)));
  EXPECT_TRUE(has(long_line.substr(80)));
}

}  // namespace
