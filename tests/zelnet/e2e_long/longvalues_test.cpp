// Long values end to end: whole values and segments written and read back on the engine.
#include "fixture.h"

using e2e::counted;
using e2e::Key;

namespace {

// Each test starts with two rows in doc whose body is null. Their row ids are 1 and 2 by order of
// insertion, which is why Key(1) and Key(2) address them. The tests pass stmt_ to the whole-value
// calls as their statement argument; its own select is never opened.
class LongValues : public e2e::Engine {
 protected:
  void SetUp() override {
    e2e::Engine::SetUp();
    // immed is expected to give 0 for the create and the number of rows, 1, for each insert.
    ASSERT_EQ(immed("create table doc (id integer, body list of byte varying)"), 0) << lastError();
    ASSERT_EQ(immed("insert into doc (id) values (1)"), 1) << lastError();
    ASSERT_EQ(immed("insert into doc (id) values (2)"), 1) << lastError();
    stmt_ = prepare("select id from doc");
    ASSERT_NE(stmt_, nullptr);
  }
  void TearDown() override {
    // gtest runs TearDown even when SetUp stopped at a failed ASSERT, so stmt_ can still be null
    // here. It is released before the base class takes the session down.
    if (stmt_ != nullptr) ReleaseStmt(ctx_, stmt_, nullptr);
    e2e::Engine::TearDown();
  }
  // The segments of doc.body in the row with the key, read one by one.
  std::vector<std::string> segments(const Key& key) {
    std::vector<std::string> out;
    Curs* pair = DecBlobCursCol(ctx_, "doc", "body", 0);
    // A failed open comes back as a single text holding the error, so that a comparison in a test
    // fails and shows the reason.
    if (pair == nullptr || OpenBlobCurs(ctx_, pair, key.bytes) != 1) return {"<open failed: " + lastError() + ">"};
    // Null ends the loop both at the end of the list and on an error, so the callers also check
    // that errors() is empty. The 40000 asked for is above 32000, the largest segment these tests
    // write.
    while (const char* seg = M_FetchBlobSeg(ctx_, pair, 40000)) {
      int32_t n = 0;
      // A fetched segment starts with its length as 4 bytes, unlike the 2-byte length of the
      // blocks that are written. The bytes are copied out before the next fetch.
      std::memcpy(&n, seg, 4);
      out.emplace_back(seg + 4, static_cast<size_t>(n));
    }
    EXPECT_EQ(CloseCurs(ctx_, pair, 1), 1);
    return out;
  }
  Stmt* stmt_ = nullptr;
};

}  // namespace

TEST_F(LongValues, WholeValueWrittenAndReadBack) {
  const std::string value = "a long value \x01\x02 with bytes";
  // The value has 26 bytes, two of them control characters, so the block is 28 bytes long: the
  // 16-bit length 26, then the bytes.
  const std::string block = counted(value);
  EXPECT_EQ(WriteBlob(ctx_, stmt_, "doc", "body", Key(2).bytes, block.data()), 1) << lastError();
  EXPECT_EQ(readBody(stmt_, Key(2)), value);
  // The other row has no list: an empty value.
  EXPECT_EQ(readBody(stmt_, Key(1)), "");
  // Writing again replaces the value.
  const std::string again = counted("second");
  // WriteClob takes the same arguments and the same counted block as WriteBlob.
  EXPECT_EQ(WriteClob(ctx_, stmt_, "doc", "body", Key(2).bytes, again.data()), 1) << lastError();
  EXPECT_EQ(readBody(stmt_, Key(2)), "second");
  EXPECT_TRUE(errors().empty()) << lastError();
}

TEST_F(LongValues, LargeValuesTravelAsPiecesOf32000Bytes) {
  // 65535 bytes (the largest a counted block holds) go as 32000, 32000 and 1535.
  std::string value(65535, '\0');
  // The i / 251 term makes the pieces differ. 32000 * 7 is a multiple of 256, so without it each
  // piece would start with the same bytes; with it they start with 0, 127 and 254, and swapped or
  // repeated pieces show up in the comparison.
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>(i * 7 + i / 251);
  const std::string block = counted(value);
  const std::string table = "doc";
  // The names go with explicit lengths here, 3 for doc and 4 for body.
  EXPECT_EQ(WriteBlob2(ctx_, stmt_, 3, table.data(), 4, "body", 0, Key(1).bytes, block.data()), 1) << lastError();
  EXPECT_EQ(readBody(stmt_, Key(1)), value);
  const std::vector<std::string> segs = segments(Key(1));
  // This has to be an ASSERT, since the lines below index three elements.
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[0].size(), 32000u);
  EXPECT_EQ(segs[1].size(), 32000u);
  EXPECT_EQ(segs[2].size(), 1535u);
  EXPECT_EQ(segs[0] + segs[1] + segs[2], value);
  EXPECT_TRUE(errors().empty()) << lastError();
}

TEST_F(LongValues, StreamedSegmentsWithASeparator) {
  // The last argument is 1 for a cursor that writes and 0 for one that reads, as in segments().
  Curs* pair = DecBlobCursCol(ctx_, "doc", "body", 1);
  ASSERT_NE(pair, nullptr) << lastError();
  ASSERT_EQ(OpenBlobCurs(ctx_, pair, Key(1).bytes), 1) << lastError();
  const std::vector<uint16_t> newline = e2e::wide("\n");
  // The separator is a zero-terminated UTF-16 string. The block is cut after each newline, which
  // stays at the end of its segment, and the rest, "three", becomes a segment of its own.
  EXPECT_EQ(WriteBlobSeg(ctx_, pair, newline.data(), counted("one\ntwo\nthree").data()), 1) << lastError();
  // With a null separator the block goes as one segment.
  EXPECT_EQ(WriteBlobSeg(ctx_, pair, nullptr, counted("four").data()), 1) << lastError();
  EXPECT_EQ(CloseCurs(ctx_, pair, 1), 1);
  EXPECT_EQ(segments(Key(1)), (std::vector<std::string>{"one\n", "two\n", "three", "four"}));
  // The whole-value read joins the segments with nothing between them, so "three" and "four" run
  // together.
  EXPECT_EQ(readBody(stmt_, Key(1)), "one\ntwo\nthreefour");
  EXPECT_TRUE(errors().empty()) << lastError();
}

TEST_F(LongValues, ASegmentLargerThanAskedForIsReported) {
  ASSERT_EQ(WriteBlob(ctx_, stmt_, "doc", "body", Key(1).bytes, counted(std::string(100, 'y')).data()), 1);
  Curs* pair = DecBlobCursCol(ctx_, "doc", "body", 0);
  ASSERT_EQ(OpenBlobCurs(ctx_, pair, Key(1).bytes), 1) << lastError();
  // Null with an error recorded tells this case from the plain end of a list, which gives null and
  // no error. The message names the real size, 100, not the 10 asked for.
  EXPECT_EQ(M_FetchBlobSeg(ctx_, pair, 10), nullptr);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("3EC 0 blob segment too large for buffer : segment size = 100"), std::string::npos) << errors()[0];
  CloseCurs(ctx_, pair, 1);
}

TEST_F(LongValues, ListColumnsReadByValueFromTheCurrentRow) {
  ASSERT_EQ(WriteBlob(ctx_, stmt_, "doc", "body", Key(2).bytes, counted("caf\xe9 text").data()), 1);
  Stmt* sel = prepare("select id, body from doc order by id");
  const uint16_t none[] = {0};
  Curs* c = DeclareCurs(ctx_, none, sel, 0);
  ASSERT_EQ(OpenCurs(ctx_, c), 1);
  // FetchRow gives the number of columns in the select, not a count of rows.
  ASSERT_EQ(FetchRow(ctx_, c, 0), 2);
  // By column, a null list is a null pointer, while readBody gives an empty string for the same
  // row.
  EXPECT_EQ(M_GetBinVal(ctx_, sel, 1, 0, 0), nullptr);  // no list in row 1
  ASSERT_EQ(FetchRow(ctx_, c, 0), 2);
  const char* bin = M_GetBinVal(ctx_, sel, 1, 0, 0);
  ASSERT_NE(bin, nullptr) << lastError();
  int32_t n = 0;
  // The binary form carries a 4-byte length in front; the Latin text below ends with a zero
  // instead.
  std::memcpy(&n, bin, 4);
  EXPECT_EQ(std::string(bin + 4, static_cast<size_t>(n)), "caf\xe9 text");
  EXPECT_STREQ(M_GetLatinStrVal(ctx_, sel, 1, 0, 0), "caf\xe9 text");
  // As UTF-16 from DEC_MCS.
  const char* u = M_GetStrVal(ctx_, sel, 1, 0, 0);
  ASSERT_NE(u, nullptr);
  const std::u16string expected = u"caf\u00e9 text";
  // Nine UTF-16 units, 18 bytes, are compared; the byte E9 has become the unit 00E9.
  EXPECT_EQ(std::memcmp(u, expected.data(), expected.size() * 2), 0);
  ReleaseStmt(ctx_, sel, nullptr);
  EXPECT_TRUE(errors().empty()) << lastError();
}

TEST_F(LongValues, ExecuteInsertWritesListParametersIntoTheNewRow) {
  Stmt* ins = prepare("insert into doc (id, body) values (?, ?) returning dbkey into ?", 4, "doc");
  ASSERT_NE(ins, nullptr) << lastError();
  // The 1 after the index addresses the parameters of the statement; the getters in rows() pass 0
  // there for the columns of a fetched row.
  SetIntVal(ctx_, ins, 0, 1, 3);
  // 40000 bytes is more than one piece of 32000, so the new row's list needs a second segment.
  const std::string value(40000, 'z');
  SetBinValL(ctx_, ins, 1, 1, value.data(), static_cast<int32_t>(value.size()));
  EXPECT_EQ(ExecuteInsert(ctx_, ins), 1) << lastError();
  SetIntVal(ctx_, ins, 0, 1, 4);
  // The same statement runs again with a much shorter value: bytes left over from the 40000 would
  // show up in row 4.
  SetBinValL(ctx_, ins, 1, 1, "tiny", 4);
  EXPECT_EQ(ExecuteInsert(ctx_, ins), 1) << lastError();
  ReleaseStmt(ctx_, ins, nullptr);
  // SetUp used row ids 1 and 2, so the inserted rows have the keys 3 and 4, which happen to equal
  // their id values.
  EXPECT_EQ(readBody(stmt_, Key(3)), value);
  EXPECT_EQ(readBody(stmt_, Key(4)), "tiny");
  EXPECT_EQ(rows("select id from doc where id > 2 order by id"), (std::vector<std::string>{"3", "4"}));
  EXPECT_TRUE(errors().empty()) << lastError();
}

TEST_F(LongValues, ErrorsOfTheEngineReachTheCaller) {
  EXPECT_EQ(readBody(stmt_, Key(1), "nosuch"), "<null>");
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("zelReadLobInt <prepare_stmt(1)>"), std::string::npos) << errors()[0];
  // Cleared after each case, so that the next count of 1 stands for one new error.
  errors().clear();
  // A row that does not exist: the list cursor has no row to stand on.
  EXPECT_EQ(readBody(stmt_, Key(99)), "<null>");
  EXPECT_EQ(errors().size(), 1u);
  errors().clear();
  // A name that is not an identifier is quoted, so it cannot change the statement.
  EXPECT_EQ(readBody(stmt_, Key(1), "doc where 1=1 --"), "<null>");
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("prepare_stmt(1)"), std::string::npos) << errors()[0];
}

TEST_F(LongValues, ListCursorsOnAFetchedRowByKeyAndByTheCursor) {
  ASSERT_EQ(WriteBlob(ctx_, stmt_, "doc", "body", Key(2).bytes, counted("row two").data()), 1) << lastError();
  Stmt* sel = prepare("select id, body from doc order by id", 1, "doc");
  const uint16_t none[] = {0};
  Curs* c = DeclareCurs(ctx_, none, sel, 0);
  ASSERT_EQ(OpenCurs(ctx_, c), 1);
  ASSERT_EQ(FetchRow(ctx_, c, 0), 2);
  // On the cursor's own row (row 1): write a list there.
  Curs* writer = DecBlobCurs(ctx_, c, 1, 0, 1);
  ASSERT_NE(writer, nullptr) << lastError();
  // No key is given, because this cursor takes the row on which c stands.
  ASSERT_EQ(OpenBlobCurs(ctx_, writer, nullptr), 1) << lastError();
  EXPECT_EQ(WriteBlobSeg(ctx_, writer, nullptr, counted("row one").data()), 1) << lastError();
  // By key: read row 2's list while the cursor stands on row 1.
  Curs* reader = DecBlobCurs(ctx_, c, 1, 1, 0);
  ASSERT_NE(reader, nullptr) << lastError();
  ASSERT_EQ(OpenBlobCurs(ctx_, reader, Key(2).bytes), 1) << lastError();
  const char* seg = M_FetchBlobSeg(ctx_, reader, 100);
  ASSERT_NE(seg, nullptr) << lastError();
  EXPECT_EQ(std::string(seg + 4, 7), "row two");
  // The list has one segment, so the second fetch finds its end; the check for no errors below
  // covers this null too.
  EXPECT_EQ(M_FetchBlobSeg(ctx_, reader, 100), nullptr);
  // Closing the writer ends its list; releasing the statement releases both pairs.
  EXPECT_EQ(CloseCurs(ctx_, writer, 1), 1);
  ReleaseStmt(ctx_, sel, nullptr);
  EXPECT_EQ(readBody(stmt_, Key(1)), "row one");
  EXPECT_TRUE(errors().empty()) << lastError();
}

TEST_F(LongValues, ALongListReadAsUtf16IsTranslatedWhole) {
  // The value is 40000 bytes, stored as 32000 and 8000. The one character outside ASCII is the
  // very last, so a translation that stopped after the first segment would miss it.
  const std::string value = std::string(39999, 'q') + "\xe9";
  ASSERT_EQ(WriteBlob(ctx_, stmt_, "doc", "body", Key(1).bytes, counted(value).data()), 1) << lastError();
  Stmt* sel = prepare("select body from doc where id = 1");
  const uint16_t none[] = {0};
  Curs* c = DeclareCurs(ctx_, none, sel, 0);
  ASSERT_EQ(OpenCurs(ctx_, c), 1);
  ASSERT_EQ(FetchRow(ctx_, c, 0), 1);
  const char* u = M_GetStrVal(ctx_, sel, 0, 0, 0);
  ASSERT_NE(u, nullptr) << lastError();
  // Each byte becomes one UTF-16 unit, so value.size() is also the number of units.
  std::u16string got(reinterpret_cast<const char16_t*>(u), value.size());
  EXPECT_EQ(got, std::u16string(39999, u'q') + u"\u00e9");
  ReleaseStmt(ctx_, sel, nullptr);
  EXPECT_TRUE(errors().empty()) << lastError();
}

TEST_F(LongValues, AnEmptyListIsAListWithoutSegments) {
  Curs* pair = DecBlobCursCol(ctx_, "doc", "body", 1);
  ASSERT_NE(pair, nullptr) << lastError();
  ASSERT_EQ(OpenBlobCurs(ctx_, pair, Key(1).bytes), 1) << lastError();
  // Closing without having written a segment leaves a list that is not null.
  EXPECT_EQ(CloseCurs(ctx_, pair, 1), 1) << lastError();
  // row 1 now has a list, row 2 none; both read as an empty value
  EXPECT_EQ(rows("select id from doc where body is not null"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(segments(Key(1)), std::vector<std::string>{});
  EXPECT_EQ(readBody(stmt_, Key(1)), "");
  EXPECT_EQ(readBody(stmt_, Key(2)), "");
  EXPECT_TRUE(errors().empty()) << lastError();
}

TEST_F(LongValues, ManySegmentsComeBackInTheirOrder) {
  std::string block;
  std::vector<std::string> expected;
  for (int k = 0; k < 2000; ++k) {
    // The numbers are distinct and out of numeric order (0, 7919, 5831, ...), so segments returned
    // sorted or swapped would not match. With at most 6 bytes each, the block stays within 12000
    // bytes and fits the 16-bit count.
    expected.push_back(std::to_string(k * 7919 % 10007) + "\n");
    block += expected.back();
  }
  Curs* pair = DecBlobCursCol(ctx_, "doc", "body", 1);
  ASSERT_NE(pair, nullptr) << lastError();
  ASSERT_EQ(OpenBlobCurs(ctx_, pair, Key(2).bytes), 1) << lastError();
  const std::vector<uint16_t> newline = e2e::wide("\n");
  // One call makes 2000 segments. The block ends with the separator, and no empty segment follows
  // it.
  EXPECT_EQ(WriteBlobSeg(ctx_, pair, newline.data(), counted(block).data()), 1) << lastError();
  EXPECT_EQ(CloseCurs(ctx_, pair, 1), 1) << lastError();
  EXPECT_EQ(segments(Key(2)), expected);
  EXPECT_EQ(readBody(stmt_, Key(2)), block);
  // written again, the list replaces the old one whole: its segments are gone
  ASSERT_EQ(WriteBlob(ctx_, stmt_, "doc", "body", Key(2).bytes, counted("short").data()), 1) << lastError();
  EXPECT_EQ(segments(Key(2)), std::vector<std::string>{"short"});
  // The count covers the whole table of segments; row 1 has no list, so the 1 is the segment of
  // "short".
  EXPECT_EQ(rows("select count(*) from zel$list_segments"), (std::vector<std::string>{"1"}));
  EXPECT_TRUE(errors().empty()) << lastError();
}

TEST_F(LongValues, SegmentsAroundTheSizesOfTheReadBuffers) {
  // the whole-value read takes a buffer of 256, 2048 or 65538 octets by the longest
  // segment: segments on either side of each step, and one of the largest written size
  for (size_t longest : {252u, 253u, 2044u, 2045u, 32000u}) {
    SCOPED_TRACE(longest);
    // The longest segment stands in the middle, so a buffer chosen by the first or the last one
    // would be too small.
    std::vector<std::string> segs = {std::string(3, 'a'), std::string(longest, 'b'), std::string(longest - 1, 'c')};
    for (std::string& s : segs)
      for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(s[i] + i % 7);
    // Each pass writes row 1 anew, and the new list takes the place of the one from the pass
    // before.
    Curs* pair = DecBlobCursCol(ctx_, "doc", "body", 1);
    ASSERT_NE(pair, nullptr) << lastError();
    ASSERT_EQ(OpenBlobCurs(ctx_, pair, Key(1).bytes), 1) << lastError();
    for (const std::string& s : segs) EXPECT_EQ(WriteBlobSeg(ctx_, pair, nullptr, counted(s).data()), 1) << lastError();
    EXPECT_EQ(CloseCurs(ctx_, pair, 1), 1) << lastError();
    EXPECT_EQ(segments(Key(1)), segs);
    EXPECT_EQ(readBody(stmt_, Key(1)), segs[0] + segs[1] + segs[2]);
  }
  // a segment larger than the buffer the caller asks for is reported, not cut
  Curs* pair = DecBlobCursCol(ctx_, "doc", "body", 0);
  ASSERT_EQ(OpenBlobCurs(ctx_, pair, Key(1).bytes), 1) << lastError();
  // The row still holds the last pass: segments of 3, 32000 and 31999 bytes. The first fits into
  // 100, the second does not fit into 2048.
  EXPECT_NE(M_FetchBlobSeg(ctx_, pair, 100), nullptr);
  EXPECT_EQ(M_FetchBlobSeg(ctx_, pair, 2048), nullptr);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("blob segment too large for buffer : segment size = 32000"), std::string::npos) << errors()[0];
  CloseCurs(ctx_, pair, 1);
}

TEST_F(LongValues, ARollbackLeavesNoSegmentsBehind) {
  // Written before the switch to manual commits, so the rollback below does not undo it.
  ASSERT_EQ(WriteBlob(ctx_, stmt_, "doc", "body", Key(1).bytes, counted("kept").data()), 1) << lastError();
  SetDefTrans(ctx_, 0, 3, 2, 0, 1);  // manual commits from here on
  ASSERT_EQ(immed("update doc set id = 2 where id = 2"), 1) << lastError();  // a transaction that writes
  std::string value(65535, '\0');
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>(i % 251);
  ASSERT_EQ(WriteBlob(ctx_, stmt_, "doc", "body", Key(2).bytes, counted(value).data()), 1) << lastError();
  Curs* pair = DecBlobCursCol(ctx_, "doc", "body", 1);
  ASSERT_NE(pair, nullptr) << lastError();
  // Row 1 is opened for writing while it still has its old list. The old segment stays in the
  // count as long as this cursor is open, which gives 1 + 3 + 1 = 5.
  ASSERT_EQ(OpenBlobCurs(ctx_, pair, Key(1).bytes), 1) << lastError();
  EXPECT_EQ(WriteBlobSeg(ctx_, pair, nullptr, counted("never kept").data()), 1) << lastError();
  // "kept", the three pieces of the long value and the segment written through the cursor
  EXPECT_EQ(rows("select count(*) from zel$list_segments"), (std::vector<std::string>{"5"}));
  // the list cursor still open at the rollback goes with it
  EXPECT_EQ(RollTrans(ctx_), 1) << lastError();
  // The result is not checked, as the rollback has already ended the list cursor; the call must
  // still add no error.
  CloseCurs(ctx_, pair, 1);
  EXPECT_EQ(rows("select count(*) from zel$list_segments"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(readBody(stmt_, Key(1)), "kept");
  EXPECT_EQ(readBody(stmt_, Key(2)), "");
  EXPECT_EQ(rows("select id from doc where body is not null"), (std::vector<std::string>{"1"}));
  EXPECT_TRUE(errors().empty()) << lastError();
}
