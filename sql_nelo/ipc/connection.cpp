// Connection records: allocating, the node, freeing, what a connection reports about
// itself, and its dump.
#include <sql_nelo/terminal.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <type_traits>
#include <vector>
#include <cstring>
#include <new>
#include <string>

#include "ipc/connection.h"
#include "ipc/control_point.h"
#include "platform/socket.h"

namespace nelo::ipc {
namespace {

namespace pf = nelo::platform;

// The connections allocated and not yet freed, so that process detach can free what a
// caller left behind (their tokens go with the token table). Detach runs after the C++
// run time's exit-time destructors: the lock is constant-initialised and the list made on
// first use, freed by release_connections. Taken after no other lock of the area.
static_assert(std::is_trivially_destructible_v<std::mutex>, "the lock outlives the exit-time destructors");
// Holds connection records from allocation to freeing and reports on them. allocate builds a
// record, puts it on the live list and gets its token; the routines that take a token turn it back
// into the record with find_connection. The record owns heap copies of its node and service texts.
// nelo_ipc_free_connection undoes the allocation, and release_connections does so at process
// detach for records still on the list, whose lock guards every change to it.
constinit std::mutex g_live_lock;
constinit std::vector<connection*>* g_live = nullptr;  // under g_live_lock

// False means no memory: the exception stops here, the list is unchanged, and the record still
// belongs to the caller.
bool add_live(connection* c) {
  std::lock_guard<std::mutex> hold(g_live_lock);
  try {
    if (g_live == nullptr) g_live = new std::vector<connection*>;
    g_live->push_back(c);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void remove_live(connection* c) {
  std::lock_guard<std::mutex> hold(g_live_lock);
  if (g_live != nullptr) std::erase(*g_live, c);
}

// Indexed by net type minus 1, so the order must follow the NELO_IPC_ type values.
constexpr const char* k_nettype_names[] = {"Local", "Network", "DECnet", "TCP/IP", "Server", "Windows/NT Named Pipe"};

// Each step that fails undoes the earlier ones in reverse, so a failure leaves no record, list
// entry or text behind. The caller's token is written only on success.
cond_value allocate(uint32_t* token, uint32_t nettype, const char* service, std::size_t length) {
  if (token == nullptr) return NELO$_ACCESS_VIOLATION;
  if (nettype < NELO_IPC_LOCAL || nettype > NELO_IPC_NAMED_PIPE || service == nullptr) return NELO$_INVALID_ARGUMENT;
  auto* c = new (std::nothrow) connection;
  if (c == nullptr) return NELO$_INSVIRMEM;
  // The record starts inactive, with no node and with handle -1, which release_connections takes
  // as no socket to close.
  c->block = nelo_ipc_connection{0, nettype, nullptr, copy_text(service, length), nullptr, nullptr, -1};
  if (c->block.service == nullptr) {
    delete c;
    return NELO$_INSVIRMEM;
  }
  if (!add_live(c)) {
    free_text(c->block.service);
    delete c;
    return NELO$_INSVIRMEM;
  }
  cond_value st = nelo_token_alloc(&c->token, k_token_connection, c);
  if (st != 1) {
    remove_live(c);
    free_text(c->block.service);
    delete c;
    return st;
  }
  *token = c->token;
  return 1;
}

// Copies text into buffer (up to *length characters, terminated when there is room).
cond_value give_text(const std::string& text, char* buffer, uint32_t* length) {
  // The caller may leave out a text it does not want; that counts as success.
  if (buffer == nullptr || length == nullptr) return 1;
  // The terminator needs room too: a text of 5 characters with *length 5 is copied without one and
  // returns NELO$_STRTRU, while *length 6 succeeds and is set to 5. On truncation *length keeps
  // its value.
  if (text.size() >= *length) {
    std::memcpy(buffer, text.data(), *length);
    return NELO$_STRTRU;
  }
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  *length = static_cast<uint32_t>(text.size());
  return 1;
}

}  // namespace

// Frees the records directly under the lock; calling remove_live here would take the same lock
// twice and change the list during the walk.
void release_connections() {
  std::lock_guard<std::mutex> hold(g_live_lock);
  if (g_live == nullptr) return;
  for (connection* c : *g_live) {
    if (c->block.handle != -1) (void)pf::socket_close(c->block.handle);
    free_text(c->block.node);
    free_text(c->block.service);
    delete c;
  }
  delete g_live;
  // A null list makes a second call do nothing and lets a later allocation start a new one.
  g_live = nullptr;
}

// Any lookup failure becomes null, which the entry points report as NELO$_INVALID_ARGUMENT.
connection* find_connection(uint32_t token) {
  void* object = nullptr;
  if (nelo_token_lookup(token, k_token_connection, &object) != 1) return nullptr;
  return static_cast<connection*>(object);
}

}  // namespace nelo::ipc

using namespace nelo::ipc;
namespace pf = nelo::platform;

extern "C" cond_value nelo_ipc_allocate(uint32_t* token, uint32_t nettype, const char* service) {
  // A null service is passed on with length 0, for allocate to refuse.
  return allocate(token, nettype, service, service != nullptr ? std::strlen(service) : 0);
}

// Takes the service with an explicit length, so it needs no terminator. A null pointer of length 0
// is an empty service, a null pointer with a length is an access violation, and a null descriptor
// is refused by allocate.
extern "C" cond_value nelo_ipc_allocate_connection(uint32_t* token, uint32_t nettype, const dsc_descriptor* service) {
  if (service != nullptr && service->dsc_a_pointer == nullptr && service->dsc_w_length != 0) return NELO$_ACCESS_VIOLATION;
  return allocate(token, nettype, service != nullptr ? (service->dsc_a_pointer ? service->dsc_a_pointer : "") : nullptr,
                  service != nullptr ? service->dsc_w_length : 0);
}

// Replaces the node while the connection is inactive; a null descriptor removes it. The local type
// takes no node.
extern "C" cond_value nelo_ipc_set_node(uint32_t token, const dsc_descriptor* node) {
  connection* c = find_connection(token);
  if (c == nullptr) return NELO$_INVALID_ARGUMENT;
  if (c->block.state & NELO_IPC_STATE_ACTIVE) return NELO$_ILLEGAL_OPERATION;
  if (c->block.nettype == NELO_IPC_LOCAL) return NELO$_INVALID_ARGUMENT;
  char* copy = nullptr;
  if (node != nullptr) {
    if (node->dsc_a_pointer == nullptr && node->dsc_w_length != 0) return NELO$_ACCESS_VIOLATION;
    const std::string_view text(node->dsc_a_pointer ? node->dsc_a_pointer : "", node->dsc_w_length);
    // A quote begins the access fields that only the DECnet connect reads, so the TCP/IP type
    // refuses it; the network type may still reach DECnet and keeps it.
    if (c->block.nettype == NELO_IPC_TCPIP && text.find('"') != std::string_view::npos) return NELO$_INVALID_NODE;
    copy = copy_text(text.data(), text.size());
    if (copy == nullptr) return NELO$_INSVIRMEM;
  }
  // The old node is freed only after the copy succeeded, so any error leaves the earlier node in
  // place.
  free_text(c->block.node);
  c->block.node = copy;
  return 1;
}

extern "C" cond_value nelo_ipc_free_connection(uint32_t token) {
  connection* c = find_connection(token);
  if (c == nullptr) return NELO$_INVALID_ARGUMENT;
  // A transfer still running on another thread (after a disconnect) holds the record.
  if ((c->block.state & NELO_IPC_STATE_ACTIVE) || std::atomic_ref<nelo_ipc_iocb*>(c->block.read_request).load() ||
      std::atomic_ref<nelo_ipc_iocb*>(c->block.write_request).load())
    return NELO$_ILLEGAL_OPERATION;
  // The token goes first, so that it no longer leads to a record being torn down; leaving the live
  // list keeps release_connections from freeing the record again.
  nelo_token_free(token, k_token_connection, c);
  remove_live(c);
  free_text(c->block.node);
  free_text(c->block.service);
  delete c;
  return 1;
}

// Gives the type asked for at allocation and, separately, the transport in use: a network
// connection that fell back to TCP/IP reports the network type with transport TCP/IP. The
// transport is 0 while not connected, and either output may be null.
extern "C" cond_value nelo_ipc_get_nettype(uint32_t token, uint32_t* nettype, uint32_t* transport) {
  connection* c = find_connection(token);
  if (c == nullptr) return NELO$_INVALID_ARGUMENT;
  const uint32_t s = c->block.state;
  if (nettype != nullptr) *nettype = c->block.nettype;
  if (transport != nullptr)
    *transport = !(s & NELO_IPC_STATE_CONNECTED) ? 0
                 : (s & NELO_IPC_STATE_DECNET)   ? NELO_IPC_DECNET
                 : (s & NELO_IPC_STATE_TCPIP)    ? NELO_IPC_TCPIP
                 : (s & NELO_IPC_STATE_PIPE)     ? NELO_IPC_NAMED_PIPE
                                                 : 0;
  return 1;
}

extern "C" const char* nelo_ipc_get_nettype_name(uint32_t nettype) {
  if (nettype < NELO_IPC_LOCAL || nettype > NELO_IPC_NAMED_PIPE) return nullptr;
  return k_nettype_names[nettype - 1];
}

// The node is the text set by the caller; the peer depends on the transport. DECnet and TCP/IP ask
// the socket, while a pipe repeats the node text. The peer is empty when there is no connection.
extern "C" cond_value nelo_ipc_get_node(uint32_t token, char* node, uint32_t* node_length, char* peer,
                                        uint32_t* peer_length) {
  connection* c = find_connection(token);
  if (c == nullptr) return NELO$_INVALID_ARGUMENT;
  const std::string node_text = c->block.node != nullptr ? c->block.node : "";
  std::string peer_text;
  const uint32_t s = c->block.state;
  if (s & NELO_IPC_STATE_CONNECTED) {
    if (s & NELO_IPC_STATE_DECNET) {
      pf::DecnetNodeAddress address{};
      if (pf::decnet_peer(c->block.handle, &address) == 0)
        if (const char* text = nelo_dnet_htoa(&address)) peer_text = text;
    } else if (s & NELO_IPC_STATE_PIPE) {
      peer_text = node_text;
    } else {
      pf::socket_peer_name(c->block.handle, &peer_text);
    }
  }
  // Both texts are delivered even when the first is truncated; the node's status is returned
  // before the peer's.
  cond_value a = give_text(node_text, node, node_length);
  cond_value b = give_text(peer_text, peer, peer_length);
  return a != 1 ? a : b;
}

extern "C" void nelo_ipc_dump_connection(const nelo_ipc_connection* c) {
  if (c == nullptr) return;
  const uint32_t s = c->state;
  // Each state bit adds its own word or an empty text, so several can show together, as in "TCP/IP
  // Connected".
  nelo_printf("  State = %s%s%s%s%s%s%s\n", (s & NELO_IPC_STATE_ACTIVE) ? "" : "Inactive",
              (s & NELO_IPC_STATE_DECNET) ? "DECnet" : "", (s & NELO_IPC_STATE_TCPIP) ? "TCP/IP" : "",
              (s & NELO_IPC_STATE_PIPE) ? "Named Pipe" : "", (s & NELO_IPC_STATE_CONNECTED) ? " Connected" : "",
              (s & NELO_IPC_STATE_DISCONNECTING) ? " Disconnecting" : "",
              (s & NELO_IPC_STATE_LISTENING) ? " Listening" : "");
  if (c->nettype >= NELO_IPC_LOCAL && c->nettype <= NELO_IPC_SERVER)
    nelo_printf("  Net Type = %s\n", k_nettype_names[c->nettype - 1]);
  if (c->node != nullptr) nelo_printf("  Node Name = %s\n", c->node);
  if (c->service != nullptr) nelo_printf("  Service Name = %s\n", c->service);
  if (c->read_request != nullptr)
    nelo_printf("  Read IOCB = 0x%lX\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c->read_request)));
  if (c->write_request != nullptr)
    nelo_printf("  Write IOCB = 0x%lX\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c->write_request)));
  // An inactive block has no socket to show.
  if (s & NELO_IPC_STATE_ACTIVE) nelo_printf("  Socket Handle = 0x%X\n", static_cast<unsigned>(c->handle));
}
