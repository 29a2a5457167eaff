// Dumps of control points, saved contexts and work items, through the library's
// printf-style output.
#include <sql_nelo/terminal.h>

#include "ipc/control_point.h"

namespace nelo::ipc {
namespace {

// Prints the state of control points, work items and saved contexts and changes nothing. The
// routines that take a token look the object up by its kind and print nothing when the lookup
// fails, while the context routine works from a pointer. A control point's dump prints either the
// port, handles and worker counts or the event and queue, depending on the multithread flag. The
// values are read one after another with no lock held, so figures from a busy object need not
// agree.
unsigned hex(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// Each entry of a self-relative queue, oldest last; a snapshot taken without the
// interlock, for diagnostics only.
template <typename Visit>
void for_each_entry(const runtime::queue_header* header, Visit visit) {
  const char* base = reinterpret_cast<const char*>(header);
  // Bit 0 is not part of the offset, so a stored 65 means the first entry lies 64 bytes past the
  // header.
  int32_t first = header->first & ~1;
  if (first == 0) return;
  const char* node = base + first;
  // The list is circular and ends back at the header. The bound stops the walk if a queue changing
  // underneath never leads there.
  for (int guard = 0; node != base && guard < 100000; ++guard) {
    visit(node);
    // Links are relative to the entry holding them: from header+64, a link of -64 returns to the
    // header.
    node += reinterpret_cast<const int32_t*>(node)[0];
  }
}

}  // namespace
}  // namespace nelo::ipc

using namespace nelo::ipc;

extern "C" void nelo_cp__dump(uint32_t token, const char*) {
  void* object = nullptr;
  if (nelo_token_lookup(token, k_token_control_point, &object) != 1) return;
  auto* cp = static_cast<control_point*>(object);
  // Loaded once, so the flags printed and the branch taken below agree.
  const uint32_t flags = cp->flags.load();
  if (flags & (k_cp_multithread | k_cp_stop))
    nelo_printf("  Flags =%s%s\n", (flags & k_cp_multithread) ? " MULTITHREAD" : "", (flags & k_cp_stop) ? " STOP" : "");
  nelo_printf("  Reference Count = %d\n", static_cast<int>(cp->references.load()));
  if (flags & k_cp_multithread) {
    nelo_printf("  hPort = 0x%X\n", nelo::platform::port_dump_id(cp->port));
    nelo_printf("  hMaster = 0x%X\n", hex(cp->master));
    nelo_printf("  hSlave = 0x%X\n", hex(cp->slave));
    nelo_printf("  nThreads = %d\n", static_cast<int>(cp->threads.load()));
    nelo_printf("  nStopped = %d\n", static_cast<int>(cp->stopped.load()));
    nelo_printf("  nWaiting = %d\n", static_cast<int>(cp->waiting.load()));
    return;
  }
  nelo_printf("  hEvent = 0x%X\n", hex(cp->event));
  for_each_entry(&cp->queue, [](const char* entry) {
    nelo_printf("  Queue Entry = 0x%lX\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(entry)));
  });
}

extern "C" void nelo_cp__dump_context(const nelo_cp_context* context, const char* prefix) {
  if (context == nullptr) return;
  // The prefix goes to a %s, which must not receive null.
  if (prefix == nullptr) prefix = "";
  nelo_printf("%sControl Point = 0x%lX\n", prefix,
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(context->control_point)));
}

extern "C" void nelo_cp__dump_work_item(uint32_t item_token, const char* prefix) {
  void* object = nullptr;
  if (nelo_token_lookup(item_token, k_token_work_item, &object) != 1) return;
  if (prefix == nullptr) prefix = "";
  auto* item = static_cast<const work_item*>(object);
  nelo_printf("%scpwi_context = 0x%lX\n", prefix,
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&item->context)));
  nelo_printf("%scpwi_routine = 0x%lX\n", prefix,
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(item->routine)));
  nelo_printf("%scpwi_argcount = %d\n", prefix, static_cast<int>(item->argcount));
  // Relies on argcount being at most 6, the size of arg.
  for (uint32_t i = 0; i < item->argcount; ++i)
    nelo_printf("%scpwi_arg[%d] = 0x%lX\n", prefix, static_cast<int>(i), static_cast<unsigned long>(item->arg[i]));
}
