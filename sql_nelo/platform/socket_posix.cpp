// POSIX implementation of stream connections: generic UNIX code (BSD sockets,
// getaddrinfo, getifaddrs) plus Linux's DECnet socket layout.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/socket.h"
#include "platform/syscall_posix.h"

namespace nelo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The kernel's DECnet records (linux/dn.h), laid out here.
constexpr int kAfDecnet = 12;
constexpr int kDnProtoNsp = 1;
constexpr int kSolDecnet = 205;
constexpr int kSoConAccess = 2;
// Passed to and filled by the kernel as raw bytes, so field order and widths must not change.
// objname has no terminator; objnamel gives its length.
struct SockaddrDn {
  uint16_t family;
  uint8_t flags;
  uint8_t objnum;
  uint16_t objnamel;
  uint8_t objname[16];
  DecnetNodeAddress node;
};
struct AccessDataDn {
  uint8_t accl;
  uint8_t acc[40];
  uint8_t passl;
  uint8_t pass[40];
  uint8_t userl;
  uint8_t user[40];
};

// Waits for the socket to be ready (POLLIN or POLLOUT); 0, or kWsaETimedOut / the error.
uint32_t wait_ready(int fd, short events, uint32_t timeout_ms) {
  // With no limit there is no poll: the blocking send or recv that follows does the waiting.
  if (timeout_ms == kNoTimeLimit) return 0;
  struct pollfd p = {fd, events, 0};
  int rc = retry_on_eintr([&] { return syscalls().poll(&p, 1, static_cast<int>(timeout_ms)); });
  if (rc < 0) return fail_with_errno(errno);
  if (rc == 0) {
    set_last_error(kWsaETimedOut);
    return kWsaETimedOut;
  }
  // An error or hang-up also makes poll return a positive count; the following send or recv then
  // reports it.
  return 0;
}

bool set_blocking(int fd, bool blocking) {
  // The current flags are read first so that only O_NONBLOCK changes.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// A non-blocking connect finished within the time limit. 0 or the error.
uint32_t connect_within(int fd, const sockaddr* address, socklen_t length, uint32_t timeout_ms) {
  // Non-blocking mode makes connect return at once, leaving poll to bound the wait. On an error
  // the descriptor stays open and the caller closes it.
  if (!set_blocking(fd, false)) return fail_with_errno(errno);
  if (syscalls().connect(fd, address, length) != 0) {
    // An interrupted connect carries on in the background, so EINTR is awaited like EINPROGRESS
    // rather than retried.
    if (errno != EINPROGRESS && errno != EINTR) return fail_with_errno(errno);
    struct pollfd p = {fd, POLLOUT, 0};
    int rc = retry_on_eintr(
        [&] { return syscalls().poll(&p, 1, timeout_ms == kNoTimeLimit ? -1 : static_cast<int>(timeout_ms)); });
    if (rc < 0) return fail_with_errno(errno);
    if (rc == 0) {
      set_last_error(kWsaETimedOut);
      return kWsaETimedOut;
    }
    // Readiness only says that the attempt has ended. SO_ERROR tells how: a refused connection
    // polls as ready and yields ECONNREFUSED here, not in errno.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return fail_with_errno(errno);
    if (error != 0) return fail_with_errno(error);
  }
  // Later sends and receives without a time limit rely on a blocking socket.
  if (!set_blocking(fd, true)) return fail_with_errno(errno);
  return 0;
}

}  // namespace

uint32_t socket_layer_start() { return 0; }

uint32_t resolve_stream_addresses(const char* host, uint16_t port, std::vector<SocketAddress>* out) {
  out->clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (host == nullptr || getaddrinfo(host, nullptr, &hints, &list) != 0) {
    set_last_error(kWsaHostNotFound);
    return kWsaHostNotFound;
  }
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(SocketAddress::bytes)) continue;
    SocketAddress s{};
    std::memcpy(s.bytes, a->ai_addr, a->ai_addrlen);
    s.length = a->ai_addrlen;
    // No service was passed to getaddrinfo, so the port is filled in here. It is already in
    // network order and must not be swapped.
    if (a->ai_family == AF_INET) reinterpret_cast<sockaddr_in*>(s.bytes)->sin_port = port;
    else reinterpret_cast<sockaddr_in6*>(s.bytes)->sin6_port = port;
    out->push_back(s);
  }
  freeaddrinfo(list);
  if (out->empty()) {
    set_last_error(kWsaHostNotFound);
    return kWsaHostNotFound;
  }
  return 0;
}

uint32_t resolve_ipv4(const char* host, uint8_t address[4]) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (host == nullptr || getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr) {
    set_last_error(kWsaHostNotFound);
    return kWsaHostNotFound;
  }
  std::memcpy(address, &reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr, 4);
  freeaddrinfo(list);
  return 0;
}

uint16_t service_port(const char* service, const char* protocol) {
  if (service == nullptr) return 0;
  servent entry{};
  servent* found = nullptr;
  char buffer[1024];
  // The strings of entry live in buffer, so only the port number may leave this function. A failed
  // lookup gives 0, just like an unknown service.
  if (getservbyname_r(service, protocol, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return 0;
  return static_cast<uint16_t>(found->s_port);
}

uint32_t host_name(std::string* name) {
  // The zeroed buffer with one byte held back keeps the name terminated even when it is cut.
  char buffer[256] = {};
  name->clear();
  if (gethostname(buffer, sizeof buffer - 1) != 0) return fail_with_errno(errno);
  name->assign(buffer);
  return 0;
}

bool is_local_ipv4(uint32_t address) {
  if ((ntohl(address) >> 24) == 127) return true;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool local = false;
  for (ifaddrs* i = list; i != nullptr && !local; i = i->ifa_next)
    if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET)
      local = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == address;
  freeifaddrs(list);
  return local;
}

uint32_t tcp_connect(const std::vector<SocketAddress>& addresses, uint32_t timeout_ms, Socket* out) {
  *out = kNoSocket;
  // This is the result when the address list is empty.
  uint32_t error = kWsaHostNotFound;
  for (const SocketAddress& a : addresses) {
    const auto* address = reinterpret_cast<const sockaddr*>(a.bytes);
    // Each attempt gets a fresh socket, since the family can differ and a socket whose connect
    // failed should not be reused.
    int fd = syscalls().socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = fail_with_errno(errno);
      continue;
    }
    // The limit applies to each address: three silent addresses at 2000 ms can take 6 seconds.
    error = connect_within(fd, address, a.length, timeout_ms);
    if (error != 0) {
      syscalls().close(fd);
      continue;
    }
    int on = 1;
    // Unlike a failed connect, this ends the search without trying the remaining addresses.
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
      syscalls().close(fd);
      set_last_error(kErrorInvalidFunction);
      return kErrorInvalidFunction;
    }
    *out = fd;
    return 0;
  }
  // Set again because closing the failed socket may have come after the error was recorded.
  set_last_error(error);
  return error;
}

uint32_t local_stream_connect(const std::string& path, uint32_t timeout_ms, Socket* out) {
  *out = kNoSocket;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The equal case is refused too, which leaves room for the terminating NUL that the zeroed
  // address supplies.
  if (path.size() >= sizeof address.sun_path) {
    set_last_error(kErrorFilenameExcedRange);
    return kErrorFilenameExcedRange;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // A non-blocking socket makes a full listen queue show as EAGAIN at once instead of blocking
    // beyond the deadline.
    int fd = syscalls().socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail_with_errno(errno);
    int rc = syscalls().connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved now because close may overwrite errno.
    const int e = rc == 0 ? 0 : errno;
    if (rc == 0 && set_blocking(fd, true)) {
      *out = fd;
      return 0;
    }
    syscalls().close(fd);
    // Here e is 0 only when the connection was made but blocking mode could not be restored; that
    // is reported as EIO.
    if (e != EAGAIN) return fail_with_errno(e == 0 ? EIO : e);
    // The pipe is busy: every instance taken. Wait for one.
    if (timeout_ms != kNoTimeLimit && Clock::now() >= deadline) {
      set_last_error(kWsaETimedOut);
      return kWsaETimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

uint32_t check_private_directory(const std::string& directory) {
  struct stat64 st {};
  // A missing directory is converted as ENOTDIR because callers expect a path error, not a
  // missing-file error.
  if (stat64(directory.c_str(), &st) != 0) return fail_with_errno(errno == ENOENT ? ENOTDIR : errno);
  if (!S_ISDIR(st.st_mode)) {
    set_last_error(kErrorPathNotFound);
    return kErrorPathNotFound;
  }
  if ((st.st_mode & S_IWOTH) != 0 || (st.st_uid != 0 && st.st_uid != geteuid())) {
    set_last_error(kErrorAccessDenied);
    return kErrorAccessDenied;
  }
  return 0;
}

uint32_t socket_send(Socket s, const void* buffer, uint32_t length, uint32_t timeout_ms, uint32_t* sent) {
  *sent = 0;
  const int fd = static_cast<int>(s);
  if (uint32_t e = wait_ready(fd, POLLOUT, timeout_ms)) return e;
  // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end the
  // process. Fewer bytes than length may go out, so callers continue from *sent.
  ssize_t n = retry_on_eintr([&] { return syscalls().send(fd, buffer, length, MSG_NOSIGNAL); });
  if (n < 0) return fail_with_errno(errno);
  *sent = static_cast<uint32_t>(n);
  return 0;
}

uint32_t socket_receive(Socket s, void* buffer, uint32_t length, uint32_t timeout_ms, uint32_t* received) {
  *received = 0;
  const int fd = static_cast<int>(s);
  if (uint32_t e = wait_ready(fd, POLLIN, timeout_ms)) return e;
  ssize_t n = retry_on_eintr([&] { return syscalls().recv(fd, buffer, length, 0); });
  if (n < 0) return fail_with_errno(errno);
  *received = static_cast<uint32_t>(n);
  return 0;
}

uint32_t socket_close(Socket s) {
  if (s < 0) {
    set_last_error(kErrorInvalidHandle);
    return kErrorInvalidHandle;
  }
  // On Linux the descriptor is already released when close reports EINTR; closing again could hit
  // a descriptor another thread has just opened.
  if (syscalls().close(static_cast<int>(s)) != 0 && errno != EINTR) return fail_with_errno(errno);
  return 0;
}

uint32_t socket_peer_name(Socket s, std::string* name) {
  name->clear();
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(static_cast<int>(s), reinterpret_cast<sockaddr*>(&peer), &length) != 0) return fail_with_errno(errno);
  char host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes the first call fail when the address has no name, and the second then gives
  // the numeric form.
  if (getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0 &&
      getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
    set_last_error(kWsaHostNotFound);
    return kWsaHostNotFound;
  }
  name->assign(host);
  return 0;
}

uint32_t decnet_connect(const DecnetNodeAddress& node, uint8_t number, const std::string& name,
                        const std::string& user, const std::string& password, const std::string& account,
                        Socket* out) {
  *out = kNoSocket;
  int fd = syscalls().socket(kAfDecnet, SOCK_SEQPACKET | SOCK_CLOEXEC, kDnProtoNsp);
  if (fd < 0) return fail_with_errno(errno);
  // Access data has to be set before connect. Each field is cut to its 40 bytes and carries its
  // own length, without a terminator.
  if (!user.empty()) {
    AccessDataDn access{};
    access.userl = static_cast<uint8_t>(std::min<size_t>(user.size(), 40));
    std::memcpy(access.user, user.data(), access.userl);
    access.passl = static_cast<uint8_t>(std::min<size_t>(password.size(), 40));
    std::memcpy(access.pass, password.data(), access.passl);
    access.accl = static_cast<uint8_t>(std::min<size_t>(account.size(), 40));
    std::memcpy(access.acc, account.data(), access.accl);
    if (setsockopt(fd, kSolDecnet, kSoConAccess, &access, sizeof access) != 0) {
      // The error is taken before close can change errno.
      uint32_t e = fail_with_errno(errno);
      syscalls().close(fd);
      return e;
    }
  }
  SockaddrDn address{};
  address.family = kAfDecnet;
  address.objnum = number;
  // A name of 20 bytes is cut to the first 16.
  address.objnamel = static_cast<uint16_t>(std::min<size_t>(name.size(), sizeof address.objname));
  std::memcpy(address.objname, name.data(), address.objnamel);
  address.node = node;
  if (retry_on_eintr([&] { return syscalls().connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address); }) != 0) {
    uint32_t e = fail_with_errno(errno);
    syscalls().close(fd);
    return e;
  }
  *out = fd;
  return 0;
}

uint32_t decnet_peer(Socket s, DecnetNodeAddress* node) {
  SockaddrDn peer{};
  socklen_t length = sizeof peer;
  // On failure *node is left untouched.
  if (getpeername(static_cast<int>(s), reinterpret_cast<sockaddr*>(&peer), &length) != 0) return fail_with_errno(errno);
  *node = peer.node;
  return 0;
}

}  // namespace nelo::platform
