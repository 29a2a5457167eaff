// Connecting and disconnecting against the recording fake.
#include <cstring>

#include "bridge_fixture.h"

using fake::script;
using Strings = std::vector<std::string>;

TEST_F(BridgeTest, ConnectSendsTheSettingsTheDefaultTransactionAndTheInformationQuery) {
  CCtx* ctx = connect(ZEL_INIT_AUTO_COMMIT);
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(fake::calls({"associate"}), Strings{"associate node=host user=user sizes=5000,5000"});
  // The order matters here: the attach comes first, then the session settings, then the read-only
  // transaction in which the information query runs. The character sets are set after that query.
  const Strings expected = {
      "ATTACH 'filename db_file'",
      "set dialect 'SQL99'",
      "set hold cursors 'ALL'",
      "set prepare transactions 'mode unchanged'",
      "ROLLBACK",
      "SET TRANSACTION READ ONLY WAIT 2",
      "BEGIN select zel$flags, zelvms$character_set_id, zelvms$character_set_default,zelvms$character_set_national "
      "into ?, ?, ?, ? from zel$database; GET DIAGNOSTICS ? = SERVER_IDENTIFICATION; END",
      "set literal character set 'UTF8'",
      "set identifier character set 'UTF8'",
      "set default character set 'UTF8'",
  };
  EXPECT_EQ(fake::sqlTexts(), expected);
  EXPECT_EQ(ctx->autoCommit, 1);
  EXPECT_EQ(ctx->connected, 1);
  // The transaction begun for the information query is still the current one when Connect returns.
  EXPECT_EQ(ctx->currTrans, zel::TRANS_READ_ONLY);
  EXPECT_EQ(ctx->attDefCset, 4097);
  EXPECT_STREQ(ctx->version, "Karvel Quillon V7.3-02 fake");
  EXPECT_EQ(ctx->execProcessId, 4242);
  EXPECT_EQ(ctx->attUTF8Cset, 4097);
  // The first word goes in as 6, the length of the array, and comes back as the id of the default
  // character set.
  int32_t words[6] = {6};
  EXPECT_STREQ(GetDbInfo(ctx, words), "Karvel Quillon V7.3-02 fake:73502:20170104");
  EXPECT_EQ(words[0], 4097);
  EXPECT_EQ(words[3], 0);
  EXPECT_EQ(words[5], 4242);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Disconnect(ctx, 0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing retained
  EXPECT_EQ(fake::calls({"release"}).size(), 1u);
}

TEST_F(BridgeTest, InitFlagsSkipSettingsAndTransactions) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS | ZEL_INIT_MANUAL_TRANSACTIONS, "//host:svc/");
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(fake::sqlTexts(), Strings{});  // empty dbSpec: no ATTACH; no settings; no transaction
  // The information query did not run, so the version is a placeholder text and not an empty one.
  EXPECT_STREQ(ctx->version, "Karvel Zel V0.0-00:00000000 <info not loaded>");
  EXPECT_EQ(ctx->autoCommit, 0);
  EXPECT_EQ(ctx->manualTransaction, 1);
  // The class name, the part of the specification after the colon, is read back from the parameter
  // block as zero-terminated text.
  std::string cls(reinterpret_cast<const char*>(ctx->dotnetCtx->params + 208));
  EXPECT_EQ(cls, "svc");
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, AttachFailureIsRecordedNotReported) {
  // The key is the name of the library call followed by its SQL text. The statuses in the list are
  // handed out one for each matching call.
  script().statuses["execute_immediate ATTACH 'filename missing'"] = {-1023};
  script().errorText = "file not found";
  CCtx* ctx = connect(ZEL_INIT_AUTO_COMMIT, "//host/missing");
  // A failed attach still yields a context. The caller has to look at connected or ask for the
  // last error, as the callback is not used.
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->connected, 0);
  EXPECT_TRUE(errors().empty());
  const char* msg = GetLastErrorMessage(nullptr);
  ASSERT_NE(msg, nullptr);
  EXPECT_STREQ(msg, "in <zelnet:connect failure>\nfile not found : QUILLON.STATUS:-1023");
  int32_t status = 0, code = 0;
  // The message outlives the first reading but the status does not, so a caller who needs both
  // must ask GetLastException first.
  EXPECT_STREQ(GetLastException(nullptr, &status, &code), msg);
  EXPECT_EQ(status, 0);  // cleared by GetLastErrorMessage
  // Disconnect without a context clears the recorded message, as the next line shows.
  EXPECT_EQ(Disconnect(nullptr, 0), 1);
  EXPECT_EQ(GetLastErrorMessage(nullptr), nullptr);
}

// The password reaches the association and is then gone from the connection, whether
// the connect succeeds, its association is refused or its attach fails; memory traces
// name it "pass" without its length.
TEST_F(BridgeTest, ThePasswordIsKeptOnlyUntilTheAssociationIsOpened) {
  // A null statusKey is the case without a scripted failure, which also decides the expected value
  // of connected.
  struct Case {
    const char* name;
    const char* statusKey;
    int status;
    const char* spec;
  };
  const Case cases[] = {{"success", nullptr, 0, "//host/db_file"},
                        {"refused association", "associate", -2034, "//host/db_file"},
                        {"failed attach", "execute_immediate ATTACH 'filename missing'", -1023, "//host/missing"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before the status is scripted, or it would wipe it out.
    fake::reset();
    traces().clear();
    if (c.statusKey != nullptr) script().statuses[c.statusKey] = {c.status};
    // connect() makes a new driver on each pass, so the one of the pass before is finalized here.
    if (driver_ != nullptr) Finalize(driver_);
    CCtx* ctx = connect(ZEL_INIT_AUTO_COMMIT, c.spec, static_cast<int32_t>(zel::TRACE_MEMORY));
    ASSERT_NE(ctx, nullptr);
    // The fake keeps the password it was handed. This proves that the real text was passed on
    // before the connection dropped its copy.
    EXPECT_EQ(script().password, "secret");
    EXPECT_EQ(ctx->dbPass, nullptr);
    EXPECT_EQ(ctx->connected, c.statusKey == nullptr ? 1 : 0);
    int allocs = 0;
    for (const std::string& t : traces()) {
      // 7 would be the six characters of "secret" and the terminator, so a size in the trace would
      // give the length away.
      EXPECT_EQ(t.find("( pass 7 )"), std::string::npos) << t;
      EXPECT_EQ(t.find("secret"), std::string::npos) << t;
      if (t.find("ALLOC") != std::string::npos && t.find("( pass )") != std::string::npos) ++allocs;
    }
    EXPECT_EQ(allocs, 1);
    testing::internal::CaptureStdout();
    Disconnect(ctx, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing retained
  }
}

TEST_F(BridgeTest, ASecondaryConnectionKeepsNoPassword) {
  CCtx* primary = connect(ZEL_INIT_AUTO_COMMIT);
  ASSERT_NE(primary, nullptr);
  CCtx* second = Connect(driver_, primary, "//host/other_db", "user", "secret", "", "alias2", 0, 0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->dbPass, nullptr);
  // Opening the second connection must not put a password back on the first one either.
  EXPECT_EQ(primary->dbPass, nullptr);
  Disconnect(second, 0);
  Disconnect(primary, 0);
}

TEST_F(BridgeTest, QuoteInThePathIsDoubled) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS, "//host/it's.db");
  ASSERT_NE(ctx, nullptr);
  // The path stands inside a quoted SQL literal, where a single quote would end the text early.
  EXPECT_EQ(fake::sqlTexts().front(), "ATTACH 'filename it''s.db'");
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, TolerratedSettingReturnsMinusFour) {
  script().statuses["execute_immediate set hold cursors 'ALL'"] = {QUILLON_UNSUPPORTED};
  CCtx* ctx = connect(ZEL_INIT_AUTO_COMMIT);
  // -4 comes back in place of a pointer when the server does not support a setting. A caller that
  // tests only for null would go on to use it as a context.
  EXPECT_EQ(reinterpret_cast<intptr_t>(ctx), -4);
  EXPECT_TRUE(errors().empty());
  int32_t status = 0;
  EXPECT_NE(GetLastException(nullptr, &status, nullptr), nullptr);
  EXPECT_EQ(status, QUILLON_UNSUPPORTED);
  // There is no context to close, since -4 is not one. The call clears the recorded exception so
  // that it does not reach the next test.
  Disconnect(nullptr, 0);
}

TEST_F(BridgeTest, DisconnectOfNothingAndMinusOne) {
  EXPECT_EQ(Disconnect(nullptr, 0), 1);
  EXPECT_EQ(Disconnect(reinterpret_cast<CCtx*>(-1), 0), 1);
  // Both values are answered without any call to the library.
  EXPECT_TRUE(script().log.empty());
}

TEST_F(BridgeTest, FatalStatusMarksTheContextAndNeverDumpsThePassword) {
  CCtx* ctx = connect(ZEL_INIT_AUTO_COMMIT);
  script().statuses["execute_immediate COMMIT"] = {QUILLON_ASSOCIATION_LOST};
  // The dump of the context goes to standard output and not to the callbacks, so it is captured to
  // be searched for the password.
  testing::internal::CaptureStdout();
  EXPECT_EQ(CommitTrans(ctx), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("***** FATAL ERROR FOUND at "), std::string::npos);
  EXPECT_NE(out.find(" Contents of CTX block  0x"), std::string::npos);
  EXPECT_EQ(out.find("secret"), std::string::npos);
  // A fatal status marks the connection as gone, though nobody has called Disconnect yet.
  EXPECT_EQ(ctx->connected, 0);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].status, "1F40");
  // No automatic rollback after a fatal status.
  EXPECT_EQ(fake::sqlTexts().back(), "COMMIT");
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, WithoutCallbackTheErrorIsThrownAsText) {
  makeDriver(ZEL_INIT_AUTO_COMMIT, false);
  CCtx* ctx = Connect(driver_, nullptr, "//host/db", "u", "p", "", "c", 0, 0);
  ASSERT_NE(ctx, nullptr);
  script().statuses["execute_immediate COMMIT"] = {-1};
  script().errorText = "syntax";
  try {
    CommitTrans(ctx);
    FAIL() << "no exception";
  } catch (const char* text) {
    // Status and code are printed as 32-bit hexadecimal, so -1 reads FFFFFFFF.
    EXPECT_STREQ(text, " status : FFFFFFFF , zelCode : FFFFFFFF\nin <zelnet:commit_transaction>\nsyntax : QUILLON.STATUS:-1");
  }
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, MissingHandlesAreReported) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  // 0 is also the count of a statement without columns. Only the callback tells the two apart.
  EXPECT_EQ(GetColCount(ctx, nullptr), 0);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].message, "Missing Stmt in zelGetColCount");
  EXPECT_EQ(errors()[0].status, "59D8");
  // The flag stays set after an error until a call that succeeds clears it, here GetInfo.
  EXPECT_EQ(ctx->exceptionRaised, 1);
  EXPECT_EQ(GetParCount(ctx, nullptr), 0);
  EXPECT_EQ(errors()[1].message, "Missing Stmt in zelGetParamCount");
  GetInfo(ctx);
  EXPECT_EQ(ctx->exceptionRaised, 0);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, ErrorTextsFromTheCodeTable) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  // The first commit takes -2003 and the second -2004.
  script().statuses["execute_immediate COMMIT"] = {-2003, -2004};
  script().errorCode = -2003;
  // The second code adds its own text to that of the first, and the number 5 is filled into it.
  script().errorW1 = -2056;
  script().errorW2 = 5;
  CommitTrans(ctx);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].message,
            "in <zelnet:commit_transaction>\nNetwork error: Karvel Net connect primary error: 5. : QUILLON.STATUS:-2003");
  script().errorCode = -2004;
  CommitTrans(ctx);
  // -2004 has no text in the table, so the message falls back to the bare code. The additional
  // codes are still set but leave no trace in it.
  EXPECT_EQ(errors()[1].message, "in <zelnet:commit_transaction>\nUnknown error\nSQLCA.SQLCODE: -2004 : QUILLON.STATUS:-2004");
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, TextsAtAndBeyondTheirLimits) {
  // A class name of more than 29 characters is cut to 29.
  const std::string longClass(40, 'k');
  makeDriver(ZEL_INIT_NO_SETTINGS);
  script().identification = std::string(100, 'v') + "   ";
  CCtx* ctx = Connect(driver_, nullptr, ("//host:" + longClass + "/db").c_str(), "u", "p", "", "c", 0, 0);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ctx->dotnetCtx->params + 208)), longClass.substr(0, 29));
  // A recorded message keeps 255 characters and its terminator.
  script().statuses["execute_immediate ATTACH 'filename x'"] = {-1};
  script().errorText = std::string(600, 'e');
  CCtx* failed = Connect(driver_, nullptr, "//host/x", "u", "p", "", "c", 0, 0);
  const char* msg = GetLastErrorMessage(failed);
  ASSERT_NE(msg, nullptr);
  // The 600 characters and the text in front of them are cut together, so the end of a long error
  // text is lost.
  EXPECT_EQ(std::strlen(msg), 255u);
  Disconnect(failed, 0);
  // Transaction options are cut so that the whole text holds at most 1024 bytes.
  std::u16string options(2000, u'x');
  // Only the statements of StartTrans2 are to be counted. It sends two, and the second carries the
  // options.
  script().log.clear();
  StartTrans2(ctx, reinterpret_cast<const uint16_t*>(options.c_str()), 0);
  ASSERT_EQ(fake::sqlTexts().size(), 2u);
  EXPECT_EQ(fake::sqlTexts()[1].size(), 1024u);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, LongServerIdentificationIsCutToTheVersionField) {
  script().identification = std::string(100, 'v') + "  ";
  CCtx* ctx = connect(ZEL_INIT_AUTO_COMMIT);
  ASSERT_NE(ctx, nullptr);
  // The version keeps 63 characters and its terminator. A longer identification is cut without an
  // error.
  EXPECT_EQ(std::strlen(ctx->version), 63u);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, TheAssociationOfAFailedAttachIsReleasedAtDisconnect) {
  script().statuses["execute_immediate ATTACH 'filename missing'"] = {-1023};
  CCtx* ctx = connect(ZEL_INIT_AUTO_COMMIT, "//host/missing");
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->connected, 0);
  script().log.clear();
  EXPECT_EQ(Disconnect(ctx, 0), 1);
  // The association was opened before the attach failed, so it is released although connected is
  // 0. No SQL is sent on it.
  EXPECT_EQ(fake::calls({"release", "execute_immediate"}), Strings{"release 7"});
}
