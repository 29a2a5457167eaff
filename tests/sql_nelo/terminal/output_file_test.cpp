// The output file of terminal output: lines go into it with CR LF; the copy flag also
// sends them to the terminal and logs command input lines; a new output file replaces
// the old one.
#include <gtest/gtest.h>
#include <sql_nelo/files.h>
#include <sql_nelo/terminal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_seen;
void collect(void*, const char* text, uint32_t length) { g_seen.emplace_back(text, length - 2); }

class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nelo_outfile_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    nelo_io_set_output_callback(collect, nullptr);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
};

TEST_F(OutputFile, LinesGoToTheFileAndWithCopyToTheTerminal) {
  const std::string name = dir_ + "/report";
  char full[256];
  uint8_t length = 0;
  ASSERT_EQ(nelo_io_set_output_file(".lis", 4, name.c_str(), static_cast<uint32_t>(name.size()), 0, full, &length), 1u);
  EXPECT_EQ(std::string(full, length), name + ".lis");
  EXPECT_EQ(nelo_io_is_output_redirected(), 1);
  nelo_io_put_output_asciz("first !UL", 1u);
  EXPECT_TRUE(g_seen.empty());  // no copy: the routine is not called
  ASSERT_EQ(nelo_io_set_output_file(nullptr, 0, name.c_str(), static_cast<uint32_t>(name.size()), 1, nullptr, nullptr),
            1u);  // replaces the file, copy on
  nelo_io_put_output_asciz("second");
  EXPECT_EQ(g_seen, std::vector<std::string>{"second"});
  const std::string cmd = dir_ + "/in.cmd";
  std::ofstream(cmd) << "typed\n";
  nelo_io_open_input_file(nullptr, 0, cmd.c_str(), static_cast<uint32_t>(cmd.size()), 0, 0);
  const char* line;
  uint16_t n;
  ASSERT_EQ(nelo_io_get_line(nullptr, 0, "", 0, 8, &line, &n), 1);
  ASSERT_EQ(nelo_io_set_output_file(nullptr, 0, nullptr, 0, 0, nullptr, nullptr), 1u);
  EXPECT_EQ(nelo_io_is_output_redirected(), 0);
  EXPECT_EQ(read(name + ".lis"), "first 1\r\n");
  EXPECT_EQ(read(name), "second\r\ntyped\r\n");
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Flags bit 1 asks for a file that admits only the client identity: the process's own
// user here, so owner-only; the umask is cleared so that the mode is the library's alone.
TEST_F(OutputFile, TheUserOnlyFlagGivesAnOwnerOnlyFile) {
  const mode_t old = umask(0);
  for (uint32_t flags : {2u, 0u}) {
    const std::string name = dir_ + "/mode" + std::to_string(flags);
    ASSERT_EQ(nelo_io_set_output_file(nullptr, 0, name.c_str(), static_cast<uint32_t>(name.size()), flags, nullptr,
                                      nullptr),
              1u);
    nelo_io_put_output_asciz("private");
    ASSERT_EQ(nelo_io_set_output_file(nullptr, 0, nullptr, 0, 0, nullptr, nullptr), 1u);
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << flags;
    EXPECT_EQ(read(name), "private\r\n");
  }
  umask(old);
}

TEST_F(OutputFile, AnOpenFileByItsTokenAndAFailedCreate) {
  const std::string name = dir_ + "/tok.txt";
  nelo_fattrs attrs;
  nelo_io_fattrs_init(&attrs, name.c_str(), static_cast<uint32_t>(name.size()), nullptr, nullptr, 0, 0, NELO_RFM_STREAM,
                      3, 0, 0, 0);
  ASSERT_EQ(nelo_io_set_output_filhndl(&attrs, 0, 0), 1u);
  nelo_io_put_output_asciz("via attributes");
  nelo_io_set_output_file(nullptr, 0, nullptr, 0, 0, nullptr, nullptr);
  EXPECT_EQ(read(name), "via attributes\r\n");
  EXPECT_EQ(nelo_io_set_output_filhndl(nullptr, 4242, 0), NELO$_INVALID_ARGUMENT);
  const std::string bad = dir_ + "/no/such/dir/x";
  testing::internal::CaptureStderr();
  EXPECT_NE(nelo_io_set_output_file(nullptr, 0, bad.c_str(), static_cast<uint32_t>(bad.size()), 0, nullptr, nullptr),
            1u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("IOERR"), std::string::npos);
  EXPECT_EQ(nelo_io_is_output_redirected(), 0);
}

}  // namespace
