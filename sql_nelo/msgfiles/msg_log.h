// The library's event-log source, for the output services.
#ifndef NELO_MSGFILES_MSG_LOG_H
#define NELO_MSGFILES_MSG_LOG_H

#include <cstdint>
#include <string_view>

namespace nelo::messages {

// Whether nelo_log_open switched event logging on.
bool event_logging_on();
// Reports a line of output as an information event. Returns 0 or the system error.
uint32_t report_output_event(std::string_view line);

}  // namespace nelo::messages

#endif
