/* A stand-in for the management agent's event library: remembers the last event. */
#include <stdio.h>

static char last_event[1024];
static int event_count;

__attribute__((visibility("default"))) int send_event_to_oem(const char* source, const char* event, const char* level,
                                                             const char* text) {
  snprintf(last_event, sizeof last_event, "%s|%s|%s|%s", source, event, level, text);
  ++event_count;
  return 0;
}

__attribute__((visibility("default"))) const char* fake_agent_last_event(void) { return last_event; }
__attribute__((visibility("default"))) int fake_agent_event_count(void) { return event_count; }

/* A frame of the product's interpreter, for stack dumps: calls dump from inside it. */
static volatile int interp_depth;
__attribute__((visibility("default"), noinline)) int plvs_exe_interp(void (*dump)(void)) {
  ++interp_depth;
  dump();
  return --interp_depth; /* work after the call keeps this frame on the stack */
}
