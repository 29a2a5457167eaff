// The message text of a system-error status.
#include <cstdio>

#include "msgfiles/msg_files.h"
#include "conditions/syserr_ring.h"
#include "platform/error.h"

namespace nelo::messages {

// The status names slot k of the client's system-error ring; the text is the platform's
// text for the error code held there.
std::string system_error_text(cond_value condition) {
  char text[257];
  uint32_t code = 0;
  if (!conditions::syserr_code(condition, &code)) {
    std::snprintf(text, sizeof text, "no system error is recorded for status %08x", condition);
    return text;
  }
  if (platform::error_message_text(code, text) == 0) std::snprintf(text, sizeof text, "Windows NT Error code: %d", static_cast<int>(code));
  return text;
}

}  // namespace nelo::messages
