// The exported interlocked queue routines and the atomic word and bit routines.
#include <sql_nelo/conditions.h>
#include <sql_nelo/queues.h>

#include "runtime/queue.h"

#include <atomic>

using namespace nelo::runtime;

// Gives 2 when queue_insert_head returns true and 0 when it returns false; a null argument also
// gives 0.
extern "C" uint32_t nelo_atomic_insqhi(void* header, void* entry) {
  if (header == nullptr || entry == nullptr) return 0;
  return queue_insert_head(header, entry) ? 2u : 0u;
}

extern "C" uint32_t nelo_atomic_insqti(void* header, void* entry) {
  if (header == nullptr || entry == nullptr) return 0;
  return queue_insert_tail(header, entry) ? 2u : 0u;
}

extern "C" void* nelo_atomic_remqhi(void* header) { return header == nullptr ? nullptr : queue_remove_head(header); }

extern "C" void* nelo_atomic_remqti(void* header) { return header == nullptr ? nullptr : queue_remove_tail(header); }

extern "C" void nelo_atomic_remqei(void* header, void* entry) {
  if (header == nullptr || entry == nullptr) return;
  // A false result is signalled, while null arguments return quietly above.
  if (!queue_remove_entry(header, entry)) nelo_chf_signal_1(NELO$_BUGCHECK);
}

// Returns the value from before the addition, which wraps: 65535 plus 1 leaves 0 and returns
// 65535. Only the update of *target is atomic; *addend is read separately.
extern "C" uint16_t bliss_atomic_add16(const uint16_t* addend, uint16_t* target) {
  if (addend == nullptr || target == nullptr) return 0;
  return std::atomic_ref<uint16_t>(*target).fetch_add(*addend);
}

extern "C" uint32_t bliss_atomic_add32(uint32_t* target, uint32_t addend) {
  if (target == nullptr) return 0;
  return std::atomic_ref<uint32_t>(*target).fetch_add(addend);
}

namespace {

// Bit 37 is bit 5 of base[1]; the caller's array must reach that far.
uint32_t& word_of(uint32_t* base, uint32_t bit) { return base[bit / 32]; }

}  // namespace

// Returns the bit's earlier state, so of several threads setting a clear bit just one gets 0 as
// long as nobody clears it.
extern "C" uint32_t bliss_atomic_setbit32(uint32_t* base, uint32_t bit) {
  if (base == nullptr) return 0;
  const uint32_t mask = 1u << (bit % 32);
  return (std::atomic_ref<uint32_t>(word_of(base, bit)).fetch_or(mask) & mask) ? 1u : 0u;
}

extern "C" uint32_t bliss_atomic_clrbit32(uint32_t* base, uint32_t bit) {
  if (base == nullptr) return 0;
  const uint32_t mask = 1u << (bit % 32);
  return (std::atomic_ref<uint32_t>(word_of(base, bit)).fetch_and(~mask) & mask) ? 1u : 0u;
}

// A plain read and write, so the caller must keep other threads off the word. Unlike in
// bliss_atomic_setbit32, the bit number wraps within this one word: 37 means bit 5 of *word.
extern "C" uint32_t bliss_setbit32(uint32_t* word, uint32_t bit) {
  if (word == nullptr) return 0;
  const uint32_t mask = 1u << (bit % 32), old = *word & mask;
  *word |= mask;
  return old ? 1u : 0u;
}

extern "C" uint32_t bliss_clrbit32(uint32_t* word, uint32_t bit) {
  if (word == nullptr) return 0;
  const uint32_t mask = 1u << (bit % 32), old = *word & mask;
  *word &= ~mask;
  return old ? 1u : 0u;
}
