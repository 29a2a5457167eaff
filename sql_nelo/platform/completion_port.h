// Portable interface of completion ports: only operating-system independent declarations
// live here.
//
// Windows notion -> POSIX stand-in:
//   CreateIoCompletionPort (new port) -> port_create: a packet queue under a lock, fed by
//                                       a lock-free inbox that posts push onto, whose
//                                       waiting threads sleep on one eventfd in semaphore
//                                       mode (one write wakes one waiter)
//   CreateIoCompletionPort (associate) -> port_associate: the port remembers the handle and
//                                       its key; transfers are done by the caller (a
//                                       blocking transfer, or pread/pwrite on an I/O
//                                       thread) which then posts the completion itself
//   PostQueuedCompletionStatus        -> port_post
//   GetQueuedCompletionStatus         -> port_get
//   the port's concurrency value      -> the number of threads port_get releases at once:
//                                       a thread counts as running from the packet it got
//                                       until it calls port_get again (or port_leave)
//   OVERLAPPED                        -> Overlapped (the same five 32-bit words)
//
// The platform cannot see a thread that blocks inside a work item (Windows lets another
// thread run then); such a thread keeps its running slot until it asks for a packet again.
#ifndef SQL_NELO_PLATFORM_COMPLETION_PORT_H
#define SQL_NELO_PLATFORM_COMPLETION_PORT_H

#include <cstddef>
#include <cstdint>

namespace nelo::platform {

// The overlapped-I/O block: status and bytes of the transfer, the 64-bit file offset,
// and an event word (unused by this layer). Caller-owned; it lives inside the request.
struct Overlapped {
  uint32_t internal;       // Windows error of the transfer
  uint32_t internal_high;  // bytes transferred
  uint32_t offset;
  uint32_t offset_high;
  uint32_t event;
};
static_assert(sizeof(Overlapped) == 20, "the overlapped block is five 32-bit words");

struct CompletionPort;

// One completion packet.
struct Packet {
  uint32_t bytes = 0;
  uintptr_t key = 0;
  Overlapped* overlapped = nullptr;
  uint32_t error = 0;  // the error a failed transfer posted with the packet (0: none)
};

// A packet with the link that queues it. port_post makes one for each packet it queues;
// a caller that keeps its packets in objects of its own hands the port the node itself
// (port_post_node), so that posting needs no memory at all.
struct PacketNode {
  Packet packet;
  PacketNode* next = nullptr;
  bool port_owned = false;  // made by port_post: the port frees it
};

// Creates a port that releases at most `concurrency` threads at once (0: the number of
// processors). Returns it (the caller owns it and ends it with port_close), or nullptr
// with the last error set. Thread-safe.
CompletionPort* port_create(uint32_t concurrency);

// Wakes every thread waiting in port_get of `port` and makes every later port_get fail
// with kErrorOperationAborted; packets still queued are no longer handed out (port_close
// disposes of them). Thread-safe; idempotent.
void port_shutdown(CompletionPort* port);

// Ends `port`. Every packet still in it (never taken, or left at shutdown) that came with
// a caller's node (port_post_node) is handed back to dropped(node, context) when dropped
// is given, in posting order; the port's own nodes are freed. REQUIRES: no thread is
// inside a call on the port, and every thread that took packets of it has asked for
// another or left it (port_leave), so that none holds packets taken ahead (shut it down
// and wait for its threads first).
void port_close(CompletionPort* port, void (*dropped)(PacketNode* node, void* context) = nullptr,
                void* context = nullptr);

// Records that completions of `handle` are reported to `port` with `key`. Returns true,
// or false with kErrorInvalidParameter (null port) or kErrorNotEnoughMemory. Thread-safe.
bool port_associate(CompletionPort* port, uintptr_t handle, uintptr_t key);

// Queues a packet (bytes, key, overlapped, error) and wakes one waiter when a thread
// could take it. Returns true, or false with kErrorNotEnoughMemory (the packet could not
// be stored) or kErrorOperationAborted (port shut down). Thread-safe.
bool port_post(CompletionPort* port, uint32_t bytes, uintptr_t key, Overlapped* overlapped, uint32_t error = 0);

// Queues node->packet as port_post does, in the caller's node: the port holds the node
// (and writes its link) from this call until port_get hands its packet out, after which
// it is the caller's again to reuse or free; a node still held when the port is closed is
// handed back by port_close. Returns true, or false with kErrorOperationAborted (port
// shut down; the node stays the caller's). Never needs memory. Thread-safe.
bool port_post_node(CompletionPort* port, PacketNode* node);

// Queues one wake-up packet (bytes 1, key 0, no overlapped block) unless one is already
// queued; needs no memory, so it works when port_post cannot. Thread-safe.
void port_wake(CompletionPort* port);

// Takes the oldest packet, waiting up to `timeout_ms` milliseconds (kInfinite of sync.h:
// no limit) for one while the port releases no more threads. The calling thread's
// previous packet of this port, if any, stops counting as running. Returns true with the
// packet in *packet; a packet that carries an error gives false with that error as last
// error and the packet filled (its overlapped block set). Without a packet: false with
// kErrorWaitTimeout (time-out) or kErrorOperationAborted (port shut down), *packet empty.
// Thread-safe.
bool port_get(CompletionPort* port, Packet* packet, uint32_t timeout_ms);

// The calling thread stops counting as running on `port` (as if it asked for a packet),
// without waiting. Thread-safe.
void port_leave(CompletionPort* port);

// Whether the calling thread's next port_get of `port` will be answered from packets it
// took earlier (a port of concurrency 1 hands its running thread packets in batches),
// without the port's lock and without waiting. A thread that defers work until it would
// wait uses this to know when to do it. Thread-safe (it looks at the thread's own state).
bool port_has_taken_packets(const CompletionPort* port);

// A number that names the port in dumps (its eventfd descriptor).
uint32_t port_dump_id(const CompletionPort* port);

}  // namespace nelo::platform

#endif
