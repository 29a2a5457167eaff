// The event-log source of the library and its diagnostic records.
#include <sql_nelo/messages.h>
#include <sql_nelo/messages.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "msgfiles/msg_log.h"
#include "strings/dsc_text.h"
#include "config/env_internal.h"
#include "platform/error.h"
#include "platform/eventlog.h"
#include "platform/process_env.h"
#include "platform/registry.h"
#include "platform/system_info.h"

namespace nelo::messages {
namespace {

// Reports strings as information events through one event source that the whole process shares.
// The source is registered under the lock on first need, by nelo_log_open or by a report. The on
// flag is separate: opening sets it and closing clears it, but report does not test it, so callers
// that depend on it must ask event_logging_on first. The diagnostic routines further down format a
// record into a local buffer and pass it to nelo_log_entry, which returns 1 without reading it.
constexpr const char* kSourceName = "Karvel Zel8";
// The event number is this base plus the number of strings: a line of output is event 8800, and
// the 50 strings nelo_log_mon_entry allows at most give 8849.
constexpr uint32_t kMonEventBase = 8799;

struct EventLog {
  std::mutex lock;  // registration (the initialisation lock's part here)
  platform::EventSource* source = nullptr;
  std::atomic<bool> on{false};
  std::atomic<uint16_t> category{0};
};

EventLog& log() {
  // Never deleted, so the lock and the source remain usable while static objects are destroyed at
  // exit.
  static EventLog* l = new EventLog;
  return *l;
}

// The source, registered on first use. 0 or the registration's error.
uint32_t source(platform::EventSource** out) {
  EventLog& l = log();
  // Held across the test and the registration, so that two threads reporting for the first time
  // cannot both register.
  std::lock_guard<std::mutex> hold(l.lock);
  if (l.source == nullptr) {
    uint32_t rc = platform::event_source_register(kSourceName, &l.source);
    if (rc != 0) return rc;
  }
  *out = l.source;
  return 0;
}

uint32_t report(const std::string_view* strings, size_t count) {
  platform::EventSource* s = nullptr;
  uint32_t rc = source(&s);
  if (rc != 0) return rc;
  return platform::event_report(s, platform::EventType::information, log().category.load(),
                                kMonEventBase + static_cast<uint32_t>(count), platform::current_user_sid(), strings, count);
}

std::string registry_identifier(const char* key_path) {
  platform::OwnedRegKey key;
  if (platform::reg_open_owned(platform::RegRoot::local_machine, key_path, &key) != 0) return {};
  platform::RegValue v;
  std::string id;
  // The last octet of the value is taken as its terminator and dropped, so three stored octets
  // give two characters. The test for empty data keeps size() - 1 from wrapping round. A missing
  // or numeric value gives an empty string.
  if (platform::reg_query_value(key.get(), "Identifier", &v) == 0 && v.type != platform::RegType::dword && !v.data.empty())
    id.assign(v.data.data(), v.data.size() - 1);
  return id;
}

}  // namespace

bool event_logging_on() { return log().on.load(); }

uint32_t report_output_event(std::string_view line) { return report(&line, 1); }

}  // namespace nelo::messages

using namespace nelo::messages;
namespace platform = nelo::platform;

extern "C" cond_value nelo_log_open(void) {
  platform::EventSource* s = nullptr;
  if (source(&s) != 0) return NELO$_OPFAIL;
  // Set only after registration succeeded, so a failed open does not switch logging on.
  log().on = true;
  return 1;
}

extern "C" cond_value nelo_log_close(void) {
  EventLog& l = log();
  std::lock_guard<std::mutex> hold(l.lock);
  l.on = false;
  uint32_t rc = platform::event_source_deregister(l.source);
  // Clearing the pointer makes the next open or report register a new source.
  l.source = nullptr;
  return rc == 0 ? 1 : NELO$_OPFAIL;
}

extern "C" void nelo_log_category(uint16_t category) { log().category = category; }

extern "C" cond_value nelo_log_mon_entry(int count, ...) {
  // Each of the count arguments after this one must be a const char*; a null among them is
  // reported as an empty string.
  if (count < 1 || count > 50) return NELO$_INVALID_ARGUMENT;
  std::vector<std::string_view> strings;
  va_list ap;
  va_start(ap, count);
  for (int i = 0; i < count; ++i) {
    const char* s = va_arg(ap, const char*);
    // The views point into the caller's strings without copying them, which suffices because the
    // report is made before returning.
    strings.emplace_back(s == nullptr ? "" : s);
  }
  va_end(ap);
  uint32_t rc = report(strings.data(), strings.size());
  return rc == 0 ? 1 : nelo::config::system_error_status(rc);
}

extern "C" cond_value nelo_log_entry(const char*) { return 1; }

extern "C" cond_value nelo_log_printf(const char* format, ...) {
  char record[1024];
  va_list ap;
  va_start(ap, format);
  if (format == nullptr) record[0] = '\0';
  else std::vsnprintf(record, sizeof record, format, ap);
  va_end(ap);
  return nelo_log_entry(record);
}

extern "C" cond_value nelo_log_syi(void) {
  platform::SystemInfo si = platform::system_info();
  platform::OsVersion os = platform::os_version();
  char record[1024];
  std::snprintf(record, sizeof record, "Processors %u, page size %u, %s Version %u.%u [Build %u], system %s, processor %s",
                si.processor_count, si.page_size, "Windows NT", os.major, os.minor, os.build,
                registry_identifier("HARDWARE\\DESCRIPTION\\System").c_str(),
                registry_identifier("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0").c_str());
  return nelo_log_entry(record);
}

extern "C" cond_value nelo_log_nt_error_RFL(const char* routine, const char* file, int line) {
  // Read before anything else, since later calls could replace the thread's last error.
  uint32_t error = platform::last_error();
  char text[256];
  if (platform::error_message_text(error, text) == 0) std::snprintf(text, sizeof text, "Error number %ld", static_cast<long>(error));
  return nelo_log_printf("%s failed at %s line %d: %s", routine ? routine : "", file ? file : "", line, text);
}

extern "C" cond_value nelo_log_nt_status_SFL(cond_value condition, const char* file, int line) {
  char text[300];
  // One octet is held back, so the length is at most 299 and the terminator stored at text[length]
  // stays inside the array. If the lookup fails before storing a length, it remains 0 and the text
  // is empty.
  dsc_descriptor d = nelo::strings::text_descriptor(std::string_view(text, sizeof text - 1));
  uint16_t length = 0;
  nelo_msg_get(condition, &length, &d, NELO_MSG_ALL, nullptr);
  text[length] = '\0';
  return nelo_log_printf("%s at %s line %d", text, file ? file : "", line);
}

extern "C" void nelo_log_nt_abort_FL(const char* file, int line) {
  static std::atomic<bool> aborting{false};
  constexpr uint32_t kAbortCode = 0xC0000025u;
  // std::exit runs exit handlers, and one of them may arrive here again. The second entry, from
  // whichever thread, ends the process at once without handlers. Both ways out give status 0x25,
  // which is 37.
  if (aborting.exchange(true)) std::_Exit(static_cast<int>(kAbortCode & 0xFFu));
  nelo_log_printf("abort at %s line %d", file ? file : "", line);
  std::exit(static_cast<int>(kAbortCode & 0xFFu));
}
