/* Process communication, control points and asynchronous block I/O.
 *
 * Control points (nelo_cp_...) dispatch work items (a routine and up to six argument
 * words): in single-thread mode the thread in nelo_cp_loop runs them in order; in
 * multithread mode a completion port and a pool of worker threads that grows so that one
 * worker always waits run them, several at once. Work items keep the client block that
 * was current when they were posted alive until they have run.
 *
 * Asynchronous block I/O (nelo_aio_...) transfers 512-byte blocks of files through one
 * process-wide completion port served by one I/O thread.
 *
 * Connections (nelo_ipc_...) exchange raw byte messages with a peer over TCP/IP (IPv4 or
 * IPv6), a named pipe (a Unix-domain stream socket in the pipe directory) or DECnet
 * (when its library is present).
 *
 * Settings (logical names, looked up in the USER table, which the process environment
 * precedes; read at each connect):
 *   NELO$IPC_PIPE_DIRECTORY  directory holding the named pipes "\\node\pipe\NAME" as
 *                            sockets DIRECTORY/NAME; default "/run/karvel/pipe". A
 *                            directory that others may write to, or that belongs to
 *                            neither root nor the process's user, is refused
 *                            (NELO$_CONNECT_FAILED, secondary access denied), so no other
 *                            user can plant a pipe in it.
 *   NELO$IPC_CONNECT_TIMEOUT seconds a connect (TCP/IP or pipe, a busy pipe included) may
 *                            take; default 30, 0 for no limit. When it runs out the result
 *                            is NELO$_CONNECT_FAILED with the time-out (Windows error
 *                            10060) as secondary status.
 *   NELO$IPC_IO_TIMEOUT      seconds one send or receive may wait for its peer; default 0
 *                            (no limit: a server may take as long as a query takes). When
 *                            it runs out the result is NELO$_READ_ERROR or
 *                            NELO$_WRITE_ERROR with the time-out (10060) as secondary.
 *
 * Threads: the control points' worker threads and the I/O thread end when the library is
 * detached from the process (a multithread control point is never destroyed otherwise).
 * Records below are ILP32 layouts. */
#ifndef SQL_NELO_IPC_H
#define SQL_NELO_IPC_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/nelo_status.h>
#include <sql_nelo/runtime.h>

NELO_BEGIN_DECLS

/* ---- control points */

/* A work item's routine: called with the item's argument words (a routine of fewer
 * parameters may be passed cast to this type; the extra words are ignored). */
typedef void (*nelo_cp_routine)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

/* A saved context (caller storage, filled by nelo_cp__save_context): the control point
 * (its reference count raised), the client block (its owner's reference raised), the
 * routine, its arguments and their count. */
typedef struct nelo_cp_context {
  void *control_point;
  nelo_mcb *client;
  nelo_cp_routine routine;
  uintptr_t arg[6];
  uint32_t argcount;
} nelo_cp_context;

NELO_STATIC_ASSERT(sizeof(nelo_cp_context) == 40, "saved context is 40 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_cp_context, client) == 4, "client at 4");
NELO_STATIC_ASSERT(offsetof(nelo_cp_context, routine) == 8, "routine at 8");
NELO_STATIC_ASSERT(offsetof(nelo_cp_context, arg) == 12, "arguments at 12");
NELO_STATIC_ASSERT(offsetof(nelo_cp_context, argcount) == 36, "count at 36");

/* Creates a single-thread control point: 1 with its token in *token, NELO$_INSVIRMEM,
 * NELO$_OPFAIL (its event), NELO$_ACCESS_VIOLATION (null token address). */
NELO_API cond_value nelo_cp_create(uint32_t *token);
/* Destroys a single-thread control point: 1, NELO$_ILLEGAL_OPERATION (multithread: those
 * live until the library is detached), NELO$_IN_USE (still referenced by a saved context
 * or with items queued), or the token lookup status. */
NELO_API cond_value nelo_cp_destroy(uint32_t token);
/* Switches to multithread mode (one way): 1, NELO$_ILLEGAL_OPERATION (already),
 * NELO$_OPFAIL (with nothing changed). Queued items move to the port. */
NELO_API cond_value nelo_cp_multithread(uint32_t token);
/* Runs items until nelo_cp_stop_loop: 1 when stopped. Multithread: the caller waits while
 * the workers run the items, and returns once every worker has parked. */
NELO_API cond_value nelo_cp_loop(uint32_t token);
/* Asks the loop to stop: 1 or NELO$_OPFAIL. */
NELO_API cond_value nelo_cp_stop_loop(uint32_t token);
/* Posts routine(arguments) to the control point: 1, NELO$_INVALID_ARGUMENT (count outside
 * 0-6 or no routine), NELO$_INSVIRMEM, NELO$_OPFAIL, or the token lookup status. With an
 * item-token address the item gets a token (for cancelling), valid until it has run. */
NELO_API cond_value nelo_cp_post_work_item(uint32_t *item_token, uint32_t token, nelo_cp_routine routine,
                                           uint32_t argcount, ...);
/* Marks a posted item cancelled: it is freed without being run. 1, or the lookup status
 * of an item that has already run (or a bad token). */
NELO_API cond_value nelo_cp_cancel_posted_work_item(uint32_t item_token);
/* Posts an item with the saved context's client and control point (references of its
 * own), running the override routine with the given arguments, or without an override
 * the context's routine and arguments. With release set the context's references are
 * released after posting (whatever the outcome). Status as nelo_cp_post_work_item. */
NELO_API cond_value nelo_cp__post_work_item(nelo_cp_context *context, uint32_t release, nelo_cp_routine routine,
                                            uint32_t argcount, ...);
/* Saves the current client block and the control point of token (0: none) with the
 * routine and arguments: 1, NELO$_INVALID_ARGUMENT (count outside 0-6),
 * NELO$_ACCESS_VIOLATION (null context), or the token lookup status. The references are
 * released by running the context (nelo_cp__process_work_item) or posting it with release. */
NELO_API cond_value nelo_cp__save_context(nelo_cp_context *context, uint32_t token, nelo_cp_routine routine,
                                          uint32_t argcount, ...);
/* Calls the override routine with the given arguments, or the context's routine with its
 * own; then releases the context's references. 1, NELO$_INVALID_ARGUMENT (count outside
 * 0-6, no routine), NELO$_ACCESS_VIOLATION (null context). */
NELO_API cond_value nelo_cp__process_work_item(nelo_cp_context *context, nelo_cp_routine routine, uint32_t argcount,
                                               ...);
/* Associates a handle with a multithread control point's port: 1, NELO$_ILLEGAL_OPERATION
 * (single-thread), NELO$_OPFAIL. */
NELO_API cond_value nelo_cp__add_ipc_to_completion_port(uint32_t token, uintptr_t handle, uintptr_t key);
/* Posts a completion packet to a multithread control point's port (workers ignore packets
 * that carry an overlapped block; a packet without one and byte count 0 runs key as a
 * work item). Returns 1 when posted, 0 otherwise. */
NELO_API uint32_t nelo_cp__post_io_completion(uint32_t token, uint32_t bytes, uintptr_t key, void *overlapped);
/* Dumps through nelo_printf: a control point (by token), a saved context, a work item (by
 * item token). Bad tokens or null objects write nothing. */
NELO_API void nelo_cp__dump(uint32_t token, const char *prefix);
NELO_API void nelo_cp__dump_context(const nelo_cp_context *context, const char *prefix);
NELO_API void nelo_cp__dump_work_item(uint32_t item_token, const char *prefix);

/* ---- asynchronous block I/O */

/* The platform's overlapped-I/O block: status, bytes, file offset low and high, event. */
typedef struct nelo_overlapped {
  uint32_t internal;
  uint32_t internal_high;
  uint32_t offset;
  uint32_t offset_high;
  uint32_t event;
} nelo_overlapped;

#define NELO_CIORB_IN_PROGRESS 0x1u
#define NELO_CIORB_RECORD_TIME 0x2u
#define NELO_CIORB_IO_PENDING 0x4u
#define NELO_CIORB_DONE 0x8u

/* A block I/O request (caller storage; leave it alone while in progress). FILHNDL is an
 * open-file token (see ipc/aio.h for what its object must start with). */
typedef struct nelo_ciorb {
  int64_t completion_time;        /* binary time of completion, with NELO_CIORB_RECORD_TIME */
  void (*astadr)(uintptr_t astprm); /* completion routine, or null */
  uintptr_t astprm;
  void *buffer;
  uint32_t filhndl;
  uint32_t vbn;                   /* first block, 512 bytes each, counted from 1 */
  uint32_t buf_len;               /* bytes */
  uint32_t buffer_offset;         /* bytes into buffer */
  uint32_t flags;                 /* NELO_CIORB_... */
  cond_value status;
  cond_value sub_status;
  uint32_t read_flag;
  uint32_t reserved;
  int32_t pending_links[2];
  nelo_overlapped overlapped;
  nelo_cp_context context;
  uint32_t spare;
} nelo_ciorb;

NELO_STATIC_ASSERT(sizeof(nelo_ciorb) == 128, "CIORB is 128 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_ciorb, astadr) == 8, "ASTADR at 8");
NELO_STATIC_ASSERT(offsetof(nelo_ciorb, astprm) == 12, "ASTPRM at 12");
NELO_STATIC_ASSERT(offsetof(nelo_ciorb, buffer) == 16, "buffer at 16");
NELO_STATIC_ASSERT(offsetof(nelo_ciorb, filhndl) == 20, "FILHNDL at 20");
NELO_STATIC_ASSERT(offsetof(nelo_ciorb, vbn) == 24, "VBN at 24");
NELO_STATIC_ASSERT(offsetof(nelo_ciorb, buf_len) == 28, "BUF_LEN at 28");
NELO_STATIC_ASSERT(offsetof(nelo_ciorb, buffer_offset) == 32, "buffer offset at 32");
NELO_STATIC_ASSERT(offsetof(nelo_ciorb, flags) == 36, "flags at 36");
NELO_STATIC_ASSERT(offsetof(nelo_ciorb, status) == 40, "STATUS at 40");
NELO_STATIC_ASSERT(offsetof(nelo_ciorb, sub_status) == 44, "SUB-STATUS at 44");
NELO_STATIC_ASSERT(offsetof(nelo_ciorb, read_flag) == 48, "read flag at 48");
NELO_STATIC_ASSERT(offsetof(nelo_ciorb, pending_links) == 56, "pending links at 56");
NELO_STATIC_ASSERT(offsetof(nelo_ciorb, overlapped) == 64, "overlapped block at 64");
NELO_STATIC_ASSERT(offsetof(nelo_ciorb, context) == 84, "saved context at 84");

/* Start a transfer of buf_len bytes at block vbn: 1 (started; the result arrives in
 * STATUS), or the STATUS of an immediate failure (NELO$_ACCESS_VIOLATION for a null CIORB,
 * NELO$_INVALID_ARGUMENT for a bad file token, VBN 0 or a request already in progress).
 * Completion: STATUS 1 (a short read zero-fills the rest of the buffer), NELO$_END_OF_FILE,
 * NELO$_WRITE_ERROR (also a short write), NELO$_READ_ERROR, NELO$_DISK_FULL; SUB-STATUS
 * is 1 or the NELO$_SYSTEM_ERROR status of the platform error. */
NELO_API cond_value nelo_aio_read_block(nelo_ciorb *ciorb);
NELO_API cond_value nelo_aio_write_block(nelo_ciorb *ciorb);
/* Waits for the request, clears its done mark and returns its STATUS. */
NELO_API cond_value nelo_aio_wait(nelo_ciorb *ciorb);
/* The first request of the array that is done (its done mark cleared), waiting while
 * some are in progress; with none in progress the first, its STATUS and SUB-STATUS set
 * to 1. Null for a null array or a count of 0. */
NELO_API nelo_ciorb *nelo_aio_wait_any(nelo_ciorb **ciorbs, uint32_t count);
/* True when the request is not in progress. */
NELO_API int nelo_aio_done(const nelo_ciorb *ciorb);
/* Sets up the process-wide port and its I/O thread on first use and associates the file
 * (a platform file handle) with it: 1, or NELO$_OPFAIL with the system error status in
 * *secondary (when not null). */
NELO_API cond_value init_io_completion_port(intptr_t file, uintptr_t key, cond_value *secondary);
/* Dumps the request through the terminal output. */
NELO_API void nelo_aio_dump_ciorb(const nelo_ciorb *ciorb);

/* ---- connections */

#define NELO_IPC_LOCAL 1u
#define NELO_IPC_NETWORK 2u
#define NELO_IPC_DECNET 3u
#define NELO_IPC_TCPIP 4u
#define NELO_IPC_SERVER 5u
#define NELO_IPC_NAMED_PIPE 6u

#define NELO_IPC_STATE_DECNET 0x01u
#define NELO_IPC_STATE_TCPIP 0x02u
#define NELO_IPC_STATE_PIPE 0x04u
#define NELO_IPC_STATE_CONNECTED 0x08u
#define NELO_IPC_STATE_DISCONNECTING 0x10u
#define NELO_IPC_STATE_LISTENING 0x20u
#define NELO_IPC_STATE_ACTIVE 0x3Fu

#define NELO_IPC_READ 0x01u
#define NELO_IPC_WRITE 0x02u
#define NELO_IPC_SYNCHRONOUS 0x10u
#define NELO_IPC_CALLBACK 0x20u
#define NELO_IPC_PORT 0x40u

struct nelo_ipc_iocb;
typedef void (*nelo_ipc_completion)(struct nelo_ipc_iocb *request);

/* An I/O request (caller storage, except for the block of a call-back receive). */
typedef struct nelo_ipc_iocb {
  uint32_t connection;   /* token */
  uint32_t function;     /* NELO_IPC_READ or _WRITE | _SYNCHRONOUS, _CALLBACK or _PORT */
  void *buffer;
  uint32_t length;
  uintptr_t user;
  nelo_ipc_completion completion;
  uint32_t port;         /* control point token, for NELO_IPC_PORT */
  uint32_t transferred;
  cond_value status;
  cond_value secondary;
  nelo_cp_context context;
} nelo_ipc_iocb;

NELO_STATIC_ASSERT(sizeof(nelo_ipc_iocb) == 80, "I/O request block is 80 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_ipc_iocb, completion) == 20, "completion routine at 20");
NELO_STATIC_ASSERT(offsetof(nelo_ipc_iocb, transferred) == 28, "bytes transferred at 28");
NELO_STATIC_ASSERT(offsetof(nelo_ipc_iocb, status) == 32, "status at 32");
NELO_STATIC_ASSERT(offsetof(nelo_ipc_iocb, context) == 40, "port context at 40");

/* A connection (named by a token of type 1; nelo_ipc_dump_connection takes one). */
typedef struct nelo_ipc_connection {
  uint32_t state;        /* NELO_IPC_STATE_... */
  uint32_t nettype;      /* 1-6 */
  char *node;            /* null: the local system */
  char *service;
  nelo_ipc_iocb *read_request;
  nelo_ipc_iocb *write_request;
  intptr_t handle;       /* -1 before the first connection */
} nelo_ipc_connection;

NELO_STATIC_ASSERT(sizeof(nelo_ipc_connection) == 28, "connection block is 28 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_ipc_connection, handle) == 24, "handle at 24");

/* A new inactive connection for the service: 1 with its token, NELO$_INVALID_ARGUMENT
 * (type outside 1-6, or no service name), NELO$_INSVIRMEM, NELO$_ACCESS_VIOLATION (null
 * token address). Both forms copy the name. */
NELO_API cond_value nelo_ipc_allocate(uint32_t *token, uint32_t nettype, const char *service);
NELO_API cond_value nelo_ipc_allocate_connection(uint32_t *token, uint32_t nettype, const dsc_descriptor *service);
/* Sets (copies) or, with null, clears the node: 1, NELO$_ILLEGAL_OPERATION (active),
 * NELO$_INVALID_ARGUMENT (type Local), NELO$_INVALID_NODE (a quote in a TCP/IP node; the
 * old node stays). */
NELO_API cond_value nelo_ipc_set_node(uint32_t token, const dsc_descriptor *node);
/* Connects by the network type's order (see the settings above for time limits): 1, or
 * NELO$_ILLEGAL_OPERATION, NELO$_INVALID_ARGUMENT, NELO$_CONNECT_FAILED,
 * NELO$_UNKNOWN_NODE, NELO$_UNKNOWN_SERVICE, NELO$_NETWORK_UNAVAILABLE with the system
 * error status in *secondary (when not null; 0 when there is none). */
NELO_API cond_value nelo_ipc_connect(uint32_t token, cond_value *secondary);
/* Closes the connection: 1, NELO$_ILLEGAL_OPERATION (not connected), NELO$_OPFAIL. */
NELO_API cond_value nelo_ipc_disconnect(uint32_t token, cond_value *secondary);
/* Frees an inactive connection: 1 or NELO$_ILLEGAL_OPERATION (still active). */
NELO_API cond_value nelo_ipc_free_connection(uint32_t token);
/* One send or receive (no framing): the status; a receive stores at most *length bytes
 * (the buffer size in) and the count received in *length; 0 bytes received is
 * NELO$_END_OF_FILE. */
NELO_API cond_value nelo_ipc_send_message(uint32_t token, uint32_t length, const void *buffer, cond_value *secondary);
NELO_API cond_value nelo_ipc_receive_message(uint32_t token, uint32_t *length, void *buffer, cond_value *secondary);
/* A receive whose outcome goes to routine(argument, bytes, status, secondary) (called on
 * this thread before the call returns): 1 when the request ran, else its failure. */
typedef void (*nelo_ipc_receive_routine)(uintptr_t argument, uint32_t bytes, cond_value status, cond_value secondary);
NELO_API cond_value nelo_ipc_receive_message_async(uint32_t token, uint32_t length, void *buffer,
                                                   nelo_ipc_receive_routine routine, uintptr_t argument);
/* Runs a request: the status of a synchronous one, 1 for the others (their completion
 * routine, or the port, has the outcome). A function code other than 0x11, 0x12, 0x21,
 * 0x22, 0x41, 0x42 signals NELO$_BUGCHECK (and gives it when continued). */
NELO_API cond_value nelo_ipc_io(nelo_ipc_iocb *request);
/* The node (empty without one) and the peer (empty when not connected), each cut to its
 * buffer: 1, or NELO$_STRTRU when a text fills its buffer (the length is then left). */
NELO_API cond_value nelo_ipc_get_node(uint32_t token, char *node, uint32_t *node_length, char *peer,
                                      uint32_t *peer_length);
/* The network type and the transport in use (3, 4, 6; 0 when not connected): 1. */
NELO_API cond_value nelo_ipc_get_nettype(uint32_t token, uint32_t *nettype, uint32_t *transport);
/* The name of a network type, or null. */
NELO_API const char *nelo_ipc_get_nettype_name(uint32_t nettype);
/* Parses node::service and service@node names: 1 with the kind (1 local, 2 remote) and
 * 1-based inclusive positions of the first remote node (0, 0 when local) and of the
 * service, or NELO$_INVALID_NAME. */
NELO_API cond_value nelo_ipc_parse_name(const dsc_descriptor *name, uint32_t *kind, uint32_t *node_start,
                                        uint32_t *node_end, uint32_t *service_start, uint32_t *service_end);
/* The local host name (kind 4) or DECnet node name (kind 3) as a terminated text cut to
 * size: 1, or NELO$_UNKNOWN_NODE (other kinds, no buffer). */
NELO_API cond_value nelo_ipc_localhost(uint32_t kind, char *buffer, uint32_t size);
/* The IPv4 address of a host (network order bytes): 0 when resolved, 1 when not. */
NELO_API int nelo_ipc_host_to_ipaddr(const char *host, uint8_t address[4]);
/* True for an IPv4 address (network order) of the local host, loopback included. */
NELO_API int nelo_ipc_is_local_ipaddr(uint32_t address);
/* The TCP port of a service (services database), in network byte order, or 0. */
NELO_API uint16_t nelo_ipc_service_to_port(const char *service);
/* Starts the socket layer once per process: 1 or NELO$_NETWORK_UNAVAILABLE (*secondary:
 * the start-up error, 0 on success). */
NELO_API cond_value nelo_ipc_nt_init_winsock(cond_value *secondary);
/* True when the DECnet library and its four routines are present (looked up once). */
NELO_API int nelo_ipc_load_decnet(void);
/* The DECnet library's routines, or 1 / null without it. */
NELO_API int nelo_dnet_eof(intptr_t socket);
NELO_API char *nelo_dnet_htoa(const void *node_address);
NELO_API void *nelo_getnodebyname(const char *name);
NELO_API char *nelo_getnodename(void);
/* The DECnet object number of a service: 35 for "ZelServer", else 0. */
NELO_API uint32_t nelo_dnet_service_to_object_number(const char *service);
/* Dumps a connection block through nelo_printf (nothing for null). */
NELO_API void nelo_ipc_dump_connection(const nelo_ipc_connection *connection);

NELO_END_DECLS

#endif
