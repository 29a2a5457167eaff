// Transfers on connections: one send or one receive per request, no framing; the
// synchronous, call-back and completion-port forms and their wrappers. Transfers run on
// the calling thread, bounded by NELO$IPC_IO_TIMEOUT as it was at connect (see sql_nelo/ipc.h).
#include <sql_nelo/conditions.h>

#include <atomic>
#include <new>

#include "ipc/connection.h"
#include "ipc/control_point.h"
#include "platform/error.h"
#include "platform/socket.h"

namespace nelo::ipc {
namespace {

namespace pf = nelo::platform;

// Carries out one send or receive for a request block and reports the result in the form the
// request asks for. The public wrappers build a request and hand it to run, which checks it,
// claims the connection's slot for that direction, moves the data on the calling thread and frees
// the slot. A synchronous request then returns its status, a port request is posted to its control
// point, and a call-back request has its completion routine called. The slot is the state that
// requests on one connection share.
bool accepted(uint32_t function) {
  switch (function) {
    // Each value joins one of 1 and 2 with one of 0x10, 0x20 and 0x40. A mixture such as 0x13 or
    // 0x31 is refused.
    case 0x11: case 0x12: case 0x21: case 0x22: case 0x41: case 0x42:
      return true;
    default:
      return false;
  }
}

// Reads and writes have separate slots, so one of each may be in progress on a connection. The
// atomic_ref gives atomic access to a plain field of the block.
std::atomic_ref<nelo_ipc_iocb*> slot_of(connection* c, bool read) {
  return std::atomic_ref<nelo_ipc_iocb*>(read ? c->block.read_request : c->block.write_request);
}

// The peer going away on a DECnet socket, as its library reports it.
bool decnet_end_of_file(connection* c, uint32_t error) {
  return (c->block.state & NELO_IPC_STATE_DECNET) &&
         (error == pf::kErrorBrokenPipe || error == 64 || error == 59) && nelo_dnet_eof(c->block.handle) != 0;
}

void transfer(connection* c, nelo_ipc_iocb* r, bool read) {
  const uint32_t timeout = c->io_timeout_ms;
  uint32_t bytes = 0;
  const uint32_t error = read ? pf::socket_receive(c->block.handle, r->buffer, r->length, timeout, &bytes)
                              : pf::socket_send(c->block.handle, r->buffer, r->length, timeout, &bytes);
  // Set on failure too, so the caller sees what the socket call counted before the error.
  r->transferred = bytes;
  r->secondary = 0;
  // Zero bytes without an error is success for a send, but end of file for a receive.
  if (error == 0 && (bytes > 0 || !read)) {
    r->status = 1;
  } else if ((read && error == 0) || decnet_end_of_file(c, error)) {
    r->status = NELO$_END_OF_FILE;
  } else {
    r->status = read ? NELO$_READ_ERROR : NELO$_WRITE_ERROR;
    r->secondary = syserr_to_status(error);
  }
}

void ignore(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {}

// For the call-back and port forms a return of 1 means only that the request ran; a failed
// transfer shows in r->status. Any other value from these forms means that nothing was transferred
// and no completion will follow.
cond_value run(nelo_ipc_iocb* r) {
  if (r == nullptr) return NELO$_ACCESS_VIOLATION;
  if (!accepted(r->function)) {
    nelo_chf_signal_1(NELO$_BUGCHECK);
    return NELO$_BUGCHECK;
  }
  const bool read = (r->function & NELO_IPC_READ) != 0;
  connection* c = find_connection(r->connection);
  if (c == nullptr) return NELO$_INVALID_ARGUMENT;
  if (!(c->block.state & NELO_IPC_STATE_CONNECTED)) return NELO$_ILLEGAL_OPERATION;
  if (r->buffer == nullptr && r->length != 0) return NELO$_ACCESS_VIOLATION;
  nelo_ipc_iocb* none = nullptr;
  // Claims the direction in one step. A second request for the same direction fails at once
  // instead of waiting.
  if (!slot_of(c, read).compare_exchange_strong(none, r)) return NELO$_ILLEGAL_OPERATION;
  r->context = nelo_cp_context{};
  if (r->function & NELO_IPC_CALLBACK) {
    save_context(&r->context, nullptr, ignore, 0, nullptr);
  } else if (r->function & NELO_IPC_PORT) {
    cond_value st = nelo_cp__save_context(&r->context, r->port, ignore, 0);
    if (st != 1) {
      // The slot is already claimed here, so it must be given back or later requests in this
      // direction would be refused.
      slot_of(c, read).store(nullptr);
      r->status = st;
      return st;
    }
  }
  transfer(c, r, read);
  // Freed before the completion is delivered, so a completion routine can start the next transfer
  // in the same direction.
  slot_of(c, read).store(nullptr);
  if (r->function & NELO_IPC_SYNCHRONOUS) return r->status;
  if (r->function & NELO_IPC_PORT) {
    nelo_cp__post_io_completion(r->port, r->transferred, reinterpret_cast<uintptr_t>(r), &r->context);
    release_context(&r->context);
    return 1;
  }
  // Must come before the completion call, because that routine may free the request, as
  // receive_done does.
  release_context(&r->context);
  if (r->completion != nullptr) r->completion(r);
  return 1;
}

// The block of a call-back receive: the request, then the caller's routine and argument.
struct receive_block {
  // Must stay the first member: receive_done turns the request's address back into the block's.
  nelo_ipc_iocb request;
  nelo_ipc_receive_routine routine;
  uintptr_t argument;
};

void receive_done(nelo_ipc_iocb* r) {
  auto* b = reinterpret_cast<receive_block*>(r);
  b->routine(b->argument, r->transferred, r->status, r->secondary);
  delete b;
}

}  // namespace
}  // namespace nelo::ipc

using namespace nelo::ipc;

extern "C" cond_value nelo_ipc_io(nelo_ipc_iocb* request) { return run(request); }

extern "C" cond_value nelo_ipc_send_message(uint32_t token, uint32_t length, const void* buffer, cond_value* secondary) {
  nelo_ipc_iocb r{};
  r.connection = token;
  r.function = NELO_IPC_WRITE | NELO_IPC_SYNCHRONOUS;
  // The request has one buffer field for both directions; the write path only hands it to the send
  // call.
  r.buffer = const_cast<void*>(buffer);
  r.length = length;
  cond_value st = run(&r);
  if (secondary != nullptr) *secondary = r.secondary;
  return st;
}

extern "C" cond_value nelo_ipc_receive_message(uint32_t token, uint32_t* length, void* buffer, cond_value* secondary) {
  if (length == nullptr) return NELO$_ACCESS_VIOLATION;
  nelo_ipc_iocb r{};
  r.connection = token;
  r.function = NELO_IPC_READ | NELO_IPC_SYNCHRONOUS;
  r.buffer = buffer;
  r.length = *length;
  // A request refused before the transfer leaves transferred and secondary at the zeros set above,
  // so the caller then gets a length of 0.
  cond_value st = run(&r);
  *length = r.transferred;
  if (secondary != nullptr) *secondary = r.secondary;
  return st;
}

extern "C" cond_value nelo_ipc_receive_message_async(uint32_t token, uint32_t length, void* buffer,
                                                     nelo_ipc_receive_routine routine, uintptr_t argument) {
  if (routine == nullptr) return NELO$_INVALID_ARGUMENT;
  // Allocated because ownership passes to the completion: receive_done frees the block after the
  // caller's routine returns.
  auto* b = new (std::nothrow) receive_block{};
  if (b == nullptr) return NELO$_INSVIRMEM;
  b->request.connection = token;
  b->request.function = NELO_IPC_READ | NELO_IPC_CALLBACK;
  b->request.buffer = buffer;
  b->request.length = length;
  b->request.completion = receive_done;
  b->routine = routine;
  b->argument = argument;
  cond_value st = run(&b->request);
  if (st != 1) delete b;  // the request never ran, so its routine was not called
  return st;
}
