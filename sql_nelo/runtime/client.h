// The client block (mcb) and the client data block: where every area finds its
// per-client state. The process has one current client block; this header is how code
// of the library reaches it.
#ifndef NELO_RUNTIME_CLIENT_H
#define NELO_RUNTIME_CLIENT_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/platform_types.h>
#include <sql_nelo/runtime.h>

#include <atomic>
#include <cstdint>

namespace nelo::runtime {

struct pool;

inline constexpr uint32_t k_mcb_magic = 0x16180339u;
inline constexpr uint32_t k_slot_count = 15;
inline constexpr uint32_t k_fini_count = 16;
inline constexpr uint32_t k_slot_client_data = 9;
inline constexpr uint32_t k_slot_identity = 13;
inline constexpr uint32_t k_scratch_ring_size = 2048;

// The client block. Its first two words are the links of a self-relative queue entry
// (the owner's clone queue), the next two a queue header (this block's clones).
struct mcb {
  int32_t links[2];
  int32_t clone_queue[2];
  nelo_handle events[3];  // auto-reset; clones share the owner's
  uint32_t magic;         // k_mcb_magic while live, 0 once freed
  uint32_t id;            // process-wide sequence number, first block 1
  std::atomic<int32_t> references;
  mcb* owner;             // itself for a primary block
  uint32_t is_clone;
  void* slots[k_slot_count];
  // The block that was current when this one was made current; a reference on its owner
  // is held for as long as this block lives, so that the current block can fall back to
  // it (see release_mcb).
  mcb* previous_current;
};

// The terminal output state of a client (its fields belong to terminal output).
struct terminal_state {
  void* output_routine;
  uint32_t copy_flag;
  uint32_t pending_length;
  uint32_t tab_width;     // 8
  uint32_t left_margin;   // 1
  uint32_t output_file_flag;
  uint32_t right_margin;  // 80
  void* output_file;
  char line_buffer[512];
};

// The client data block, slot 9 of a primary client block. Zeroed on creation.
struct client_data {
  // scratch ring of the condition area: current position, base, end
  char* scratch_current;
  char* scratch_base;
  char* scratch_end;
  terminal_state terminal;
  uint32_t bugcheck_address;
  // AST state: a self-relative queue of pending ASTs, a blocking count, the id of the
  // thread delivering
  int32_t ast_queue[2];
  std::atomic<int32_t> ast_blocking;
  std::atomic<uint32_t> ast_delivering_thread;
  void* identity;
  nelo_handle handle;  // invalid
  nelo_handle token;   // invalid
  // set by nelo_pctl_cre_thread
  uint32_t (*thread_start)(void*);
  void* thread_argument;
  void (*thread_completion)(void*, uint32_t, uint32_t);
  void* completion_argument;
  void* environment;  // the client environment of the configuration area
  nelo_exit_handler* exit_handlers;
  nelo_handle event;
  // system-error ring
  std::atomic<uint32_t> syserr_counter;
  uint32_t syserr_slots[16];
  pool* memory;
  struct event_flags* flags;
  uint32_t debug_flags;
  uint32_t debug_flags_read;
  // The client information of the process-information services (nelo_info_setjpi_username):
  // a user name (NUL-terminated, empty until set) and the identification code (member in
  // the low word, group in the high word), valid while info_uic_set is non-zero.
  char info_user_name[256];
  uint32_t info_uic;
  uint32_t info_uic_set;
};

// The identity block, slot 13: the authenticated user's identity and its logon token.
struct identity_block {
  void* identity;
  nelo_handle token;
  client_data* client;  // the client whose exit handlers its release runs; null for a clone's
};

// The current client block, or null.
mcb* current_mcb();
// The current client's data block, or null.
client_data* current_client();
// The data block of a given client block (its own or, for a clone, the shared one).
client_data* client_of(mcb* block);

}  // namespace nelo::runtime

#endif
