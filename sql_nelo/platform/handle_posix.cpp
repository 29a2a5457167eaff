// POSIX side of the platform layer only: the handle table and the waitable-object lock.
#include "platform/handle_posix.h"

#include "platform/error.h"
#include "platform/sync.h"

#include <type_traits>

namespace nelo::platform {

namespace {

// A handle is (generation << 16) | (slot + 1): never 0 and never all bits set, and a
// closed handle stops matching its slot once the slot is reused (the generation moves on).
constexpr uint32_t kMaxSlots = 0xFFFE;

struct Entry {
  Object* object = nullptr;
  uint16_t generation = 1;
};

struct HandleTable {
  std::mutex lock;
  std::vector<Entry> entries;
  std::vector<uint32_t> free_slots;
};

// Made on first use; freed by handles_detach once no handle is open.
std::atomic<HandleTable*> g_table{nullptr};

HandleTable& handle_table() {
  HandleTable* table = g_table.load(std::memory_order_acquire);
  if (table != nullptr) return *table;
  auto* made = new HandleTable;
  if (g_table.compare_exchange_strong(table, made, std::memory_order_acq_rel)) return *made;
  delete made;
  return *table;
}

// The open entry that `handle` names, or nullptr. REQUIRES: table.lock held.
Entry* entry_of(HandleTable& table, nelo_handle handle) {
  uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
  uint32_t index = value & 0xFFFFu;
  uint32_t generation = value >> 16;
  if (index == 0 || index > table.entries.size() || generation == 0) return nullptr;
  Entry& e = table.entries[index - 1];
  return e.object != nullptr && e.generation == generation ? &e : nullptr;
}

// The object of `handle` with a reference added, or nullptr when the handle is not open.
Object* find_entry(nelo_handle handle) {
  HandleTable& table = handle_table();
  std::lock_guard guard(table.lock);
  Entry* e = entry_of(table, handle);
  if (e == nullptr) return nullptr;
  retain(e->object);
  return e->object;
}

// Takes the entry of `handle` out of the table. Returns its object (whose table reference
// passes to the caller), or nullptr when the handle is not open.
Object* take_entry(nelo_handle handle) {
  HandleTable& table = handle_table();
  std::lock_guard guard(table.lock);
  Entry* e = entry_of(table, handle);
  if (e == nullptr) return nullptr;
  Object* object = e->object;
  e->object = nullptr;
  e->generation = static_cast<uint16_t>(e->generation == 0x7FFF ? 1 : e->generation + 1);
  table.free_slots.push_back(static_cast<uint32_t>(e - table.entries.data()));
  return object;
}

}  // namespace

// Constant-initialised and trivially destructible: nothing to free at unload, and still
// usable by threads that wait while the process exits.
constinit std::mutex g_wait_lock;
static_assert(std::is_trivially_destructible_v<std::mutex>);

std::mutex& wait_lock() { return g_wait_lock; }

void release(Object* object) {
  if (object->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

nelo_handle open_handle(Object* object) {
  HandleTable& table = handle_table();
  std::lock_guard guard(table.lock);
  uint32_t slot;
  if (!table.free_slots.empty()) {
    slot = table.free_slots.back();
    table.free_slots.pop_back();
  } else if (table.entries.size() < kMaxSlots) {
    slot = static_cast<uint32_t>(table.entries.size());
    table.entries.emplace_back();
  } else {
    set_last_error(kErrorNoSystemResources);
    return nullptr;
  }
  Entry& e = table.entries[slot];
  retain(object);
  e.object = object;
  return reinterpret_cast<nelo_handle>(static_cast<uintptr_t>((uint32_t{e.generation} << 16) | (slot + 1)));
}

Object* lookup_handle(nelo_handle handle, ObjectKind kind) {
  Object* object = find_entry(handle);
  if (object != nullptr && object->kind != kind) {
    release(object);
    object = nullptr;
  }
  if (object == nullptr) set_last_error(kErrorInvalidHandle);
  return object;
}

Object* lookup_waitable(nelo_handle handle) {
  Object* object = find_entry(handle);
  if (object != nullptr && object->kind == ObjectKind::kModule) {
    release(object);
    object = nullptr;
  }
  if (object == nullptr) set_last_error(kErrorInvalidHandle);
  return object;
}

void signal_ended(Object* object, uint32_t exit_code) {
  std::lock_guard guard(wait_lock());
  object->exit_code = exit_code;
  object->signalled = true;
  for (Waiter* w : object->waiters) w->wake.notify_one();
}

bool read_exit_code(nelo_handle handle, ObjectKind kind, uint32_t* code) {
  if (code == nullptr) {
    set_last_error(kErrorInvalidParameter);
    return false;
  }
  ObjectRef object(lookup_handle(handle, kind));
  if (!object) return false;
  std::lock_guard guard(wait_lock());
  *code = object->exit_code;
  return true;
}

uint32_t read_id(nelo_handle handle, ObjectKind kind) {
  ObjectRef object(lookup_handle(handle, kind));
  return object ? object->id : 0;
}

bool close_handle(nelo_handle handle) {
  Object* object = take_entry(handle);
  if (object == nullptr) {
    set_last_error(kErrorInvalidHandle);
    return false;
  }
  release(object);
  return true;
}

void handles_detach() {
  HandleTable* table = g_table.load(std::memory_order_acquire);
  if (table == nullptr) return;
  {
    std::lock_guard guard(table->lock);
    for (const Entry& e : table->entries)
      if (e.object != nullptr) return;  // still in use by the host: kept
  }
  if (g_table.compare_exchange_strong(table, nullptr, std::memory_order_acq_rel)) delete table;
}

nelo_handle duplicate_handle(nelo_handle handle) {
  Object* object = find_entry(handle);
  if (object == nullptr) {
    set_last_error(kErrorInvalidHandle);
    return nullptr;
  }
  nelo_handle copy = open_handle(object);
  release(object);
  return copy;
}

}  // namespace nelo::platform
