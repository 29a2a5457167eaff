// The client data block: its set-up when a client block is created and its run-down when
// the block goes away.
#include "runtime/client_setup.h"

#include "conditions/scratch_ring.h"
#include "platform/sync.h"
#include "runtime/ast.h"
#include "runtime/areas.h"
#include "runtime/event_flags.h"
#include "runtime/pool.h"

namespace nelo::runtime {

bool setup_client_data(client_data* c) {
  c->terminal.tab_width = 8;
  c->terminal.left_margin = 1;
  c->terminal.output_file_flag = 0;
  c->terminal.right_margin = 80;
  c->identity = nullptr;
  c->handle = NELO_INVALID_HANDLE;
  c->token = NELO_INVALID_HANDLE;
  c->event = nelo::platform::event_create(false, false);
  if (c->event == nullptr) return false;
  c->memory = pool_create();
  if (c->memory == nullptr) return false;
  if (nelo::conditions::scratch_piece(c, 1) == nullptr) return false;
  return init_event_flags(c);
}

void client_data_fini(void* value, uint32_t is_clone) {
  if (is_clone) return;
  auto* c = static_cast<client_data*>(value);
  run_exit_handlers(c);
  if (c->event != nullptr) nelo::platform::close_handle(c->event);
  c->event = nullptr;
  for (const area_entry* area : areas())
    if (area->client_rundown != nullptr) area->client_rundown(*c);
  rundown_event_flags(c);
  free_ast_data(c);
  pool* memory = c->memory;
  c->memory = nullptr;  // allocations from now on go to the process pool
  pool_rundown(memory);
  for (nelo_handle h : {c->handle, c->token})
    if (h != nullptr && h != NELO_INVALID_HANDLE) nelo::platform::close_handle(h);
  delete[] c->scratch_base;
  delete c;
}

}  // namespace nelo::runtime
