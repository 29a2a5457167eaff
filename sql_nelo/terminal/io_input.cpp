// Command input: the process-wide stack of input sources (the console, command files
// pushed by "@name" lines and files opened by the caller), "$" lines run as system
// commands, the verify echo, confirmation questions, and console reads with line editing.
//
// The stack and the verify switch are process-wide and unlocked: one thread reads
// commands. Every change of the stack (a push, a removal, emptying it) and every look at
// its top is made with the client's AST delivery blocked, so that an AST routine, which
// may itself push or flush, never meets a stack half changed. Sources are shared: a
// source that an AST removes while a line is being read from it stays open until that
// read is over, and its file is closed when the last holder lets it go.
#include <sql_nelo/conditions.h>
#include <sql_nelo/config.h>
#include <sql_nelo/event_flags.h>
#include <sql_nelo/files.h>
#include <sql_nelo/format.h>
#include <sql_nelo/memory.h>
#include <sql_nelo/messages.h>
#include <sql_nelo/terminal.h>

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/standard_streams.h"
#include "platform/terminal_input.h"
#include "runtime/first_use.h"
#include "terminal/io_input.h"
#include "terminal/io_output_state.h"

namespace nelo::terminal {
namespace {

namespace pf = nelo::platform;

constexpr uint32_t k_file_line = 1024;
constexpr uint32_t k_console_read = 1025;
constexpr size_t k_history = 20;

struct input_source {
  uint32_t report_mode = 0;  // 0 message, 1 silent, 2 signalled message
  bool opened = false;
  bool from_file = false;
  uint32_t token = 0;  // 0 with opened: the standard input
  std::string default_name, name, full_name;

  input_source() = default;
  input_source(const input_source&) = delete;
  input_source& operator=(const input_source&) = delete;
  ~input_source() { close(); }
  // Closes the source's file, if any: 1 or the close status.
  cond_value close() {
    nelo_iosb iosb{1, 1, 0};
    if (token != 0) nelo_io_close_file(token, &iosb);
    token = 0;
    return iosb.status == 1 ? 1 : iosb.secondary != 1 ? iosb.secondary : iosb.status;
  }
};
using source_ptr = std::shared_ptr<input_source>;
using source_stack = std::deque<source_ptr>;  // front: the current source

struct input_state {
  source_stack stack;
  bool verify = false;
  std::string line;
  std::deque<std::string> history;
  bool edited_history = false;  // lines went into the line editor's history
};

// Made on first use, freed by release_input_state at process detach (which runs after
// the C++ run time's exit-time destructors: hence no static object).
std::atomic<input_state*> g_input{nullptr};

input_state& state() { return runtime::made_on_first_use(g_input); }

// Runs change(stack) with the client's AST delivery blocked; ASTs that arrived meanwhile
// are delivered after it.
template <class Change>
auto with_stack(Change change) {
  nelo_ast_block_function();
  struct unblock {
    ~unblock() noexcept(false) { nelo_ast_unblock_function(); }
  } done;
  return change(state().stack);
}

source_ptr top_source() {
  return with_stack([](source_stack& stack) { return stack.empty() ? nullptr : stack.front(); });
}

void remove_source(const source_ptr& source) {
  with_stack([&](source_stack& stack) { std::erase(stack, source); });
}

// Takes every source off the stack; they close as their last holder lets them go.
source_stack take_all() {
  return with_stack([](source_stack& stack) { return std::exchange(stack, source_stack{}); });
}

void report(const input_source& source, cond_value operation, cond_value status) {
  if (source.report_mode == 1) return;
  uint8_t* text = nelo_msg_to_ascic(operation);
  const std::string& name = source.full_name.empty() ? source.name : source.full_name;
  const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name.data()));
  const uint32_t text_address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
  if (source.report_mode == 2) {
    nelo_mem_free(text, nullptr);
    nelo_chf_signal(4, NELO$_IOERR, 4, text_address, static_cast<uint32_t>(name.size()), address, status);
    return;
  }
  const uint32_t vector[] = {6, NELO$_IOERR, 4, text_address, static_cast<uint32_t>(name.size()), address, status};
  nelo_msg_put(vector, nullptr, nullptr, nullptr);
  nelo_mem_free(text, nullptr);
}

// Opens a source: true, or false when it failed (reported; the caller removes it).
bool open_source(input_source& top) {
  if (top.opened) return true;
  if (top.name.empty()) {
    top.opened = true;
    top.from_file = pf::standard_input_is_file();
    return true;
  }
  char full[256];
  uint8_t full_length = 0;
  nelo_iosb iosb;
  nelo_io_combine_filnams(0, &iosb, full, &full_length, 2, top.name.c_str(), static_cast<uint32_t>(top.name.size()),
                          top.default_name.c_str(), static_cast<uint32_t>(top.default_name.size()));
  top.full_name.assign(full, full_length);
  nelo_fattrs attrs;
  nelo_rattrs rattrs;
  nelo_io_rattrs_init(&rattrs, 0, 0, 0, 0, 0, 0);
  nelo_io_fattrs_init(&attrs, top.full_name.c_str(), full_length, nullptr, nullptr, 0, 0, NELO_RFM_STREAM, 1, 2, 0, 0);
  const cond_value status = nelo_io_open_file(&top.token, &iosb, &attrs, nullptr, &rattrs, 0);
  if (status != 1) {
    top.token = 0;
    report(top, NELO$_TXT_OPEN, iosb.secondary != 1 ? iosb.secondary : status);
    return false;
  }
  top.opened = true;
  top.from_file = true;
  return true;
}

// Reads a line of the top source: 1 with the line, NELO$_END_OF_FILE, or the failure.
cond_value read_line(input_source& source, std::string_view prompt, std::string* line) {
  if (source.token == 0) {
    if (!pf::standard_input_is_file()) pf::write_standard_output(prompt);
    char buffer[k_console_read];
    uint32_t got = 0;
    const uint32_t error = pf::read_standard_input(buffer, k_console_read, &got);
    if (error != 0) return syserr_to_status(error);
    if (got == 0) return NELO$_END_OF_FILE;
    if (buffer[got - 1] == '\n') --got;
    if (got > 0 && buffer[got - 1] == '\r') --got;
    line->assign(buffer, got);
    return 1;
  }
  char buffer[k_file_line];
  uint16_t length = 0;
  nelo_iosb iosb;
  const cond_value status = nelo_io_read_record(source.token, buffer, k_file_line, &iosb, &length, nullptr);
  if (status == 1 || (status == NELO$_READ_ERROR && iosb.secondary == NELO$_TXTTRU)) {
    line->assign(buffer, length);  // a longer line goes on as the next one
    return 1;
  }
  return status == NELO$_END_OF_FILE ? status : (iosb.secondary != 1 ? iosb.secondary : status);
}

void run_command(std::string_view command) {
  uint32_t exit_code = 0;
  const uint32_t error = pf::run_shell_command(std::string(command).c_str(), &exit_code);
  if (error != 0) {
    const uint32_t vector[] = {3, NELO$_SPAWN_FAILED, 0, syserr_to_status(error)};
    nelo_msg_put(vector, nullptr, nullptr, nullptr);
  }
}

void push(std::string_view default_name, std::string_view name, uint32_t report_mode) {
  auto source = std::make_shared<input_source>();
  source->default_name = default_name;
  source->name = name;
  source->report_mode = report_mode;
  with_stack([&](source_stack& stack) { stack.push_front(std::move(source)); });
}

}  // namespace

size_t input_stack_depth() {
  return with_stack([](source_stack& stack) { return stack.size(); });
}

void release_input_state() {
  input_state* s = g_input.exchange(nullptr, std::memory_order_acq_rel);
  if (s == nullptr) return;
  if (s->edited_history) pf::clear_edited_history();
  delete s;  // closes the sources' files
}

namespace {

}  // namespace
}  // namespace nelo::terminal

using namespace nelo::terminal;
namespace pf = nelo::platform;

extern "C" cond_value nelo_io_open_input_file(const char* default_name, uint32_t default_length, const char* name,
                                              uint32_t name_length, uint32_t report_mode, uint32_t) {
  if ((name == nullptr && name_length != 0) || (default_name == nullptr && default_length != 0))
    return NELO$_ACCESS_VIOLATION;
  if (name_length > 255 || default_length > 255) return NELO$_INVALID_NAME;
  push(std::string_view(default_name == nullptr ? "" : default_name, default_length),
       std::string_view(name == nullptr ? "" : name, name_length), report_mode > 2 ? 0 : report_mode);
  return 1;
}

extern "C" int nelo_io_get_line(const char* default_name, uint32_t default_length, const char* prompt,
                                uint32_t prompt_length, uint32_t flags, const char** line, uint16_t* length) {
  input_state& s = state();
  const std::string_view defaults(default_name == nullptr ? "" : default_name, default_name == nullptr ? 0 : default_length);
  const std::string_view prompt_text(prompt == nullptr ? "" : prompt, prompt == nullptr ? 0 : prompt_length);
  bool console_pushed = false;
  for (;;) {
    const source_ptr source = top_source();
    if (source == nullptr) {
      if ((flags & 8u) || console_pushed) return 0;
      push("", "", 0);
      console_pushed = true;
      continue;
    }
    input_source& top = *source;
    if (!open_source(top)) {
      remove_source(source);
      continue;
    }
    std::string text;
    const cond_value status = read_line(top, prompt_text, &text);
    if (status == NELO$_END_OF_FILE) {
      const cond_value closed = top.close();
      remove_source(source);
      if ((closed & 1u) == 0) {
        report(top, NELO$_TXT_CLOSE, closed);
        take_all();
      }
      continue;
    }
    if (status != 1) {
      report(top, NELO$_TXT_OPEN, status);
      take_all();
      continue;
    }
    OutputState& output = output_state();
    if (output.copy && output.file_open) write_output_file(output, (text + "\r\n").c_str(), static_cast<uint32_t>(text.size() + 2));
    if (s.verify && top.from_file) {
      static const uint8_t control[] = {6, '!', 'A', 'D', '!', 'A', 'D'};
      nelo_io_put_output(control, static_cast<uint32_t>(prompt_text.size()),
                         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(prompt_text.data())),
                         static_cast<uint32_t>(text.size()), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text.data())));
    }
    size_t first = text.find_first_not_of(" \t");
    if (first != std::string::npos && text[first] == '@' && !(flags & 1u)) {
      const size_t end = text.find_first_of(" \t!", first + 1);
      push(defaults, std::string_view(text).substr(first + 1, end == std::string::npos ? std::string::npos : end - first - 1), 0);
      continue;
    }
    if (first != std::string::npos && text[first] == '$' && !(flags & 2u)) {
      run_command(std::string_view(text).substr(first + 1));
      continue;
    }
    s.line = first == std::string::npos ? std::string() : text.substr(first);
    if (line != nullptr) *line = s.line.c_str();
    if (length != nullptr) *length = static_cast<uint16_t>(s.line.size());
    return 1;
  }
}

extern "C" int nelo_io_flush_input_queue(void) { return take_all().empty() ? 0 : 1; }

extern "C" int nelo_io_set_verify(int flag) {
  state().verify = flag != 0;
  return flag;
}

extern "C" int nelo_io_open_foreign(void) { return 0; }

extern "C" int nelo_io_get_confirmation(cond_value code, uint32_t count, ...) {
  std::vector<uint32_t> arguments;
  va_list list;
  va_start(list, count);
  for (uint32_t i = 0; i < count && i < 16; ++i) arguments.push_back(va_arg(list, uint32_t));
  va_end(list);
  auto text_of = [](cond_value c) {
    uint8_t* counted = nelo_msg_to_ascic(c);
    std::string t(reinterpret_cast<char*>(counted + 1), counted[0]);
    nelo_mem_free(counted, nullptr);
    return t;
  };
  auto upper = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
  };
  const std::string question = text_of(code), yes = upper(text_of(NELO$_YES)), no = upper(text_of(NELO$_NO));
  arguments.push_back(static_cast<uint32_t>(yes.size()));
  arguments.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(yes.data())));
  arguments.push_back(static_cast<uint32_t>(no.size()));
  arguments.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(no.data())));
  const std::string control = question + " (!AD/!AD) ";
  char prompt[512];
  if ((nelo_msg_cformat_l(control.c_str(), prompt, sizeof prompt, arguments.data()) & 1u) == 0) return 0;
  const char* line = nullptr;
  uint16_t length = 0;
  if (nelo_io_get_line(nullptr, 0, prompt, static_cast<uint32_t>(std::strlen(prompt)), 3, &line, &length) != 1)
    return 0;
  const std::string answer = upper(std::string(line, length));
  return !answer.empty() && yes.compare(0, answer.size(), answer) == 0 && answer.size() <= yes.size() ? 1 : 0;
}

extern "C" cond_value nelo_term_readline(const char* prompt, char* buffer, uint16_t* length) {
  if (buffer == nullptr || length == nullptr) return NELO$_ACCESS_VIOLATION;
  std::string line;
  // without libedit a terminal's line comes as the terminal gave it, as with ZEL_NOLINEDIT
  if (pf::standard_input_is_terminal() && nelo_env_getc(nullptr, "ZEL_NOLINEDIT", 13, buffer, length) == 0 &&
      pf::line_editing_available()) {
    if (!pf::read_edited_line(prompt == nullptr ? "" : prompt, &line)) return NELO$_END_OF_FILE;
  } else {
    input_source console;
    if (read_line(console, prompt == nullptr ? "" : prompt, &line) != 1) return NELO$_END_OF_FILE;
  }
  if (line.size() > k_file_line) line.resize(k_file_line);
  std::memcpy(buffer, line.data(), line.size());
  buffer[line.size()] = '\0';
  *length = static_cast<uint16_t>(line.size());
  return 1;
}

extern "C" int nelo_term_add_history(const char* line) {
  char value[256];
  uint16_t length = 0;
  if (line == nullptr || nelo_env_getc(nullptr, "ZEL_NOLINEDIT", 13, value, &length) != 0) return 1;
  input_state& s = state();
  s.history.emplace_back(line);
  if (s.history.size() > k_history) s.history.pop_front();
  if (pf::standard_input_is_terminal()) {
    pf::add_edited_history(line);
    s.edited_history = true;
  }
  return 1;
}
