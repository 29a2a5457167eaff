/*
 * Runs the single to VAX F round trip over all 2^32 bit patterns, split among threads by stride.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ftof_vaxf_support.h"

namespace {

TEST(FtofVaxF, ExhaustiveSingleRoundTrip) {
  std::atomic<uint64_t> bad{0};
  std::atomic<uint32_t> first_bad{0};
  const unsigned threads = std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 4;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      // The 64-bit counter can pass 0xFFFFFFFF, so the loop ends.
      for (uint64_t b = t; b <= 0xFFFFFFFFull; b += threads) {
        // fetch_add returns 0 to one thread alone, which records its pattern.
        if (!check_single_vax_round_trip(static_cast<uint32_t>(b)).empty() && bad.fetch_add(1) == 0)
          first_bad = static_cast<uint32_t>(b);
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(bad.load(), 0u) << "first failing pattern " << std::hex << first_bad.load() << ": "
                            << check_single_vax_round_trip(first_bad.load());
}

}  // namespace
