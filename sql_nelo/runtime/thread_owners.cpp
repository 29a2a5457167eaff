// The table of thread-owning services (see thread_owners.h): a fixed array filled by an
// atomic counter, so that registration needs neither a lock nor memory of its own and
// nothing is left behind when the library goes away.
#include "runtime/thread_owners.h"

#include <atomic>

namespace nelo::runtime {
namespace {

constexpr int k_owners = 16;
constinit std::atomic<thread_owner_stop> g_owners[k_owners] = {};
constinit std::atomic<int> g_count{0};

}  // namespace

bool register_thread_owner(thread_owner_stop stop) {
  if (stop == nullptr) return false;
  for (;;) {
    const int n = g_count.load(std::memory_order_acquire);
    for (int i = 0; i < n && i < k_owners; ++i)
      if (g_owners[i].load(std::memory_order_acquire) == stop) return true;
    if (n >= k_owners) return false;
    thread_owner_stop expected = nullptr;
    // Claim slot n; a racing registration that took it first makes us look again.
    if (g_owners[n].compare_exchange_strong(expected, stop, std::memory_order_acq_rel)) {
      int seen = n;
      g_count.compare_exchange_strong(seen, n + 1, std::memory_order_acq_rel);
      return true;
    }
    int seen = n;
    g_count.compare_exchange_strong(seen, n + 1, std::memory_order_acq_rel);  // help the winner
  }
}

void stop_thread_owners() {
  for (;;) {
    const int n = g_count.load(std::memory_order_acquire);
    if (n == 0) return;
    thread_owner_stop stop = g_owners[n - 1].exchange(nullptr, std::memory_order_acq_rel);
    g_count.store(n - 1, std::memory_order_release);
    if (stop != nullptr) stop();
  }
}

}  // namespace nelo::runtime
