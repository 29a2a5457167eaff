// Message output: a message vector becomes lines of text, written to standard error or
// handed to an action routine; and the capture of a condition's text for a caller.
#include <sql_nelo/format.h>
#include <sql_nelo/messages.h>
#include <sql_nelo/signal_record.h>
#include <sql_nelo/strings.h>

#include <cstring>
#include <string>

#include "platform/standard_streams.h"
#include "strings/dsc_text.h"

namespace {

// Turns a message vector into text and delivers it. nelo_msg_put walks the vector, fetches each
// condition's text, uses it as the control string for that message's arguments and joins the lines
// with CR LF. The joined text goes once to the action routine, whose low bit decides whether it is
// also written to standard error. nelo_set_err_return_items takes the same path with capture_text
// as the action, which returns 0 and so keeps the text off standard error.
constexpr uint32_t kLineRoom = 511;

bool string_class(const dsc_descriptor* d) { return d->dsc_b_class == DSC_K_CLASS_S || d->dsc_b_class == DSC_K_CLASS_D; }

// The text a caller of nelo_set_err_return_items receives, built by the action routine.
struct Capture {
  char area[1024];
  size_t used = 0;
};

uint32_t capture_text(const dsc_descriptor* text, void* argument) {
  auto* c = static_cast<Capture*>(argument);
  std::string_view t;
  if (text == nullptr || !nelo::strings::descriptor_text(text, &t)) return 0;
  // Stopping at 1020 leaves room in the 1024 octets for the separator: a text of 1,500 octets is
  // cut to 1020 and used ends at 1022.
  size_t room = c->used < 1020 ? 1020 - c->used : 0;
  size_t n = t.size() < room ? t.size() : room;
  std::memcpy(c->area + c->used, t.data(), n);
  c->used += n;
  std::memcpy(c->area + c->used, ", ", 2);
  c->used += 2;
  return 0;
}

}  // namespace

// After the first word come a condition, a word with its argument count, the arguments, then the
// next condition. With a count of 5, words 1 to 4 can hold a condition with two arguments, and
// word 5 a condition without an argument word.
extern "C" cond_value nelo_msg_put(const uint32_t* vector, nelo_msg_action_routine action, const dsc_descriptor* facility_name,
                                   void* action_argument) {
  if (facility_name != nullptr && !string_class(facility_name)) return NELO$_INVSTRDES;
  if (vector == nullptr) return NELO$_ACCESS_VIOLATION;
  uint32_t flags = NELO_MSGVEC_FLAGS(vector[0]);
  const uint32_t count = NELO_MSGVEC_COUNT(vector[0]);
  if (count == 0) return 1;
  std::string joined;
  bool first_line = true, first_message = true;
  for (uint32_t i = 1; i <= count;) {
    const cond_value condition = vector[i++];
    uint32_t argc = 0;
    const uint32_t* args = nullptr;
    if (i <= count) {
      const uint32_t word = vector[i++];
      argc = word & 0xFFFFu;
      // A nonzero upper half replaces the flags for this message and stays in force for those
      // after it.
      if (word > 0xFFFFu) flags = word >> 16;
      // Keeps the arguments inside the vector: with a count of 4 and i at 3, at most two remain.
      if (argc > count + 1 - i) argc = count + 1 - i;
      args = vector + i;
      i += argc;
    }
    // Tested after the arguments were stepped over, so the walk goes on at the next condition. A
    // skipped message does not use up the caller's facility name.
    if (NELO_COND_INHIBIT(condition)) continue;
    char text[kLineRoom + 1];
    dsc_descriptor text_d = nelo::strings::text_descriptor(std::string_view(text, kLineRoom));
    uint16_t text_length = 0;
    cond_value st = nelo_msg_get_fac(condition, &text_length, &text_d, first_message ? facility_name : nullptr, flags, nullptr);
    first_message = false;
    // Returns before any output, so lines already joined are lost as well.
    if (!(st & 1)) return st;
    char line[kLineRoom + 1];
    dsc_descriptor control = nelo::strings::text_descriptor(std::string_view(text, text_length));
    dsc_descriptor line_d = nelo::strings::text_descriptor(std::string_view(line, kLineRoom));
    uint16_t line_length = 0;
    nelo_msg_format_cl(&control, &line_length, &line_d, argc, args);
    // The first line keeps its percent sign; later ones start with a hyphen to show that they
    // belong to it.
    if (!first_line && line_length > 0 && line[0] == '%') line[0] = '-';
    if (!first_line) joined += "\r\n";
    joined.append(line, line_length);
    first_line = false;
  }
  bool write = true;
  if (action != nullptr) {
    dsc_descriptor text_d = nelo::strings::text_descriptor(joined);
    write = (action(&text_d, action_argument) & 1) != 0;
  }
  if (write) {
    joined += '\n';
    nelo::platform::write_standard_error(joined);
  }
  return 1;
}

extern "C" void nelo_set_err_return_items(uint32_t, cond_value condition, uint32_t formatting_word, uint16_t* out_length,
                                          dsc_descriptor* out) {
  if (out_length == nullptr && out == nullptr) return;
  Capture capture;
  if (condition != 0) {
    // The vector ends at the formatting word, so whatever argument count its lower half holds is
    // reduced to 0. Its upper half, when nonzero, replaces the text-only flags.
    const uint32_t vector[] = {2u | (NELO_MSG_TEXT << 16), condition, formatting_word};
    nelo_msg_put(vector, capture_text, nullptr, &capture);
    // If nelo_msg_put failed before calling the action, used is still 0 and the caller receives an
    // empty text.
    if (capture.used >= 2) capture.used -= 2;  // the final ", "
  }
  if (out != nullptr) nelo_str_copy_r(out, static_cast<uint16_t>(capture.used), capture.area);
  if (out_length != nullptr) *out_length = static_cast<uint16_t>(capture.used);
}

extern "C" void nelo_put_stderr(uint32_t length, const char* text) {
  std::string line(text != nullptr ? std::string_view(text, length) : std::string_view());
  line += '\n';
  nelo::platform::write_standard_error(line);
}
