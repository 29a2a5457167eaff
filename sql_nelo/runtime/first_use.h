// Process-wide objects made on first use and freed at process detach. Detach runs after
// the C++ run time's exit-time destructors, so such an object cannot be a static with a
// destructor: it lives behind an atomic pointer that detach takes back.
#ifndef NELO_RUNTIME_FIRST_USE_H
#define NELO_RUNTIME_FIRST_USE_H

#include <atomic>

namespace nelo::runtime {

// The object of slot, made (value-initialised with new) when there is none yet. Threads
// racing to make it agree on one; the others' copies are deleted. Thread-safe.
template <class T>
T& made_on_first_use(std::atomic<T*>& slot) {
  T* object = slot.load(std::memory_order_acquire);
  if (object != nullptr) return *object;
  auto* fresh = new T{};
  if (slot.compare_exchange_strong(object, fresh, std::memory_order_acq_rel)) return *fresh;
  delete fresh;  // another thread made it first
  return *object;
}

}  // namespace nelo::runtime

#endif
