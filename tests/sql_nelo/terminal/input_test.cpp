// Command input: a stack of command files three deep with a "$" command and verify on,
// input from the caller's files, the confirmation question.
#include <gtest/gtest.h>
#include <sql_nelo/terminal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Each test writes command files into a temporary directory of its own, queues one with
// nelo_io_open_input_file and reads until nelo_io_get_line stops returning 1. Terminal output
// passes through collect into g_output, where the echo of verified input can be checked. The
// fixture does not hold the input queue, so lines that one test leaves unread could reach the
// next.
std::vector<std::string> g_output;
// Drops the CR LF that ends an output line; a length below 2 would wrap around in the unsigned
// subtraction.
void collect(void*, const char* text, uint32_t length) { g_output.emplace_back(text, length - 2); }

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nelo_input_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    g_output.clear();
    nelo_io_set_output_callback(collect, nullptr);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string path(const std::string& n) const { return dir_ + "/" + n; }
  // Binary mode keeps the line ends as given, and the temporary stream closes the file before the
  // caller opens it.
  void put(const std::string& n, const std::string& text) { std::ofstream(path(n), std::ios::binary) << text; }
  std::vector<std::string> lines(uint32_t flags = 8) {
    std::vector<std::string> got;
    const char* line = nullptr;
    uint16_t length = 0;
    while (nelo_io_get_line(nullptr, 0, "> ", 2, flags, &line, &length) == 1) got.emplace_back(line, length);
    return got;
  }
  std::string dir_;
};

TEST_F(Input, CommandFilesThreeDeepWithACommandAndVerify) {
  put("a.cmd", "one\n  @" + path("b") + " ignored\nfive\n");
  // The last line has no line feed and must still arrive as "four". The shell expands $0 inside
  // the double quotes but leaves the apostrophe and semicolon as text.
  put("b.cmd", "two\r\n@" + path("c.cmd") + "!comment\n$ printf '%s' \"$0 it's; ok\" > " + path("out.txt") +
                   "\nfour");
  put("c.cmd", "three\n\n");
  nelo_io_set_verify(1);
  const std::string a = path("a.cmd");
  // The default name gives the type of the "@b" file.
  ASSERT_EQ(nelo_io_open_input_file(".cmd", 4, a.c_str(), static_cast<uint32_t>(a.size()), 0, 0), 1u);
  std::vector<std::string> got;
  const char* line = nullptr;
  uint16_t length = 0;
  while (nelo_io_get_line(".cmd", 4, "> ", 2, 8, &line, &length) == 1) got.emplace_back(line, length);
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three", "", "four", "five"}));
  std::ifstream out(path("out.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}), "/bin/sh it's; ok");
  // The files have 3 + 4 + 2 lines. Index 1 is the "@" line of a.cmd, which puts "two" at index 2.
  ASSERT_GE(g_output.size(), 8u);  // every line read from a file is echoed, "@" and "$" too
  EXPECT_EQ(g_output[0], "> one");
  EXPECT_EQ(g_output[2], "> two");
  nelo_io_set_verify(0);
}

TEST_F(Input, FlagsTurnOffCommandFilesAndCommands) {
  put("x.txt", "@nothing\n$ false\nplain\n");
  const std::string x = path("x.txt");
  nelo_io_open_input_file(nullptr, 0, x.c_str(), static_cast<uint32_t>(x.size()), 0, 0);
  EXPECT_EQ(lines(8 | 1 | 2), (std::vector<std::string>{"@nothing", "$ false", "plain"}));
  EXPECT_EQ(nelo_io_flush_input_queue(), 0);
  nelo_io_open_input_file(nullptr, 0, x.c_str(), static_cast<uint32_t>(x.size()), 0, 0);
  // Unlike the flush above, this one finds a file still queued, so it returns 1 and leaves nothing
  // to read.
  EXPECT_EQ(nelo_io_flush_input_queue(), 1);
  EXPECT_TRUE(lines().empty());
}

TEST_F(Input, AMissingFileIsReportedAndRemoved) {
  const std::string m = path("missing.cmd");
  nelo_io_open_input_file(nullptr, 0, m.c_str(), static_cast<uint32_t>(m.size()), 0, 0);
  // The capture starts after the open call, so the report has to come from the attempt to read.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(lines().empty());
  const std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_NE(reported.find("IOERR"), std::string::npos);
  EXPECT_NE(reported.find("missing.cmd"), std::string::npos);
  nelo_io_open_input_file(nullptr, 0, m.c_str(), static_cast<uint32_t>(m.size()), 1, 0);  // silent
  testing::internal::CaptureStderr();
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Input, ConfirmationTakesTheLeadingCharactersOfYes) {
  put("answers", "y\n\nno\nYES\nyess\n");
  const std::string f = path("answers");
  nelo_io_open_input_file(nullptr, 0, f.c_str(), static_cast<uint32_t>(f.size()), 0, 0);
  std::vector<int> got;
  for (int i = 0; i < 5; ++i) got.push_back(nelo_io_get_confirmation(NELO$_TXT_OPEN, 0));
  // "y" and "YES" are leading parts of "yes" in either case; an empty line, "no" and the overlong
  // "yess" all count as no.
  EXPECT_EQ(got, (std::vector<int>{1, 0, 0, 1, 0}));
  EXPECT_EQ(nelo_io_open_foreign(), 0);
  EXPECT_EQ(nelo_io_set_verify(5), 5);
}

}  // namespace
