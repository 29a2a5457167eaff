// Minimal console control events for the run-time area, until the platform layer offers
// them. Windows notion -> POSIX stand-in: a console control handler (Ctrl+C, Ctrl+Break)
// -> a handler of the terminal's interrupt signals SIGINT and SIGQUIT.
#ifndef NELO_PLATFORM_RUNTIME_CONSOLE_H
#define NELO_PLATFORM_RUNTIME_CONSOLE_H

namespace nelo::platform {

// Routes SIGINT and SIGQUIT to on_event (called in signal context: it may only store to
// atomics) instead of their default, which would end the process. Returns false with the
// last error set when the handlers cannot be installed.
bool console_control_install(void (*on_event)());
// Puts back the dispositions replaced by console_control_install.
void console_control_remove();

}  // namespace nelo::platform

#endif
