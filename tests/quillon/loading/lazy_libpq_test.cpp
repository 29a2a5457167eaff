// The PostgreSQL client library is loaded by the first ATTACH of a server, not before: a
// process that attaches embedded databases only never maps it (nor what it needs).
#include <quillon/quillonapi32.h>

#include <cstring>
#include <string>

#include "loaded.h"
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

}  // namespace
