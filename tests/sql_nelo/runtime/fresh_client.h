// A client block of a test's own: made current for the scope, so that what the test reads
// (the memory pool, the event flags, thread storage) is what it set up, also when every
// test of the binary runs in one process. The previous block is current again afterwards.
#ifndef TESTS_RUNTIME_FRESH_CLIENT_H
#define TESTS_RUNTIME_FRESH_CLIENT_H

#include <gtest/gtest.h>
#include <sql_nelo/runtime.h>

class fresh_client {
 public:
  fresh_client() : block_(nelo_pctl_create_new_mcb()) { EXPECT_NE(block_, nullptr); }
  ~fresh_client() {
    if (block_ != nullptr) nelo_pctl_unreserve_mcb(block_);
  }
  fresh_client(const fresh_client&) = delete;
  fresh_client& operator=(const fresh_client&) = delete;

 private:
  nelo_mcb* block_;
};

#endif
