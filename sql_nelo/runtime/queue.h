// Self-relative interlocked queues: a header of two 32-bit offsets (first and last entry,
// relative to the header) whose first word's bit 0 is the interlock; each entry starts
// with two offsets (next and previous entry, relative to the entry). Entries and headers
// are 8-byte aligned. Safe between threads.
#ifndef NELO_RUNTIME_QUEUE_H
#define NELO_RUNTIME_QUEUE_H

#include <cstdint>

namespace nelo::runtime {

struct queue_header {
  int32_t first;
  int32_t last;
};

// Insert at the head or the tail; true when the queue was empty before.
bool queue_insert_head(void* header, void* entry);
bool queue_insert_tail(void* header, void* entry);
// Remove the first or the last entry; null when empty.
void* queue_remove_head(void* header);
void* queue_remove_tail(void* header);
// Remove the given entry (which must be on the queue). The header itself cannot be removed:
// returns false for it and does nothing.
bool queue_remove_entry(void* header, void* entry);
// Whether the queue holds no entry (a snapshot).
bool queue_empty(const void* header);

}  // namespace nelo::runtime

#endif
