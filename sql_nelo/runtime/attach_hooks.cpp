// Placeholders of the attach steps other areas own (see attach_hooks.h).
#include "runtime/attach_hooks.h"

namespace nelo::hooks {

__attribute__((weak)) bool security_attach() { return true; }
__attribute__((weak)) void security_detach() {}
__attribute__((weak)) bool environment_process_setup() { return true; }
__attribute__((weak)) void environment_process_detach() {}
__attribute__((weak)) bool file_services_setup() { return true; }
__attribute__((weak)) void environment_client_rundown(void*) {}
__attribute__((weak)) void message_output_attach() {}

}  // namespace nelo::hooks
