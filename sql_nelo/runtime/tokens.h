// The token table, for the library's detach.
#ifndef NELO_RUNTIME_TOKENS_H
#define NELO_RUNTIME_TOKENS_H

namespace nelo::runtime {

// Frees every token block and the list of their chunks at the very end of process detach,
// so that unloading the library leaves nothing behind; every token still held becomes
// unknown. A later allocation makes the table afresh. REQUIRES: no other thread uses
// tokens (the library's threads have ended).
void release_token_tables();

}  // namespace nelo::runtime

#endif
