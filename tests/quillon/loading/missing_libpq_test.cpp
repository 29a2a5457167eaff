// A server ATTACH when the PostgreSQL client library cannot be had: missing, or a library
// of that name without libpq's routines. The attach fails with -1029 and a message that
// names the library and what is wrong, for as long as the process lives, and the embedded
// engine works on beside it. The library's name comes from this program: it defines
// quillon::pg::libpq_library itself (the static build's seam, libpq.h).
#include <quillon/quillonapi32.h>

#include <cstring>
#include <string>

#include "loaded_objects.h"
#include "quillon/fixture.h"

namespace {
const char *library_name = "libzel-no-such-library.so.0";
}

namespace quillon::pg {
const char *libpq_library() { return library_name; }
}  // namespace quillon::pg

namespace {

class MissingLibpq : public qt::Db {
 protected:
  // The status and message of a server ATTACH.
  int attach_server(std::string &message) {
    quillon_association_params p{};
    std::strcpy(p.klass, "PG");
    quillon_sqlca sqlca{};
    int s = 0;
    EXPECT_EQ(0, quillon_associate("/nonexistent-zel-socket-dir", "zel", "secret-password", 0, 0, 0, 0, &sqlca, &p, &s));
    const int status = quillon_execute_immediate(s, 0, "ATTACH 'filename postgres'");
    message = error(s);
    EXPECT_EQ(QUILLON_SERVER_UNREACHABLE, sqlca.SQLCODE);
    EXPECT_EQ(0, std::string(sqlca.SQLERRMC, static_cast<size_t>(sqlca.SQLERRML)).find("the server cannot be reached"));
    quillon_release(s, 0);
    return status;
  }
};

struct Case {
  const char *name;  // of the test case
  const char *library;
  const char *says;  // in the message, after the library's name
};

class Unusable : public MissingLibpq, public ::testing::WithParamInterface<Case> {};

TEST_P(Unusable, TheAttachFailsAsUnreachableAndSaysWhy) {
  library_name = GetParam().library;
  for (int attempt = 0; attempt < 2; ++attempt) {  // the outcome stays for the process
    std::string message;
    EXPECT_EQ(QUILLON_SERVER_UNREACHABLE, attach_server(message));
    EXPECT_NE(std::string::npos, message.find(std::string("the PostgreSQL client library ") + GetParam().library + " " +
                                              GetParam().says))
        << message;
    EXPECT_EQ(std::string::npos, message.find("secret-password")) << message;
  }
  EXPECT_FALSE(loading::mapped("libpq.so"));
  // the embedded engine works on
  ASSERT_EQ(0, run("create table t (id integer)")) << error();
  ASSERT_EQ(0, run("insert into t values (7)")) << error();
  EXPECT_EQ((std::vector<std::string>{"7"}), query("select id from t"));
}

INSTANTIATE_TEST_SUITE_P(Libraries, Unusable,
                         ::testing::Values(Case{"Missing", "libzel-no-such-library.so.0", "cannot be loaded: "},
                                           // a library that loads but is not libpq
                                           Case{"NotLibpq", "libm.so.6", "lacks the routine PQbackendPID"}),
                         [](const ::testing::TestParamInfo<Case> &c) { return std::string(c.param.name); });

}  // namespace
