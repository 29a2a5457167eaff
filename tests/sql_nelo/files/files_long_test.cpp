// An open that refuses all sharing waits for the file: up to 15 attempts one second
// apart, so an exclusive holder that lets go within that time lets it in.
#include <gtest/gtest.h>
#include <sql_nelo/files.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

cond_value open_exclusive(const std::string& p, uint32_t* token) {
  nelo_rattrs r;
  nelo_io_rattrs_init(&r, 0, 0, 0, 0, 0, 0);
  nelo_fattrs a;
  nelo_io_fattrs_init(&a, p.c_str(), static_cast<uint32_t>(p.size()), nullptr, nullptr, 0, 0, 2, 3, 1, 0, 0);
  nelo_iosb iosb;
  return nelo_io_open_file(token, &iosb, &a, nullptr, &r, 0);
}

TEST(FilesLong, AnExclusiveOpenWaitsForTheHolder) {
  char tmpl[] = "/tmp/nelo_files_long_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string p = std::string(tmpl) + "/x.txt";
  std::ofstream(p) << "x\n";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    uint32_t t = 0;
    if (open_exclusive(p, &t) != 1) _exit(1);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(2);
    sleep(3);
    nelo_io_close_file(t, nullptr);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const auto start = std::chrono::steady_clock::now();
  uint32_t t = 0;
  EXPECT_EQ(open_exclusive(p, &t), 1u);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(2));
  EXPECT_LT(waited, std::chrono::seconds(15));
  // Now this process holds it: another process gives up after its attempts.
  const pid_t second = fork();
  if (second == 0) {
    uint32_t u = 0;
    _exit(open_exclusive(p, &u) == NELO$_FILE_LOCKED ? 0 : 1);
  }
  int status = 0;
  waitpid(second, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  nelo_io_close_file(t, nullptr);
  waitpid(pid, &status, 0);
  std::system((std::string("rm -rf ") + tmpl).c_str());
}

}  // namespace
