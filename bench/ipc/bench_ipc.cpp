// Goals: TCP request/response round trips through the connection routines at most 1.3x
// the time of a plain blocking-socket loop; control-point work items at least as fast as
// a std::thread pool with a mutex-protected queue (concurrency 1 and 4); nelo_aio block
// reads at most 1.2x the time of pread. Each pair runs against the same peer or file, and
// every result is checked so that a fast wrong answer cannot pass.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sql_nelo/ipc.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_goals.h"
#include "ipc/aio.h"
#include "ipc/control_point.h"
#include "platform/block_file.h"

namespace {

// ---- TCP round trips against an echo thread on 127.0.0.1

constexpr int kMessage = 64;

// Accepts connections on one thread and echoes each on a thread of its own, so both TCP benchmarks
// talk to the same peer. The accept thread is detached and captures this, so the object must not
// be a short-lived local; server() holds it as a static.
class EchoServer {
 public:
  EchoServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero here, so the system picks a free port. getsockname then reads the
    // chosen number back for port().
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 8);
    socklen_t l = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
    // The socket is already listening at this point, so a client may connect before the thread
    // reaches accept; the connection waits in the backlog.
    thread_ = std::thread([this] {
      for (;;) {
        int c = accept(listener_, nullptr, nullptr);
        if (c < 0) return;
        std::thread([c] {
          int on = 1;
          // Turns off Nagle's algorithm, so small replies are sent at once and not held back to be
          // merged with later data.
          setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          char b[4096];
          // recv returns 0 when the client closes and a negative value on error; either ends the
          // loop and closes the socket.
          for (ssize_t n; (n = recv(c, b, sizeof b, 0)) > 0;) send(c, b, static_cast<size_t>(n), MSG_NOSIGNAL);
          close(c);
        }).detach();
      }
    });
    thread_.detach();
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

EchoServer& server() {
  static EchoServer s;
  return s;
}

void BM_tcp_plain(benchmark::State& state) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(server().port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) state.SkipWithError("connect");
  char out[kMessage], in[kMessage];
  std::memset(out, 'p', sizeof out);
  for (auto _ : state) {
    send(fd, out, sizeof out, 0);
    int got = 0;
    // TCP is a byte stream, so an echo may arrive in pieces, for example 40 bytes and then 24. The
    // loop collects until all 64 are in, or stops on close or error and lets the check below
    // report it.
    while (got < kMessage) {
      ssize_t n = recv(fd, in + got, sizeof in - got, 0);
      if (n <= 0) break;
      got += static_cast<int>(n);
    }
    if (got != kMessage || in[kMessage - 1] != 'p') state.SkipWithError("wrong echo");
  }
  close(fd);
}

void BM_tcp_nelo(benchmark::State& state) {
  uint32_t token = 0;
  nelo_ipc_allocate(&token, NELO_IPC_TCPIP, std::to_string(server().port()).c_str());
  std::string node = "127.0.0.1";
  dsc_descriptor n{static_cast<uint16_t>(node.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S, node.data()};
  nelo_ipc_set_node(token, &n);
  if (nelo_ipc_connect(token, nullptr) != 1) state.SkipWithError("connect");
  char out[kMessage], in[kMessage];
  std::memset(out, 'n', sizeof out);
  for (auto _ : state) {
    nelo_ipc_send_message(token, sizeof out, out, nullptr);
    uint32_t got = 0;
    while (got < kMessage) {
      // length goes in as the room left in the buffer and comes back as the number of bytes
      // received, so it is set again before each call.
      uint32_t length = kMessage - got;
      if (nelo_ipc_receive_message(token, &length, in + got, nullptr) != 1) break;
      got += length;
    }
    if (got != kMessage || in[kMessage - 1] != 'n') state.SkipWithError("wrong echo");
  }
  nelo_ipc_disconnect(token, nullptr);
  nelo_ipc_free_connection(token);
}

// ---- work items

constexpr int kItems = 20000;
// Shared by BM_cp and BM_pool. Resetting it per iteration is sound because wait_for has already
// seen all kItems of the previous batch, leaving no late item to count into the next one.
std::atomic<int> g_done{0};

void item(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { g_done.fetch_add(1, std::memory_order_relaxed); }

// Polls and yields, so the benchmark thread gives up its processor to the workers while they drain
// the queue.
void wait_for(int n) {
  while (g_done.load(std::memory_order_acquire) < n) std::this_thread::yield();
}

// One multithread control point per concurrency, its loop on a thread of its own.
uint32_t point(uint32_t concurrency) {
  // Indexed by concurrency, which must be below 8; zero marks a point not yet created. Repetitions
  // reuse the same point, so its creation is paid for once.
  static uint32_t points[8] = {};
  if (points[concurrency] != 0) return points[concurrency];
  uint32_t cp = 0;
  nelo_cp_create(&cp);
  void* object = nullptr;
  nelo_token_lookup(cp, nelo::ipc::k_token_control_point, &object);
  // The concurrency is set before the loop thread starts, so the loop begins with it in place.
  // That thread is detached and the point is kept for the rest of the run.
  nelo::ipc::make_multithread(static_cast<nelo::ipc::control_point*>(object), concurrency);
  std::thread([cp] { nelo_cp_loop(cp); }).detach();
  points[concurrency] = cp;
  return cp;
}

void BM_cp(benchmark::State& state) {
  const uint32_t cp = point(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    g_done.store(0);
    for (int i = 0; i < kItems; ++i) nelo_cp_post_work_item(nullptr, cp, item, 1, static_cast<uintptr_t>(i));
    wait_for(kItems);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// The peer for BM_cp. Its workers loop without an exit and use the members through this, so a pool
// must not be destroyed while the process runs; BM_pool allocates each with new and keeps it.
class ThreadPool {
 public:
  explicit ThreadPool(int threads) {
    for (int i = 0; i < threads; ++i)
      workers_.emplace_back([this] {
        for (;;) {
          std::function<void()> job;
          {
            std::unique_lock<std::mutex> hold(lock_);
            // The predicate is tested under the lock, so a job posted before the wait is not
            // missed and a spurious wakeup goes back to sleep.
            ready_.wait(hold, [this] { return !jobs_.empty(); });
            job = std::move(jobs_.front());
            jobs_.pop_front();
          }
          // Runs after the inner scope has released the lock, so other workers can take jobs
          // meanwhile.
          job();
        }
      });
    for (auto& w : workers_) w.detach();
  }
  void post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      jobs_.push_back(std::move(job));
    }
    // Notifies after the lock is released, so the woken worker does not run straight into a mutex
    // the poster still holds.
    ready_.notify_one();
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
};

void BM_pool(benchmark::State& state) {
  static ThreadPool* pools[8] = {};
  const int threads = static_cast<int>(state.range(0));
  if (pools[threads] == nullptr) pools[threads] = new ThreadPool(threads);
  for (auto _ : state) {
    g_done.store(0);
    for (int i = 0; i < kItems; ++i) pools[threads]->post([i] { item(static_cast<uintptr_t>(i), 0, 0, 0, 0, 0); });
    wait_for(kItems);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// ---- block reads of a 16 MB file in the page cache

constexpr uint32_t kBlock = 64 * 1024, kFileBlocks = 256;

// Writes 256 blocks of 64 KB, each filled with its own index. With exactly 256 blocks every index
// fits one byte, so a single byte tells which block was read.
struct BlockFixture {
  BlockFixture() {
    char pattern[] = "/tmp/nelo_bench_aio_XXXXXX";
    int fd = mkstemp(pattern);
    path = pattern;
    std::vector<char> chunk(kBlock);
    for (uint32_t i = 0; i < kFileBlocks; ++i) {
      std::memset(chunk.data(), static_cast<int>(i & 0xFF), chunk.size());
      if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
    }
    close(fd);
    file.handle = nelo::platform::block_file_open(path.c_str(), false, false);
    // The token is given the address of file, so the fixture must stay where it is while the token
    // is in use; blocks() keeps one static instance.
    nelo_token_alloc(&token, nelo::ipc::k_token_open_file, &file);
    init_io_completion_port(file.handle, 0, nullptr);
  }
  ~BlockFixture() { unlink(path.c_str()); }
  std::string path;
  nelo::ipc::block_file file{};
  uint32_t token = 0;
};

BlockFixture& blocks() {
  static BlockFixture f;
  return f;
}

// 97 is odd and so shares no factor with 256: every run of 256 consecutive indexes visits each
// block once, in the order 0, 97, 194, 35 and so on. Wrapping of the 32-bit product is harmless
// because 256 divides 2^32.
uint32_t block_at(uint32_t i) { return (i * 97) % kFileBlocks; }

void BM_pread(benchmark::State& state) {
  int fd = open(blocks().path.c_str(), O_RDONLY);
  std::vector<char> b(kBlock);
  uint32_t i = 0;
  for (auto _ : state) {
    const uint32_t n = block_at(i++);
    if (pread(fd, b.data(), kBlock, static_cast<off_t>(n) * kBlock) != kBlock || b[kBlock - 1] != static_cast<char>(n))
      state.SkipWithError("wrong block");
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * kBlock);
}

// One request at a time: start, wait.
void BM_aio_one(benchmark::State& state) {
  std::vector<char> b(kBlock);
  nelo_ciorb c{};
  uint32_t i = 0;
  for (auto _ : state) {
    const uint32_t n = block_at(i++);
    c = nelo_ciorb{};
    c.buffer = b.data();
    c.filhndl = blocks().token;
    // Each 64 KB block spans 128 blocks of 512 bytes, numbered from 1: n = 97 gives 12417.
    c.vbn = n * (kBlock / 512) + 1;
    c.buf_len = kBlock;
    if (nelo_aio_read_block(&c) != 1 || nelo_aio_wait(&c) != 1 || b[kBlock - 1] != static_cast<char>(n))
      state.SkipWithError("wrong block");
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}

// Eight requests in flight, as a reader ahead would keep them.
void BM_aio_eight(benchmark::State& state) {
  constexpr int kDepth = 8;
  std::vector<std::vector<char>> b(kDepth, std::vector<char>(kBlock));
  nelo_ciorb c[kDepth] = {};
  uint32_t expected[kDepth] = {};
  nelo_ciorb* list[kDepth];
  uint32_t i = 0;
  // Fills slot s with the next block and issues the read. Request, buffer and expected index share
  // the slot number, so a completion can be checked whatever order the reads finish in.
  auto start = [&](int s) {
    const uint32_t n = block_at(i++);
    c[s] = nelo_ciorb{};
    c[s].buffer = b[s].data();
    c[s].filhndl = blocks().token;
    c[s].vbn = n * (kBlock / 512) + 1;
    c[s].buf_len = kBlock;
    expected[s] = n;
    list[s] = &c[s];
    nelo_aio_read_block(&c[s]);
  };
  for (int s = 0; s < kDepth; ++s) start(s);
  for (auto _ : state) {
    nelo_ciorb* done = nelo_aio_wait_any(list, kDepth);
    // list holds the addresses of the elements of c, so the returned pointer minus c is the slot
    // number.
    const int s = static_cast<int>(done - c);
    if (done->status != 1 || b[s][kBlock - 1] != static_cast<char>(expected[s])) state.SkipWithError("wrong block");
    // Refilling the finished slot keeps eight reads in flight. Each iteration therefore completes
    // one block, which makes its time comparable with one BM_pread iteration.
    start(s);
  }
  // The remaining reads still target b and c, which are locals, so they must finish before the
  // function returns.
  for (int s = 0; s < kDepth; ++s) nelo_aio_wait(&c[s]);
  state.SetBytesProcessed(state.iterations() * kBlock);
}

// Wall time is needed because much of the work happens on other threads, whose CPU time would not
// be counted. It also adds the "/real_time" suffix that main looks up.
BENCHMARK(BM_tcp_plain)->UseRealTime();
BENCHMARK(BM_tcp_nelo)->UseRealTime();
BENCHMARK(BM_cp)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_pool)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_pread)->UseRealTime();
BENCHMARK(BM_aio_one)->UseRealTime();
BENCHMARK(BM_aio_eight)->UseRealTime();

// Medians by full run name ("BM_cp/1/real_time").
class Reporter : public bench::MedianReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The full name is the key because BM_cp/1 and BM_cp/4 share one function name and would
    // overwrite each other. Only median aggregates are kept.
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") by_name[r.run_name.str()] = r.GetAdjustedRealTime();
    MedianReporter::ReportRuns(runs);
  }
  std::map<std::string, double> by_name;
};

// Prints ours divided by peer, so lower is better: 12 against 10 gives 1.20, which meets a limit
// of 1.3. A limit of 0 prints a plain report without a verdict. A missing median, as when a filter
// leaves a benchmark out, counts as MISSED.
void ratio_goal(const Reporter& r, const char* what, const std::string& ours, const std::string& peer, double limit) {
  auto a = r.by_name.find(ours), b = r.by_name.find(peer);
  if (a == r.by_name.end() || b == r.by_name.end() || b->second <= 0) {
    std::printf("goal: %s ratio ? (MISSED)\n", what);
    return;
  }
  const double ratio = a->second / b->second;
  if (limit > 0) std::printf("goal: %s ratio %.2f (%s)\n", what, ratio, ratio <= limit ? "met" : "MISSED");
  else std::printf("report: %s ratio %.2f\n", what, ratio);
}

}  // namespace

int main(int argc, char** argv) {
  Reporter reporter;
  bench::run_interleaved(argc, argv, reporter, 9, false);
  ratio_goal(reporter, "TCP round trip through nelo_ipc vs plain blocking sockets (time)", "BM_tcp_nelo/real_time",
             "BM_tcp_plain/real_time", 1.3);
  ratio_goal(reporter, "control-point work items, concurrency 1, vs std::thread pool (time)", "BM_cp/1/real_time",
             "BM_pool/1/real_time", 1.0);
  ratio_goal(reporter, "control-point work items, concurrency 4, vs std::thread pool (time)", "BM_cp/4/real_time",
             "BM_pool/4/real_time", 1.0);
  ratio_goal(reporter, "nelo_aio 64 KB block reads, 8 in flight, vs pread (time per block)",
             "BM_aio_eight/real_time", "BM_pread/real_time", 1.2);
  ratio_goal(reporter, "nelo_aio 64 KB block reads, one at a time, vs pread (time per block)",
             "BM_aio_one/real_time", "BM_pread/real_time", 0);
  return 0;
}
