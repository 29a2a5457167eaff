// The event log service: named sources report typed events (category, event identifier,
// the reporting user's identity, strings). Stand-in for the Windows event log: syslog, or
// a log file when the environment variable NELO_EVENT_LOG_FILE names one.
#ifndef NELO_PLATFORM_EVENTLOG_H
#define NELO_PLATFORM_EVENTLOG_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace nelo::platform {

enum class EventType : uint16_t { error = 1, warning = 2, information = 4 };

class EventSource;  // owned by the caller until event_source_deregister

// Registers a source. Returns 0 with *out set, or the system-error ring's code.
// Thread-safe.
uint32_t event_source_register(std::string_view name, EventSource** out);
// Releases a source; 0, or kErrorInvalidHandle for null.
uint32_t event_source_deregister(EventSource* source);

// Writes one event: to the log file (appended, one line: time, source, type, category,
// event id, user, the strings separated by " | ") or to syslog (the same line without the
// time, at a priority that matches the type). Line breaks in the strings are written as
// blanks. Returns 0, or the system-error ring's code. Thread-safe.
uint32_t event_report(EventSource* source, EventType type, uint16_t category, uint32_t event_id, std::string_view user,
                      std::initializer_list<std::string_view> strings);
uint32_t event_report(EventSource* source, EventType type, uint16_t category, uint32_t event_id, std::string_view user,
                      const std::string_view* strings, size_t count);

}  // namespace nelo::platform

#endif
