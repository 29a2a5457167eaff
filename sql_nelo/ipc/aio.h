// Asynchronous block I/O: the interface that block-mode file I/O (the files area) uses.
//
// How a file takes part:
//   1. Open the file with platform/block_file.h (block_file_open) and keep the handle in
//      a block_file record that starts the object of its open-file token (type 4):
//          struct open_file { nelo::ipc::block_file io; ... };
//      nelo_token_alloc(&token, nelo::ipc::k_token_open_file, &file)
//   2. Call init_io_completion_port(handle, key, &secondary) once for it (the first call
//      of the process also makes the port and starts the I/O thread; a block transfer
//      before that makes them too).
//   3. Fill a nelo_ciorb (FILHNDL = the token, VBN from 1, BUF_LEN, buffer, offset) and
//      start it with nelo_aio_read_block / nelo_aio_write_block; then nelo_aio_wait (or
//      nelo_aio_wait_any), or take the completion in ASTADR(ASTPRM). transfer_blocks does
//      the start and the wait in one call (see there: it may transfer on the caller's
//      thread).
//   4. Keep the token and the file open until every request on it is done.
//
// The process-wide I/O state (one object): the port, the I/O thread, the pending queue
// of requests that met a resource shortage, the counts in flight and pending, and the
// completion counter. Lock order: the I/O lock (creating the port and the thread, and
// stopping them) is taken before the port's own lock; the pending queue is an interlocked
// queue; nothing else is held with them.
//
// The transfers of started requests (pread/pwrite) run on the I/O thread; completion
// routines and ASTs run there too, so they must not wait for other block I/O to complete.
#ifndef NELO_IPC_AIO_H
#define NELO_IPC_AIO_H

#include <sql_nelo/ipc.h>

#include <atomic>
#include <cstdint>

#include "platform/block_file.h"

namespace nelo::ipc {

inline constexpr uint32_t k_token_open_file = 4;
inline constexpr uint32_t k_block_size = 512;
inline constexpr cond_value k_disk_full = NELO$_DISK_FULL;

// The part of an open file's record that block I/O reads and keeps.
struct block_file {
  platform::BlockFile handle;
  // Requests of the file started and not yet complete (queued or handed to the I/O
  // thread): written by block I/O only.
  std::atomic<int32_t> requests{0};
};

// Transfers the request (read or write) and waits for it; returns its STATUS, with the
// request finished exactly as a started one is (STATUS, SUB-STATUS, the zeroed tail of a
// short read, the completion time when asked, done cleared as nelo_aio_wait clears it).
//
// Decision: a waited transfer runs on the caller's own thread (one pread/pwrite, no hand
// over to the I/O thread and back) when the request has no AST routine and no request of
// the same file is under way; otherwise it is started and waited for as any request. So
// it never overtakes a request of the file started before it (one queued behind a
// resource shortage, or handed to the I/O thread); requests of other files, and requests
// started by other threads meanwhile, are not ordered against it, as they are not against
// each other. A transfer on the caller's thread that meets a resource shortage is started
// instead, so it is queued and retried like any other.
cond_value transfer_blocks(nelo_ciorb* ciorb, bool read);

// Ends the I/O thread (the stop routine the area registers as a thread owner when the
// thread starts, run at process detach): transfers already handed over are done first,
// requests still pending complete with the operation-aborted error, and the thread is
// joined. Later requests fail at once with NELO$_OPFAIL. Thread-safe.
void stop_aio_thread();

// Frees the process-wide I/O state and its port at the end of process detach, after
// stop_aio_thread has ended the thread, so that unloading the library leaves no memory behind. A later use makes them afresh.
void release_aio_state();

}  // namespace nelo::ipc

#endif
