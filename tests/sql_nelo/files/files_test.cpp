// Files: record formats against hand-made images, raw and block transfers, the
// open-file table, errors with their statuses, versions, and sharing between processes.
#include <gtest/gtest.h>
#include <sql_nelo/files.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Checks the nelo_io calls by running them on real files and comparing the bytes on disk, the
// returned status and the status block with values worked out by hand. Each test gets its own
// directory, turns a path into a token, usually through make(), moves records or blocks through
// that token and closes it before contents() reads the file back. Where locks or permissions must
// be met from outside, a forked child does the open and reports through its exit code or a pipe.
// Tokens belong to the process's open-file table, so a test closes what it opened.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nelo_files_XXXXXX";
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
    // directory.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // Files that a test left at mode 0 go too, since removing a name needs rights on the directory
  // and not on the file.
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Binary mode keeps \r\n and zero bytes as they are. A missing file also gives "", so comparing
  // with "" does not prove that the file exists.
  static std::string contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Replaces whatever the file held. The stream is destroyed on return, which flushes it, so the
  // data is there for the next open.
  static void put(const std::string& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary);
    out << data;
  }
  // Creates (or opens) a file; returns the token (0 on failure, status in *status).
  uint32_t make(const std::string& p, uint8_t format, const nelo_rattrs* rattrs, uint32_t options = 0,
                bool create = true, uint32_t access = 3, uint32_t sharing = 0, cond_value* status = nullptr) {
    nelo_fattrs attrs;
    // A sharing of 0 lets the init routine choose by access: readers share with readers, writers
    // with none. Tests that need other sharing pass it explicitly.
    nelo_io_fattrs_init(&attrs, p.c_str(), static_cast<uint32_t>(p.size()), nullptr, nullptr, 0, 0, format, access,
                        sharing, options, 0);
    uint32_t token = 0;
    // Zeroed, so that the comparison below cannot succeed on a value left on the stack.
    nelo_iosb iosb{};
    cond_value s = create ? nelo_io_create_file(&token, &iosb, &attrs, nullptr, rattrs)
                          : nelo_io_open_file(&token, &iosb, &attrs, nullptr, rattrs, 0);
    // Holds for failures as well as successes: the status block must repeat the returned status.
    EXPECT_EQ(iosb.status, s);
    if (status != nullptr) *status = s;
    // An odd status is a success, as with 1; for an even one the token is dropped and the caller
    // sees 0.
    return (s & 1u) ? token : 0;
  }
  std::string dir_;
};

// Low byte first: 509 is 0x01FD and gives FD 01. The braces build the string from two characters,
// so a zero byte is kept: le16(1) is 01 00, not a string of length one.
std::string le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

TEST(FilesLayout, InitRoutinesFillTheBlocks) {
  nelo_fattrs a;
  char full[256];
  uint8_t len;
  // Access and sharing are both passed as 0 here to show the defaults, and sharing follows from
  // the access after that has been defaulted to read.
  ASSERT_EQ(nelo_io_fattrs_init(&a, "x", 1, full, &len, 7, 8, 2, 0, 0, 0x400, 9), &a);
  EXPECT_EQ(a.access, 1);   // 0 is stored as read
  EXPECT_EQ(a.sharing, 2);  // a reader shares with readers
  EXPECT_EQ(a.allocation, 7u);
  EXPECT_EQ(a.options, 0x400u);
  nelo_io_fattrs_init(&a, "x", 1, nullptr, nullptr, 0, 0, 0, 3, 0, 0, 0);
  EXPECT_EQ(a.sharing, 1);  // a writer shares with none
  nelo_rattrs r;
  nelo_io_rattrs_init(&r, 1, 80, 2, 3, 0, 4);
  EXPECT_EQ(r.record_type, 1);
  EXPECT_EQ(r.record_size, 80u);
  EXPECT_EQ(r.kept[2], 4);
  // The top byte is preset to show that the routine leaves it alone. The first four fields fill
  // four bits each from the low end, so 1, 2, 3, 4 read as 4321, and the fifth goes into bits 16
  // to 23 as 01.
  uint32_t word = 0xAB000000u;
  EXPECT_EQ(nelo_io_pattrs_init(&word, 1, 2, 3, 4, 1), 0xAB014321u);
  // Without a block to fill the routine returns null instead of writing through the pointer.
  EXPECT_EQ(nelo_io_fattrs_init(nullptr, "x", 1, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0), nullptr);
}

// A variable record is a two-byte length and its data, starts at an even offset and, without
// spanning, stays within one 512-byte block. The three lengths are chosen to meet each rule: an
// odd end, a record too long for the rest of the block, and an odd end right at a block's last
// byte.
TEST_F(FilesTest, VariableRecordsWithoutSpanningPadToTheBlockEnd) {
  nelo_rattrs r;
  nelo_io_rattrs_init(&r, 0, 0, 0, 0, 0, 0);
  const std::string p = path("var.dat");
  uint32_t t = make(p, NELO_RFM_VARIABLE, &r);
  ASSERT_NE(t, 0u);
  nelo_iosb iosb;
  nelo_rfa rfa;
  std::string r1 = "a", r2(509, 'b'), r3 = "cd";
  ASSERT_EQ(nelo_io_write_record(t, r1.data(), 1, &iosb, &rfa), 1u);  // 3 bytes: odd end
  EXPECT_EQ(rfa.vbn, 1u);
  EXPECT_EQ(rfa.offset, 0);
  ASSERT_EQ(nelo_io_write_record(t, r2.data(), 509, &iosb, &rfa), 1u);
  EXPECT_EQ(rfa.vbn, 2u);  // after the zero byte at 3, 2+509 does not fit in 508
  EXPECT_EQ(rfa.offset, 0);
  ASSERT_EQ(nelo_io_write_record(t, r3.data(), 2, &iosb, &rfa), 1u);
  EXPECT_EQ(rfa.vbn, 3u);  // 1023 is odd: a zero byte, then the record at 1024
  EXPECT_EQ(rfa.offset, 0);
  ASSERT_EQ(nelo_io_close_file(t, &iosb), 1u);
  // The first block is 2 + 1 + 1 + 508 = 512 bytes, the second 2 + 509 + 1 = 512, and the last
  // record adds 4, so the file ends at 1028 with no padding behind it.
  std::string expected = le16(1) + "a" + std::string(1, '\0') + std::string(508, '\xFF') + le16(509) + r2 +
                         std::string(1, '\0') + le16(2) + "cd";
  EXPECT_EQ(contents(p), expected);

  t = make(p, NELO_RFM_VARIABLE, &r, 0, false);
  ASSERT_NE(t, 0u);
  char buf[600];
  uint16_t n = 0;
  ASSERT_EQ(nelo_io_read_record(t, buf, sizeof buf, &iosb, &n, &rfa), 1u);
  EXPECT_EQ(std::string(buf, n), r1);
  // At offset 4 the reader meets FF FF where a length would stand and goes on to block 2, so the
  // caller sees no trace of the padding.
  ASSERT_EQ(nelo_io_read_record(t, buf, sizeof buf, &iosb, &n, &rfa), 1u);
  EXPECT_EQ(std::string(buf, n), r2);
  EXPECT_EQ(rfa.vbn, 2u);
  // The failed read must not move past the record: the next call, with a large enough buffer,
  // still gets "cd".
  ASSERT_EQ(nelo_io_read_record(t, buf, 1, &iosb, &n, nullptr), NELO$_READ_ERROR);  // longer than the buffer
  ASSERT_EQ(nelo_io_read_record(t, buf, sizeof buf, &iosb, &n, nullptr), 1u);
  EXPECT_EQ(std::string(buf, n), r3);
  EXPECT_EQ(nelo_io_read_record(t, buf, sizeof buf, &iosb, &n, nullptr), NELO$_END_OF_FILE);
  EXPECT_EQ(iosb.status, NELO$_END_OF_FILE);
  nelo_io_close_file(t, nullptr);
}

TEST_F(FilesTest, SpanningRecordsAndFixedRecords) {
  nelo_rattrs span;
  // The 600 is the largest record allowed, and the 1 in the fifth place lets records cross block
  // ends.
  nelo_io_rattrs_init(&span, 0, 600, 0, 0, 1, 0);
  const std::string p = path("span.dat");
  uint32_t t = make(p, NELO_RFM_VARIABLE3, &span);
  nelo_iosb iosb;
  // With its length word this record ends at 510. The next one takes 4 bytes, 510 to 513, and so
  // crosses the block end at 512; without spanning, FF FF would stand at 510 instead.
  std::string a(508, 'x'), b = "yz";
  ASSERT_EQ(nelo_io_write_record(t, a.data(), 508, &iosb, nullptr), 1u);
  ASSERT_EQ(nelo_io_write_record(t, b.data(), 2, &iosb, nullptr), 1u);
  std::string big(601, 'q');
  EXPECT_EQ(nelo_io_write_record(t, big.data(), 601, &iosb, nullptr), NELO$_WRITE_ERROR);  // above the maximum
  nelo_io_close_file(t, nullptr);
  // Also shows that the refused record of 601 bytes left nothing in the file.
  EXPECT_EQ(contents(p), le16(508) + a + le16(2) + b);

  nelo_rattrs fixed;
  // Record type 1 is fixed length, here 3 bytes. No length word is stored, and a record of any
  // other length is refused, as the two-byte one below.
  nelo_io_rattrs_init(&fixed, 1, 3, 0, 0, 0, 0);
  const std::string q = path("fix.dat");
  t = make(q, NELO_RFM_VARIABLE, &fixed);
  ASSERT_EQ(nelo_io_write_record(t, "abc", 3, &iosb, nullptr), 1u);
  EXPECT_EQ(nelo_io_write_record(t, "ab", 2, &iosb, nullptr), NELO$_WRITE_ERROR);
  ASSERT_EQ(nelo_io_write_record(t, "def", 3, &iosb, nullptr), 1u);
  nelo_io_close_file(t, nullptr);
  // The even-offset rule holds for fixed records too. The zero byte is written in front of the
  // next record and not after the last, so the file has 7 bytes.
  EXPECT_EQ(contents(q), std::string("abc") + '\0' + "def");
  t = make(q, NELO_RFM_VARIABLE, &fixed, 0, false);
  char buf[8];
  uint16_t n;
  ASSERT_EQ(nelo_io_read_record(t, buf, 8, &iosb, &n, nullptr), 1u);
  // The second read overwrites the first result; getting "def" shows that the zero byte at offset
  // 3 was skipped.
  ASSERT_EQ(nelo_io_read_record(t, buf, 8, &iosb, &n, nullptr), 1u);
  EXPECT_EQ(std::string(buf, n), "def");
  EXPECT_EQ(nelo_io_read_record(t, buf, 8, &iosb, &n, nullptr), NELO$_END_OF_FILE);
  nelo_io_close_file(t, nullptr);
}

// One set of options is used both for writing and for reading, so a row describes both directions.
struct StreamCase {
  uint32_t options;
  std::string disk;                    // what the writes of "ab", "c\rd" leave
  std::vector<std::string> read_back;  // the records read from `input`
};

TEST_F(FilesTest, StreamRecordsInTheirThreeForms) {
  nelo_rattrs r;
  nelo_io_rattrs_init(&r, 0, 0, 0, 0, 0, 0);
  // Holds the three line ends a reader can meet: \r\n, \n alone, and the end of the file with no
  // terminator.
  const std::string input = "one\r\ntwo\nlast";
  // With no options the terminators are stripped on reading; with KEEP_CRLF they stay in the
  // record. With NO_CRLF they are dropped and do not end a record, so the text runs together as
  // "onetwolast" and is cut where the buffer is full, after 9 characters. The lone \r in "c\rd" is
  // data in each form.
  const StreamCase cases[] = {
      {0, "ab\r\nc\rd\r\n", {"one", "two", "last"}},
      {NELO_FOP_STREAM_NO_CRLF, "abc\rd", {"onetwolas", "t"}},  // buffer of 9: full is complete
      {NELO_FOP_STREAM_KEEP_CRLF, "ab\r\nc\rd\r\n", {"one\r\n", "two\n", "last"}},
  };
  int i = 0;
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string p = path("s" + std::to_string(i++));
    uint32_t t = make(p, NELO_RFM_STREAM, &r, c.options);
    nelo_iosb iosb;
    ASSERT_EQ(nelo_io_write_record(t, "ab", 2, &iosb, nullptr), 1u);
    ASSERT_EQ(nelo_io_write_record(t, "c\rd", 3, &iosb, nullptr), 1u);
    nelo_io_close_file(t, nullptr);
    EXPECT_EQ(contents(p), c.disk);
    // Replaces what was just written, so the reading half does not depend on the writing half.
    put(p, input);
    t = make(p, NELO_RFM_STREAM, &r, c.options, false, 1);
    std::vector<std::string> got;
    char buf[9];
    uint16_t n;
    while (nelo_io_read_record(t, buf, sizeof buf, &iosb, &n, nullptr) == 1u) got.emplace_back(buf, n);
    // The loop ends on any status but 1; this tells a proper end from a read error.
    EXPECT_EQ(iosb.status, NELO$_END_OF_FILE);
    EXPECT_EQ(got, c.read_back);
    nelo_io_close_file(t, nullptr);
  }
}

// All four characters fit, but the buffer is full before the line end has been seen, and that
// already counts as truncation. With NO_CRLF a full buffer is a complete record instead.
TEST_F(FilesTest, AStreamLineAsLongAsTheBufferIsTruncated) {
  nelo_rattrs r;
  nelo_io_rattrs_init(&r, 0, 0, 0, 0, 0, 0);
  const std::string p = path("line.txt");
  put(p, "abcd\nef\n");
  uint32_t t = make(p, NELO_RFM_STREAM, &r, 0, false, 1);
  char buf[4];
  uint16_t n;
  nelo_iosb iosb;
  EXPECT_EQ(nelo_io_read_record(t, buf, 4, &iosb, &n, nullptr), NELO$_READ_ERROR);
  EXPECT_EQ(iosb.secondary, NELO$_TXTTRU);
  nelo_io_close_file(t, nullptr);
}

TEST_F(FilesTest, RawTransfersLocateTruncateAndReadPos) {
  nelo_rattrs r;
  nelo_io_rattrs_init(&r, 0, 0, 0, 0, 0, 0);
  const std::string p = path("raw.dat");
  // Block 1 is three data bytes and padding, 3 + 509 = 512, and block 2 holds just a length word
  // of 7 with no data behind it: 514 bytes in all.
  put(p, std::string(3, 'z') + std::string(509, '\xFF') + le16(7));
  uint32_t t = make(p, NELO_RFM_VARIABLE, &r, 0, false);
  nelo_iosb iosb;
  // Block 1, offset 4 lies in the padding, at the even offset where a next record would have
  // started.
  nelo_rfa at{1, 4};
  ASSERT_EQ(nelo_io_locate_record(t, &iosb, &at), 1u);
  uint16_t len = 0;
  ASSERT_EQ(nelo_io_read_pos(t, &iosb, &len), 1u);  // 0xFFFF: the next block
  EXPECT_EQ(len, 7);
  char buf[4];
  // Reading the length did not consume it: the position is at 512, and the two bytes read here are
  // that same length word. A short read is a success with the count in iosb.zero; the next read,
  // with nothing left, is the end of file.
  ASSERT_EQ(nelo_io_read(buf, 4, t, &iosb), 1u);
  EXPECT_EQ(iosb.zero, 2u);  // two bytes left
  EXPECT_EQ(nelo_io_read(buf, 4, t, &iosb), NELO$_END_OF_FILE);
  EXPECT_EQ(iosb.secondary, NELO$_END_OF_FILE);
  // A null address goes back to the start of the file, so "AB" replaces the first two bytes.
  ASSERT_EQ(nelo_io_locate_record(t, &iosb, nullptr), 1u);
  ASSERT_EQ(nelo_io_write("AB", 2, t, &iosb), 1u);
  // The address names the first byte to drop: (1 - 1) * 512 + 3 = 3, so "ABz" stays and the
  // padding and the second block go.
  nelo_rfa cut{1, 3};
  ASSERT_EQ(nelo_io_truncate_file(t, &iosb, &cut), 1u);
  ASSERT_EQ(nelo_io_flush_record(t, &iosb), 1u);
  nelo_io_close_file(t, nullptr);
  EXPECT_EQ(contents(p), "ABz");
}

TEST_F(FilesTest, BadArgumentsGiveStatusesNotCrashes) {
  nelo_iosb iosb;
  char buf[4];
  uint16_t n;
  // A token that is not in the table is an argument error, and the status block is filled in even
  // so.
  EXPECT_EQ(nelo_io_read_record(12345, buf, 4, &iosb, &n, nullptr), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(iosb.status, NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_io_write_record(0, buf, 4, &iosb, nullptr), NELO$_INVALID_ARGUMENT);
  // Closing is lenient where the other calls are not: 0 and an unknown token both give success, so
  // cleanup code may close without checking.
  EXPECT_EQ(nelo_io_close_file(0, &iosb), 1u);
  EXPECT_EQ(nelo_io_close_file(777, &iosb), 1u);
  EXPECT_EQ(nelo_io_is_open(777), 0);
  EXPECT_EQ(nelo_io_get_fdesc(777), -1);
  EXPECT_EQ(nelo_io_create_file(nullptr, &iosb, nullptr, nullptr, nullptr), NELO$_ACCESS_VIOLATION);
  nelo_fattrs a;
  nelo_io_fattrs_init(&a, "/tmp/x", 6, nullptr, nullptr, 0, 0, 1, 3, 0, 0, 0);
  uint32_t t;
  // A record format needs record attributes. Block mode does without them: the block tests pass
  // null and succeed.
  EXPECT_EQ(nelo_io_create_file(&t, &iosb, &a, nullptr, nullptr), NELO$_NO_RECORD_ATTRIBUTES);
  nelo_rattrs fixed0;
  // Fixed records need a size. For type 0 a size of 0 is accepted, as most tests here use it.
  nelo_io_rattrs_init(&fixed0, 1, 0, 0, 0, 0, 0);
  EXPECT_EQ(nelo_io_create_file(&t, &iosb, &a, nullptr, &fixed0), NELO$_BAD_RECORD_SIZE);
  EXPECT_EQ(iosb.status, NELO$_BAD_RECORD_SIZE);
}

// The returned status tells which operation failed, and the secondary status in the block tells
// why.
TEST_F(FilesTest, ErrorsHaveTheirStatuses) {
  nelo_rattrs r;
  nelo_io_rattrs_init(&r, 0, 0, 0, 0, 0, 0);
  mkdir(path("adir").c_str(), 0700);
  put(path("exists"), "x");
  struct Case {
    std::string name;
    bool create;
    uint32_t options;
    cond_value status;
    cond_value secondary;  // 0: a system status
  } cases[] = {
      {path("missing"), false, 0, NELO$_OPEN_FAILED, 0},
      {path("nodir/x"), true, 0, NELO$_CREATE_FAILED, 0},
      {path("adir"), false, 0, NELO$_OPEN_FAILED, NELO$_IS_DIRECTORY},
      {path("adir"), true, NELO_FOP_CREATE_ALWAYS, NELO$_CREATE_FAILED, NELO$_IS_DIRECTORY},
      {path("exists"), true, 0, NELO$_CREATE_FAILED, NELO$_FILE_EXISTS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nelo_fattrs a;
    nelo_io_fattrs_init(&a, c.name.c_str(), static_cast<uint32_t>(c.name.size()), nullptr, nullptr, 0, 0, 2, 3, 0,
                        c.options, 0);
    uint32_t t = 0;
    nelo_iosb iosb{};
    const cond_value s = c.create ? nelo_io_create_file(&t, &iosb, &a, nullptr, &r)
                                  : nelo_io_open_file(&t, &iosb, &a, nullptr, &r, 0);
    EXPECT_EQ(s, c.status);
    EXPECT_EQ(iosb.status, c.status);
    if (c.secondary != 0) {
      EXPECT_EQ(iosb.secondary, c.secondary);
    } else {
      // Only the upper half is compared, which marks the status as a system error; the lower half
      // may differ with the cause.
      EXPECT_EQ(iosb.secondary & 0xFFFF0000u, NELO$_SYSTEM_ERROR & 0xFFFF0000u);
    }
  }
}

TEST_F(FilesTest, NoPermissionGivesOpenError) {
  put(path("locked"), "x");
  chmod(path("locked").c_str(), 0);
  // mkdtemp makes the directory with mode 0700. Nobody must be able to pass through it, or the
  // refusal would come from the directory and not from the file.
  chmod(dir_.c_str(), 0755);
  // Root opens every file: the open runs in a child that gives up root first.
  const pid_t pid = fork();
  if (pid == 0) {
    // Without root no switch is needed, since mode 0 refuses the owner as well. Code 3 keeps a
    // failed switch apart from a wrong status.
    if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
    nelo_rattrs r;
    nelo_io_rattrs_init(&r, 0, 0, 0, 0, 0, 0);
    nelo_fattrs a;
    const std::string p = path("locked");
    nelo_io_fattrs_init(&a, p.c_str(), static_cast<uint32_t>(p.size()), nullptr, nullptr, 0, 0, 2, 1, 0, 0, 0);
    uint32_t t;
    nelo_iosb iosb;
    const cond_value s = nelo_io_open_file(&t, &iosb, &a, nullptr, &r, 0);
    // A failed EXPECT in the child would not reach the parent, so the result travels as the exit
    // code. _exit also keeps the child from running the parent's exit handlers and flushing its
    // buffered output a second time.
    _exit(s == NELO$_FILE_OPEN_ERROR && iosb.status == s ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FilesTest, AFullDiskLeavesNoHalfRecord) {
  nelo_rattrs r;
  nelo_io_rattrs_init(&r, 0, 0, 0, 0, 0, 0);
  const std::string p = path("full.dat");
  uint32_t t = make(p, NELO_RFM_VARIABLE, &r);
  // By default this signal ends the process when a write passes the size limit; ignored, the write
  // fails with an error the library can report.
  signal(SIGXFSZ, SIG_IGN);
  // The hard limit is lowered too and an ordinary process cannot raise it again, so the limit
  // stays for the rest of the process. The test relies on having a process of its own.
  struct rlimit limit{1000, 1000};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  nelo_iosb iosb;
  std::string rec(400, 'r');
  ASSERT_EQ(nelo_io_write_record(t, rec.data(), 400, &iosb, nullptr), 1u);
  ASSERT_EQ(nelo_io_write_record(t, rec.data(), 400, &iosb, nullptr), 1u);
  // The second record ends at 914, leaving 110 bytes in its block, so the third needs padding up
  // to 1024, beyond the limit of 1000. Part of that could still be written up to the limit; the
  // size checked below shows that none of it stays.
  EXPECT_EQ(nelo_io_write_record(t, rec.data(), 400, &iosb, nullptr), NELO$_WRITE_ERROR);
  EXPECT_EQ(iosb.secondary & 0xFFFF0000u, NELO$_SYSTEM_ERROR & 0xFFFF0000u);
  nelo_io_close_file(t, nullptr);
  struct stat st;
  stat(p.c_str(), &st);
  EXPECT_EQ(st.st_size, 914);  // 402 bytes, padding to 512, 402 bytes; nothing of the third
}

TEST_F(FilesTest, TemporaryAppendAndEndOfFileAtClose) {
  nelo_rattrs r;
  nelo_io_rattrs_init(&r, 0, 0, 0, 0, 0, 0);
  const std::string p = path("tmp.dat");
  // The name exists while the file is open and is gone after the close.
  uint32_t t = make(p, NELO_RFM_STREAM, &r, NELO_FOP_TEMPORARY);
  EXPECT_EQ(access(p.c_str(), F_OK), 0);
  nelo_io_close_file(t, nullptr);
  EXPECT_NE(access(p.c_str(), F_OK), 0);
  put(p, "old\r\n");
  // With the append option, create accepts a file that exists, which it refuses without options,
  // and writes behind the old content.
  t = make(p, NELO_RFM_STREAM, &r, NELO_FOP_APPEND);
  nelo_iosb iosb;
  nelo_io_write_record(t, "new", 3, &iosb, nullptr);
  nelo_io_close_file(t, nullptr);
  EXPECT_EQ(contents(p), "old\r\nnew\r\n");
  // Opened at the start of 10 bytes, the file gets 4 new ones, "xy\r\n"; the close then cuts it at
  // the position reached, so nothing of the old text is left.
  t = make(p, NELO_RFM_STREAM, &r, NELO_FOP_EOF_AT_CLOSE, false);
  nelo_io_write_record(t, "xy", 2, &iosb, nullptr);
  nelo_io_close_file(t, nullptr);
  EXPECT_EQ(contents(p), "xy\r\n");
}

// Creates p in a child with umask 0 (so the mode is the library's alone), as root or, when
// as_nobody, as nobody, then opens it again for reading there; returns the file's mode
// bits (-1 when the create failed) and in *reopened the status of the second open.
int created_mode(const std::string& p, const uint32_t* protection, bool as_nobody, uint32_t options = 0,
                 cond_value* reopened = nullptr) {
  // Carries the child's second status whole, since an exit code holds just eight bits.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    umask(0);
    if (as_nobody && geteuid() == 0 && setuid(65534) != 0) _exit(2);
    nelo_rattrs r;
    nelo_io_rattrs_init(&r, 0, 0, 0, 0, 0, 0);
    nelo_fattrs a;
    nelo_io_fattrs_init(&a, p.c_str(), static_cast<uint32_t>(p.size()), nullptr, nullptr, 0, 0, NELO_RFM_STREAM, 3, 0,
                        options, 0);
    uint32_t t = 0;
    nelo_iosb iosb;
    // The close has to come before the second open, because a writer with default sharing lets no
    // one else in.
    if (nelo_io_create_file(&t, &iosb, &a, protection, &r) != 1 || nelo_io_close_file(t, nullptr) != 1) _exit(1);
    // Filled again without the options, so that the second open is a plain read.
    nelo_io_fattrs_init(&a, p.c_str(), static_cast<uint32_t>(p.size()), nullptr, nullptr, 0, 0, NELO_RFM_STREAM, 1, 0, 0,
                        0);
    const cond_value again = nelo_io_open_file(&t, &iosb, &a, nullptr, &r, 0);
    if (write(pipe_fds[1], &again, sizeof again) != sizeof again) _exit(1);
    _exit(0);
  }
  // With its own copy of the write end open, the parent would wait forever in read if the child
  // ended without writing; closed, read returns 0.
  close(pipe_fds[1]);
  cond_value again = 0;
  const bool got = read(pipe_fds[0], &again, sizeof again) == sizeof again;
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  struct stat st;
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || stat(p.c_str(), &st) != 0) return -1;
  // Reached on success only: after a -1 the caller's variable still holds its earlier value, so
  // the mode is to be checked first.
  if (reopened != nullptr) *reopened = again;
  return static_cast<int>(st.st_mode & 0777);
}

TEST_F(FilesTest, NewFilesTakeTheirSecurity) {
  // Lets the child that has become nobody create its files here; mkdtemp gave the directory to its
  // owner alone.
  chmod(dir_.c_str(), 0777);
  uint32_t binary = 0, other = 0;
  nelo_io_pattrs_init(&binary, 0, 0, 0, 0, 1);  // the 8-bit field 1: default binary-file security
  // Every four-bit field is full, yet the file comes out as with no protection word: these fields
  // add no access.
  nelo_io_pattrs_init(&other, 0xF, 0xF, 0xF, 0xF, 2);
  cond_value reopened = 0;
  EXPECT_EQ(created_mode(path("plain"), nullptr, false), 0600);
  EXPECT_EQ(created_mode(path("field2"), &other, false), 0600);
  EXPECT_EQ(created_mode(path("plain_nobody"), nullptr, true, 0, &reopened), 0600);
  EXPECT_EQ(reopened, 1u);
  // The default binary-file security admits the privileged identities only: root (the
  // local system identity) opens the file again, nobody does not, not even its creator;
  // the others class gets nothing either way. (Its exact ACL is the security area's:
  // tests/sql_nelo/files/files_security_internal_test.cpp.)
  const int as_root = created_mode(path("binary_root"), &binary, false, 0, &reopened);
  // Checked before masking, since -1 has all bits set and would read as a mode.
  ASSERT_GE(as_root, 0);
  // The group bits are left out of the mask, because on a file with an ACL they show the ACL's
  // mask and not the rights of the group.
  EXPECT_EQ(as_root & 0607, 0600);
  EXPECT_EQ(reopened, 1u);
  const int as_nobody = created_mode(path("binary_nobody"), &binary, true, 0, &reopened);
  ASSERT_GE(as_nobody, 0);
  EXPECT_EQ(as_nobody & 0707, 0);
  EXPECT_EQ(reopened, NELO$_FILE_OPEN_ERROR);
  struct stat st;
  ASSERT_EQ(stat(path("binary_nobody").c_str(), &st), 0);
  // The file does belong to nobody, so the refused open above was refused to the owner.
  EXPECT_EQ(st.st_uid, 65534u);
  // Only a file the create makes gets the security: a replaced file keeps its own.
  put(path("kept"), "old");
  chmod(path("kept").c_str(), 0640);
  // The old text is discarded but the mode stays 0640, although the protection word asks for the
  // binary-file security.
  EXPECT_EQ(created_mode(path("kept"), &binary, false, NELO_FOP_CREATE_ALWAYS), 0640);
  EXPECT_EQ(contents(path("kept")), "");
}

TEST_F(FilesTest, BlockModeOpensShareOneTokenAndCountReferences) {
  const std::string p = path("blk.dat");
  cond_value s;
  nelo_fattrs a;
  // Block format with an allocation of 4 blocks; the end of file is at block 4 straight after the
  // create, before anything is written.
  nelo_io_fattrs_init(&a, p.c_str(), static_cast<uint32_t>(p.size()), nullptr, nullptr, 4, 0, 0, 3, 0, 0, 0);
  uint32_t w = 0;
  nelo_iosb iosb;
  ASSERT_EQ(nelo_io_create_file(&w, &iosb, &a, nullptr, nullptr), 1u);
  uint32_t end = 0, alloc = 0;
  ASSERT_EQ(nelo_io_get_block_eof(w, &iosb, &end, &alloc), 1u);
  EXPECT_EQ(end, 4u);
  std::vector<char> block(1024, 'k');
  // Blocks count from 1, so 1024 bytes at block 2 fill blocks 2 and 3. The pattern goes to block
  // 4, and block 1, not written at all, reads as zeros.
  ASSERT_EQ(nelo_io_write_block(w, block.data(), 1024, &iosb, 2), 1u);
  ASSERT_EQ(nelo_io_write_pattern(0, w, &iosb, 255, 4, 1), 1u);
  // Of the patterns tried, 255 is written and 7 is refused, and the file must show no trace of the
  // refused calls.
  EXPECT_EQ(nelo_io_write_pattern(0, w, &iosb, 7, 4, 1), NELO$_UNSUPPORTED);
  EXPECT_EQ(nelo_io_write_pattern(100, w, &iosb, 0, 4, 1), NELO$_INVALID_ARGUMENT);
  nelo_io_close_file(w, nullptr);
  EXPECT_EQ(contents(p), std::string(512, '\0') + std::string(1024, 'k') + std::string(512, '\xFF'));

  uint32_t r1 = make(p, NELO_RFM_BLOCK, nullptr, 0, false, 1, 0, &s);
  uint32_t r2 = make(p, NELO_RFM_BLOCK, nullptr, 0, false, 1, 0, &s);
  ASSERT_NE(r1, 0u);
  // Two block-mode readers of one file get the same token, so each open needs its own close.
  EXPECT_EQ(r1, r2);
  char got[512];
  ASSERT_EQ(nelo_io_read_block(r1, got, 512, &iosb, 3), 1u);
  EXPECT_EQ(got[0], 'k');
  EXPECT_EQ(nelo_io_read_block(r1, got, 512, &iosb, 9), NELO$_END_OF_FILE);
  // The new end lies far above the four blocks, so there is nothing to cut and the call succeeds
  // even on a file opened for reading.
  EXPECT_EQ(nelo_io_modify_block_eof(r1, &iosb, 0, 0, 0, 0xFFFFFFFFu), 1u);
  nelo_io_close_file(r1, nullptr);
  EXPECT_EQ(nelo_io_is_open(r1), 1);  // the second reference keeps it
  nelo_io_close_file(r2, nullptr);
  EXPECT_EQ(nelo_io_is_open(r1), 0);
}

TEST_F(FilesTest, NamesDifferingInCaseAreTwoFiles) {
  put(path("Case.dat"), std::string(512, 'U'));
  put(path("case.dat"), std::string(512, 'l'));
  cond_value s;
  // Both files are open at once, so a table that ignored case would hand out one token for the
  // two, and the block read through b would show 'U'.
  uint32_t a = make(path("Case.dat"), NELO_RFM_BLOCK, nullptr, 0, false, 1, 0, &s);
  uint32_t b = make(path("case.dat"), NELO_RFM_BLOCK, nullptr, 0, false, 1, 0, &s);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  char got[512];
  nelo_iosb iosb;
  ASSERT_EQ(nelo_io_read_block(b, got, 512, &iosb, 1), 1u);
  EXPECT_EQ(got[0], 'l');
  nelo_io_close_file(a, nullptr);
  nelo_io_close_file(b, nullptr);
}

// A child process opens the file that the parent holds; its exit code is its status's
// low 8 bits shifted away: 0 success, 1 locked, 2 other.
int child_open(const std::string& p, uint32_t access, uint32_t sharing) {
  pid_t pid = fork();
  if (pid == 0) {
    nelo_rattrs r;
    nelo_io_rattrs_init(&r, 0, 0, 0, 0, 0, 0);
    nelo_fattrs a;
    nelo_io_fattrs_init(&a, p.c_str(), static_cast<uint32_t>(p.size()), nullptr, nullptr, 0, 0, 2, access, sharing, 0,
                        0);
    uint32_t t;
    nelo_iosb iosb;
    cond_value s = nelo_io_open_file(&t, &iosb, &a, nullptr, &r, 0);
    // The token is not closed: the end of the child gives up its descriptors and the locks on
    // them, so the next child starts afresh.
    _exit(s == 1 ? 0 : s == NELO$_FILE_LOCKED ? 1 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 3 stands for a child that did not exit by itself, such as one ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST_F(FilesTest, SharingHoldsBetweenProcesses) {
  const std::string p = path("shared.txt");
  put(p, "x\n");
  nelo_rattrs r;
  nelo_io_rattrs_init(&r, 0, 0, 0, 0, 0, 0);
  // The parent writes and shares with readers only.
  cond_value s;
  uint32_t t = make(p, NELO_RFM_STREAM, &r, 0, false, 3, 2, &s);
  ASSERT_NE(t, 0u) << s;
  EXPECT_EQ(child_open(p, 1, 6), 0);  // a reader that lets writers in
  EXPECT_EQ(child_open(p, 3, 6), 1);  // a writer is refused
  EXPECT_EQ(child_open(p, 1, 2), 1);  // a reader that refuses writers cannot join a writer
  nelo_io_close_file(t, nullptr);
  // The same request that was refused above succeeds now, so it was the parent's open that stood
  // in the way.
  EXPECT_EQ(child_open(p, 3, 6), 0);
  // Within the process, a second open of a record file meets the same locks.
  uint32_t t1 = make(p, NELO_RFM_STREAM, &r, 0, false, 1, 2, &s);
  ASSERT_NE(t1, 0u);
  // Unlike block-mode readers, a second open in a record format gets no shared token; it is judged
  // by access and sharing as if it came from another process.
  EXPECT_EQ(make(p, NELO_RFM_STREAM, &r, 0, false, 3, 6, &s), 0u);
  EXPECT_EQ(s, NELO$_FILE_LOCKED);
  nelo_io_close_file(t1, nullptr);
}

// With next 1 the name after the highest version is wanted, with 0 the highest itself.
struct VersionCase {
  const char* name;
  uint32_t next;
  const char* expected;  // relative to the directory; null: the status below
  cond_value status;
};

TEST_F(FilesTest, VersionNames) {
  put(path("log#1.txt"), "");
  put(path("log#3.txt"), "");
  put(path("log#x.txt"), "");
  put(path("other#9.dat"), "");
  // The log files have versions 1 and 3, and the x is no number and is passed over. So next gives
  // 3 + 1 = 4, and #-1 counts one back from 3 to 2, whether or not that file exists. An explicit
  // #2 is kept as it is. With no versions at all the answer is 0, or 1 for next.
  const VersionCase cases[] = {
      {"log.txt", 1, "log#4.txt", 1},    {"log.txt", 0, "log#3.txt", 1},   {"log#-1.txt", 0, "log#2.txt", 1},
      {"log#2.txt", 0, "log#2.txt", 1},  {"new.txt", 0, "new#0.txt", 1},   {"new.txt", 1, "new#1.txt", 1},
      {"other", 1, "other#10", 1},  // "other*" also matches other#9.dat        {"other.dat", 1, "other#10.dat", 1},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[256];
    std::string full = path(c.name);
    // The call rewrites name and length in place, so each case works on a fresh copy in a buffer
    // with room for a longer name.
    std::memcpy(buf, full.c_str(), full.size() + 1);
    uint8_t len = static_cast<uint8_t>(full.size());
    EXPECT_EQ(nelo_io_latest_fileversion(buf, &len, 1, c.next), c.status);
    EXPECT_EQ(std::string(buf, len), path(c.expected));
  }
  // The name has no directory part, and that is an error here, not a reference to the current
  // directory.
  char buf[256] = "nodir.txt";
  uint8_t len = 9;
  EXPECT_EQ(nelo_io_new_fileversion(buf, &len, 1), NELO$_NO_DIRECTORY);
  std::string full = path("stamp.log");
  std::memcpy(buf, full.c_str(), full.size() + 1);
  len = static_cast<uint8_t>(full.size());
  // A third argument of 0 asks for a time stamp instead of a number. It goes in front of the
  // extension and adds 1 + 8 + 1 + 9 = 19 characters.
  ASSERT_EQ(nelo_io_latest_fileversion(buf, &len, 0, 0), 1u);
  const std::string stamped(buf, len);
  EXPECT_EQ(stamped.size(), full.size() + 19);  // "-YYYYMMDD-HHMMSSmmm"
  EXPECT_EQ(stamped.substr(stamped.size() - 4), ".log");
  std::string longname = path(std::string(240, 'n') + ".txt");
  // The path is longer than 255 characters and is cut to that, the most a one-byte length can
  // hold. No room is left for a version, and the call must say so rather than return a cut name.
  std::memcpy(buf, longname.c_str(), 255);
  len = 255;
  EXPECT_EQ(nelo_io_new_fileversion(buf, &len, 1), NELO$_TRUNCATE_ERROR);
}

TEST_F(FilesTest, LatestVersionOptionOpensTheHighest) {
  put(path("data#2.txt"), "two\n");
  put(path("data#5.txt"), "five\n");
  nelo_rattrs r;
  nelo_io_rattrs_init(&r, 0, 0, 0, 0, 0, 0);
  cond_value s;
  // Without the option the name is taken literally, and there is no data.txt.
  EXPECT_EQ(make(path("data.txt"), 2, &r, 0, false, 1, 0, &s), 0u);
  EXPECT_EQ(s, NELO$_OPEN_FAILED);
  uint32_t t = make(path("data.txt"), 2, &r, NELO_FOP_LATEST_VERSION, false, 1, 0, &s);
  ASSERT_NE(t, 0u);
  char buf[16];
  uint16_t n;
  nelo_iosb iosb;
  ASSERT_EQ(nelo_io_read_record(t, buf, 16, &iosb, &n, nullptr), 1u);
  EXPECT_EQ(std::string(buf, n), "five");
  nelo_fattrs info;
  ASSERT_EQ(nelo_io_get_info(t, &info, nullptr, nullptr), 1u);
  // The block reports the name that was opened, not the one asked for.
  EXPECT_EQ(std::string(info.name, info.name_length), path("data#5.txt"));
  nelo_io_close_file(t, nullptr);
}

}  // namespace

namespace {

// The bytes of chunk i: a fixed function of i and the offset, so every chunk differs.
void fill_chunk(std::vector<uint32_t>* words, uint32_t i) {
  // The multiplier is odd, so different i give different starting values modulo 2^32. The 1 keeps
  // chunk 0 away from zero, a state that the shifts and xors below would never leave.
  uint32_t x = i * 2654435761u + 1;
  for (auto& w : *words) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    w = x;
  }
}

// The multiplication makes the result depend on the order of the words, so exchanged blocks show
// up as well as changed ones. Passing the previous sum chains chunks together; overflow simply
// wraps, as the type is unsigned.
uint64_t checksum(const std::vector<uint32_t>& words, uint64_t sum) {
  for (uint32_t w : words) sum = sum * 1000003u + w;
  return sum;
}

TEST_F(FilesTest, SixtyFourMegabytesInRandomBlockOrder) {
  constexpr uint32_t k_chunk_blocks = 32;  // 16 KB
  // 64 MB in pieces of 32 * 512 = 16384 bytes makes 4096 chunks, or 131072 blocks.
  constexpr uint32_t k_chunks = 64u * 1024 * 1024 / (k_chunk_blocks * 512);
  const std::string p = path("big.dat");
  nelo_fattrs a;
  // The whole size is allocated at the create, so chunks written in any order land inside the
  // file.
  nelo_io_fattrs_init(&a, p.c_str(), static_cast<uint32_t>(p.size()), nullptr, nullptr, k_chunks * k_chunk_blocks, 0,
                      0, 3, 0, 0, 0);
  uint32_t t = 0;
  nelo_iosb iosb;
  ASSERT_EQ(nelo_io_create_file(&t, &iosb, &a, nullptr, nullptr), 1u);
  std::vector<uint32_t> order(k_chunks);
  for (uint32_t i = 0; i < k_chunks; ++i) order[i] = i;
  // A fixed seed repeats the same orders on every run. It runs on between the two shuffles, so the
  // chunks are not read in the order they were written.
  uint32_t seed = 12345;
  auto shuffle = [&] {
    for (uint32_t i = k_chunks - 1; i > 0; --i) {
      seed = seed * 1103515245u + 12345u;
      // Swaps each place with one at or below it, which keeps order a permutation: every chunk is
      // written exactly once. The low bits of such a generator repeat quickly, hence the shift.
      std::swap(order[i], order[(seed >> 8) % (i + 1)]);
    }
  };
  shuffle();
  std::vector<uint32_t> words(k_chunk_blocks * 512 / 4);
  for (uint32_t i : order) {
    fill_chunk(&words, i);
    // Chunk 0 starts at block 1 and chunk 4095 at 1 + 4095 * 32 = 131041, which ends exactly at
    // block 131072.
    ASSERT_EQ(nelo_io_write_block(t, words.data(), k_chunk_blocks * 512, &iosb, 1 + i * k_chunk_blocks), 1u);
  }
  nelo_io_close_file(t, nullptr);
  // The data is generated again in ascending order instead of being kept from the writes.
  uint64_t expected = 0;
  for (uint32_t i = 0; i < k_chunks; ++i) {
    fill_chunk(&words, i);
    expected = checksum(words, expected);
  }
  t = make(p, NELO_RFM_BLOCK, nullptr, 0, false, 1);
  ASSERT_NE(t, 0u);
  shuffle();
  // Reads arrive shuffled but the checksum needs ascending order, so all chunks are held by number
  // until the last is read.
  std::vector<std::vector<uint32_t>> chunks(k_chunks);
  for (uint32_t i : order) {
    chunks[i].resize(words.size());
    ASSERT_EQ(nelo_io_read_block(t, chunks[i].data(), k_chunk_blocks * 512, &iosb, 1 + i * k_chunk_blocks), 1u);
  }
  nelo_io_close_file(t, nullptr);
  uint64_t got = 0;
  for (const auto& c : chunks) got = checksum(c, got);
  EXPECT_EQ(got, expected);
}

TEST_F(FilesTest, BlockModeSharingBetweenProcesses) {
  const std::string p = path("blockshare.dat");
  std::ofstream(p) << std::string(1024, 'b');
  cond_value s;
  // A block-mode writer that shares with readers only holds the file against a writer
  // elsewhere and admits a reader that lets writers in.
  uint32_t t = make(p, NELO_RFM_BLOCK, nullptr, 0, false, 3, 2, &s);
  ASSERT_NE(t, 0u);
  // The child opens with a record format while the parent is in block mode, so the locks have to
  // agree between the two.
  EXPECT_EQ(child_open(p, 3, 2), 1);
  EXPECT_EQ(child_open(p, 1, 6), 0);
  nelo_io_close_file(t, nullptr);
}

}  // namespace

namespace {

TEST_F(FilesTest, FactsOfAnOpenFile) {
  const std::string p = path("facts.dat");
  std::ofstream(p) << std::string(1000, 'f');
  cond_value s;
  uint32_t t = make(p, NELO_RFM_BLOCK, nullptr, 0, false, 1, 0, &s);
  ASSERT_NE(t, 0u);
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  // The result is a counted string: the length in the first byte, then the device number in
  // lower-case hexadecimal.
  char counted[32];
  ASSERT_EQ(nelo_io_get_dvi(t, counted), 1u);
  char hex[32];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(st.st_dev));
  EXPECT_EQ(std::string(counted + 1, static_cast<size_t>(counted[0])), hex);
  // Preset to a value that is not zero, so that the call has to store the upper half even when the
  // inode number fits in 32 bits.
  uint32_t high = 9, low = 0;
  ASSERT_EQ(nelo_io_get_fid(t, &high, &low), 1u);
  EXPECT_EQ((static_cast<uint64_t>(high) << 32) | low, static_cast<uint64_t>(st.st_ino));
  uint32_t format = 9, blocks = 0;
  nelo_fattrs info;
  ASSERT_EQ(nelo_io_get_info(t, &info, &format, &blocks), 1u);
  EXPECT_EQ(format, 0u);
  // 1000 bytes are counted as two blocks, the partly filled last one included.
  EXPECT_EQ(blocks, 2u);
  EXPECT_GE(nelo_io_get_fdesc(t), 0);
  // A writer of the same client is refused by the table and then by the reader's locks.
  EXPECT_EQ(make(p, NELO_RFM_BLOCK, nullptr, 0, false, 3, 6, &s), 0u);
  EXPECT_EQ(s, NELO$_FILE_LOCKED);
  nelo_iosb iosb;
  // Opened for reading, the file cannot be cut: the new end lies below the size.
  EXPECT_EQ(nelo_io_modify_block_eof(t, &iosb, 0, 0, 0, 1), NELO$_TRUNCATE_ERROR);
  nelo_io_close_file(t, nullptr);
  // Once closed, the token is as unknown as one that was never given out.
  EXPECT_EQ(nelo_io_get_dvi(t, counted), NELO$_INVALID_ARGUMENT);
}

TEST_F(FilesTest, ANameOfLengthZeroIsTheStandardOutput) {
  nelo_rattrs r;
  nelo_io_rattrs_init(&r, 0, 0, 0, 0, 0, 0);
  nelo_fattrs a;
  nelo_io_fattrs_init(&a, nullptr, 0, nullptr, nullptr, 0, 0, NELO_RFM_STREAM, 3, 0, 0, 0);
  uint32_t t = 0;
  nelo_iosb iosb;
  ASSERT_EQ(nelo_io_create_file(&t, &iosb, &a, nullptr, &r), 1u);
  // Capturing starts after the create and still catches the record, so the write must go to the
  // standard output as it stands at that moment, not to a copy taken when the file was opened.
  testing::internal::CaptureStdout();
  ASSERT_EQ(nelo_io_write_record(t, "to stdout", 9, &iosb, nullptr), 1u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout\r\n");
  EXPECT_EQ(nelo_io_close_file(t, &iosb), 1u);
}

}  // namespace
