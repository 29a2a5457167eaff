// The memory pool through its exported routines.
#include <gtest/gtest.h>
#include <sql_nelo/conditions.h>
#include <sql_nelo/handlers.h>
#include <sql_nelo/memory.h>
#include <sql_nelo/runtime.h>

#include "fresh_client.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const nelo_mem_header* header(const void* block) { return static_cast<const nelo_mem_header*>(block) - 1; }

TEST(Memory, SizesAreRoundedToEightAndTheHeaderIsComplete) {
  struct { uint32_t asked, usable; } cases[] = {{0, 8}, {1, 8}, {8, 8}, {9, 16}, {2400, 2400}, {2401, 2408}};
  for (auto c : cases) {
    void* b = nelo_mem_get_nt(nullptr, c.asked, nullptr, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
    EXPECT_EQ(header(b)->magic, NELO_MEM_MAGIC);
    EXPECT_EQ(header(b)->type, NELO_MEM_TYPE_PLAIN);
    uint32_t size = 0;
    EXPECT_EQ(nelo_mem_free(b, &size), b);
    EXPECT_EQ(size, c.usable) << c.asked;
  }
}

TEST(Memory, FreedBlocksAreReusedBySizeClassAndLargeList) {
  for (uint32_t size : {24u, 2400u, 2401u, 5000u}) {
    void* a = nelo_mem_get_nt(nullptr, size, nullptr, 0);
    nelo_mem_free(a, nullptr);
    void* b = nelo_mem_get_nt(nullptr, size, nullptr, 0);
    EXPECT_EQ(a, b) << size;
    nelo_mem_free(b, nullptr);
  }
}

TEST(Memory, LargeListTakesTheSmallestBlockUpToTwiceTheSize) {
  void* big = nelo_mem_get_nt(nullptr, 8000, nullptr, 0);
  void* fit = nelo_mem_get_nt(nullptr, 5000, nullptr, 0);
  void* keep = nelo_mem_get_nt(nullptr, 8, nullptr, 0);  // keeps the two apart
  nelo_mem_free(big, nullptr);
  nelo_mem_free(fit, nullptr);
  void* got = nelo_mem_get_nt(nullptr, 4000, nullptr, 0);
  EXPECT_EQ(got, fit);  // 5000 is the smallest excess; 8000 is more than twice 4000
  nelo_mem_free(got, nullptr);
  nelo_mem_free(keep, nullptr);
}

TEST(Memory, WholeFitKeepsALargeBlockWhole) {
  fresh_client own_pool;  // no free block of another test may fit first
  nelo_mem_set_flag(NELO_MEM_FLAG_WHOLE_FIT, 1);
  void* a = nelo_mem_get_nt(nullptr, 6000, nullptr, 0);
  nelo_mem_free(a, nullptr);
  void* b = nelo_mem_get_nt(nullptr, 3200, nullptr, 0);
  EXPECT_EQ(a, b);
  uint32_t size = 0;
  nelo_mem_free(b, &size);
  EXPECT_EQ(size, 6000u);
}

TEST(Memory, AddressesThatAreNotPoolBlocksAreLeftAlone) {
  uint32_t size = 77;
  EXPECT_EQ(nelo_mem_free(nullptr, &size), nullptr);
  void* heap = std::malloc(64);
  std::memset(heap, 0, 64);
  EXPECT_EQ(nelo_mem_free(static_cast<char*>(heap) + 16, &size), static_cast<char*>(heap) + 16);
  std::free(heap);
  void* unmapped = reinterpret_cast<void*>(0x1000);
  EXPECT_EQ(nelo_mem_free(unmapped, &size), unmapped);
  void* b = nelo_mem_get_nt(nullptr, 40, nullptr, 0);
  EXPECT_EQ(nelo_mem_free(static_cast<char*>(b) + 8, &size), static_cast<char*>(b) + 8);  // inside a block
  nelo_mem_free(b, nullptr);
  nelo_mem_free(b, &size);  // a second release of the same block
  EXPECT_EQ(size, 77u);
  void* again = nelo_mem_get_nt(nullptr, 40, nullptr, 0);
  void* other = nelo_mem_get_nt(nullptr, 40, nullptr, 0);
  EXPECT_NE(again, other);  // the double release did not put the block on a list twice
}

TEST(Memory, FillAndPoison) {
  const uint8_t fill = 0x5A;
  auto* b = static_cast<uint8_t*>(nelo_mem_get_nt(&fill, 30, nullptr, 0));
  for (int i = 0; i < 32; ++i) ASSERT_EQ(b[i], 0x5A);
  nelo_mem_set_flag(NELO_MEM_FLAG_POISON, 1);
  nelo_mem_free(b, nullptr);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(b[i], 0xC3);  // the block stays in the pool's region
  nelo_mem_set_flag(99, 1);                              // unknown flags are ignored
}

TEST(Memory, MemoryListsAreReleasedInOneCall) {
  nelo_memlist list{&list, &list};
  std::vector<void*> blocks;
  for (uint32_t size : {8u, 100u, 3000u, 70000u}) blocks.push_back(nelo_mem_get_nt(nullptr, size, &list, 0));
  EXPECT_EQ(reinterpret_cast<void*>(list.next), const_cast<nelo_mem_header*>(header(blocks.back())));
  nelo_mem_free(blocks[1], nullptr);  // a release takes the block off its list
  nelo_mem_free_vmlist(&list);
  EXPECT_EQ(list.next, &list);
  EXPECT_EQ(list.prev, &list);
  for (void* b : blocks) EXPECT_EQ(nelo_probe(0, 4, b) && header(b)->type != NELO_MEM_TYPE_FREE, false);
  nelo_mem_free_vmlist(nullptr);
}

TEST(Memory, BlocksOfMoreThanOneGranuleGoBackToThePlatform) {
  void* b = nelo_mem_get_nt(nullptr, 70000, nullptr, 0);
  ASSERT_NE(b, nullptr);
  std::memset(b, 1, 70000);
  EXPECT_TRUE(nelo_probe(1, 70000, b));
  nelo_mem_free(b, nullptr);
  EXPECT_FALSE(nelo_probe(0, 4, b));
}

TEST(Memory, ReallocKeepsContentsAndListPlace) {
  nelo_memlist list{&list, &list};
  auto* a = static_cast<char*>(nelo_mem_get_nt(nullptr, 16, &list, 0));
  std::memcpy(a, "0123456789abcdef", 16);
  EXPECT_EQ(nelo_mem_realloc(a, 10), a);
  auto* b = static_cast<char*>(nelo_mem_realloc(a, 500));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::memcmp(b, "0123456789abcdef", 16), 0);
  EXPECT_EQ(reinterpret_cast<const void*>(list.next), header(b));
  nelo_mem_free_vmlist(&list);
  EXPECT_EQ(list.next, &list);
  void* fresh = nelo_mem_realloc(nullptr, 20);
  EXPECT_NE(fresh, nullptr);
  int local = 0;
  EXPECT_EQ(nelo_mem_realloc(&local, 100), nullptr);
}

TEST(Memory, SubAllocationFromChunks) {
  nelo_memlist list{&list, &list};
  uint32_t chunk = 0;
  auto* a = static_cast<char*>(nelo_mem_get_pool(nullptr, 10, &chunk, 256, &list));
  EXPECT_EQ(chunk, 256u);
  chunk = 0;
  auto* b = static_cast<char*>(nelo_mem_get_pool(nullptr, 20, &chunk, 256, &list));
  EXPECT_EQ(chunk, 0u);        // taken from the same chunk
  EXPECT_EQ(a - b, 24);        // from the chunk's end downwards, sizes rounded to 8
  EXPECT_EQ(header(reinterpret_cast<nelo_mem_header*>(list.next) + 1)->type, NELO_MEM_TYPE_CHUNK);
  nelo_mem_get_pool(nullptr, 300, &chunk, 256, &list);  // too big for what is left: a new chunk
  EXPECT_EQ(chunk, 312u);
  EXPECT_EQ(nelo_mem_get_pool(nullptr, 8, nullptr, 64, nullptr), nullptr);
  nelo_mem_free_vmlist(&list);
}

TEST(Memory, CountedStringsAndDescriptors) {
  nelo_memlist list{&list, &list};
  uint8_t* s = nelo_mem_get_ascic("hello", 5, &list, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[0], 5);
  EXPECT_EQ(std::memcmp(s + 1, "hello", 5), 0);
  EXPECT_EQ(nelo_mem_get_ascic("x", 256, &list, 0), nullptr);
  EXPECT_EQ(nelo_mem_get_ascic(nullptr, 3, &list, 0), nullptr);

  uint32_t bytes = 0;
  dsc_descriptor* fixed = nelo_mem_get_d_dsc("abc", 3, &bytes, &list, 0);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(bytes, 11u);
  EXPECT_EQ(fixed->dsc_b_class, DSC_K_CLASS_S);
  EXPECT_EQ(fixed->dsc_w_length, 3);
  EXPECT_EQ(std::memcmp(fixed->dsc_a_pointer, "abc", 3), 0);
  EXPECT_EQ(header(fixed)->type, NELO_MEM_TYPE_STATIC_DESCRIPTOR);
  char* owned = fixed->dsc_a_pointer;

  dsc_descriptor* dynamic = nelo_mem_get_d_dsc("xyz", 3, &bytes, &list, 1);
  ASSERT_NE(dynamic, nullptr);
  EXPECT_EQ(dynamic->dsc_b_class, DSC_K_CLASS_D);
  EXPECT_EQ(header(dynamic)->type, NELO_MEM_TYPE_DYN_DESCRIPTOR);
  EXPECT_EQ(std::memcmp(dynamic->dsc_a_pointer, "xyz", 3), 0);
  char* string = dynamic->dsc_a_pointer;

  nelo_mem_free_vmlist(&list);  // releasing a descriptor releases its buffer or string
  EXPECT_EQ(header(owned)->type, NELO_MEM_TYPE_FREE);
  EXPECT_EQ(header(string)->type, NELO_MEM_TYPE_FREE);
}

// Whether a thread of its own can allocate and release within two seconds (it cannot
// while this thread still holds the pool's lock).
bool another_thread_allocates() {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread other([done] {
    nelo_mem_free(nelo_mem_get_nt(nullptr, 32, nullptr, 0), nullptr);
    done->store(true);
  });
  for (int i = 0; i < 2000 && !done->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool ok = done->load();
  if (ok) other.join();
  else other.detach();
  return ok;
}

uint32_t g_alloc_argument;
uint32_t note_and_return(nelo_signal_record* s, nelo_frame_record* m, nelo_context* c, uint32_t* e) {
  if (!(s->flags & NELO_EXC_UNWIND_ANY) && s->arg_count >= 1) g_alloc_argument = s->args[0];
  return nelo$chf_sig_to_ret(s, m, c, e);
}

TEST(Memory, RefusedMemorySignalsAfterTheLockIsReleased) {
  auto attempt = [](void*, nelo_frame_record*) -> uint32_t {
    void* b = nelo_mem_get_nt(nullptr, 0x7FFFFFF0u, nullptr, 1);  // refused inside the pool lock
    return b == nullptr ? 1u : 0u;
  };
  EXPECT_EQ(nelo_chf_call_with_handler(attempt, nullptr, note_and_return, nullptr), NELO$_ALLOC_FAILED);
  const uint32_t slot_offset = g_alloc_argument - NELO$_SYSTEM_ERROR;  // one of the ring's statuses
  EXPECT_TRUE(slot_offset < 128 && slot_offset % 8 == 0) << std::hex << g_alloc_argument;
  // The handler unwound out of the allocation: the pool's lock is free for another thread.
  EXPECT_TRUE(another_thread_allocates());
  EXPECT_EQ(nelo_mem_get_nt(nullptr, 0xFFFFFF00u, nullptr, 0), nullptr);  // no signal without the flag
}

TEST(Memory, ABlockGoesBackToThePoolThatOwnsItWhateverClientIsCurrent) {
  void* mine = nelo_mem_get_nt(nullptr, 200, nullptr, 0);
  nelo_mcb* other = nelo_pctl_create_new_mcb();  // now current, with a pool of its own
  ASSERT_NE(other, nullptr);
  void* theirs = nelo_mem_get_nt(nullptr, 200, nullptr, 0);
  nelo_mem_free(mine, nullptr);
  void* again = nelo_mem_get_nt(nullptr, 200, nullptr, 0);
  EXPECT_NE(again, mine);  // not taken into the other client's pool
  nelo_mem_free(again, nullptr);
  nelo_mem_free(theirs, nullptr);
  nelo_pctl_unreserve_mcb(other);  // the first client is current again
  EXPECT_EQ(nelo_mem_get_nt(nullptr, 200, nullptr, 0), mine);
}

TEST(Memory, RunDownKeepsRegionsWithLiveBlocks) {
  nelo_mcb* client = nelo_pctl_create_new_mcb();
  ASSERT_NE(client, nullptr);
  auto* live = static_cast<char*>(nelo_mem_get_nt(nullptr, 1000, nullptr, 0));
  void* gone = nelo_mem_get_nt(nullptr, 70000, nullptr, 0);
  nelo_mem_free(gone, nullptr);
  nelo_pctl_unreserve_mcb(client);  // the client and its pool are run down
  std::memset(live, 7, 1000);       // still ours
  EXPECT_TRUE(nelo_probe(1, 1000, live));
  uint32_t size = 0;
  nelo_mem_free(live, &size);       // taken back by the run-down pool, which then goes away
  EXPECT_EQ(size, 1000u);
  EXPECT_FALSE(nelo_probe(0, 4, live));
}

}  // namespace

namespace {

void signalling_routine(void*) { nelo_chf_signal_1(0x056E8012u); }

TEST(Memory, ARoutineBlockIsCalledInsteadOfReleasedAndMayUnwind) {
  void* b = nelo_mem_get_nt(nullptr, 16, nullptr, 0);
  auto* h = static_cast<nelo_mem_header*>(b) - 1;
  h->type = NELO_MEM_TYPE_ROUTINE;
  h->size = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&signalling_routine));
  auto body = [](void* block, nelo_frame_record*) -> uint32_t {
    nelo_mem_free(block, nullptr);
    return 1;
  };
  EXPECT_EQ(nelo_chf_call_with_handler(body, b, nelo$chf_sig_to_ret, nullptr), 0x056E8012u);
  EXPECT_EQ(h->type, NELO_MEM_TYPE_ROUTINE);  // the block stays
  EXPECT_TRUE(another_thread_allocates());  // the unwind left the pool's lock free
}

}  // namespace
