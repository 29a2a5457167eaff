// The per-client rings of condition handling: the system-error ring that turns platform
// error codes into NELO$_SYSTEM_ERROR statuses, the scratch ring, and the bugcheck word.
#include <sql_nelo/conditions.h>

#include "conditions/scratch_ring.h"
#include "conditions/syserr_ring.h"
#include "runtime/client.h"

#include <new>

using nelo::runtime::client_data;
using nelo::runtime::current_client;

namespace {

constexpr uint32_t k_ring_slots = 16;

}  // namespace

namespace nelo::conditions {

bool syserr_code(cond_value status, uint32_t* code) {
  // The lower bound is tested first because the unsigned subtraction would wrap below it. Sixteen
  // statuses pass, eight apart: base + 120 is slot 15, while base + 128 and base + 4 are refused.
  if (status < NELO$_SYSTEM_ERROR || status >= NELO$_SYSTEM_ERROR + 8 * k_ring_slots ||
      (status - NELO$_SYSTEM_ERROR) % 8 != 0)
    return false;
  client_data* c = current_client();
  if (c == nullptr) return false;
  *code = c->syserr_slots[(status - NELO$_SYSTEM_ERROR) / 8];
  return true;
}

}  // namespace nelo::conditions

extern "C" cond_value syserr_to_status(uint32_t error) {
  client_data* c = current_client();
  if (c == nullptr) return NELO$_SYSTEM_ERROR;  // no client: slot 0, with nothing recorded
  // The atomic increment gives concurrent callers different counter values, and value 16 lands on
  // slot 0 again. Adding 8 * k to the status leaves its low three bits as they were.
  const uint32_t k = c->syserr_counter.fetch_add(1, std::memory_order_relaxed) % k_ring_slots;
  c->syserr_slots[k] = error;
  return NELO$_SYSTEM_ERROR + 8 * k;
}

namespace nelo::conditions {

// Pieces are cut one after another and are not freed singly. When the rest is too short, or would
// be used up exactly, cutting restarts at the base and overwrites the oldest pieces, so a caller
// must be done with a piece before the ring comes round.
void* scratch_piece(client_data* c, uint32_t size) {
  if (c->scratch_current != nullptr && c->scratch_current + size < c->scratch_end) {
    char* piece = c->scratch_current;
    c->scratch_current += size;
    return piece;
  }
  if (c->scratch_base == nullptr) {
    c->scratch_base = new (std::nothrow) char[nelo::runtime::k_scratch_ring_size];
    if (c->scratch_base == nullptr) return nullptr;
    c->scratch_end = c->scratch_base + nelo::runtime::k_scratch_ring_size;
  }
  c->scratch_current = c->scratch_base + size;
  return c->scratch_base;
}

}  // namespace nelo::conditions

extern "C" void* nelo_chf_user_read(uint32_t size) {
  // scratch_piece does not check size against the ring, so it is checked here. Signalling a
  // bugcheck becomes a noncontinuable stop.
  if (size > nelo::runtime::k_scratch_ring_size) {
    nelo_chf_signal_1(NELO$_BUGCHECK);
    return nullptr;
  }
  client_data* c = current_client();
  return c != nullptr ? nelo::conditions::scratch_piece(c, size) : nullptr;
}

extern "C" uint32_t nelo_setbugcheckaddr(void* address) {
  client_data* c = current_client();
  if (c != nullptr) c->bugcheck_address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
  return 1;
}
