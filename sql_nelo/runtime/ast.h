// AST state of a client, for its run-down.
#ifndef NELO_RUNTIME_AST_H
#define NELO_RUNTIME_AST_H

#include "runtime/client.h"

namespace nelo::runtime {

// Returns c's pending AST entries to the process-wide free queue.
void free_ast_data(client_data* c);

}  // namespace nelo::runtime

#endif
