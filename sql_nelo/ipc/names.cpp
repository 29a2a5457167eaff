// Names and nodes: parsing node::service and service@node, the local host and DECnet
// node names, host and service look-ups, the socket layer start-up and the DECnet
// library.
#include <sql_nelo/conditions.h>
#include <sql_nelo/ipc.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include "ipc/connection.h"
#include "platform/module.h"
#include "platform/socket.h"
#include "platform/sync.h"
#include "runtime/process_locks.h"

namespace nelo::ipc {
namespace {

namespace pf = nelo::platform;

// The DECnet library: looked up on this platform as libdnet (the linux-decnet user
// library) under its usual names; all four routines must be there.
const decnet_library* load_decnet() {
  // The versioned name is tried first. A module lacking any of the four routines is closed and the
  // next name is tried.
  for (const char* name : {"libdnet.so.2", "libdnet.so"}) {
    nelo_handle module = pf::module_open(name);
    if (module == nullptr) continue;
    decnet_library lib{};
    lib.dnet_eof = reinterpret_cast<int (*)(int)>(pf::module_symbol(module, "dnet_eof"));
    lib.dnet_htoa = reinterpret_cast<char* (*)(const void*)>(pf::module_symbol(module, "dnet_htoa"));
    lib.getnodebyname = reinterpret_cast<void* (*)(const char*)>(pf::module_symbol(module, "getnodebyname"));
    lib.getnodename = reinterpret_cast<char* (*)()>(pf::module_symbol(module, "getnodename"));
    // The module stays open on success, since the copied pointers lead into its code.
    if (lib.dnet_eof && lib.dnet_htoa && lib.getnodebyname && lib.getnodename) return new (std::nothrow) decnet_library(lib);
    pf::module_close(module);
  }
  return nullptr;
}

struct parsed_node {
  std::size_t start, end;  // 0-based, end exclusive
};

}  // namespace

// The static is initialised once, even with several threads calling. A null result is kept as
// well, so a library that was absent at the first call is not looked for again.
const decnet_library* decnet() {
  static const decnet_library* lib = load_decnet();
  return lib;
}

// Copies exactly length bytes and adds the terminator, so the source need not be terminated.
// Returns null when memory runs out; the copy is released with free_text.
char* copy_text(const char* text, std::size_t length) {
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

void free_text(char* text) { delete[] text; }

// Tries three tests in turn: the literal "0", an IPv4 address belonging to this machine, then an
// exact, case-sensitive match with the DECnet node name. A name that does not resolve simply moves
// on to the last test.
bool node_is_local(const std::string& node) {
  if (node == "0") return true;
  uint8_t address[4];
  if (pf::resolve_ipv4(node.c_str(), address) == 0) {
    uint32_t word;
    // Copies the four bytes in the order the resolver gave them, without swapping.
    std::memcpy(&word, address, 4);
    if (pf::is_local_ipv4(word)) return true;
  }
  if (const decnet_library* lib = decnet()) {
    const char* local = lib->getnodename();
    if (local != nullptr && node == local) return true;
  }
  return false;
}

}  // namespace nelo::ipc

using namespace nelo::ipc;
namespace pf = nelo::platform;

// Positions are returned 1-based with an inclusive end, and outputs are written only once the
// whole name has passed the checks. For "a::svc" with a remote, kind is 2, the node is 1 to 1 and
// the service 4 to 6.
extern "C" cond_value nelo_ipc_parse_name(const dsc_descriptor* name, uint32_t* kind, uint32_t* node_start,
                                          uint32_t* node_end, uint32_t* service_start, uint32_t* service_end) {
  if (name == nullptr || kind == nullptr || node_start == nullptr || node_end == nullptr ||
      service_start == nullptr || service_end == nullptr || (name->dsc_w_length != 0 && name->dsc_a_pointer == nullptr))
    return NELO$_ACCESS_VIOLATION;
  const std::string_view text(name->dsc_a_pointer, name->dsc_w_length);
  if (text.empty()) return NELO$_INVALID_NAME;
  std::size_t begin = 0, end = text.size();
  std::vector<parsed_node> nodes;
  // service@node@node...: nodes from the last "@" backwards.
  for (std::size_t at; (at = text.substr(begin, end - begin).rfind('@')) != std::string_view::npos;) {
    // For "svc@a@b" this adds b (6 to 7), then a (4 to 5), and leaves end at 3, just after the
    // service.
    nodes.push_back({begin + at + 1, end});
    end = begin + at;
  }
  // node::node::service: nodes from the first "::" onwards.
  for (std::size_t colons; (colons = text.substr(begin, end - begin).find("::")) != std::string_view::npos;) {
    // The search result is relative to begin, hence the addition. For "a::b::svc" this adds a (0
    // to 1), then b (3 to 4), and leaves begin at 6.
    nodes.push_back({begin, begin + colons});
    begin += colons + 2;
  }
  // Catches a missing service, as in "a::" or "@a".
  if (begin >= end) return NELO$_INVALID_NAME;
  // Catches an empty node, as in "::svc" or "svc@".
  for (const parsed_node& n : nodes)
    if (n.start >= n.end) return NELO$_INVALID_NAME;
  *kind = 1;
  *node_start = *node_end = 0;
  // The first node that is not local is reported and the rest are ignored. With none, kind stays 1
  // and both node positions stay 0.
  for (const parsed_node& n : nodes) {
    if (node_is_local(std::string(text.substr(n.start, n.end - n.start)))) continue;
    *kind = 2;
    *node_start = static_cast<uint32_t>(n.start + 1);
    *node_end = static_cast<uint32_t>(n.end);
    break;
  }
  *service_start = static_cast<uint32_t>(begin + 1);
  *service_end = static_cast<uint32_t>(end);
  return 1;
}

extern "C" cond_value nelo_ipc_localhost(uint32_t kind, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return NELO$_UNKNOWN_NODE;
  std::string name;
  if (kind == NELO_IPC_DECNET) {
    const decnet_library* lib = decnet();
    const char* local = lib != nullptr ? lib->getnodename() : nullptr;
    // A DECnet name that does not fit is replaced by "0", which node_is_local accepts as this
    // machine, rather than cut short.
    name = local != nullptr && std::strlen(local) < size ? local : "0";
  } else if (kind == NELO_IPC_TCPIP) {
    if (pf::host_name(&name) != 0 || name.empty()) name = "localhost";
  } else {
    return NELO$_UNKNOWN_NODE;
  }
  // Leaves room for the terminator; a TCP/IP host name that is too long is truncated, and the call
  // still returns 1.
  const std::size_t n = std::min<std::size_t>(name.size(), size - 1);
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
  return 1;
}

extern "C" int nelo_ipc_host_to_ipaddr(const char* host, uint8_t address[4]) {
  if (host == nullptr || address == nullptr) return 1;
  return pf::resolve_ipv4(host, address) == 0 ? 0 : 1;
}

extern "C" int nelo_ipc_is_local_ipaddr(uint32_t address) { return pf::is_local_ipv4(address) ? 1 : 0; }

extern "C" uint16_t nelo_ipc_service_to_port(const char* service) { return pf::service_port(service, "tcp"); }

extern "C" cond_value nelo_ipc_nt_init_winsock(cond_value* secondary) {
  // Once per process, under the initialisation lock; the outcome is kept.
  static cond_value outcome = 0, outcome_secondary = 0;
  {
    pf::CriticalSectionGuard hold(nelo::runtime::initialisation_lock());
    // Zero marks a start not yet tried. A failure is stored as a non-zero status, so it is
    // returned to later callers without another attempt.
    if (outcome == 0) {
      const uint32_t error = pf::socket_layer_start();
      outcome = error == 0 ? 1 : NELO$_NETWORK_UNAVAILABLE;
      outcome_secondary = error == 0 ? 0 : syserr_to_status(error);
    }
  }
  // Read after the lock is released: every caller has passed through it, and the values no longer
  // change once set.
  if (secondary != nullptr) *secondary = outcome_secondary;
  return outcome;
}

extern "C" int nelo_ipc_load_decnet(void) { return decnet() != nullptr ? 1 : 0; }

extern "C" int nelo_dnet_eof(intptr_t socket) {
  const decnet_library* lib = decnet();
  // Without the library the answer is 1, meaning end of file.
  return lib != nullptr ? lib->dnet_eof(static_cast<int>(socket)) : 1;
}

extern "C" char* nelo_dnet_htoa(const void* node_address) {
  const decnet_library* lib = decnet();
  // A missing library and a null address both give null, without a call into the library.
  return lib != nullptr && node_address != nullptr ? lib->dnet_htoa(node_address) : nullptr;
}

extern "C" void* nelo_getnodebyname(const char* name) {
  const decnet_library* lib = decnet();
  return lib != nullptr && name != nullptr ? lib->getnodebyname(name) : nullptr;
}

extern "C" char* nelo_getnodename(void) {
  const decnet_library* lib = decnet();
  return lib != nullptr ? lib->getnodename() : nullptr;
}

extern "C" uint32_t nelo_dnet_service_to_object_number(const char* service) {
  // The match is exact and case-sensitive; null and every other name give 0.
  return service != nullptr && std::strcmp(service, "ZelServer") == 0 ? 35 : 0;
}
