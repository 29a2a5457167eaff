// Event flags: 64 per client, each clear, set, or clear with a waiter (which then sleeps
// on the flag's manual-reset event until the flag is set).
#include <sql_nelo/event_flags.h>

#include "conditions/interim_output.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/sync.h"
#include "runtime/event_flags.h"

#include <mutex>
#include <new>

namespace nelo::runtime {

// nelo_ef_waitfr moves a flag from k_clear to k_clear_waiter, which tells nelo_ef_setef that there
// is an event to signal.
enum : uint32_t { k_clear = 0, k_set = 1, k_clear_waiter = 2 };
inline constexpr uint32_t k_flag_count = 64;

// The event is made by the first wait that finds the flag clear and is then reused until run-down.
// free is 1 while the flag can be handed out.
struct flag_entry {
  std::atomic<uint32_t> state;
  nelo_handle event;
  uint32_t reserved;
  std::atomic<uint32_t> free;
};

struct event_flags {
  flag_entry flags[k_flag_count];
  // Guards making, resetting and signalling the events; state and free are changed atomically
  // instead.
  nelo_critical_section lock;
};

namespace {

std::mutex g_setup_lock;  // the process-wide event-flag set-up lock

event_flags* flags_of_current() {
  client_data* c = current_client();
  return c != nullptr ? c->flags : nullptr;
}

bool reserved_number(uint32_t n) { return n == 15 || n == 24 || n == 25 || n == 50; }

}  // namespace

// c->flags must be null on entry, since the pointer is overwritten without freeing an older table.
bool init_event_flags(client_data* c) {
  std::lock_guard<std::mutex> hold(g_setup_lock);
  auto* f = new (std::nothrow) event_flags{};
  if (f == nullptr) return false;
  for (uint32_t n = 0; n < k_flag_count; ++n) {
    f->flags[n].state.store(k_clear);
    f->flags[n].event = nullptr;
    f->flags[n].reserved = reserved_number(n) ? 1 : 0;
    f->flags[n].free.store(1);
  }
  nelo::platform::critical_section_init(&f->lock);
  c->flags = f;
  return true;
}

// A failed close does not stop the loop, so the remaining events are still closed. No thread may
// still be waiting on a flag, because the table is freed here.
cond_value rundown_event_flags(client_data* c) {
  event_flags* f = c->flags;
  if (f == nullptr) return 1;
  cond_value result = 1;
  for (flag_entry& e : f->flags)
    if (e.event != nullptr && !nelo::platform::close_handle(e.event)) {
      nelo::conditions::interim_log("timersefn", "CloseHandle failed", nelo::platform::last_error(), false);
      result = NELO$_OPFAIL;
    }
  nelo::platform::critical_section_delete(&f->lock);
  c->flags = nullptr;
  delete f;
  return result;
}

}  // namespace nelo::runtime

using namespace nelo::runtime;

extern "C" uint32_t nelo_init_timers_efn(void) {
  client_data* c = current_client();
  if (c != nullptr && c->flags == nullptr) init_event_flags(c);
  return 1;
}

extern "C" uint32_t nelo_ef_get_ef(uint32_t* number) {
  if (number == nullptr) return NELO$_ACCESS_VIOLATION;
  event_flags* f = flags_of_current();
  if (f == nullptr) return NELO$_NO_EVENT_FLAG;
  // Searches from 63 down to 1, so flag 0 is not handed out. The first calls give 63 and 62, and
  // 50 is skipped as reserved. The exchange keeps two threads from getting the same flag.
  for (uint32_t n = k_flag_count - 1; n >= 1; --n) {
    flag_entry& e = f->flags[n];
    uint32_t expected = 1;
    if (!e.reserved && e.free.compare_exchange_strong(expected, 0)) {
      *number = n;
      return 1;
    }
  }
  return NELO$_NO_EVENT_FLAG;
}

extern "C" uint32_t nelo_ef_free_ef(uint32_t* number) {
  if (number == nullptr) return NELO$_ACCESS_VIOLATION;
  if (*number >= k_flag_count) return NELO$_ILLEGAL_EFN;
  event_flags* f = flags_of_current();
  if (f == nullptr) return NELO$_EFN_NOT_ALLOCATED;
  flag_entry& e = f->flags[*number];
  uint32_t expected = 0;
  if (e.free.compare_exchange_strong(expected, 1)) {
    e.state.store(k_clear);
    *number = 0;
    return 1;
  }
  // Reserved flags are not handed out, so their free stays 1 and they end up here. An unallocated
  // ordinary flag is still cleared before the error is returned.
  if (e.reserved) return NELO$_IN_USE;
  e.state.store(k_clear);
  return NELO$_EFN_NOT_ALLOCATED;
}

extern "C" uint32_t nelo_ef_setef(uint32_t number) {
  if (number >= k_flag_count) return NELO$_ILLEGAL_EFN;
  event_flags* f = flags_of_current();
  if (f == nullptr) return NELO$_ILLEGAL_EFN;
  flag_entry& e = f->flags[number];
  uint32_t s = e.state.load();
  for (;;) {
    if (s == k_set) return NELO$_WASSET;
    // A failed exchange reloads s, so after the loop s holds the state that was replaced.
    if (e.state.compare_exchange_weak(s, k_set)) break;
  }
  if (s == k_clear_waiter) {
    // The waiter holds this lock from marking the flag until it has reset the event. Signalling
    // under the same lock therefore comes after that reset, which could otherwise wipe out the
    // wake-up.
    nelo::platform::CriticalSectionGuard hold(&f->lock);
    if (e.event != nullptr) nelo::platform::event_set(e.event);
  }
  return NELO$_WASCLR;
}

extern "C" uint32_t nelo_ef_clref(uint32_t number) {
  if (number >= k_flag_count) return NELO$_ILLEGAL_EFN;
  event_flags* f = flags_of_current();
  if (f == nullptr) return NELO$_ILLEGAL_EFN;
  uint32_t expected = k_set;
  // Only a set flag changes. One with a waiter stays k_clear_waiter, so the next set still signals
  // its event, and it is reported as NELO$_WASCLR.
  return f->flags[number].state.compare_exchange_strong(expected, k_clear) ? NELO$_WASSET : NELO$_WASCLR;
}

extern "C" uint32_t nelo_ef_waitfr(uint32_t number) {
  if (number >= k_flag_count) return NELO$_ILLEGAL_EFN;
  event_flags* f = flags_of_current();
  if (f == nullptr) return NELO$_ILLEGAL_EFN;
  flag_entry& e = f->flags[number];
  for (;;) {
    uint32_t s = e.state.load();
    if (s == k_set) return 1;
    if (s == k_clear) {
      nelo::platform::CriticalSectionGuard hold(&f->lock);
      if (e.event == nullptr) {
        e.event = nelo::platform::event_create(true, false);
        if (e.event == nullptr) {
          nelo::conditions::interim_log("timersefn", "CreateEvent failed", nelo::platform::last_error(), false);
          return NELO$_OPFAIL;
        }
      }
      uint32_t expected = k_clear;
      // Fails when the flag was set or another waiter marked it meanwhile; the loop then reads the
      // state again.
      if (!e.state.compare_exchange_strong(expected, k_clear_waiter)) continue;
      // The manual-reset event may still be signalled from an earlier set, which would end the
      // wait at once.
      nelo::platform::event_reset(e.event);
    }
    // The lock has been released by now; holding it while asleep would block the setter that has
    // to signal the event.
    nelo::platform::wait_for_object(e.event, nelo::platform::kInfinite);
    // The wait can end with the flag not set, for example when it was cleared again before this
    // thread ran. The pause keeps the loop from spinning on an event that is still signalled.
    if (e.state.load() != k_set) nelo::platform::sleep_milliseconds(1);
  }
}

extern "C" uint32_t nelo_init_timer(void) { return NELO$_UNSUPPORTED; }
extern "C" uint32_t nelo_show_timer(void) { return 1; }
extern "C" uint32_t nelo_stat_timer(void) { return 1; }
extern "C" uint32_t nelo_free_timer(void) { return 1; }
