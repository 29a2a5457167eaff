// The event-log source, the diagnostic records and the agent's events.
#include <sql_nelo/messages.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sql_nelo/config/temp_registry.h"
#include "sql_nelo/config/text_dsc.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// search in the caller.
std::string read_file(const std::filesystem::path& p) {
  std::stringstream s;
  s << std::ifstream(p).rdbuf();
  return s.str();
}

// Setting the variable before each test also undoes the bad path that one test puts there, and
// removing the file afterwards lets tests assert that no log was created.
class EventLog : public ::testing::Test {
 protected:
  void SetUp() override { setenv("NELO_EVENT_LOG_FILE", log_.c_str(), 1); }
  void TearDown() override { std::filesystem::remove(log_); }
  std::filesystem::path log_ = std::filesystem::temp_directory_path() / ("nelo_log_" + std::to_string(::getpid()));
};

TEST_F(EventLog, MonitorEntriesCarryCategoryIdentifierUserAndStrings) {
  nelo_log_category(7);
  // The strings are joined with " | ", and CR and LF each become one blank, which is why "second"
  // and "line" end up two blanks apart.
  EXPECT_EQ(nelo_log_mon_entry(2, "first", "second\r\nline"), 1u);
  std::string text = read_file(log_);
  std::string user = "user=S-1-22-1-" + std::to_string(::getuid());
  // Root has a fixed identifier of its own; any other user gets the uid at the end, so uid 1000
  // gives S-1-22-1-1000.
  if (::getuid() == 0) user = "user=S-1-5-18";
  EXPECT_NE(text.find("Karvel Zel8 information category=7 event=8801 " + user + ": first | second  line\n"), std::string::npos)
      << text;
}

TEST_F(EventLog, MonitorEntryCounts) {
  EXPECT_EQ(nelo_log_mon_entry(0), 0x056EC024u);
  // Only one string follows the announced 51, so the count has to be refused before any argument
  // is read.
  EXPECT_EQ(nelo_log_mon_entry(51, "a"), 0x056EC024u);
  EXPECT_EQ(nelo_log_mon_entry(-1), 0x056EC024u);
  EXPECT_FALSE(std::filesystem::exists(log_));
}

TEST_F(EventLog, AnUnwritableLogGivesASystemError) {
  setenv("NELO_EVENT_LOG_FILE", "/nonexistent/dir/log", 1);
  cond_value st = nelo_log_mon_entry(1, "x");
  // The mask drops the severity in the low three bits and the top four bits, so only the
  // condition's identity is compared.
  EXPECT_EQ(st & 0x0FFFFFF8u, NELO$_SYSTEM_ERROR & 0x0FFFFFF8u);
}

TEST_F(EventLog, OpenAndClose) {
  EXPECT_EQ(nelo_log_close(), NELO$_OPFAIL);  // nothing registered yet
  EXPECT_EQ(nelo_log_open(), 1u);
  // One open allows one close; the next close finds nothing registered again.
  EXPECT_EQ(nelo_log_close(), 1u);
  EXPECT_EQ(nelo_log_close(), NELO$_OPFAIL);
}

TEST_F(EventLog, DiagnosticRecordsKeepNothing) {
  EXPECT_EQ(nelo_log_printf("value %d", 3), 1u);
  EXPECT_EQ(nelo_log_entry("x"), 1u);
  EXPECT_EQ(nelo_log_syi(), 1u);
  EXPECT_EQ(nelo_log_nt_error_RFL("open", __FILE__, __LINE__), 1u);
  EXPECT_EQ(nelo_log_nt_status_SFL(NELO$_BUGCHECK, __FILE__, __LINE__), 1u);
  EXPECT_FALSE(std::filesystem::exists(log_));
}

TEST(Abort, EndsTheProcessWithTheAbortCode) {
  // The call runs in a child process, so the abort ends that child and not the test program. The
  // empty pattern accepts any error output.
  EXPECT_EXIT(nelo_log_nt_abort_FL(__FILE__, __LINE__), ::testing::ExitedWithCode(0x25), "");
}

TEST(AgentEvents, WithoutAnAgentNothingHappens) {
  TempRegistry reg;
  dsc_descriptor src = text_dsc("src"), ev = text_dsc("ev");
  EXPECT_EQ(nelo_send_event_to_oem(&src, &ev, 1, 4, "text"), 1u);
  // Null descriptors and a null text are accepted as well when no agent is configured.
  EXPECT_EQ(nelo_send_event_to_oem(nullptr, nullptr, 2, 0, nullptr), 1u);
}

TEST(AgentEvents, TheAgentsLibraryReceivesTheEvent) {
  TempRegistry reg;
  reg.key(reg.machine(), "SOFTWARE/KARVEL", std::string("KARVEL_HOME = sz:") + FAKE_AGENT_HOME + "\n");
  dsc_descriptor src = text_dsc("zel"), ev = text_dsc("disk");
  EXPECT_EQ(nelo_send_event_to_oem(&src, &ev, 0, 4, "none"), 1u);  // level 0: nothing, not even the look-up
  // Loading the same file again yields the copy already in the process, so last() and count() read
  // the very variables that the sending routine's calls change.
  void* agent = dlopen(FAKE_AGENT_HOME "/agentbin/libzelevnt.so", RTLD_NOW);
  ASSERT_NE(agent, nullptr);
  auto last = reinterpret_cast<const char* (*)()>(dlsym(agent, "fake_agent_last_event"));
  auto count = reinterpret_cast<int (*)()>(dlsym(agent, "fake_agent_event_count"));
  const char text[] = "full\r\ndisk";
  // The length leaves out the terminating null: 10 characters, of which CR and LF each turn into a
  // blank.
  EXPECT_EQ(nelo_send_event_to_oem(&src, &ev, 1, sizeof text - 1, text), 1u);
  EXPECT_STREQ(last(), "zel|disk|warning|full  disk");
  EXPECT_EQ(nelo_send_event_to_oem(&src, &ev, 3, 2, "hi"), 1u);
  EXPECT_STREQ(last(), "zel|disk|alert|hi");
  EXPECT_EQ(nelo_send_event_to_oem(&src, &ev, 0, 2, "no"), 1u);
  // Only the calls with levels 1 and 3 arrived; the two with level 0 never reached the agent.
  EXPECT_EQ(count(), 2);
}

}  // namespace
