// Lets the test binary serve as the child program of the process tests: started with
// PLATFORM_TEST_CHILD_OUTPUT in its environment, it writes its arguments (each ended by a
// NUL, as the system holds them) and whether descriptor PLATFORM_TEST_CHILD_FD is open
// into that file, and exits with the code in PLATFORM_TEST_CHILD_EXIT before any test runs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

[[maybe_unused]] const bool g_is_child = [] {
  const char* output = std::getenv("PLATFORM_TEST_CHILD_OUTPUT");
  if (output == nullptr) return false;
  const char* fd = std::getenv("PLATFORM_TEST_CHILD_FD");
  bool fd_open = fd != nullptr && ::fcntl(std::atoi(fd), F_GETFD) != -1;  // before opening others
  int out = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int in = ::open("/proc/self/cmdline", O_RDONLY);
  char buffer[8192];
  ssize_t n = ::read(in, buffer, sizeof buffer);
  if (n > 0 && ::write(out, buffer, static_cast<size_t>(n)) != n) ::_exit(99);
  if (fd != nullptr) {
    const char* state = fd_open ? "open" : "closed";
    if (::write(out, state, std::strlen(state)) < 0) ::_exit(99);
  }
  ::close(out);
  const char* code = std::getenv("PLATFORM_TEST_CHILD_EXIT");
  ::_exit(code != nullptr ? std::atoi(code) : 0);
}();

}  // namespace
