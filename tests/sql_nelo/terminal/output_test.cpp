// Terminal output: whole lines, items at tab stops within margins, printf-style text, and
// where lines go (the caller's routine, standard output, the event log).
#include <sql_nelo/messages.h>
#include <sql_nelo/terminal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sql_nelo/config/text_dsc.h"

namespace {

// Each fixture test installs collect as the output routine, calls the output functions and
// compares the whole lines gathered in g_lines, CR LF included. Text from nelo_printf and
// nelo_io_put_item stays in a pending line until it is full, a line feed comes or a call with a
// null control writes it out. Tests therefore end their items with such a call before they
// compare. The last two tests use no fixture, because they check where lines go without collect.
std::vector<std::string> g_lines;

// The pointer registered with the routine must come back unchanged as its first argument.
void collect(void* argument, const char* text, uint32_t length) {
  EXPECT_EQ(argument, &g_lines);
  g_lines.emplace_back(text, length);
}

// A counted string for the item and line routines (kept alive by the caller).
std::string ac(const std::string& text) { return std::string(1, static_cast<char>(text.size())) + text; }
const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

class Output : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    ASSERT_EQ(nelo_io_set_output_callback(collect, &g_lines), &collect);
  }
};

TEST_F(Output, LinesAreFormattedAndEndWithCrLf) {
  nelo_io_put_output_asciz("!AZ=!UL", "x", 5u);
  // !3*- repeats the dash three times and !SL adds "-2", which makes four dashes before the 2.
  std::string control = ac("!3*-!SL");
  nelo_io_put_output(u8(control), -2);
  dsc_descriptor d = text_dsc("!5*x");
  nelo_io_put_dsc(&d);
  dsc_descriptor raw = text_dsc("!AZ as it stands");
  nelo_io_put_dsc_nofao(&raw);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"x=5\r\n", "----2\r\n", "xxxxx\r\n", "!AZ as it stands\r\n"}));
  EXPECT_EQ(nelo_io_is_output_redirected(), 0);
}

TEST_F(Output, AnEmptyControlOnlyWritesThePendingLine) {
  nelo_io_put_output(nullptr);
  EXPECT_TRUE(g_lines.empty());
  nelo_printf("pending");
  EXPECT_TRUE(g_lines.empty());
  // This call writes the pending line, so the next one finds nothing and must not add an empty
  // line.
  nelo_io_put_output_asciz(nullptr);
  nelo_io_put_dsc_nofao(nullptr);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"pending\r\n"}));
}

TEST_F(Output, ItemsLandOnTabStopsAndWrapAtTheRightMargin) {
  std::string item = ac("!AZ");
  // No spacing is set here, so the starting one applies, with stops 8 columns apart. The tenth
  // item fills columns 73 to 77; the eleventh would start at column 81 and opens a new line
  // instead.
  for (int i = 0; i < 11; ++i) nelo_io_put_item(u8(item), "abcde");
  nelo_io_put_item(nullptr);
  ASSERT_EQ(g_lines.size(), 2u);
  std::string first = g_lines[0];
  for (int k = 0; k < 10; ++k) EXPECT_EQ(first.substr(8 * k, 5), "abcde") << k;  // columns 1, 9, ... 73
  EXPECT_EQ(first.size(), 77u + 2u);
  EXPECT_EQ(g_lines[1], "abcde\r\n");
}

TEST_F(Output, MarginsAndLongItems) {
  // Left margin 5, right margin 30, tab width 10: "one" starts at column 5 and "two" at column 15.
  nelo_io_set_spacing(0, 5, 0, 30, 10);
  std::string item = ac("!AZ");
  nelo_io_put_item(u8(item), "one");
  nelo_io_put_item(u8(item), "two");
  // Forty characters from column 5 cannot fit before column 30 even on a fresh line. The item is
  // still written whole, and "end" then has to start another line.
  std::string long_text(40, 'L');
  nelo_io_put_item(u8(item), long_text.c_str());  // taken back: a new line at the left margin
  nelo_io_put_item(u8(item), "end");
  nelo_io_put_item(nullptr);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"    one       two\r\n", "    " + long_text + "\r\n", "    end\r\n"}));
  g_lines.clear();
  // The change of -10 applies to the left margin of 5 set above; the result of -5 is raised to 1,
  // so "a" has no indent.
  nelo_io_set_spacing(-10, 0, 5, 0, -1);  // the left margin stays at least 1; right 30 - 5
  nelo_io_put_item(u8(item), "a");
  nelo_io_put_item(nullptr);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"a\r\n"}));
}

TEST_F(Output, TabWidthZeroPutsItemsSideBySide) {
  nelo_io_set_spacing(0, 0, 0, 0, 0);
  std::string item = ac("!AZ");
  nelo_io_put_item(u8(item), "ab");
  nelo_io_put_item(u8(item), "cd");
  nelo_io_put_item(nullptr);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"abcd\r\n"}));
}

TEST_F(Output, PrintfSplitsAtLineFeedsAndLongLines) {
  nelo_printf("first\r\nsecond %d", 2);
  nelo_io_put_output(nullptr);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"first\r\n", "second 2\r\n"}));
  g_lines.clear();
  std::string big(600, 'b');
  nelo_printf("%s", big.c_str());
  ASSERT_EQ(g_lines.size(), 1u);
  // A line is written as soon as it holds 512 characters; the other 600 - 512 = 88 wait for the
  // next flush.
  EXPECT_EQ(g_lines[0], std::string(512, 'b') + "\r\n");
  nelo_io_put_output(nullptr);
  EXPECT_EQ(g_lines[1], std::string(88, 'b') + "\r\n");
  g_lines.clear();
  std::string huge(3000, 'h');  // the formatted text is cut at 2,067 characters
  // The cut also removes the line feed at the end. 2,067 is 4 * 512 + 19, so four lines are
  // written at once and 19 characters stay pending.
  nelo_printf("%s\n", huge.c_str());
  size_t total = 0;
  for (const std::string& l : g_lines) total += l.size() - 2;
  nelo_io_put_output(nullptr);
  // Runs once, for the line that the flush has just added.
  for (size_t i = g_lines.size() - 1; i < g_lines.size(); ++i) total += g_lines[i].size() - 2;
  EXPECT_EQ(total, 2067u);
}

TEST_F(Output, AFormattingFailureIsReportedAndTheLineKept) {
  testing::internal::CaptureStderr();
  // !QQ is not a valid directive; the text before it is still written as a line.
  nelo_io_put_output_asciz("ok !QQ");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("IOERR"), std::string::npos) << err;
  EXPECT_NE(err.find("formatting output for"), std::string::npos) << err;
  EXPECT_EQ(g_lines, (std::vector<std::string>{"ok \r\n"}));
}

TEST(OutputDestinations, StandardOutputWithoutARoutine) {
  testing::internal::CaptureStdout();
  nelo_io_put_output_asciz("to !AZ", "stdout");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout\r\n");
}

TEST(OutputDestinations, TheEventLogWhileEventLoggingIsOn) {
  std::filesystem::path log = std::filesystem::temp_directory_path() / ("nelo_ev_" + std::to_string(::getpid()));
  // A file left by an earlier process with the same id could otherwise satisfy the searches below.
  std::filesystem::remove(log);
  setenv("NELO_EVENT_LOG_FILE", log.c_str(), 1);
  ASSERT_EQ(nelo_log_open(), 1u);
  testing::internal::CaptureStdout();
  nelo_io_put_output_asciz("an event line");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The log is closed before it is read, so that the line is sure to be in the file.
  ASSERT_EQ(nelo_log_close(), 1u);
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  EXPECT_NE(text.str().find("Karvel Zel8 information category=0 event=8800 user=S-1-"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find(": an event line\n"), std::string::npos) << text.str();
  std::filesystem::remove(log);
}

}  // namespace
