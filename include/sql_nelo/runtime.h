/* Client blocks, thread storage, exit handlers, control-C, tokens, address probing,
 * thread and process creation and the critical-section wrappers.
 *
 * The process has one *current* client block, shared by all its threads; per-client state
 * (pools, rings, event flags, the client environment, terminal output) is found there.
 * Creating a client block makes it current for everyone. When a client block that is
 * current is freed, the block that was current before it becomes current again (it is
 * kept alive for that as long as the newer block lives).
 *
 * Process exit status: this platform keeps 8 bits of a process's exit code, so a process
 * ended with code c (nelo_pctl_exit_process, the last-chance handler) exits with status
 * c & 0xFF; the unhandled-exception message carries the full code. */
#ifndef SQL_NELO_RUNTIME_H
#define SQL_NELO_RUNTIME_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/nelo_status.h>
#include <sql_nelo/platform_types.h>

NELO_BEGIN_DECLS

/* A client block (opaque). */
typedef struct nelo_mcb nelo_mcb;

/* Exit-handler block, owned by the caller: the routine is called with one argument, 0. */
typedef struct nelo_exit_handler {
  struct nelo_exit_handler *next;
  void (*routine)(uint32_t zero);
  /* the caller's data may follow */
} nelo_exit_handler;

NELO_STATIC_ASSERT(sizeof(nelo_exit_handler) == 8, "exit-handler block head is two words");

/* The loader notification: reason 1 process attach, 0 process detach, 2 thread attach,
 * 3 thread detach. Returns 1, or 0 when the attach failed (the library then has no
 * current client block). Called by the library's own constructor and destructor; a
 * program need not call it. */
NELO_API int DllMain(void *module, uint32_t reason, void *reserved);

/* A new primary client block, made current; null on failure. The caller holds its one
 * reference (nelo_pctl_unreserve_mcb releases it). */
NELO_API nelo_mcb *nelo_pctl_create_new_mcb(void);
/* A clone of the current block (shares its slots and events, not made current); null
 * without a current block or on failure. */
NELO_API nelo_mcb *nelo_pctl_clone_mcb(void);
/* Creates the current block when there is none. Returns 0. */
NELO_API uint32_t nelo_pctl_setup_thread(void);
/* Add or remove one reference on the block's owner; removing the last frees it. A null
 * or dead block is ignored. */
NELO_API void nelo_pctl_reserve_mcb(nelo_mcb *block);
NELO_API void nelo_pctl_unreserve_mcb(nelo_mcb *block);
/* Does nothing. */
NELO_API void nelo_pctl_free_all_mcbs(void);

/* Thread-storage slots 0-14 of the current block (or of a given one). set returns the
 * slot number, or NELO$_INVALID_ARGUMENT for a slot outside 0-14 or no block (nothing is
 * stored); get returns the value, or null for a bad slot or no block. */
NELO_API uint32_t nelo_tls_set(void *value, uint32_t slot);
NELO_API void *nelo_tls_get(uint32_t slot);
NELO_API uint32_t nelo_tls_set_in_mcb(nelo_mcb *block, void *value, uint32_t slot);
NELO_API void *nelo_tls_get_from_mcb(nelo_mcb *block, uint32_t slot);
/* Names the routine that releases slot values of index 0-15 when a block is freed;
 * called as routine(value, is_clone). Returns 1, or NELO$_INVALID_ARGUMENT for a null
 * routine or an index outside 0-15. */
typedef void (*nelo_fini_routine)(void *value, uint32_t is_clone);
NELO_API uint32_t nelo_tls_setup_fini_callback(nelo_fini_routine routine, uint32_t index);

/* Declare or cancel an exit handler of the current client. Return 1, or
 * NELO$_INVALID_ARGUMENT (declaring a block already declared, cancelling one not
 * declared, a null block, no current client). */
NELO_API uint32_t nelo_pctl_dclexh(void *context, nelo_exit_handler *block);
NELO_API uint32_t nelo_pctl_canexh(void *context, nelo_exit_handler *block);
/* Ends the process with exit status code & 0xFF; the exit handlers run (when the library
 * is detached). */
NELO_API __attribute__((noreturn)) void nelo_pctl_exit_process(uint32_t code);
/* The same, without running the exit handlers. */
NELO_API __attribute__((noreturn)) void nelo_pctl_exit_noatexit(uint32_t code);
/* Does nothing. */
NELO_API void nelo_pctl_exit_client(void);

/* Control-C capture (SIGINT and the other terminal interrupts are caught while it is on:
 * they mark a control-C as arrived instead of ending the process). */
NELO_API int nelo_utl_enable_cntrl_c(void);
NELO_API int nelo_utl_disable_cntrl_c(void);
NELO_API int nelo_utl_cntrl_c_enabled(void);
/* Whether a control-C arrived since the last check; clears the mark. */
NELO_API int nelo_utl_check_cntrl_c(void);
NELO_API void nelo_utl_set_cntrl_c(void);

/* Tokens: 32-bit names of library objects of a type. */
NELO_API uint32_t nelo_token_alloc(uint32_t *token, uint32_t type, void *object);
NELO_API uint32_t nelo_token_lookup(uint32_t token, uint32_t type, void **object);
NELO_API uint32_t nelo_token_free(uint32_t token, uint32_t type, void *object);

/* Whether the range can be read (modes 0, 2) or written (1, 3); modes 2 and 3 also need
 * the first 32-bit word to be 0; any other mode gives true. Never touches an unmapped
 * range. */
NELO_API int nelo_probe(uint32_t mode, uint32_t length, const void *address);

/* Thread creation: a new client block for the thread (made current), the start routine
 * called with its argument on the new thread, and completion(completion_argument, block
 * id, exit code) when it ends. Returns 1 with the block id in *id, NELO$_INSVIRMEM, or a
 * NELO$_SYSTEM_ERROR status. */
typedef uint32_t (*nelo_thread_start)(void *argument);
typedef void (*nelo_thread_completion)(void *argument, uint32_t block_id, uint32_t exit_code);
NELO_API uint32_t nelo_pctl_cre_thread(nelo_thread_start start, void *argument, uint32_t *id,
                                       nelo_thread_completion completion, void *completion_argument);
/* A thread running start(argument) (no client block of its own); its handle or null. */
NELO_API nelo_handle create_thread(nelo_thread_start start, void *argument);

/* Process creation. The request record (the caller's): */
typedef struct nelo_process_request {
  uint32_t version;  /* must be 1 */
  uint32_t length;   /* 28; not checked */
  uint32_t flags;    /* NELO_PROCESS_KEEP_...: leave that handle open in the result */
  const char *image; /* program path, or null: the command line's first word names it */
  const char *command_line;
  void (*completion)(void *notice); /* or null; called once the process has ended */
  void *completion_argument;
} nelo_process_request;
#define NELO_PROCESS_KEEP_PROCESS_HANDLE 1u
#define NELO_PROCESS_KEEP_THREAD_HANDLE 2u

/* What a completion routine receives: the address of this notice, freed when it returns. */
typedef struct nelo_process_notice {
  void *completion_argument;
  uint32_t process_id;
  uint32_t exit_code;
  void (*completion)(void *notice);
} nelo_process_notice;

/* The result record (the caller's). */
typedef struct nelo_process_result {
  cond_value status;
  cond_value secondary; /* the system error (NELO$_SYSTEM_ERROR + 8k) of a failure, else 0 */
  nelo_handle process;
  nelo_handle thread;
  uint32_t process_id;
  uint32_t thread_id;
} nelo_process_result;

NELO_STATIC_ASSERT(sizeof(nelo_process_request) == 28, "process request is 28 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_process_request, completion) == 20, "completion at 20");
NELO_STATIC_ASSERT(sizeof(nelo_process_notice) == 16, "process notice is 16 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_process_notice, exit_code) == 8, "exit code at 8");
NELO_STATIC_ASSERT(sizeof(nelo_process_result) == 24, "process result is 24 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_process_result, process_id) == 16, "process id at 16");

/* Starts a process (no inherited handles, the caller's environment and directory).
 * Returns 1, NELO$_INVALID_ARGUMENT (version not 1, neither image nor command line, a
 * completion routine with NELO_PROCESS_KEEP_PROCESS_HANDLE), NELO$_OPFAIL with the system
 * error as secondary, NELO$_INSVIRMEM, or the status of registering the completion; the
 * status is also stored in the result. A null record gives NELO$_ACCESS_VIOLATION. */
NELO_API cond_value nelo_create_process(const nelo_process_request *request, nelo_process_result *result);

/* Starts a process from the arguments the flags name, in this order: bit 0 the image
 * name, bit 1 the command line, bit 28 an address receiving the process id, bit 29 an
 * address receiving the secondary status. Both handles are closed. Returns the status of
 * nelo_create_process (NELO$_INVALID_ARGUMENT without bit 0 or bit 1). */
#define NELO_CRE_PROC_IMAGE 0x1u
#define NELO_CRE_PROC_COMMAND_LINE 0x2u
#define NELO_CRE_PROC_PID 0x10000000u
#define NELO_CRE_PROC_SECONDARY 0x20000000u
NELO_API cond_value nelo_pctl_cre_proc(uint32_t flags, ...);

/* Place-holders: the first three return NELO$_ILLEGAL_OPERATION, the others 1. */
NELO_API uint32_t nelo_pctl_setup_delprc_callback(void);
NELO_API uint32_t nelo_pctl_setup_forcex_callback(void);
NELO_API uint32_t nelo_salute_master_process(void);
NELO_API uint32_t nelo_pctl_cancel_delprc_callbac(void);
NELO_API uint32_t nelo_pctl_cancel_forcex_callbac(void);
NELO_API uint32_t nelo_pctl_ss_service(void);

/* The platform's critical-section operations; a null section is ignored. */
NELO_API void nelo_initialize_critical_section_wrap(nelo_critical_section *section);
NELO_API void nelo_enter_critical_section_wrap(nelo_critical_section *section);
NELO_API void nelo_leave_critical_section_wrap(nelo_critical_section *section);
NELO_API void nelo_delete_critical_section_wrap(nelo_critical_section *section);

NELO_END_DECLS

#endif
