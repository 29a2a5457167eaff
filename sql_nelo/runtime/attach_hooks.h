// The steps of process attach and detach, and of client run-down, that belong to other
// areas. Each is a function with a placeholder definition here that does nothing and
// succeeds; the area that owns the step defines the same function in its own directory,
// and that definition replaces the placeholder when the library is linked. Hooks run from
// the library's constructor, so their definitions must not rely on namespace-scope
// objects with dynamic initialisation (use function-local statics).
#ifndef NELO_RUNTIME_ATTACH_HOOKS_H
#define NELO_RUNTIME_ATTACH_HOOKS_H

namespace nelo::hooks {

// Security attach and detach (identities, tokens); a failing attach refuses the load.
bool security_attach();
void security_detach();
// Process set-up of the environment and configuration (logical names, settings).
bool environment_process_setup();
// Process detach of the environment: frees the process-wide configuration tables.
void environment_process_detach();
// File services set-up (the open-file table and its lock).
bool file_services_setup();
// Run-down of a client's environment when its client block goes away.
void environment_client_rundown(void* environment);
// Installs message output, the formatter and the debug flags into the condition area's
// output and trace hooks (the message/config area).
void message_output_attach();

}  // namespace nelo::hooks

#endif
