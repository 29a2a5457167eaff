// Connecting and disconnecting over named pipes, TCP/IP and DECnet.
//
// Named pipes "\\node\pipe\NAME" are Unix-domain stream sockets NAME in the pipe
// directory (NELO$IPC_PIPE_DIRECTORY); only the local system ("." or a local node) has
// them. Connects are bounded by NELO$IPC_CONNECT_TIMEOUT (see sql_nelo/ipc.h).
#include <sql_nelo/conditions.h>

#include <cstring>
#include <string>
#include <vector>

#include "ipc/connection.h"
#include "platform/error.h"
#include "platform/socket.h"

namespace nelo::ipc {
namespace {

namespace pf = nelo::platform;

// Opens and closes the socket of an allocated connection. nelo_ipc_connect checks the record's
// state, then connect_by_type picks a transport routine, which finds the node and service and,
// only once connected, stores the socket in the block and sets the state bits. Failures come back
// as an outcome, whose system error becomes the caller's secondary status. nelo_ipc_disconnect
// closes the socket and makes the record inactive, so that it can be connected again.
constexpr uint32_t k_default_connect_timeout_s = 30;

// A default outcome is a success, which is why the transports end with an empty return {}.
struct outcome {
  cond_value status = 1;
  uint32_t error = 0;  // the system error behind a failure, 0 when none
};

outcome fail(cond_value status, uint32_t error = 0) { return outcome{status, error}; }

// The name becomes one entry under the pipe directory, so a slash or a dot name, which would lead
// elsewhere, is refused.
bool valid_pipe_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

outcome connect_pipe(connection* c) {
  const std::string node = c->block.node != nullptr ? c->block.node : ".";
  if (node != "." && !node_is_local(node)) return fail(NELO$_CONNECT_FAILED, pf::kErrorBadNetPath);
  const std::string service = c->block.service;
  if (!valid_pipe_name(service)) return fail(NELO$_CONNECT_FAILED, pf::kErrorInvalidName);
  const std::string dir = pipe_directory();
  // The directory is checked before anything in it is connected to; a nonzero result is the system
  // error to report.
  if (uint32_t e = pf::check_private_directory(dir)) return fail(NELO$_CONNECT_FAILED, e);
  pf::Socket s = pf::kNoSocket;
  // The setting is in seconds and the result in milliseconds: the default of 30 gives 30000.
  const uint32_t timeout = setting_ms("NELO$IPC_CONNECT_TIMEOUT", k_default_connect_timeout_s);
  if (uint32_t e = pf::local_stream_connect(dir + "/" + service, timeout, &s)) return fail(NELO$_CONNECT_FAILED, e);
  c->block.handle = s;
  c->block.state |= NELO_IPC_STATE_PIPE | NELO_IPC_STATE_CONNECTED;
  return {};
}

// An empty text is not a number, so an empty service never reaches the port conversion as one.
bool all_digits(const char* text) {
  if (*text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

outcome connect_tcp(connection* c) {
  cond_value secondary = 0;
  if (nelo_ipc_nt_init_winsock(&secondary) != 1) return fail(NELO$_NETWORK_UNAVAILABLE);
  char local[256];
  const char* node = c->block.node;
  if (node == nullptr || *node == '\0') {
    nelo_ipc_localhost(NELO_IPC_TCPIP, local, sizeof local);
    node = local;
  }
  // A service name known to the system wins; the text is read as a port number only when that
  // lookup gives 0.
  uint16_t port = pf::service_port(c->block.service, "tcp");
  // At most five digits keeps the value below 100000, so strtoul cannot overflow; the range test
  // then drops 0 and anything above 65535.
  if (port == 0 && all_digits(c->block.service) && std::strlen(c->block.service) <= 5) {
    const unsigned long n = std::strtoul(c->block.service, nullptr, 10);
    // Swaps the two bytes: 1433 is 0x0599 and becomes 0x9905.
    if (n > 0 && n <= 65535) port = static_cast<uint16_t>(((n & 0xFF) << 8) | (n >> 8));  // network order
  }
  if (port == 0) return fail(NELO$_UNKNOWN_SERVICE);
  std::vector<pf::SocketAddress> addresses;
  if (pf::resolve_stream_addresses(node, port, &addresses) != 0) return fail(NELO$_UNKNOWN_NODE);
  pf::Socket s = pf::kNoSocket;
  const uint32_t timeout = setting_ms("NELO$IPC_CONNECT_TIMEOUT", k_default_connect_timeout_s);
  const uint32_t e = pf::tcp_connect(addresses, timeout, &s);
  if (e == pf::kErrorInvalidFunction) {  // keep-alive refused on a connected socket
    nelo_chf_signal_1(NELO$_BUGCHECK);
    return fail(NELO$_BUGCHECK);
  }
  if (e != 0) return fail(NELO$_CONNECT_FAILED, e);
  c->block.handle = s;
  c->block.state |= NELO_IPC_STATE_TCPIP | NELO_IPC_STATE_CONNECTED;
  return {};
}

// The kernel's nodeent as the DECnet library returns it.
struct nodeent_dn {
  char* name;
  uint16_t addrtype;
  uint16_t length;
  uint8_t* address;
};

// The node may carry up to three blank-separated fields in quotes after its name: A"B C" gives
// node A with fields B and C. They are split off before the name is looked up and go to
// decnet_connect.
outcome connect_decnet(connection* c) {
  cond_value secondary = 0;
  if (nelo_ipc_nt_init_winsock(&secondary) != 1 || decnet() == nullptr) return fail(NELO$_NETWORK_UNAVAILABLE);
  std::string node = c->block.node != nullptr ? c->block.node : "";
  std::string fields[3];
  const std::size_t quote = node.find('"');
  if (quote != std::string::npos) {
    const std::size_t close = node.find('"', quote + 1);
    // Without a closing quote the fields run to the end of the text; anything after a closing
    // quote is dropped by the erase below.
    std::string access = node.substr(quote + 1, close == std::string::npos ? std::string::npos : close - quote - 1);
    node.erase(quote);
    std::size_t n = 0, at = 0;
    while (at < access.size()) {
      while (at < access.size() && access[at] == ' ') ++at;
      // For the fields "A  BC" the first end is 1, giving A; the blanks are then skipped to 3, and
      // with no further blank BC runs to the end. Trailing blanks add no field.
      std::size_t end = access.find(' ', at);
      if (at < access.size()) {
        if (n == 3) return fail(NELO$_INVALID_ARGUMENT);
        fields[n++] = access.substr(at, end == std::string::npos ? std::string::npos : end - at);
      }
      at = end == std::string::npos ? access.size() : end;
    }
    // Once a quote is present the first field is required, so empty quotes are refused; the other
    // two may be empty.
    if (fields[0].empty() || fields[0].size() > 40 || fields[1].size() > 40 || fields[2].size() > 40)
      return fail(NELO$_INVALID_ARGUMENT);
  }
  // No name, or only a quoted part, means the local node, with "0" when its name cannot be had.
  if (node.empty()) {
    const char* local = nelo_getnodename();
    node = local != nullptr ? local : "0";
  }
  const auto* entry = static_cast<const nodeent_dn*>(nelo_getnodebyname(node.c_str()));
  if (entry == nullptr || entry->address == nullptr) return fail(NELO$_UNKNOWN_NODE);
  pf::DecnetNodeAddress address{};
  // The copy is limited to the room in address.bytes, whatever length the library reports.
  address.length = std::min<uint16_t>(entry->length, sizeof address.bytes);
  std::memcpy(address.bytes, entry->address, address.length);
  pf::Socket s = pf::kNoSocket;
  const uint8_t object = static_cast<uint8_t>(nelo_dnet_service_to_object_number(c->block.service));
  // A service with an object number is addressed by that number and an empty name; otherwise the
  // number is 0 and the name is sent.
  const std::string name = object != 0 ? "" : c->block.service;
  if (uint32_t e = pf::decnet_connect(address, object, name, fields[0], fields[1], fields[2], &s))
    return fail(NELO$_CONNECT_FAILED, e);
  c->block.handle = s;
  c->block.state |= NELO_IPC_STATE_DECNET | NELO_IPC_STATE_CONNECTED;
  return {};
}

// Local and network types try the named pipe, then TCP/IP, then DECnet, and stop at the first
// success. When all three fail, the pipe's failure is the one reported, not the last one met.
outcome connect_by_type(connection* c) {
  switch (c->block.nettype) {
    case NELO_IPC_LOCAL:
    case NELO_IPC_NETWORK: {
      outcome pipe = connect_pipe(c);
      if (pipe.status == 1) return pipe;
      if (connect_tcp(c).status == 1) return {};
      if (connect_decnet(c).status == 1) return {};
      return pipe;
    }
    case NELO_IPC_DECNET:
      return connect_decnet(c);
    case NELO_IPC_TCPIP:
      return connect_tcp(c);
    case NELO_IPC_NAMED_PIPE:
      return connect_pipe(c);
    // The server type passes the range test in nelo_ipc_connect but has no transport here, so it
    // ends as an invalid argument.
    default:
      return fail(NELO$_INVALID_ARGUMENT);
  }
}

}  // namespace
}  // namespace nelo::ipc

using namespace nelo::ipc;
namespace pf = nelo::platform;

extern "C" cond_value nelo_ipc_connect(uint32_t token, cond_value* secondary) {
  if (secondary != nullptr) *secondary = 0;
  connection* c = find_connection(token);
  if (c == nullptr) return NELO$_INVALID_ARGUMENT;
  if (c->block.state & NELO_IPC_STATE_ACTIVE) return NELO$_ILLEGAL_OPERATION;
  if (c->block.service == nullptr || c->block.nettype < NELO_IPC_LOCAL || c->block.nettype > NELO_IPC_NAMED_PIPE)
    return NELO$_INVALID_ARGUMENT;
  // Read afresh at each connect, so a changed setting takes effect at the next one; 0 when it is
  // not defined.
  c->io_timeout_ms = setting_ms("NELO$IPC_IO_TIMEOUT", 0);
  outcome o = connect_by_type(c);
  if (o.status != 1) {
    c->block.state = 0;  // a failed connect leaves the connection inactive
    if (o.error != 0 && secondary != nullptr) *secondary = syserr_to_status(o.error);
  }
  return o.status;
}

extern "C" cond_value nelo_ipc_disconnect(uint32_t token, cond_value* secondary) {
  if (secondary != nullptr) *secondary = 0;
  connection* c = find_connection(token);
  if (c == nullptr) return NELO$_INVALID_ARGUMENT;
  if (!(c->block.state & NELO_IPC_STATE_CONNECTED)) return NELO$_ILLEGAL_OPERATION;
  // CONNECTED goes before the socket is closed, so the routines that test that bit before using
  // the handle no longer do so.
  c->block.state = (c->block.state & ~NELO_IPC_STATE_CONNECTED) | NELO_IPC_STATE_DISCONNECTING;
  cond_value st = 1;
  // A failed close is reported, but the record still becomes inactive and the handle is forgotten.
  if (uint32_t e = pf::socket_close(c->block.handle)) {
    st = NELO$_OPFAIL;
    if (secondary != nullptr) *secondary = syserr_to_status(e);
  }
  // -1 marks "no socket"; release_connections would otherwise close the old number again, which
  // may by then belong to another file.
  c->block.handle = -1;
  c->block.state &= ~NELO_IPC_STATE_ACTIVE;
  return st;
}
