// Client blocks: creation, clones, references, the current block, thread-storage slots
// and their fini routines, and the release of a block with everything its slots hold.
#include "runtime/client.h"

#include <sql_nelo/conditions.h>

#include "conditions/interim_output.h"
#include "platform/sync.h"
#include "runtime/client_setup.h"
#include "runtime/process_locks.h"
#include "runtime/queue.h"
#include "security/identity.h"

#include <mutex>
#include <new>

namespace nelo::runtime {
namespace {

// Stored to only by make_current and leave_current, both under g_current_lock. Readers load it
// without the lock and get no reference, so a block that is kept for longer has to be reserved.
std::atomic<mcb*> g_current{nullptr};
std::atomic<uint32_t> g_next_id{0};
std::atomic<nelo_fini_routine> g_fini[k_fini_count];
// Guards changes of the current block (making one current, falling back from one).
std::mutex g_current_lock;

mcb* as_mcb(nelo_mcb* b) { return reinterpret_cast<mcb*>(b); }
nelo_mcb* as_public(mcb* b) { return reinterpret_cast<nelo_mcb*>(b); }

bool live(const mcb* b) { return b != nullptr && b->magic == k_mcb_magic; }

void free_mcb(mcb* b);

// References are counted on the owner, so a primary block and its clones go away together. Take an
// owner at 1: making a clone gives 2, unreserving either block gives 1, and unreserving the other
// gives 0, which frees the clone and then the owner.
void release(mcb* b) {
  mcb* owner = b->owner;
  if (owner->references.fetch_sub(1, std::memory_order_acq_rel) == 1) free_mcb(owner);
}

void make_current(mcb* b) {
  std::lock_guard<std::mutex> hold(g_current_lock);
  mcb* previous = g_current.load(std::memory_order_relaxed);
  if (live(previous)) {
    // This reference keeps the previous block alive as long as b. With A at 1, creating B takes A
    // to 2; if A's creator lets go, 1 is left, and freeing B makes A current again, then takes it
    // to 0 and frees it.
    previous->owner->references.fetch_add(1, std::memory_order_relaxed);
    b->previous_current = previous;
  }
  g_current.store(b, std::memory_order_release);
}

// A block that goes away while current hands "current" back to the block that was
// current before it (kept alive by this block's reference until now).
void leave_current(mcb* b) {
  mcb* previous = b->previous_current;
  {
    // The lock covers only the swap: the release below can free the previous block, which enters
    // leave_current again and would deadlock on this non-recursive mutex.
    std::lock_guard<std::mutex> hold(g_current_lock);
    if (g_current.load(std::memory_order_relaxed) == b) g_current.store(previous, std::memory_order_release);
  }
  b->previous_current = nullptr;
  if (previous != nullptr) release(previous);
}

void release_slot(mcb* b, uint32_t slot) {
  void* value = b->slots[slot];
  nelo_fini_routine fini = g_fini[slot].load(std::memory_order_acquire);
  if (value != nullptr && fini != nullptr) fini(value, b->is_clone);
  b->slots[slot] = nullptr;
}

// A clone passes the reference check because its own count stays 0. Clones are freed first, while
// the owner's slot values that they copied still exist.
void free_mcb(mcb* b) {
  if (b == nullptr || b->magic != k_mcb_magic || b->references.load() != 0)
    nelo::conditions::interim_abort("pctl_nt", "client block damaged or still referenced at release");
  if (!b->is_clone)
    while (void* clone = queue_remove_head(b->clone_queue)) free_mcb(static_cast<mcb*>(clone));
  // Client data is released last because other fini routines may still need it: identity_fini runs
  // the exit handlers listed there.
  for (uint32_t slot = 0; slot < k_slot_count; ++slot)
    if (slot != k_slot_client_data) release_slot(b, slot);
  release_slot(b, k_slot_client_data);
  if (!b->is_clone)
    for (nelo_handle& e : b->events)
      if (e != nullptr) nelo::platform::close_handle(e);
  leave_current(b);
  b->magic = 0;
  delete b;
}

// A clone's identity does not run the exit handlers: they belong to the owner's client,
// which is still alive.
void identity_fini(void* value, uint32_t) {
  auto* identity = static_cast<identity_block*>(value);
  if (identity->client != nullptr) run_exit_handlers(identity->client);
  nelo::security::release_identity(identity->identity);
  if (identity->token != NELO_INVALID_HANDLE && identity->token != nullptr)
    nelo::platform::close_handle(identity->token);
  delete identity;
}

// For a primary block the client data slot must already be filled, since the identity takes its
// client pointer from it.
bool give_identity(mcb* b) {
  auto* client = b->is_clone ? nullptr : static_cast<client_data*>(b->slots[k_slot_client_data]);
  auto* identity = new (std::nothrow) identity_block{nullptr, NELO_INVALID_HANDLE, client};
  if (identity == nullptr) return false;
  g_fini[k_slot_identity].store(identity_fini, std::memory_order_release);
  b->slots[k_slot_identity] = identity;
  return true;
}

// The block starts as its own owner with a count of 0; create_mcb raises that to 1, while a clone
// gets another owner and keeps 0.
mcb* new_block() {
  auto* b = new (std::nothrow) mcb{};
  if (b == nullptr) return nullptr;
  b->links[0] = b->links[1] = 0;
  b->magic = k_mcb_magic;
  b->owner = b;
  return b;
}

}  // namespace

mcb* current_mcb() { return g_current.load(std::memory_order_acquire); }

client_data* current_client() {
  mcb* b = g_current.load(std::memory_order_acquire);
  return b != nullptr ? static_cast<client_data*>(b->slots[k_slot_client_data]) : nullptr;
}

client_data* client_of(mcb* b) { return live(b) ? static_cast<client_data*>(b->slots[k_slot_client_data]) : nullptr; }

mcb* create_mcb() {
  mcb* b = new_block();
  if (b == nullptr) return nullptr;
  b->references.store(1, std::memory_order_relaxed);
  b->id = g_next_id.fetch_add(1, std::memory_order_relaxed) + 1;
  make_current(b);
  bool ok = false;
  if (auto* data = new (std::nothrow) client_data{}) {
    g_fini[k_slot_client_data].store(client_data_fini, std::memory_order_release);
    // Stored before set-up so that a failure is undone the normal way: release(b) takes the count
    // from 1 to 0 and the slot's fini routine frees the partly filled data.
    b->slots[k_slot_client_data] = data;
    ok = setup_client_data(data) && give_identity(b);
  }
  for (nelo_handle& e : b->events) {
    if (!ok) break;
    e = nelo::platform::event_create(false, false);
    ok = e != nullptr;
  }
  if (!ok) {
    release(b);
    return nullptr;
  }
  return b;
}

void release_mcb(mcb* b) {
  if (live(b) && live(b->owner)) release(b);
}

void run_exit_handlers(client_data* c) {
  // Detaching the list first means that the second call, from client_data_fini after
  // identity_fini, does not repeat these handlers. A handler block must outlast its routine,
  // because next is read afterwards.
  nelo_exit_handler* h = c->exit_handlers;
  c->exit_handlers = nullptr;
  while (h != nullptr) {
    h->routine(0);
    h = h->next;
  }
}

}  // namespace nelo::runtime

using namespace nelo::runtime;

extern "C" nelo_mcb* nelo_pctl_create_new_mcb(void) { return as_public(create_mcb()); }

extern "C" nelo_mcb* nelo_pctl_clone_mcb(void) {
  mcb* current = current_mcb();
  if (!live(current)) return nullptr;
  mcb* owner = current->owner;
  mcb* clone = new_block();
  if (clone == nullptr) return nullptr;
  clone->owner = owner;
  clone->is_clone = 1;
  clone->id = g_next_id.fetch_add(1, std::memory_order_relaxed) + 1;
  for (int i = 0; i < 3; ++i) clone->events[i] = owner->events[i];
  for (uint32_t i = 0; i < k_slot_count; ++i) clone->slots[i] = owner->slots[i];
  // The other slot values are shared with the owner, but identity_fini deletes its value even for
  // a clone, so a shared identity would be deleted twice.
  clone->slots[k_slot_identity] = nullptr;
  if (!give_identity(clone)) {
    delete clone;
    return nullptr;
  }
  owner->references.fetch_add(1, std::memory_order_relaxed);
  queue_insert_head(owner->clone_queue, clone);
  return as_public(clone);
}

extern "C" uint32_t nelo_pctl_setup_thread(void) {
  if (current_mcb() != nullptr) return 0;
  // Two threads can both find no current block; the lock and the second test let only one of them
  // create it.
  nelo::platform::CriticalSectionGuard hold(initialisation_lock());
  if (current_mcb() == nullptr) create_mcb();
  return 0;
}

extern "C" void nelo_pctl_reserve_mcb(nelo_mcb* block) {
  mcb* b = as_mcb(block);
  if (live(b) && live(b->owner)) b->owner->references.fetch_add(1, std::memory_order_relaxed);
}

extern "C" void nelo_pctl_unreserve_mcb(nelo_mcb* block) { release_mcb(as_mcb(block)); }

extern "C" void nelo_pctl_free_all_mcbs(void) {}

// Returns the slot number on success, so 0 is the normal result for slot 0. The old value is
// overwritten without calling its fini routine, and clones made earlier keep the value they
// copied.
extern "C" uint32_t nelo_tls_set_in_mcb(nelo_mcb* block, void* value, uint32_t slot) {
  mcb* b = as_mcb(block);
  if (!live(b) || slot >= k_slot_count) return NELO$_INVALID_ARGUMENT;
  b->slots[slot] = value;
  return slot;
}

extern "C" void* nelo_tls_get_from_mcb(nelo_mcb* block, uint32_t slot) {
  mcb* b = as_mcb(block);
  if (!live(b) || slot >= k_slot_count) return nullptr;
  return b->slots[slot];
}

extern "C" uint32_t nelo_tls_set(void* value, uint32_t slot) {
  return nelo_tls_set_in_mcb(as_public(current_mcb()), value, slot);
}

extern "C" void* nelo_tls_get(uint32_t slot) { return nelo_tls_get_from_mcb(as_public(current_mcb()), slot); }

extern "C" uint32_t nelo_tls_setup_fini_callback(nelo_fini_routine routine, uint32_t index) {
  if (routine == nullptr || index >= k_fini_count) return NELO$_INVALID_ARGUMENT;
  g_fini[index].store(routine, std::memory_order_release);
  return 1;
}

extern "C" uint32_t nelo_pctl_dclexh(void*, nelo_exit_handler* block) {
  client_data* c = current_client();
  if (c == nullptr || block == nullptr) return NELO$_INVALID_ARGUMENT;
  // Linking a block twice would corrupt the list: redeclaring the head would make it point to
  // itself. The caller's block is linked in place, so it must stay valid until it is cancelled or
  // has run.
  for (nelo_exit_handler* h = c->exit_handlers; h != nullptr; h = h->next)
    if (h == block) return NELO$_INVALID_ARGUMENT;
  block->next = c->exit_handlers;
  c->exit_handlers = block;
  return 1;
}

extern "C" uint32_t nelo_pctl_canexh(void*, nelo_exit_handler* block) {
  client_data* c = current_client();
  if (c == nullptr || block == nullptr) return NELO$_INVALID_ARGUMENT;
  // p points at the link leading to each entry, so the head and inner entries are unlinked alike.
  for (nelo_exit_handler** p = &c->exit_handlers; *p != nullptr; p = &(*p)->next)
    if (*p == block) {
      *p = block->next;
      return 1;
    }
  return NELO$_INVALID_ARGUMENT;
}
