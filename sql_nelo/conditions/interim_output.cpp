// The condition and run-time areas' messages: message vectors through message output,
// logged failures and aborts on standard error.
#include "conditions/interim_output.h"

#include <sql_nelo/messages.h>

#include <string>

#include "platform/standard_streams.h"
#include "strings/dsc_text.h"

#include <cstdio>
#include <cstdlib>

namespace nelo::conditions {
namespace {

message_output_hooks g_hooks;

struct Detail {
  const char* text;
  const uint32_t* msgvec;
};

// Writes the message text with the detail and the vector's first message as raw words
// (condition, then its arguments) after its first line, so that the words stay readable
// when no message file has the texts; nothing more is written.
uint32_t with_detail(const dsc_descriptor* text, void* argument) {
  const auto* d = static_cast<const Detail*>(argument);
  std::string_view t;
  if (!nelo::strings::descriptor_text(text, &t)) return 1;
  size_t end = t.find("\r\n");
  std::string out(t.substr(0, end));
  char word[16];
  out += " (";
  out += d->text;
  const uint32_t left = d->msgvec[0] & 0xFFFFu;
  if (left >= 1) {
    std::snprintf(word, sizeof word, "; %08X", d->msgvec[1]);
    out += word;
    uint32_t argc = left >= 2 ? d->msgvec[2] & 0xFFFFu : 0;
    if (argc > left - 2) argc = left >= 2 ? left - 2 : 0;
    for (uint32_t i = 0; i < argc; ++i) {
      std::snprintf(word, sizeof word, " %08X", d->msgvec[3 + i]);
      out += word;
    }
  }
  out += ")";
  if (end != std::string_view::npos) out += t.substr(end);
  nelo_put_stderr(static_cast<uint32_t>(out.size()), out.data());  // after standard output
  return 0;
}

}  // namespace

void set_message_output_hooks(const message_output_hooks& hooks) { g_hooks = hooks; }

cond_value interim_put_message(const uint32_t* msgvec, const char* detail) {
  if (msgvec == nullptr) return 1;
  if (g_hooks.put_message != nullptr) return g_hooks.put_message(msgvec);
  if (detail == nullptr) return nelo_msg_put(msgvec, nullptr, nullptr, nullptr);
  Detail d{detail, msgvec};
  return nelo_msg_put(msgvec, with_detail, nullptr, &d);
}

void interim_log(const char* source, const char* what, uint32_t code, bool fatal) {
  if (g_hooks.log != nullptr) {
    g_hooks.log(source, what, code, fatal);
    return;
  }
  char line[1024];
  std::snprintf(line, sizeof line, "%%NELO-%c-%s, %s (code %u)\n", fatal ? 'F' : 'E', source, what, code);
  nelo::platform::write_standard_error(line);
}

void interim_abort(const char* source, const char* what) {
  if (g_hooks.log != nullptr) g_hooks.log(source, what, 0, true);
  else {
    char line[1024];
    std::snprintf(line, sizeof line, "%%NELO-F-ABORT, %s: %s\n", source, what);
    nelo::platform::write_standard_error(line);
  }
  std::_Exit(4);
}

}  // namespace nelo::conditions
