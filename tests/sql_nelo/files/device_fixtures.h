// Fixtures of the device-class queries: standard streams put on a file, a pipe or
// /dev/null (or closed) for the length of a scope, for the names SYS$INPUT, SYS$OUTPUT and
// SYS$ERROR; and a block device of this machine. Each gtest case runs in its own process,
// so moving a stream of the test process is safe; nothing should be printed while one is
// moved.
#ifndef TESTS_SQL_NELO_FILES_DEVICE_FIXTURES_H
#define TESTS_SQL_NELO_FILES_DEVICE_FIXTURES_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

enum class stream_target { file, pipe, null_device, closed };

inline const char* target_name(stream_target t) {
  switch (t) {
    case stream_target::file: return "file";
    case stream_target::pipe: return "pipe";
    case stream_target::null_device: return "/dev/null";
    case stream_target::closed: return "closed";
  }
  return "?";
}

// Puts standard stream `stream` (0, 1, 2) on `target` until destroyed; ok() tells
// whether that worked. The stream is given back and every descriptor opened is closed.
class redirected_stream {
 public:
  redirected_stream(int stream, stream_target target) : stream_(stream), saved_(::dup(stream)) {
    std::fflush(nullptr);
    int fd = -1;
    switch (target) {
      case stream_target::file: {
        char path[] = "/tmp/nelo_stream_XXXXXX";
        fd = ::mkstemp(path);
        if (fd >= 0) ::unlink(path);
        break;
      }
      case stream_target::pipe:
        if (::pipe(pipe_) == 0) fd = stream == 0 ? pipe_[0] : pipe_[1];
        break;
      case stream_target::null_device:
        fd = ::open("/dev/null", O_RDWR);
        break;
      case stream_target::closed:
        ok_ = saved_ >= 0 && ::close(stream) == 0;
        return;
    }
    ok_ = saved_ >= 0 && fd >= 0 && ::dup2(fd, stream) == stream;
    if (target != stream_target::pipe && fd >= 0) ::close(fd);
  }
  ~redirected_stream() {
    std::fflush(nullptr);
    if (saved_ >= 0) {
      ::dup2(saved_, stream_);
      ::close(saved_);
    }
    for (int fd : pipe_)
      if (fd >= 0) ::close(fd);
  }
  redirected_stream(const redirected_stream&) = delete;
  redirected_stream& operator=(const redirected_stream&) = delete;

  bool ok() const { return ok_; }

 private:
  int stream_;
  int saved_;
  int pipe_[2] = {-1, -1};
  bool ok_ = false;
};

// The first block device under /dev, or "" when there is none.
inline std::string first_block_device() {
  DIR* dir = ::opendir("/dev");
  if (dir == nullptr) return "";
  std::string found;
  while (const dirent* e = ::readdir(dir)) {
    const std::string path = std::string("/dev/") + e->d_name;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
      found = path;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

#endif
