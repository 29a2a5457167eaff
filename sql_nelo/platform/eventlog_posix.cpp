// POSIX implementation of the event log: syslog, or an append-only log file.
#include "platform/eventlog.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/error.h"
#include "platform/syscall_posix.h"

namespace nelo::platform {

// Holds its own copy of the name, so the caller's view need not outlive registration. It never
// changes afterwards, and reports only read it.
class EventSource {
 public:
  explicit EventSource(std::string_view name) : name(name) {}
  std::string name;
};

namespace {

// Never deleted, so events can still be reported while static objects are being destroyed at exit.
std::mutex& syslog_lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// A value outside the enumeration is named "information"; priority() falls back the same way, so
// text and priority agree.
const char* type_name(EventType t) {
  switch (t) {
    case EventType::error: return "error";
    case EventType::warning: return "warning";
    default: return "information";
  }
}

int priority(EventType t) {
  switch (t) {
    case EventType::error: return LOG_ERR;
    case EventType::warning: return LOG_WARNING;
    default: return LOG_INFO;
  }
}

// Keeps an event on one line, whatever the name, user or strings contain.
std::string flat(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

}  // namespace

uint32_t event_source_register(std::string_view name, EventSource** out) {
  if (out == nullptr) return kErrorInvalidParameter;
  *out = new EventSource(name);
  return kErrorSuccess;
}

uint32_t event_source_deregister(EventSource* source) {
  if (source == nullptr) return kErrorInvalidHandle;
  delete source;
  return kErrorSuccess;
}

uint32_t event_report(EventSource* source, EventType type, uint16_t category, uint32_t event_id, std::string_view user,
                      const std::string_view* strings, size_t count) {
  if (source == nullptr) return kErrorInvalidHandle;
  // Both destinations share this text, for example "svc warning category=3 event=17 user=ann: disk
  // | full".
  std::string body = flat(source->name) + " " + type_name(type) + " category=" + std::to_string(category) +
                     " event=" + std::to_string(event_id) + " user=" + flat(user) + ":";
  for (size_t i = 0; i < count; ++i) body += (i == 0 ? " " : " | ") + flat(strings[i]);
  const char* file = std::getenv("NELO_EVENT_LOG_FILE");
  // Looked up for each event; an empty value counts as unset and selects syslog.
  if (file == nullptr || *file == '\0') {
    std::lock_guard<std::mutex> hold(syslog_lock());
    ::syslog(LOG_USER | priority(type), "%s", body.c_str());
    return kErrorSuccess;
  }
  char stamp[32];
  std::time_t now = std::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  // The format ends in a blank that parts the time from the body.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
  std::string line = stamp + body + "\n";
  // Opened anew for each event, so a log file that was renamed or removed is created again.
  // O_APPEND puts each write at the current end, even with several writers; a new file is open to
  // its owner only.
  int fd = retry_on_eintr([&] { return ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600); });
  if (fd < 0) return error_from_errno(errno);
  // One write per event, so that lines of several processes do not interleave.
  ssize_t n = retry_on_eintr([&] { return ::write(fd, line.data(), line.size()); });
  // A short write is not continued but reported as a write fault. errno is read here, before close
  // can change it.
  uint32_t rc = n == static_cast<ssize_t>(line.size()) ? kErrorSuccess : n < 0 ? error_from_errno(errno) : kErrorWriteFault;
  ::close(fd);
  return rc;
}

uint32_t event_report(EventSource* source, EventType type, uint16_t category, uint32_t event_id, std::string_view user,
                      std::initializer_list<std::string_view> strings) {
  return event_report(source, type, category, event_id, user, strings.begin(), strings.size());
}

}  // namespace nelo::platform
