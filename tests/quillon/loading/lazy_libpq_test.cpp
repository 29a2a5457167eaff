// The PostgreSQL client library is loaded by the first ATTACH of a server, not before: a
// process that attaches embedded databases only never maps it (nor what it needs).
#include <quillon/quillonapi32.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "loaded_objects.h"
#include "quillon/fixture.h"

namespace {

class Loading : public qt::Db {};

TEST_F(Loading, EmbeddedDatabasesNeverMapLibpq) {
  ASSERT_FALSE(loading::mapped("libpq.so")) << "mapped before any call";
  ASSERT_TRUE(loading::mapped("libquillonapi32.so")) << "the check sees the loaded objects";
  ASSERT_EQ(0, run("create table t (id integer, v varchar(10))")) << error();
  ASSERT_EQ(0, run("insert into t values (1, 'one')")) << error();
  ASSERT_EQ(0, run("commit")) << error();
  int b = associate();
  ASSERT_EQ(0, run("attach 'filename " + path("db.qdb") + "'", b)) << error(b);
  EXPECT_EQ((std::vector<std::string>{"1"}), query("select id from t", b));
  quillon_release(b, 0);
  EXPECT_FALSE(loading::mapped("libpq.so"));
}

TEST_F(Loading, AServerAttachLoadsLibpqAndReachesTheServerThroughIt) {
  ASSERT_FALSE(loading::mapped("libpq.so"));
  quillon_association_params p{};
  std::strcpy(p.klass, "PG");
  quillon_sqlca sqlca{};
  int s = 0;
  // a socket directory that does not exist: libpq is asked, and says it cannot connect
  ASSERT_EQ(0, quillon_associate("/nonexistent-zel-socket-dir", "", "", 0, 0, 0, 0, &sqlca, &p, &s));
  EXPECT_FALSE(loading::mapped("libpq.so")) << "an association alone attaches nothing";
  EXPECT_EQ(QUILLON_SERVER_UNREACHABLE, quillon_execute_immediate(s, 0, "ATTACH 'filename postgres'"));
  const std::string message = error(s);
  EXPECT_NE(std::string::npos, message.find("the server cannot be reached")) << message;
  EXPECT_NE(std::string::npos, message.find("/nonexistent-zel-socket-dir")) << "libpq's own text: " << message;
  EXPECT_TRUE(loading::mapped("libpq.so"));
  // a second attach takes the library loaded by the first
  EXPECT_EQ(QUILLON_SERVER_UNREACHABLE, quillon_execute_immediate(s, 0, "ATTACH 'filename postgres'"));
  quillon_release(s, 0);
  // the embedded engine is unchanged beside it
  EXPECT_EQ((std::vector<std::string>{"1"}), query("select 1 from zel$database"));
}

// First server attaches on several threads at once: each waits for the one load and then
// reaches libpq through it.
TEST(LoadingThreads, FirstServerAttachesOnSeveralThreadsLoadLibpqOnce) {
  ASSERT_FALSE(loading::mapped("libpq.so"));
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<int> statuses(kThreads, 0);
  std::vector<std::string> messages(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      quillon_association_params p{};
      std::strcpy(p.klass, "PG");
      quillon_sqlca sqlca{};
      int s = 0;
      if (quillon_associate("/nonexistent-zel-socket-dir", "", "", 0, 0, 0, 0, &sqlca, &p, &s) != 0) return;
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      statuses[t] = quillon_execute_immediate(s, 0, "ATTACH 'filename postgres'");
      char buf[600];
      uint16_t n = 0;
      quillon_get_error_text(s, &n, buf, sizeof buf);
      messages[t].assign(buf, n);
      quillon_release(s, 0);
    });
  for (auto &t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(QUILLON_SERVER_UNREACHABLE, statuses[t]) << t;
    EXPECT_NE(std::string::npos, messages[t].find("/nonexistent-zel-socket-dir")) << messages[t];
  }
  EXPECT_EQ(1, loading::count_mapped("libpq.so"));
}

}  // namespace

