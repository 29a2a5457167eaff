// The message text of a system-error status.
#include <cstdio>

#include "conditions/msg_files.h"

namespace nelo::messages {

// The status names slot k of the client's system-error ring, which holds the error code
// whose platform text is wanted. Until the ring keeps the codes, the text names the slot.
std::string system_error_text(cond_value condition) {
  char text[64];
  std::snprintf(text, sizeof text, "system error in slot %u of the system-error ring", ((condition - 0x056EDAA2u) / 8u) % 16u);
  return text;
}

}  // namespace nelo::messages
