// Asynchronous block I/O: offsets from block numbers, short reads and the end of the
// file, waiting for one or any, completion routines, resource shortages queued and
// retried, a full disk, the dump, and 64 MB at random block numbers checked by checksum.
#include <gtest/gtest.h>
#include <sql_nelo/datetime.h>
#include <sql_nelo/ipc.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ipc/aio.h"
#include "output_capture.h"
#include "platform/block_file.h"
#include "platform/syscall_posix.h"

namespace {

namespace pf = nelo::platform;
using nelo::ipc::block_file;

// A file in a temporary directory of its own, with its open-file token; both go away
// with the fixture.
class BlockFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nelo_aio_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/blocks.dat";
    file_.handle = pf::block_file_open(path_.c_str(), true, true);
    ASSERT_NE(file_.handle, pf::kNoBlockFile);
    ASSERT_EQ(nelo_token_alloc(&token_, nelo::ipc::k_token_open_file, &file_), 1u);
    cond_value secondary = 0;
    ASSERT_EQ(init_io_completion_port(file_.handle, 1, &secondary), 1u);
  }
  void TearDown() override {
    nelo_token_free(token_, nelo::ipc::k_token_open_file, &file_);
    pf::block_file_close(file_.handle);
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  nelo_ciorb request(void* buffer, uint32_t vbn, uint32_t length) {
    nelo_ciorb c{};
    c.buffer = buffer;
    c.filhndl = token_;
    c.vbn = vbn;
    c.buf_len = length;
    return c;
  }
  std::string dir_, path_;
  block_file file_{};
  uint32_t token_ = 0;
};

TEST_F(BlockFileTest, BlockNumbersGiveByteOffsetsBeyondFourGigabytes) {
  std::vector<char> data(512, 'x');
  nelo_ciorb first = request(data.data(), 1, 512);
  ASSERT_EQ(nelo_aio_write_block(&first), 1u);
  EXPECT_EQ(first.overlapped.offset, 0u);
  EXPECT_EQ(first.overlapped.offset_high, 0u);
  EXPECT_EQ(nelo_aio_wait(&first), 1u);
  nelo_ciorb far = request(data.data(), 8388609, 512);
  ASSERT_EQ(nelo_aio_write_block(&far), 1u);
  EXPECT_EQ(far.overlapped.offset, 0u);
  EXPECT_EQ(far.overlapped.offset_high, 1u);
  EXPECT_EQ(nelo_aio_wait(&far), 1u);
  struct stat64 st {};
  ASSERT_EQ(stat64(path_.c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), (uint64_t{1} << 32) + 512);
  EXPECT_EQ(nelo_aio_done(&far), 1);
  EXPECT_EQ(far.flags & (NELO_CIORB_DONE | NELO_CIORB_IN_PROGRESS | NELO_CIORB_IO_PENDING), 0u);
}

TEST_F(BlockFileTest, ShortReadZeroFillsAndReadAtTheEndIsEndOfFile) {
  std::vector<char> data(700, 'a');
  nelo_ciorb w = request(data.data(), 1, 700);
  ASSERT_EQ(nelo_aio_write_block(&w), 1u);
  ASSERT_EQ(nelo_aio_wait(&w), 1u);
  std::vector<char> in(1024, '#');
  nelo_ciorb r = request(in.data(), 1, 1024);
  ASSERT_EQ(nelo_aio_read_block(&r), 1u);
  EXPECT_EQ(nelo_aio_wait(&r), 1u);
  EXPECT_EQ(r.sub_status, 1u);
  EXPECT_EQ(std::count(in.begin(), in.begin() + 700, 'a'), 700);
  EXPECT_EQ(std::count(in.begin() + 700, in.end(), '\0'), 324);
  nelo_ciorb past = request(in.data(), 3, 512);
  ASSERT_EQ(nelo_aio_read_block(&past), 1u);
  EXPECT_EQ(nelo_aio_wait(&past), NELO$_END_OF_FILE);
  EXPECT_NE(past.sub_status, 1u);  // the system error of the end of file
}

TEST_F(BlockFileTest, BadRequestsFailAtOnce) {
  char b[512];
  nelo_ciorb zero = request(b, 0, 512);
  EXPECT_EQ(nelo_aio_read_block(&zero), NELO$_INVALID_ARGUMENT);
  nelo_ciorb bad = request(b, 1, 512);
  bad.filhndl = 12345;
  EXPECT_EQ(nelo_aio_read_block(&bad), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(bad.status, NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_aio_read_block(nullptr), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_aio_wait_any(nullptr, 3), nullptr);
}

TEST_F(BlockFileTest, WaitAnyOverRequestsNeverStartedGivesTheFirstWithStatusOne) {
  char b[512];
  nelo_ciorb a = request(b, 1, 512), c = request(b, 2, 512);
  a.status = 77;
  nelo_ciorb* list[] = {&a, &c};
  EXPECT_EQ(nelo_aio_wait_any(list, 2), &a);
  EXPECT_EQ(a.status, 1u);
  EXPECT_EQ(a.sub_status, 1u);
}

uintptr_t g_ast_parameter = 0;
uint32_t g_ast_flags = 0;
void on_done(uintptr_t parameter) {
  g_ast_parameter = parameter;
  g_ast_flags = reinterpret_cast<nelo_ciorb*>(parameter)->flags;
}

TEST_F(BlockFileTest, CompletionRoutineRunsWithItsParameterBeforeTheRequestIsDone) {
  std::vector<char> data(4096, 'q');
  nelo_ciorb w = request(data.data(), 1, 4096);
  w.astadr = on_done;
  w.astprm = reinterpret_cast<uintptr_t>(&w);
  w.flags = NELO_CIORB_RECORD_TIME;
  ASSERT_EQ(nelo_aio_write_block(&w), 1u);
  nelo_ciorb* list[] = {&w};
  EXPECT_EQ(nelo_aio_wait_any(list, 1), &w);
  EXPECT_EQ(w.status, 1u);
  EXPECT_EQ(g_ast_parameter, reinterpret_cast<uintptr_t>(&w));
  EXPECT_TRUE(g_ast_flags & NELO_CIORB_IN_PROGRESS);
  EXPECT_FALSE(w.flags & NELO_CIORB_DONE);  // wait_any cleared it
  int64_t now = 0;
  nelo_dt_gettim(&now);
  EXPECT_GT(w.completion_time, 0);
  EXPECT_LE(w.completion_time, now);
}

int g_failures_left = 0;
ssize_t (*g_real_pread)(int, void*, size_t, off64_t) = nullptr;
ssize_t short_of_memory(int fd, void* b, size_t n, off64_t o) {
  if (g_failures_left > 0) {
    --g_failures_left;
    errno = ENOMEM;
    return -1;
  }
  return g_real_pread(fd, b, n, o);
}

TEST_F(BlockFileTest, ResourceShortageIsQueuedAndRetriedInOrder) {
  std::vector<char> data(512 * 8);
  std::iota(data.begin(), data.end(), 0);
  nelo_ciorb w = request(data.data(), 1, 512 * 8);
  ASSERT_EQ(nelo_aio_write_block(&w), 1u);
  ASSERT_EQ(nelo_aio_wait(&w), 1u);
  pf::SyscallTable saved = pf::syscalls();
  g_real_pread = saved.pread;
  g_failures_left = 3;
  pf::syscalls().pread = short_of_memory;
  std::vector<std::vector<char>> in(8, std::vector<char>(512));
  std::vector<nelo_ciorb> reads;
  reads.reserve(8);
  for (uint32_t i = 0; i < 8; ++i) reads.push_back(request(in[i].data(), i + 1, 512));
  for (auto& r : reads) ASSERT_EQ(nelo_aio_read_block(&r), 1u);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(nelo_aio_wait(&reads[i]), 1u) << i;
    EXPECT_TRUE(std::equal(in[i].begin(), in[i].end(), data.begin() + 512 * i)) << i;
  }
  pf::syscalls() = saved;
  EXPECT_EQ(g_failures_left, 0);
}

ssize_t disk_full(int, const void*, size_t, off64_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(BlockFileTest, FullDiskGivesItsOwnStatusAndShortWriteAWriteError) {
  pf::SyscallTable saved = pf::syscalls();
  pf::syscalls().pwrite = disk_full;
  char b[512] = {};
  nelo_ciorb w = request(b, 1, 512);
  ASSERT_EQ(nelo_aio_write_block(&w), 1u);
  EXPECT_EQ(nelo_aio_wait(&w), 0x056EC034u);
  pf::syscalls().pwrite = [](int fd, const void* p, size_t n, off64_t o) -> ssize_t {
    return ::pwrite64(fd, p, n / 2, o);
  };
  nelo_ciorb half = request(b, 1, 512);
  ASSERT_EQ(nelo_aio_write_block(&half), 1u);
  EXPECT_EQ(nelo_aio_wait(&half), NELO$_WRITE_ERROR);
  pf::syscalls() = saved;
}

// ---- waited transfers (transfer_blocks, behind nelo_io_read_block and _write_block)

// The threads the positioned transfers ran on, and failures to inject into the next ones.
struct TransferLog {
  std::vector<std::thread::id> threads;
  int shortages = 0;       // so many transfers fail with ENOMEM first
  std::atomic<bool> hold_writes{false};  // writes fail with ENOMEM while set
  int full = 0;            // writes fail with ENOSPC
  bool half = false;       // writes transfer half
  pf::SyscallTable saved{};
};
TransferLog g_log;

ssize_t logged_pread(int fd, void* b, size_t n, off64_t o) {
  g_log.threads.push_back(std::this_thread::get_id());
  if (g_log.shortages > 0) {
    --g_log.shortages;
    errno = ENOMEM;
    return -1;
  }
  return g_log.saved.pread(fd, b, n, o);
}
ssize_t logged_pwrite(int fd, const void* b, size_t n, off64_t o) {
  g_log.threads.push_back(std::this_thread::get_id());
  if (g_log.shortages > 0) {
    --g_log.shortages;
    errno = ENOMEM;
    return -1;
  }
  if (g_log.hold_writes.load()) {
    errno = ENOMEM;
    return -1;
  }
  if (g_log.full > 0) {
    errno = ENOSPC;
    return -1;
  }
  return g_log.saved.pwrite(fd, b, g_log.half ? n / 2 : n, o);
}

class WaitedTransferTest : public BlockFileTest {
 protected:
  void SetUp() override {
    BlockFileTest::SetUp();
    g_log.threads.clear();
    g_log.shortages = g_log.full = 0;
    g_log.half = false;
    g_log.hold_writes = false;
    g_log.saved = pf::syscalls();
    pf::syscalls().pread = logged_pread;
    pf::syscalls().pwrite = logged_pwrite;
  }
  void TearDown() override {
    pf::syscalls() = g_log.saved;
    BlockFileTest::TearDown();
  }
  // The file's first 700 bytes are 'a'.
  void fill() {
    std::vector<char> data(700, 'a');
    nelo_ciorb w = request(data.data(), 1, 700);
    ASSERT_EQ(nelo::ipc::transfer_blocks(&w, false), 1u);
    g_log.threads.clear();
  }
};

struct WaitedCase {
  const char* what;
  bool read;
  uint32_t vbn, length;
  int full;
  bool half;
};

// Each case twice: started and waited for (on the I/O thread), and as a waited transfer
// (on the caller's thread); the outcomes must be the same in every field the caller sees.
TEST_F(WaitedTransferTest, RunOnTheCallersThreadWithTheOutcomeOfAStartedRequest) {
  const WaitedCase cases[] = {
      {"whole read", true, 1, 512, 0, false},       {"short read, tail zeroed", true, 1, 1024, 0, false},
      {"read past the end", true, 3, 512, 0, false}, {"whole write", false, 2, 512, 0, false},
      {"full disk", false, 2, 512, 1, false},        {"short write", false, 2, 512, 0, true},
  };
  fill();
  const auto me = std::this_thread::get_id();
  for (const WaitedCase& t : cases) {
    nelo_ciorb out[2];
    std::vector<char> buffers[2];
    for (int waited = 0; waited < 2; ++waited) {
      g_log.full = t.full;
      g_log.half = t.half;
      g_log.threads.clear();
      buffers[waited].assign(t.length, '#');
      out[waited] = request(buffers[waited].data(), t.vbn, t.length);
      out[waited].flags = NELO_CIORB_RECORD_TIME;
      if (waited) {
        nelo::ipc::transfer_blocks(&out[waited], t.read);
      } else {
        ASSERT_EQ(t.read ? nelo_aio_read_block(&out[0]) : nelo_aio_write_block(&out[0]), 1u) << t.what;
        nelo_aio_wait(&out[0]);
      }
      ASSERT_EQ(g_log.threads.size(), 1u) << t.what;
      EXPECT_EQ(g_log.threads[0] == me, waited == 1) << t.what << ": the thread of the transfer";
    }
    EXPECT_EQ(out[1].status, out[0].status) << t.what;
    // (A failure's secondary status names a slot of the system-error ring, another one
    // each time: the errors themselves are compared below.)
    EXPECT_EQ(out[1].sub_status == 1, out[0].sub_status == 1) << t.what;
    EXPECT_EQ(out[1].flags, out[0].flags) << t.what;
    EXPECT_EQ(out[1].overlapped.internal, out[0].overlapped.internal) << t.what;
    EXPECT_EQ(out[1].overlapped.internal_high, out[0].overlapped.internal_high) << t.what;
    EXPECT_GT(out[1].completion_time, 0) << t.what;
    EXPECT_EQ(buffers[1], buffers[0]) << t.what;
    EXPECT_EQ(nelo_aio_done(&out[1]), 1) << t.what;
  }
  EXPECT_EQ(file_.requests.load(), 0);
}

// A waited read of a block that a started write of the same file has not written yet
// (it met a resource shortage and waits in the queue): the read goes behind it and reads
// what it wrote. (The write's shortage shows only on the I/O thread, after the read has
// been handed over too: the read must wait behind it there as well.)
TEST_F(WaitedTransferTest, DoNotOvertakeARequestOfTheFileUnderWay) {
  fill();
  std::vector<char> data(512, 'w');
  nelo_ciorb w = request(data.data(), 1, 512);
  g_log.hold_writes = true;  // until the read has been handed over and waits
  ASSERT_EQ(nelo_aio_write_block(&w), 1u);
  EXPECT_EQ(file_.requests.load(), 1);
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    g_log.hold_writes = false;
  });
  std::vector<char> in(512, '#');
  nelo_ciorb r = request(in.data(), 1, 512);
  EXPECT_EQ(nelo::ipc::transfer_blocks(&r, true), 1u);
  release.join();
  EXPECT_EQ(std::count(in.begin(), in.end(), 'w'), 512);
  EXPECT_EQ(nelo_aio_wait(&w), 1u);
  const auto me = std::this_thread::get_id();
  for (const auto& id : g_log.threads) EXPECT_NE(id, me) << "every transfer ran on the I/O thread";
  // With nothing under way any more, the next waited transfer is the caller's own.
  EXPECT_EQ(file_.requests.load(), 0);
  g_log.threads.clear();
  EXPECT_EQ(nelo::ipc::transfer_blocks(&r, true), 1u);
  ASSERT_EQ(g_log.threads.size(), 1u);
  EXPECT_EQ(g_log.threads[0], me);
}

// A waited transfer that meets a resource shortage on the caller's thread is queued and
// retried as a started one is.
TEST_F(WaitedTransferTest, AResourceShortageIsQueuedAndRetried) {
  fill();
  g_log.shortages = 1;
  std::vector<char> in(512, '#');
  nelo_ciorb r = request(in.data(), 1, 512);
  EXPECT_EQ(nelo::ipc::transfer_blocks(&r, true), 1u);
  EXPECT_EQ(r.sub_status, 1u);
  EXPECT_EQ(std::count(in.begin(), in.end(), 'a'), 512);
  ASSERT_EQ(g_log.threads.size(), 2u);
  EXPECT_EQ(g_log.threads[0], std::this_thread::get_id());
  EXPECT_NE(g_log.threads[1], std::this_thread::get_id());
}

// A request with a completion routine is started: the routine runs as it does for any.
TEST_F(WaitedTransferTest, ARequestWithACompletionRoutineIsStarted) {
  fill();
  g_ast_parameter = 0;
  std::vector<char> in(512, '#');
  nelo_ciorb r = request(in.data(), 1, 512);
  r.astadr = on_done;
  r.astprm = reinterpret_cast<uintptr_t>(&r);
  EXPECT_EQ(nelo::ipc::transfer_blocks(&r, true), 1u);
  EXPECT_EQ(g_ast_parameter, reinterpret_cast<uintptr_t>(&r));
  ASSERT_EQ(g_log.threads.size(), 1u);
  EXPECT_NE(g_log.threads[0], std::this_thread::get_id());
}

TEST_F(BlockFileTest, DumpNamesTheRequestFields) {
  char b[512];
  nelo_ciorb r = request(b, 5, 512);
  r.read_flag = 1;
  r.status = 0x10;
  ipc_test::OutputCapture out;
  nelo_aio_dump_ciorb(&r);
  ASSERT_EQ(out.lines.size(), 9u);
  EXPECT_EQ(out.lines[3], "VBN = 5");
  EXPECT_EQ(out.lines[4], "BUF_LEN = 512");
  EXPECT_EQ(out.lines[5], "IO_PENDING = 00");
  EXPECT_EQ(out.lines[6], "STATUS = 00000010");
  EXPECT_EQ(out.lines[8], "READ OPERATION  ");
}

TEST_F(BlockFileTest, SixtyFourMegabytesAtRandomBlockNumbersComeBackIntact) {
  constexpr uint32_t kChunk = 64 * 1024, kChunks = 1024, kBlocksPerChunk = kChunk / 512;
  auto fill = [](std::vector<uint32_t>& words, uint32_t chunk) {
    std::mt19937 gen(chunk * 2654435761u + 1);
    for (auto& w : words) w = gen();
  };
  std::vector<uint32_t> order(kChunks);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(42));
  constexpr uint32_t kInFlight = 16;
  std::vector<std::vector<uint32_t>> buffers(kInFlight, std::vector<uint32_t>(kChunk / 4));
  std::vector<nelo_ciorb> slots(kInFlight);
  std::vector<uint32_t> chunk_of(kInFlight);
  uint64_t sum_written = 0, sum_read = 0;
  auto checksum = [](const std::vector<uint32_t>& w) {
    uint64_t s = 0;
    for (uint32_t i = 0; i < w.size(); ++i) s += uint64_t{w[i]} * (i + 1);
    return s;
  };
  // Writes, then reads, in shuffled chunk order, kInFlight requests at a time.
  for (bool reading : {false, true}) {
    std::shuffle(order.begin(), order.end(), std::mt19937(reading ? 7 : 9));
    std::vector<nelo_ciorb*> busy;
    uint32_t next = 0, finished = 0;
    std::vector<uint32_t> free_slots(kInFlight);
    std::iota(free_slots.begin(), free_slots.end(), 0);
    while (finished < kChunks) {
      while (next < kChunks && !free_slots.empty()) {
        uint32_t s = free_slots.back();
        free_slots.pop_back();
        chunk_of[s] = order[next++];
        if (!reading) {
          fill(buffers[s], chunk_of[s]);
          sum_written += checksum(buffers[s]) ^ chunk_of[s];
        }
        slots[s] = request(buffers[s].data(), chunk_of[s] * kBlocksPerChunk + 1, kChunk);
        ASSERT_EQ(reading ? nelo_aio_read_block(&slots[s]) : nelo_aio_write_block(&slots[s]), 1u);
        busy.push_back(&slots[s]);
      }
      nelo_ciorb* done = nelo_aio_wait_any(busy.data(), static_cast<uint32_t>(busy.size()));
      ASSERT_NE(done, nullptr);
      ASSERT_EQ(done->status, 1u);
      const uint32_t s = static_cast<uint32_t>(done - slots.data());
      if (reading) {
        sum_read += checksum(buffers[s]) ^ chunk_of[s];
        std::vector<uint32_t> expect(kChunk / 4);
        fill(expect, chunk_of[s]);
        ASSERT_EQ(buffers[s], expect) << "chunk " << chunk_of[s];
      }
      std::erase(busy, done);
      free_slots.push_back(s);
      ++finished;
    }
  }
  EXPECT_EQ(sum_read, sum_written);
  struct stat64 st {};
  ASSERT_EQ(stat64(path_.c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), uint64_t{kChunk} * kChunks);
}

}  // namespace

namespace {

TEST_F(BlockFileTest, TheIoThreadEndsAtProcessDetachAndLaterRequestsFailAtOnce) {
  char b[512] = {};
  nelo_ciorb w = request(b, 1, 512);
  ASSERT_EQ(nelo_aio_write_block(&w), 1u);
  DllMain(nullptr, 0, nullptr);  // process detach: the transfer handed over still completes
  EXPECT_EQ(w.status, 1u);
  EXPECT_EQ(nelo_aio_done(&w), 1);
  nelo_ciorb late = request(b, 1, 512);
  EXPECT_EQ(nelo_aio_read_block(&late), NELO$_OPFAIL);
}

}  // namespace
