// A listening peer in a child process of the test, on 127.0.0.1, ::1 or a Unix-domain
// socket: it accepts one connection and runs a behaviour on it, then ends. The child is
// killed and reaped when the peer goes out of scope, so no test can hang on it.
#ifndef TESTS_SQL_NELO_IPC_PEER_H
#define TESTS_SQL_NELO_IPC_PEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

namespace ipc_test {

class Peer {
 public:
  enum class Kind { ipv4, ipv6, unix_socket };
  using Behaviour = std::function<void(int connection)>;

  // Listens (backlog as given) and starts the child; port() or the socket path tell
  // where. listening() is false when the address family is not available.
  Peer(Kind kind, Behaviour behaviour, const std::string& path = "", int backlog = 4) {
    const int family = kind == Kind::ipv4 ? AF_INET : kind == Kind::ipv6 ? AF_INET6 : AF_UNIX;
    listener_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return;
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (kind == Kind::ipv4) {
      auto* a = reinterpret_cast<sockaddr_in*>(&address);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *a;
    } else if (kind == Kind::ipv6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&address);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_un*>(&address);
      a->sun_family = AF_UNIX;
      std::strncpy(a->sun_path, path.c_str(), sizeof a->sun_path - 1);
      length = sizeof *a;
      unlink(path.c_str());
      path_ = path;
    }
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, backlog) != 0) {
      close(listener_);
      listener_ = -1;
      return;
    }
    length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = kind == Kind::ipv4   ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
            : kind == Kind::ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                 : 0;
    if (!behaviour) return;  // a listener that never accepts
    child_ = fork();
    if (child_ == 0) {
      alarm(20);  // a child left behind ends by itself
      int c = accept(listener_, nullptr, nullptr);
      if (c >= 0) behaviour(c);
      _exit(0);
    }
  }
  ~Peer() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (listener_ >= 0) close(listener_);
    if (!path_.empty()) unlink(path_.c_str());
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool listening() const { return listener_ >= 0; }
  int port() const { return port_; }
  int listener() const { return listener_; }
  // Waits for the child to end; its exit status.
  int wait() {
    int status = 0;
    if (child_ > 0 && waitpid(child_, &status, 0) == child_) child_ = -1;
    return status;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  pid_t child_ = -1;
  std::string path_;
};

// Echoes what it receives until the connection closes.
inline void echo(int c) {
  char buffer[4096];
  for (ssize_t n; (n = recv(c, buffer, sizeof buffer, 0)) > 0;) send(c, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
}

}  // namespace ipc_test

#endif
