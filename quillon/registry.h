// The table of one engine's associations by id (the embedded engine's and the server
// engine's each have one; ids come from one counter, new_association_id).
#ifndef QUILLON_REGISTRY_H
#define QUILLON_REGISTRY_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace quillon {

// Every call looks its association up: each thread keeps the answer of its last look-up
// (also "none"), valid while no association of this table has been added or removed
// since (the table's generation), so a call on the same association as the thread's last
// takes no lock. Thread-safe (one mutex, taken alone). T is destroyed outside the lock.
template <class T>
class Registry {
 public:
  // The association of `id`, or null. The pointer stays valid until remove(id).
  T *find(int id) {
    // one record, so that a look-up reaches the thread's copy once (each thread-local
    // object of a shared library is found through a call)
    struct Last {
      const Registry *table;
      int id;
      T *found;
      uint32_t generation;
    };
    thread_local Last last{nullptr, 0, nullptr, 0};
    Last &l = last;
    const uint32_t g = generation_.load(std::memory_order_acquire);
    if (l.table == this && l.id == id && l.generation == g) return l.found;
    T *found = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = table_.find(id);
      if (it != table_.end()) found = it->second.get();
    }
    l = Last{this, id, found, g};
    return found;
  }
  // Whether the table is empty, without the lock.
  bool empty() const { return count_.load(std::memory_order_acquire) == 0; }
  // Adds `a` under `id` (replacing nothing: ids are not reused). Returns id.
  int add(int id, std::unique_ptr<T> a) {
    std::lock_guard<std::mutex> lock(mutex_);
    table_[id] = std::move(a);
    count_.fetch_add(1, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    return id;
  }
  // Removes and destroys the association of `id`, if there is one.
  void remove(int id) {
    std::unique_ptr<T> gone;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = table_.find(id);
    if (it == table_.end()) return;
    gone = std::move(it->second);
    table_.erase(it);
    count_.fetch_sub(1, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    // gone is destroyed after the lock is released (declared before it)
  }

 private:
  std::mutex mutex_;
  std::map<int, std::unique_ptr<T>> table_;  // under mutex_
  std::atomic<uint32_t> count_{0};
  std::atomic<uint32_t> generation_{0};
};

}  // namespace quillon

#endif
