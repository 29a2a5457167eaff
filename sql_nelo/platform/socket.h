// Portable interface of stream connections: only operating-system independent
// declarations live here.
//
// Windows notion -> POSIX stand-in:
//   WSAStartup                   -> nothing to start (socket_layer_start always succeeds)
//   gethostbyname, inet_addr     -> getaddrinfo (IPv4 and IPv6; names and numeric forms)
//   getservbyname(name, "tcp")   -> getservbyname_r
//   socket/connect (blocking)    -> a non-blocking connect awaited with poll up to a time
//                                   limit, then a blocking socket with SO_KEEPALIVE
//   send/recv                    -> send (MSG_NOSIGNAL) / recv, each preceded by a poll when
//                                   a time limit is given
//   CreateFile("\\.\pipe\name")  -> connect on a Unix-domain stream socket; a full listen
//                                   queue is the busy pipe (ERROR_PIPE_BUSY) and is retried
//                                   until the time limit
//   DECnet sockets (dnet.dll)    -> AF_DECnet sequenced-packet sockets with the kernel's
//                                   sockaddr_dn and accessdata_dn layouts
//   WSAGetLastError              -> the errno of the failing call, converted once
#ifndef SQL_NELO_PLATFORM_SOCKET_H
#define SQL_NELO_PLATFORM_SOCKET_H

#include <cstdint>
#include <string>
#include <vector>

namespace nelo::platform {

using Socket = intptr_t;
inline constexpr Socket kNoSocket = -1;
inline constexpr uint32_t kNoTimeLimit = 0;  // for the time limits below

// An IPv4 or IPv6 socket address.
struct SocketAddress {
  uint8_t bytes[28];
  uint32_t length;
};

// Starts the socket layer. Returns 0 (nothing can fail on this platform).
uint32_t socket_layer_start();

// The stream addresses of `host` (a name or a numeric IPv4 or IPv6 form) with `port`
// (network order). Returns 0 with at least one address, or kWsaHostNotFound.
uint32_t resolve_stream_addresses(const char* host, uint16_t port, std::vector<SocketAddress>* out);

// The first IPv4 address of `host` (network order bytes). Returns 0 or kWsaHostNotFound.
uint32_t resolve_ipv4(const char* host, uint8_t address[4]);

// The port of `service` for `protocol` from the services database, network order; 0 none.
uint16_t service_port(const char* service, const char* protocol);

// The host's name. Returns 0, or the error of the failure (*name empty).
uint32_t host_name(std::string* name);

// True when the IPv4 address (network order) is a loopback address or one of an
// interface of this host.
bool is_local_ipv4(uint32_t address);

// Connects a stream socket to the first of `addresses` that accepts within `timeout_ms`
// each (kNoTimeLimit: the system's own limit), with keep-alive on. Returns 0 with the
// socket in *out (the caller owns it), or the error of the last attempt (kWsaETimedOut
// when the time ran out); a socket on which keep-alive cannot be set gives
// kErrorInvalidFunction (the caller treats that as an internal fault).
uint32_t tcp_connect(const std::vector<SocketAddress>& addresses, uint32_t timeout_ms, Socket* out);

// Connects to the Unix-domain stream socket at `path`, retrying while its listen queue is
// full, for at most `timeout_ms` (kNoTimeLimit: no limit). Returns 0 with the socket, or
// the error (kErrorFileNotFound: no such socket; kWsaEConnRefused: nobody listens;
// kWsaETimedOut; kErrorFilenameExcedRange: path too long).
uint32_t local_stream_connect(const std::string& path, uint32_t timeout_ms, Socket* out);

// Checks that `directory` is a directory that only its owner may write to, owned by root
// or by the process's user. Returns 0, kErrorPathNotFound, or kErrorAccessDenied.
uint32_t check_private_directory(const std::string& directory);

// One send of up to `length` bytes, waiting at most `timeout_ms` for room. Returns 0 with
// the count in *sent, or the error (kWsaETimedOut, kErrorBrokenPipe, kWsaEConnReset ...).
uint32_t socket_send(Socket s, const void* buffer, uint32_t length, uint32_t timeout_ms, uint32_t* sent);

// One receive of at most `length` bytes, waiting at most `timeout_ms` for data. Returns 0
// with the count in *received (0: the peer closed), or the error.
uint32_t socket_receive(Socket s, void* buffer, uint32_t length, uint32_t timeout_ms, uint32_t* received);

// Closes the socket. Returns 0 or the error.
uint32_t socket_close(Socket s);

// The peer's host name, else its numeric address. Returns 0 or the error.
uint32_t socket_peer_name(Socket s, std::string* name);

// ---- DECnet

// A DECnet node address (the kernel's dn_naddr).
struct DecnetNodeAddress {
  uint16_t length;
  uint8_t bytes[20];
};

// Connects a DECnet sequenced-packet socket to object `number` / `name` on `node`, with
// access data when user is not empty. Returns 0 with the socket, or the error
// (kWsaEAfNoSupport where the kernel has no DECnet).
uint32_t decnet_connect(const DecnetNodeAddress& node, uint8_t number, const std::string& name,
                        const std::string& user, const std::string& password, const std::string& account,
                        Socket* out);

// The DECnet node address of the socket's peer. Returns 0 or the error.
uint32_t decnet_peer(Socket s, DecnetNodeAddress* node);

}  // namespace nelo::platform

#endif
