#include "lineread.h"

#include <fcntl.h>
#include <histedit.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sql_nelo/runtime.h>

#include "text.h"

#include <cerrno>
#include <cstring>
#include <cwchar>

namespace zelsh {

namespace {

const wchar_t* promptOf(EditLine* el) {
  static thread_local std::wstring wide;
  LineReader* self = nullptr;
  el_get(el, EL_CLIENTDATA, &self);
  wide.clear();
  for (char c : self->prompt_) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return wide.c_str();
}

// Reads one character from the terminal: waits in short steps so that a Ctrl-C (which
// the runtime's control-C service marks instead of ending the process) ends the read.
// UTF-8 is decoded here. Returns 1 with a character, 0 at the end of input or after a
// Ctrl-C, -1 on a read error.
int readChar(EditLine* el, wchar_t* out) {
  LineReader* self = nullptr;
  el_get(el, EL_CLIENTDATA, &self);
  unsigned char bytes[4];
  int have = 0, need = 1;
  while (have < need) {
    pollfd p{0, POLLIN, 0};
    const int r = ::poll(&p, 1, 100);
    if (nelo_utl_check_cntrl_c() != 0) {
      self->interrupted_ = true;
      return 0;
    }
    if (r < 0 && errno != EINTR) return -1;
    if (r <= 0) continue;
    unsigned char c = 0;
    const ssize_t n = ::read(0, &c, 1);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (have == 0 && c == 0x03) {
      // Ctrl-C as a character: the terminal is in a mode that does not turn it into SIGINT.
      self->interrupted_ = true;
      return 0;
    }
    if (have == 0) {
      need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    } else if ((c & 0xC0) != 0x80) {
      // A broken sequence: its first byte stands for itself.
      *out = static_cast<wchar_t>(bytes[0]);
      return 1;
    }
    bytes[have++] = c;
  }
  if (need == 1) {
    *out = static_cast<wchar_t>(bytes[0]);
    return 1;
  }
  uint32_t cp = bytes[0] & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
  for (int k = 1; k < need; ++k) cp = (cp << 6) | (bytes[k] & 0x3F);
  *out = static_cast<wchar_t>(cp);
  return 1;
}

std::string toUtf8(const wchar_t* w, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) appendUtf8(s, static_cast<uint32_t>(w[k]));
  return s;
}

}  // namespace

LineReader::LineReader(const char* program, std::string historyPath, std::vector<std::string> secrets)
    : path_(std::move(historyPath)), secrets_(std::move(secrets)) {
  el_ = el_init(program, stdin, stdout, stderr);
  hist_ = history_init();
  HistEvent ev;
  history(hist_, &ev, H_SETSIZE, 1000);
  history(hist_, &ev, H_SETUNIQUE, 1);
  if (!path_.empty()) history(hist_, &ev, H_LOAD, path_.c_str());
  el_set(el_, EL_CLIENTDATA, this);
  el_set(el_, EL_EDITOR, "emacs");
  el_wset(el_, EL_PROMPT, &promptOf);
  el_wset(el_, EL_GETCFN, &readChar);
  el_set(el_, EL_HIST, history, hist_);
  el_source(el_, nullptr);  // the user's ~/.editrc, as other libedit programs read it
}

LineReader::~LineReader() {
  save();
  if (el_ != nullptr) el_end(el_);
  if (hist_ != nullptr) history_end(hist_);
}

LineReader::Result LineReader::read(const std::string& prompt, std::string& line) {
  prompt_ = prompt;
  interrupted_ = false;
  int n = 0;
  const wchar_t* got = el_wgets(el_, &n);
  if (interrupted_) {
    el_reset(el_);
    return Interrupted;
  }
  if (got == nullptr || n <= 0) {
    el_reset(el_);
    return End;
  }
  line = toUtf8(got, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return Line;
}

void LineReader::remember(const std::string& line) {
  if (line.find_first_not_of(" \t") == std::string::npos) return;
  for (const auto& s : secrets_)
    if (!s.empty() && line.find(s) != std::string::npos) return;
  HistEvent ev;
  history(hist_, &ev, H_ENTER, line.c_str());
}

void LineReader::save() {
  if (path_.empty() || hist_ == nullptr) return;
  // The file is made (or kept) owner-only before libedit writes it.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  ::close(fd);
  HistEvent ev;
  history(hist_, &ev, H_SAVE, path_.c_str());
}

}  // namespace zelsh
