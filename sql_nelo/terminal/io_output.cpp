// The terminal output routines: whole lines, items in columns, printf-style text.
#include <sql_nelo/format.h>
#include <sql_nelo/terminal.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "strings/dsc_text.h"
#include "terminal/io_output_state.h"

using namespace nelo::terminal;

namespace {

// Without the check, write_line would send a bare CR LF for an empty buffer and an unwanted blank
// line would appear.
void flush_pending(OutputState& s) {
  if (s.pending > 0) write_line(s);
}

// Formats control at the end of the current line; the status of the formatter. *added
// receives the characters added.
cond_value format_behind(OutputState& s, std::string_view control, va_list ap, uint32_t* added) {
  // The output descriptor covers just the unused rest of the line buffer, so text already pending
  // stays untouched. With no room left the formatter isn't called and the result is NELO$_TXTTRU
  // with 0 added.
  dsc_descriptor c = nelo::strings::text_descriptor(control);
  dsc_descriptor out = nelo::strings::text_descriptor(std::string_view(s.line + s.pending, kLineText - s.pending));
  uint16_t length = 0;
  va_list copy;
  // Formatting from a copy leaves ap unread, which lets put_item format the same item a second
  // time on a new line.
  va_copy(copy, ap);
  cond_value st = out.dsc_w_length == 0 ? NELO$_TXTTRU : nelo_msg_format_v(&c, &length, &out, copy);
  va_end(copy);
  *added = length;
  return st;
}

void put_line(std::string_view control, va_list ap) {
  OutputState& s = output_state();
  flush_pending(s);
  uint32_t added = 0;
  cond_value st = format_behind(s, control, ap, &added);
  if (!(st & 1)) report_io_error(NELO$_TXT_FORMAT, st);
  // The flush left pending at 0, so added is the length of the whole line. A formatter failure is
  // reported, but the line still goes out.
  s.pending = added;
  write_line(s);
}

std::string_view counted(const uint8_t* control) {
  return std::string_view(reinterpret_cast<const char*>(control + 1), control[0]);
}

void start_at_left_margin(OutputState& s) {
  // The left margin is a column counted from 1: left 5 gives 4 blanks, 0 or 1 gives none.
  uint32_t blanks = s.left > 1 ? s.left - 1 : 0;
  if (blanks > kLineText) blanks = kLineText;
  std::memset(s.line, ' ', blanks);
  s.pending = blanks;
}

void put_item(std::string_view control, va_list ap) {
  OutputState& s = output_state();
  const uint32_t before = s.pending;
  bool fresh = before == 0;
  if (fresh) {
    start_at_left_margin(s);
  } else if (s.tab != 0) {
    // The column is the offset from the left margin, and a negative one counts as 0. With left 5,
    // tab 8 and 10 characters pending it is 6, so 2 blanks follow; at an exact multiple a full 8
    // are added, so neighbouring items never touch.
    int32_t column = static_cast<int32_t>(s.pending) - static_cast<int32_t>(s.left) + 1;
    uint32_t blanks = s.tab - static_cast<uint32_t>(column < 0 ? 0 : column) % s.tab;
    if (s.pending + blanks > s.right || s.pending + blanks > kLineText) {
      write_line(s);
      start_at_left_margin(s);
      fresh = true;
    } else {
      std::memset(s.line + s.pending, ' ', blanks);
      s.pending += blanks;
    }
  }
  uint32_t added = 0;
  cond_value st = format_behind(s, control, ap, &added);
  // An item that doesn't fit moves to a new line once. On a fresh line it stays even beyond the
  // right margin, since another line would give it no more room.
  if (!fresh && (st == NELO$_TXTTRU || s.pending + added > s.right)) {
    // The saved count also leaves out the tab blanks put before the item.
    s.pending = before;  // take the item back
    write_line(s);
    start_at_left_margin(s);
    st = format_behind(s, control, ap, &added);
  }
  if (!(st & 1)) report_io_error(NELO$_TXT_FORMAT, st);
  s.pending += added;
}

}  // namespace

extern "C" void nelo_io_put_output(const uint8_t* control, ...) {
  if (control == nullptr) {
    flush_pending(output_state());
    return;
  }
  va_list ap;
  va_start(ap, control);
  put_line(counted(control), ap);
  va_end(ap);
}

extern "C" void nelo_io_put_output_asciz(const char* control, ...) {
  if (control == nullptr) {
    flush_pending(output_state());
    return;
  }
  va_list ap;
  va_start(ap, control);
  put_line(control, ap);
  va_end(ap);
}

// Formats without arguments: the text is a control of its own.
static void put_control_only(std::string_view control, ...) {
  va_list ap;
  va_start(ap, control);
  put_line(control, ap);
  va_end(ap);
}

extern "C" void nelo_io_put_dsc(const dsc_descriptor* text) {
  std::string_view t;
  if (text == nullptr || !nelo::strings::descriptor_text(text, &t)) {
    flush_pending(output_state());
    return;
  }
  put_control_only(t.substr(0, 255));
}

// The text bypasses the formatter, so a "!" in it is printed as it stands. Pending text goes out
// first, even when the descriptor is unusable.
extern "C" void nelo_io_put_dsc_nofao(const dsc_descriptor* text) {
  OutputState& s = output_state();
  flush_pending(s);
  std::string_view t;
  if (text == nullptr || !nelo::strings::descriptor_text(text, &t)) return;
  t = t.substr(0, kLineText);
  std::memcpy(s.line, t.data(), t.size());
  s.pending = static_cast<uint32_t>(t.size());
  write_line(s);
}

extern "C" void nelo_io_put_item(const uint8_t* control, ...) {
  if (control == nullptr) {
    flush_pending(output_state());
    return;
  }
  va_list ap;
  va_start(ap, control);
  put_item(counted(control), ap);
  va_end(ap);
}

extern "C" void nelo_printf(const char* format, ...) {
  if (format == nullptr) return;
  char text[2068];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (n < 0) return;
  // vsnprintf returns the length the full text would have had; 3000 is cut to the 2067 characters
  // that text holds.
  size_t length = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
  OutputState& s = output_state();
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c == '\n') {
      // Text after the last newline stays pending for the next output call. Carriage returns are
      // dropped because write_line adds its own.
      write_line(s);
    } else if (c != '\r') {
      s.line[s.pending++] = c;
      if (s.pending >= kLineText) write_line(s);
    }
  }
}

// A zero left or right keeps the current margin, and positive changes narrow the line from both
// sides: margins 1 and 80 with changes 4 and 10 become 5 and 70. Tab 0 turns column alignment off;
// a negative tab keeps the current one.
extern "C" void nelo_io_set_spacing(int16_t left_change, int16_t left, int16_t right_change, int16_t right, int8_t tab) {
  OutputState& s = output_state();
  int32_t l = left != 0 ? left : static_cast<int32_t>(s.left);
  l += left_change;
  s.left = l < 1 ? 1 : static_cast<uint32_t>(l);
  int32_t r = right != 0 ? right : static_cast<int32_t>(s.right);
  r -= right_change;
  s.right = r < 0 ? 0 : static_cast<uint32_t>(r);
  if (tab >= 0) s.tab = static_cast<uint32_t>(tab);
}

extern "C" nelo_io_output_routine nelo_io_set_output_callback(nelo_io_output_routine routine, void* argument) {
  OutputState& s = output_state();
  s.routine = routine;
  s.argument = argument;
  return s.routine;
}

// Only an open output file counts; an installed output routine does not.
extern "C" int nelo_io_is_output_redirected(void) { return output_state().file_open ? 1 : 0; }
