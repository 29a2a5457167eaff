// Emulated ASTs: a client's queue of pending routines, delivered in order by whichever
// thread finds delivery unblocked.
#include <sql_nelo/conditions.h>
#include <sql_nelo/event_flags.h>

#include "platform/clock.h"
#include "platform/thread.h"
#include "runtime/ast.h"
#include "runtime/client.h"
#include "runtime/queue.h"

#include <new>

namespace nelo::runtime {
namespace {

struct alignas(8) ast_entry {
  int32_t links[2];
  nelo_ast_routine routine;
  void* argument;
};

queue_header g_free_entries alignas(8){0, 0};

// A deliverer first claims delivery (the delivering thread's id), then raises the
// blocking count from 0. A thread that blocks ASTs waits while a claim is held, so it
// never runs beside a delivery: with the count raised first, a blocker arriving between
// the two steps saw nobody delivering and went ahead. A claim that meets a raised count
// is given up; if the count has fallen meanwhile, the deliverer looks again (whoever
// lowered it may have found the claim held and left the delivery to it).
void deliver(client_data* c) {
  const uint32_t self = nelo::platform::current_thread_id();
  do {
    uint32_t nobody = 0;
    if (!c->ast_delivering_thread.compare_exchange_strong(nobody, self)) return;  // it looks again when done
    int32_t expected = 0;
    if (!c->ast_blocking.compare_exchange_strong(expected, 1)) {
      c->ast_delivering_thread.store(0);
      if (c->ast_blocking.load() != 0) return;  // whoever lowers it delivers
      continue;
    }
    while (auto* e = static_cast<ast_entry*>(queue_remove_head(c->ast_queue))) {
      nelo_ast_routine routine = e->routine;
      void* argument = e->argument;
      queue_insert_head(&g_free_entries, e);
      routine(argument);
    }
    c->ast_delivering_thread.store(0);
    c->ast_blocking.fetch_sub(1);
  } while (!queue_empty(c->ast_queue));
}

}  // namespace

void free_ast_data(client_data* c) {
  while (void* e = queue_remove_head(c->ast_queue)) queue_insert_head(&g_free_entries, e);
}

}  // namespace nelo::runtime

using namespace nelo::runtime;

extern "C" uint32_t nelo_process_asts(nelo_ast_routine routine, void* argument) {
  client_data* c = current_client();
  if (c == nullptr) return 0;
  if (routine != nullptr) {
    auto* e = static_cast<ast_entry*>(queue_remove_head(&g_free_entries));
    if (e == nullptr) e = new (std::nothrow) ast_entry{};
    if (e == nullptr) nelo_chf_signal_1(NELO$_BUGCHECK);
    if (e == nullptr) return 0;
    e->routine = routine;
    e->argument = argument;
    queue_insert_tail(c->ast_queue, e);
  }
  deliver(c);
  return 0;
}

extern "C" void nelo_ast_block_function(void) {
  client_data* c = current_client();
  if (c == nullptr) return;
  c->ast_blocking.fetch_add(1);
  const uint32_t self = nelo::platform::current_thread_id();
  for (;;) {
    uint32_t delivering = c->ast_delivering_thread.load();
    if (delivering == 0 || delivering == self) return;
    nelo::platform::sleep_milliseconds(1);
  }
}

extern "C" void nelo_ast_unblock_function(void) {
  client_data* c = current_client();
  if (c == nullptr) return;
  if (c->ast_blocking.fetch_sub(1) == 1 && !queue_empty(c->ast_queue)) deliver(c);
}

extern "C" void nelo_free_ast_data(void) {
  client_data* c = current_client();
  if (c != nullptr) free_ast_data(c);
}
