// Long values against the recording fake: call sequences, SQL texts, segment buffers,
// statuses and clean-up.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "bridge_fixture.h"
#include "reported.h"
#include "cursors.h"
#include "records.h"

using fake::script;
using Strings = std::vector<std::string>;

namespace {

// Builds a described variable with an empty character set name and 0 as its last field.
fake::Var var(int16_t type, int32_t len, int32_t octet, const char* name) { return fake::Var{type, len, octet, name, "", 0}; }

// What the engine describes for the parent (by key) and the list statement of a column.
void describePair() {
  // Each entry holds the markers first and the columns second. The parent comes first because its
  // statement is prepared before the list statement. It has one marker for the key and one list
  // column.
  script().describes.push_back({{var(QUILLON_ASCII_STRING, 8, 8, "DBKEY")}, {var(SQLDA_SEGSTRING, 8, 8, "BODY")}});
  // The list statement has no marker, since it is positioned through the parent cursor. Its column
  // takes segments of 32000 bytes, with 4 octets more than the length.
  script().describes.push_back({{}, {var(QUILLON_VARBYTE, 32000, 32004, "BODY")}});
}

// Puts a two-byte count in host byte order before the bytes. The count must stay below 65536, as a
// larger size would be cut to 16 bits. The longest text used here has 33005 bytes, which fits only
// because the count is unsigned.
std::string counted(const std::string& bytes) {
  const auto n = static_cast<uint16_t>(bytes.size());
  return std::string(reinterpret_cast<const char*>(&n), 2) + bytes;
}

// Gives the cursor name for an id as the prefix and eight upper-case hex digits: "CB_" and 2 give
// CB_00000002.
std::string name(const char* prefix, uint32_t id) {
  char n[40];
  std::snprintf(n, sizeof n, "%s%08X", prefix, id);
  return n;
}

// The fake records opened keys as hex text, so these bytes show up as 0102030405060708.
const uint8_t kKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Holds one connection and one prepared statement for a test. A test calls open first and
// closeAndCheck last, and sets first_ itself when it needs statement ids in the expected log.
class LongValuesFake : public BridgeTest {
 protected:
  // The log is cleared last, so a test that compares the whole log sees just the calls it made
  // itself.
  CCtx* open() {
    ctx_ = connect(ZEL_INIT_NO_SETTINGS | ZEL_INIT_AUTO_COMMIT);  // no setting statements; auto-commit
    // The counts 8 and 3 are the lengths of the texts that follow them.
    stmt_ = PrepareStmt2(ctx_, 1, 0, 8, "select 1", 3, "doc", nullptr);
    script().log.clear();
    return ctx_;
  }
  // The statement goes before its connection. The capture starts after ReleaseStmt, so the empty
  // output is required of Disconnect alone.
  void closeAndCheck() {
    ReleaseStmt(ctx_, stmt_, nullptr);
    testing::internal::CaptureStdout();
    Disconnect(ctx_, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing retained
  }
  // Text of the k-th statement id counted from first_. The test must set first_ from
  // nextStatementId just before the calls whose ids it wants to name.
  std::string id(int k) const { return std::to_string(first_ + k); }
  int first_ = 0;
  CCtx* ctx_ = nullptr;
  Stmt* stmt_ = nullptr;
};

}  // namespace

// Checks the result's layout and the exact order of engine calls. The value is a four-byte length,
// the joined segments and two zero bytes: 6 + 5 = 11 bytes of text end at offset 4 + 11 = 15, so
// the zeros stand at 15 and 16.
TEST_F(LongValuesFake, ReadBlobOpensThePairReadsEverySegmentAndReleasesBoth) {
  open();
  describePair();
  // Read after open, because preparing the fixture's statement has already taken an id.
  first_ = script().nextStatementId;
  // Segments are found by cursor name. The parent takes cursor id 1 and the list cursor id 2.
  script().segments["CB_00000002"] = {"hello ", "world"};
  int32_t n = -1;
  const char* v = ReadBlob(ctx_, stmt_, "doc", "body", kKey, &n);
  ASSERT_NE(v, nullptr) << (errors().empty() ? "" : errors().front().message);
  EXPECT_EQ(n, 11);
  int32_t stored = 0;
  std::memcpy(&stored, v, 4);
  EXPECT_EQ(stored, 11);
  EXPECT_EQ(std::string(v + 4, 11), "hello world");
  EXPECT_EQ(v[15], 0);
  EXPECT_EQ(v[16], 0);
  // There are as many fetches on the list cursor as segments, so none runs past the last one. The
  // list cursor closes before the parent it stands on, and one call then releases both statements,
  // the list's id first.
  EXPECT_EQ(script().log,
            (Strings{"prepare select body from doc where DBKEY = ?", "declare_cursor CM_00000001 " + id(0) + " 0 0",
                     "prepare select body where current of CM_00000001", "declare_cursor CB_00000002 " + id(1) + " 1 2",
                     "allocate_data", "open_cursor CM_00000001 " + id(0), "free_data", "allocate_data",
                     "fetch CM_00000001", "free_data", "open_cursor CB_00000002 " + id(1), "get_sqlerrd",
                     "fetch CB_00000002", "fetch CB_00000002", "close_cursor CB_00000002", "close_cursor CM_00000001",
                     "release_statement 2 " + id(1) + " " + id(0)}));
  EXPECT_EQ(script().openKeys, Strings{"0102030405060708"});
  // Both fetches are offered the same room, although the segments have 6 and 5 bytes.
  EXPECT_EQ(script().segmentRooms, (std::vector<int>{256, 256}));
  EXPECT_TRUE(errors().empty());
  closeAndCheck();
}

// The room must hold the longest segment and 4 more bytes, and moves up in steps. 252 + 4 just
// fits 256, while 253 + 4 = 257 needs 2048. In the same way 2044 + 4 fits 2048 and 2045 + 4 goes
// to 65538. Beyond that the size is exact: 70000 + 4 = 70004.
TEST_F(LongValuesFake, TheSegmentBufferFollowsTheLongestSegment) {
  open();
  const struct {
    size_t longest;
    int room;
  } cases[] = {{252, 256}, {253, 2048}, {2044, 2048}, {2045, 65538}, {70000, 70004}};
  for (const auto& c : cases) {
    describePair();
    // ReadBlob gives nextCursId to the parent and the id after it to the list cursor, hence the +
    // 1. The short first segment shows that the size follows the longest segment and not the
    // first.
    script().segments[name("CB_", ctx_->nextCursId + 1)] = {"x", std::string(c.longest, 'y')};
    script().segmentRooms.clear();
    int32_t n = 0;
    const char* v = ReadBlob(ctx_, stmt_, "doc", "body", kKey, &n);
    ASSERT_NE(v, nullptr) << c.longest;
    EXPECT_EQ(static_cast<size_t>(n), c.longest + 1);
    // Offset 5 skips the four-byte length and the single byte of the first segment.
    EXPECT_EQ(std::string(v + 5, c.longest), std::string(c.longest, 'y'));
    // The fetch of the one-byte segment already gets the full room, so the size is settled before
    // the first fetch.
    EXPECT_EQ(script().segmentRooms, (std::vector<int>{c.room, c.room})) << c.longest;
  }
  closeAndCheck();
}

// Follows a list parameter through an insert: the row is sent with eight 0xFF bytes in its place,
// and afterwards the data is written through a cursor pair opened with the same eight bytes that
// were bound to the third parameter.
TEST_F(LongValuesFake, ExecuteInsertSendsListsAsToBeWrittenAndWritesThemIn32000BytePieces) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS | ZEL_INIT_AUTO_COMMIT);
  // Three markers and no columns, as the statement returns no rows.
  script().describes.push_back(
      {{var(SQLDA_INTEGER, 0, 4, "ID"), var(SQLDA_SEGSTRING, 8, 8, "BODY"), var(QUILLON_ASCII_STRING, 8, 8, "K")}, {}});
  const std::string text = "insert into doc (id, body, k) values (?, ?, ?)";
  Stmt* s = PrepareStmt2(ctx, 2, 0, static_cast<int32_t>(text.size()), text.c_str(), 3, "doc", nullptr);
  ASSERT_NE(s, nullptr);
  std::string data(70000, '\0');
  // The pattern has period 26, which does not divide 32000, so the second piece starts at 'u' and
  // not at 'a'. Pieces that were swapped or repeated would therefore fail the comparison with
  // data.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  SetIntVal(ctx, s, 0, 1, 7);
  SetBinValL(ctx, s, 1, 1, data.data(), static_cast<int32_t>(data.size()));
  SetBinValL(ctx, s, 2, 1, reinterpret_cast<const char*>(kKey), 8);
  // Queued after the insert has been prepared, so that these descriptions go to the pair that
  // ExecuteInsert prepares.
  describePair();
  script().rowCount = 1;
  script().log.clear();
  EXPECT_EQ(ExecuteInsert(ctx, s), 1) << (errors().empty() ? "" : errors().front().message);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(script().sentLists, Strings{"FFFFFFFFFFFFFFFF"});
  // 70000 bytes make two full pieces of 32000 and a rest of 6000.
  ASSERT_EQ(script().written.size(), 3u);
  EXPECT_EQ(script().written[0].size(), 32000u);
  EXPECT_EQ(script().written[1].size(), 32000u);
  EXPECT_EQ(script().written[2].size(), 6000u);
  EXPECT_EQ(script().written[0] + script().written[1] + script().written[2], data);
  EXPECT_EQ(script().openKeys, Strings{"0102030405060708"});
  // The transaction, the row (executed, no text), its list, and then the one commit.
  const Strings texts = fake::sqlTexts();
  // Guards the step back of five from the end, which would be invalid on a shorter list.
  ASSERT_GE(texts.size(), 5u);
  // One insert text serves the three pieces, and COMMIT comes after it, so the row and its list
  // end in the same transaction.
  EXPECT_EQ(std::vector<std::string>(texts.end() - 5, texts.end()),
            (Strings{"SET TRANSACTION READ WRITE ISOLATION LEVEL SERIALIZABLE WAIT 2", "select BODY from doc where DBKEY = ?",
                     "select BODY where current of CM_00000001", "insert into cursor CB_00000002 values (?)", "COMMIT"}));
  // The provider's value is still there for the next execution.
  uint32_t length = 0;
  // The bound data starts with its four-byte length. It still counts 70000 although the row itself
  // went out with the 0xFF bytes.
  std::memcpy(&length, zel::sqlvar(s->inputDa, 1)->SQLDATA, 4);
  EXPECT_EQ(length, 70000u);
  ReleaseStmt(ctx, s, nullptr);
  testing::internal::CaptureStdout();
  Disconnect(ctx, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Writes one long text through a pair that the caller declares, opens and closes itself, in
// contrast to ExecuteInsert, which does these steps internally.
TEST_F(LongValuesFake, StreamedWritesEndPiecesAfterTheSeparator) {
  open();
  describePair();
  first_ = script().nextStatementId;
  Curs* pair = DecBlobCursCol(ctx_, "doc", "body", 1);
  ASSERT_NE(pair, nullptr);
  ASSERT_NE(pair->childCurs, nullptr);
  // The parent's flags are compared as a whole, the child's only for the bit 0x10.
  EXPECT_EQ(pair->CURS_FLAGS, 0x800u | 0x10u | zel::CURS_NO_STMT);
  EXPECT_EQ(pair->childCurs->CURS_FLAGS & 0x10u, 0x10u);
  // The texts are compared exactly, blanks included: this path leaves one after the marker and two
  // before "where", and its cursor names start with C_ for both cursors.
  EXPECT_EQ(script().log, (Strings{"prepare select body from doc where dbkey = ? ", "declare_cursor C_00000001 " + id(0) + " 0 0",
                                   "prepare select body  where current of C_00000001",
                                   "declare_cursor C_00000002 " + id(1) + " 1 1"}));
  ASSERT_EQ(OpenBlobCurs(ctx_, pair, kKey), 1);
  // The separator is a list of 16-bit units ended by 0.
  const uint16_t newline[] = {'\n', 0};
  const std::string data = counted("a\nbb\n" + std::string(33000, 'c'));
  // The 33005 bytes become pieces of 2, 3, 32000 and 1000. Each separator stays at the end of its
  // piece, so the pieces joined together give the input back.
  EXPECT_EQ(WriteBlobSeg(ctx_, pair, newline, data.data()), 1);
  ASSERT_EQ(script().written.size(), 4u);
  EXPECT_EQ(script().written[0], "a\n");
  EXPECT_EQ(script().written[1], "bb\n");
  EXPECT_EQ(script().written[2], std::string(32000, 'c'));  // no separator within 32000 bytes
  EXPECT_EQ(script().written[3], std::string(1000, 'c'));
  // The insert takes the third id, after the parent and the list statement, and is already
  // released when WriteBlobSeg returns.
  EXPECT_EQ(fake::calls({"release_statement"}), Strings{"release_statement 1 " + id(2)});  // the segment insert
  script().log.clear();
  EXPECT_EQ(CloseCurs(ctx_, pair, 1), 1);
  // Closing with release works from the child to the parent, each cursor before its own statement.
  // The commit comes last because the connection was opened with auto-commit.
  EXPECT_EQ(script().log, (Strings{"close_cursor C_00000002", "release_statement 1 " + id(1), "close_cursor C_00000001",
                                   "release_statement 1 " + id(0), "execute_immediate COMMIT"}));
  EXPECT_TRUE(errors().empty());
  closeAndCheck();
}

// A null result stands for both the end and a failure. The caller tells them apart by whether an
// error was reported, so the test counts the errors after each null.
TEST_F(LongValuesFake, FetchBlobSegDeliversSegmentsThenNothing) {
  open();
  describePair();
  Curs* pair = DecBlobCursCol(ctx_, "doc", "body", 0);
  script().segments["C_00000002"] = {"abc", std::string(100, 'x')};
  ASSERT_EQ(OpenBlobCurs(ctx_, pair, kKey), 1);
  const char* seg = M_FetchBlobSeg(ctx_, pair, 10);
  ASSERT_NE(seg, nullptr);
  int32_t n = 0;
  std::memcpy(&n, seg, 4);
  EXPECT_EQ(std::string(seg + 4, static_cast<size_t>(n)), "abc");
  EXPECT_EQ(pair->childCurs->segSize, 3);
  EXPECT_EQ(pair->childCurs->CURS_FLAGS & zel::CURS_ON_ROW, zel::CURS_ON_ROW);
  // The second segment does not fit the 10 bytes asked for.
  EXPECT_EQ(M_FetchBlobSeg(ctx_, pair, 10), nullptr);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].message, "blob segment too large for buffer : segment size = 100");
  EXPECT_EQ(errors()[0].status, "3EC");
  // Each fetch is offered 16 bytes more than asked for: 10 + 16 = 26. The oversized segment does
  // not change the room.
  EXPECT_EQ(script().segmentRooms, (std::vector<int>{26, 26}));
  // After the last segment: nothing, and no current row.
  EXPECT_EQ(M_FetchBlobSeg(ctx_, pair, 10), nullptr);
  EXPECT_EQ(errors().size(), 1u);
  EXPECT_EQ(pair->childCurs->CURS_FLAGS & zel::CURS_ON_ROW, 0u);
  CloseCurs(ctx_, pair, 1);
  closeAndCheck();
}

// Declares list cursors under a select cursor in both ways, by key and on the current row, and
// checks who owns and who releases them.
TEST_F(LongValuesFake, DecBlobCursOnASelectCursorChecksTheIndexAndGoesWithTheStatement) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  script().describes.push_back({{}, {var(SQLDA_INTEGER, 0, 4, "ID"), var(SQLDA_SEGSTRING, 8, 8, "BODY")}});
  Stmt* s = PrepareStmt2(ctx, 1, 0, 20, "select id, body from", 3, "doc", nullptr);
  const uint16_t none[] = {0};
  Curs* c = DeclareCurs(ctx, none, s, 0);
  // Column indexes start at 0, so with two columns 2 is the first one out of range.
  EXPECT_EQ(DecBlobCurs(ctx, c, 2, 1, 0), nullptr);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].message, "Bad variable number ");
  EXPECT_EQ(errors()[0].status, statusText(-7009));
  describePair();
  // Remembers the id of the by-key parent; its list statement gets the next one. Both are looked
  // for at the end.
  const int first = script().nextStatementId;
  script().log.clear();
  Curs* parent = DecBlobCurs(ctx, c, 1, 1, 0);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(c->childCurs, parent);
  EXPECT_EQ(parent->owner, c);
  // The select cursor is number 1 and the parent number 2, so the refused call before used up no
  // cursor name.
  EXPECT_EQ(fake::sqlTexts(), (Strings{"select BODY from doc where dbkey = ? ", "select BODY  where current of C_00000002"}));
  // Not by key: the list cursor stands on the select cursor's own row.
  describePair();
  Curs* list = DecBlobCurs(ctx, c, 1, 0, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->owner, c);
  EXPECT_EQ(fake::sqlTexts().back(), "select BODY  where current of C_00000001");
  // Closing a pair with release leaves the select's statement alone.
  EXPECT_EQ(list->CURS_FLAGS & zel::CURS_NO_STMT, zel::CURS_NO_STMT);
  describePair();
  Curs* other = DecBlobCurs(ctx, c, 1, 0, 0);
  EXPECT_EQ(CloseCurs(ctx, other, 1), 1);
  EXPECT_EQ(s->curs, c);
  EXPECT_NE(s->id, 0u);
  // Releasing the statement closes and releases the pairs hung under its cursor.
  script().log.clear();
  ReleaseStmt(ctx, s, nullptr);
  const Strings released = fake::calls({"release_statement"});
  // Searched for and not compared as a whole, because the other list cursor's statement is
  // released in the same log.
  EXPECT_NE(std::find(released.begin(), released.end(), "release_statement 1 " + std::to_string(first)), released.end());
  EXPECT_NE(std::find(released.begin(), released.end(), "release_statement 1 " + std::to_string(first + 1)), released.end());
  testing::internal::CaptureStdout();
  Disconnect(ctx, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LongValuesFake, MissingHandlesAreReported) {
  open();
  const std::string data = counted("x");
  const uint16_t none[] = {0};
  // The calls run inside the helper, which empties the error list before each one, so each entry
  // is judged on its own report.
  expectMissingReports(errors(), {
      {[&] { ReadBlob(ctx_, nullptr, "t", "c", kKey, nullptr); }, "Missing Stmt in zelReadBlob"},
      {[&] { WriteBlob(ctx_, nullptr, "t", "c", kKey, data.data()); }, "Missing Stmt in zelWriteBlob"},
      {[&] { WriteBlob2(ctx_, nullptr, 1, "t", 1, "c", 0, kKey, data.data()); }, "Missing Stmt in zelWriteBlob"},
      {[&] { WriteClob(ctx_, nullptr, "t", "c", kKey, data.data()); }, "Missing Stmt in zelReadClob"},
      {[&] { OpenBlobCurs(ctx_, nullptr, kKey); }, "Missing Curs in zelOpenBlobCurs"},
      {[&] { M_FetchBlobSeg(ctx_, nullptr, 10); }, "Missing Curs in zelFetchBlobSeg"},
      {[&] { WriteBlobSeg(ctx_, nullptr, none, data.data()); }, "Missing Curs in zelWriteBlobSeg"},
  });
  // The handle is checked before any engine call is made.
  EXPECT_TRUE(script().log.empty());
  // A pair whose list cursor is gone.
  describePair();
  Curs* pair = DecBlobCursCol(ctx_, "doc", "body", 0);
  Curs* child = pair->childCurs;
  pair->childCurs = nullptr;
  // The helper leaves the last report in the list, which would spoil the count below.
  errors().clear();
  EXPECT_EQ(M_FetchBlobSeg(ctx_, pair, 10), nullptr);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].message, "Missing ChildCurs in zelFetchBlobSeg");
  // Put back before closing, since the pair reaches its list cursor through this field.
  pair->childCurs = child;
  CloseCurs(ctx_, pair, 1);
  closeAndCheck();
}

// Runs each failure once with an error callback and once without, when the error is thrown as
// text. Both ways must clean up alike. A failed second prepare leaves one statement to release; a
// failed second declare leaves two, as both had been prepared.
TEST_F(LongValuesFake, AFailureHalfWayReleasesWhatWasPreparedEvenWhenTheErrorIsThrown) {
  const struct {
    const char* call;   // the call that fails
    // Counted from 0: the value 1 means the second call.
    int failing;        // which of its calls fails
    std::function<void(CCtx*, Stmt*)> run;
    const char* label;  // the label of the reported failure
    int released;       // statements released afterwards
  } cases[] = {
      {"prepare", 1, [](CCtx* c, Stmt* s) { EXPECT_EQ(ReadBlob(c, s, "doc", "body", kKey, nullptr), nullptr); },
       "in <zelnet:zelReadLobInt <prepare_stmt(2)>>", 1},
      {"declare_cursor", 1, [](CCtx* c, Stmt*) { EXPECT_EQ(DecBlobCursCol(c, "doc", "body", 1), nullptr); },
       "in <zelnet:declare_cursor>", 2},
  };
  for (const auto& k : cases) {
    for (bool withCallback : {true, false}) {
      fake::reset();
      errors().clear();
      makeDriver(ZEL_INIT_NO_SETTINGS, withCallback);
      ctx_ = Connect(driver_, nullptr, "//host/db_file", "user", "secret", "", "conn", 0, 0);
      stmt_ = PrepareStmt2(ctx_, 1, 0, 8, "select 1", 0, nullptr, nullptr);
      describePair();
      // Set after PrepareStmt2, so the count starts at the pair's own calls. With failing = 1 the
      // list becomes {0, -2025}: the first call succeeds and the second is refused.
      script().statuses[k.call] = {0};
      script().statuses[k.call].resize(static_cast<size_t>(k.failing));
      script().statuses[k.call].push_back(-2025);
      script().errorText = "refused";
      const int first = script().nextStatementId;
      script().log.clear();
      std::string reported;
      // When the error is thrown, the check inside run is not reached. The label is then taken
      // from the caught text, otherwise from the last report.
      try {
        k.run(ctx_, stmt_);
        if (!errors().empty()) reported = errors().back().message;
      } catch (const char* text) {
        reported = text;
      }
      EXPECT_NE(reported.find(k.label), std::string::npos) << reported;
      EXPECT_EQ(errors().empty(), !withCallback);
      std::string ids;
      // Ids are listed from the newest to the oldest; for two statements the list's id comes
      // before the parent's.
      for (int i = k.released - 1; i >= 0; --i) ids += " " + std::to_string(first + i);
      EXPECT_EQ(fake::calls({"release_statement"}), Strings{"release_statement " + std::to_string(k.released) + ids}) << k.call;
      EXPECT_EQ(ctx_->cursList, nullptr);
      closeAndCheck();
      Finalize(driver_);
      driver_ = nullptr;
    }
  }
}

TEST_F(LongValuesFake, ListColumnsReadByValueAsTheyAreAsLiteralTextAndForOlderProviders) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  script().describes.push_back({{}, {var(SQLDA_INTEGER, 0, 4, "ID"), var(SQLDA_SEGSTRING, 8, 8, "BODY")}});
  Stmt* s = PrepareStmt2(ctx, 1, 0, 20, "select id, body from", 3, "doc", nullptr);
  const uint16_t none[] = {0};
  Curs* c = DeclareCurs(ctx, none, s, 0);
  // Rows are scripted by cursor name, so this must follow DeclareCurs and come before the fetch.
  script().rows[c->name] = 1;
  OpenCurs(ctx, c);
  ASSERT_EQ(FetchRow(ctx, c, 0), 2);
  const struct {
    std::string stored;
    int32_t mode;
    int32_t version;
    std::string latin, bin;
  } cases[] = {
      {"caf\xe9", 0, ZEL_SHARED_IMAGE_VERSION, "caf\xe9", "caf\xe9"},
      {"caf\xe9", 0, 71000, "caf\xe9", "caf\xc3\xa9"},     // older providers get UTF-8 bytes
      {std::string("\x04\x5d", 2), 2, 71000, "NULL", "NULL"},  // a stored literal as SQL text
      {std::string("\x04\x5d", 2), -2, ZEL_SHARED_IMAGE_VERSION, "NULL", "NULL"},
  };
  // Each case is read as Latin text and as bytes. Only the byte form depends on the version: for
  // 71000 the one byte E9 becomes C3 A9, while the Latin form stays as stored.
  for (const auto& k : cases) {
    driver_->version = k.version;
    for (int read = 0; read < 2; ++read) {
      describePair();
      // No + 1 here: the select cursor itself serves as the parent, so the list cursor takes the
      // next id. Each read declares a new one, which is why the script is filled again for each
      // read.
      script().segments[name("CB_", ctx->nextCursId)] = {k.stored};
      if (read == 0) {
        EXPECT_EQ(std::string(M_GetLatinStrVal(ctx, s, 1, 0, k.mode)), k.latin);
      } else {
        const char* b = M_GetBinVal(ctx, s, 1, 0, k.mode);
        ASSERT_NE(b, nullptr);
        int32_t n = 0;
        std::memcpy(&n, b, 4);
        EXPECT_EQ(std::string(b + 4, static_cast<size_t>(n)), k.bin) << k.mode << " " << k.version;
      }
    }
  }
  EXPECT_NE(std::find(script().log.begin(), script().log.end(), "prepare select BODY where current of " + std::string(c->name)),
            script().log.end());
  // A null list column has no content and needs no server call.
  quillon_set_indicator(zel::sqlvar(s->outputDa, 1), -1);
  script().log.clear();
  EXPECT_STREQ(M_GetLatinStrVal(ctx, s, 1, 0, 0), "");
  EXPECT_EQ(M_GetBinVal(ctx, s, 1, 0, 0), nullptr);
  EXPECT_TRUE(script().log.empty());
  EXPECT_TRUE(errors().empty());
  ReleaseStmt(ctx, s, nullptr);
  testing::internal::CaptureStdout();
  Disconnect(ctx, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LongValuesFake, TraceLinesOfAWholeValueRead) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS, "//host/db_file", static_cast<int32_t>(zel::TRACE_CALLS));
  Stmt* s = PrepareStmt2(ctx, 1, 0, 8, "select 1", 0, nullptr, nullptr);
  describePair();
  traces().clear();
  ReadBlob(ctx, s, "doc", "body", kKey, nullptr);
  // Looks for each line separately, so neither the order nor additional lines matter.
  for (const char* line : {"zelReadBlob", "zelReadLob", "zelReadLobInt", "zelReadLobInt sql: select body from doc where DBKEY = ?",
                           "<<ReadLobInt parent declare_cursor>> CM_00000001", "<<ReadLobInt declare_rol_cursor>> CB_00000002",
                           "<<ReadLobInt open_blob_cursor>> CB_00000002", "ReadBlobSeg", "<<ReadLobInt blob close_cursor>> CB_00000002",
                           "<<ReadLobInt parent close_cursor>> CM_00000001"})
    EXPECT_NE(std::find(traces().begin(), traces().end(), line), traces().end()) << line;
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

// The octets of the key marker are recorded as hex. The string marker takes the eight bytes as
// they are. The varying one has 12 octets, a length word of 8 with its low byte first and then the
// key. For an integer marker the key is not stored: its four octets stay zero, a message is
// printed, and the cursor is still opened.
TEST_F(LongValuesFake, TheKeyIsStoredAsItsMarkerIsDescribed) {
  open();
  const struct {
    fake::Var marker;
    std::string key, printed;
  } cases[] = {
      {var(QUILLON_ASCII_STRING, 8, 8, "DBKEY"), "0102030405060708", ""},
      {var(QUILLON_VARCHAR, 8, 12, "DBKEY"), "080000000102030405060708", ""},
      {var(SQLDA_INTEGER, 0, 4, "DBKEY"), "00000000", "<open_dbk_cursor> Unknown or unsupported data type: 497\n"},
  };
  for (const auto& c : cases) {
    // Written out here in place of describePair, because the marker changes from case to case.
    script().describes.push_back({{c.marker}, {var(SQLDA_SEGSTRING, 8, 8, "BODY")}});
    script().describes.push_back({{}, {var(QUILLON_VARBYTE, 32000, 32004, "BODY")}});
    script().openKeys.clear();
    testing::internal::CaptureStdout();
    ReadBlob(ctx_, stmt_, "doc", "body", kKey, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(script().openKeys, Strings{c.key});
  }
  closeAndCheck();
}
