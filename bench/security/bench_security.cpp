// The access check (list validation and the walk) of a 16-entry list for a user with
// four groups, granted by the last entry, against a plain loop over the same entries kept
// as an array of structs. Results are compared before timing, on granted and refused
// cases, so that a fast wrong answer cannot pass.
#include <benchmark/benchmark.h>

#include "bench_goals.h"

#include <cstdio>
#include <vector>

#include "security/acl.h"
#include "security/identity.h"

namespace sec = nelo::security;

namespace {

struct plain_entry {
  uint8_t type;
  uint32_t mask;
  nelo_sid sid;
};

struct fixture {
  std::vector<uint8_t> list = std::vector<uint8_t>(1024);
  std::vector<plain_entry> entries;
  sec::token who;
  fixture() {
    const uint32_t groups[] = {100, 101, 102, 103};
    who = sec::token_of(1000, groups, 4);
    sec::acl_init(list.data(), static_cast<uint32_t>(list.size()));
    for (uint32_t i = 0; i < 16; ++i) {
      // Fifteen entries for others (one a denial of other rights for a group of the
      // user), then the user's own grant.
      plain_entry e{NELO_ACE_ACCESS_ALLOWED, 0x1u << (i % 8), sec::user_sid(2000 + i)};
      if (i == 7) e = {NELO_ACE_ACCESS_DENIED, 0x100, sec::group_sid(102)};
      if (i == 15) e = {NELO_ACE_ACCESS_ALLOWED, NELO_GENERIC_ALL, sec::user_sid(1000)};
      entries.push_back(e);
      sec::acl_add(list.data(), e.type, e.mask, e.sid);
    }
  }
};

const fixture& f() {
  static const fixture x;
  return x;
}

// The same rules over the array: mapped rights add up; a matching denial sharing a right
// refuses.
cond_value plain_check(const std::vector<plain_entry>& entries, const sec::token& who, uint32_t desired) {
  const uint32_t wanted = sec::map_generic(desired);
  uint32_t granted = 0;
  for (const plain_entry& e : entries) {
    if (!who.holds(e.sid)) continue;
    const uint32_t rights = sec::map_generic(e.mask);
    if (e.type == NELO_ACE_ACCESS_DENIED) {
      if ((rights & wanted) != 0) return NELO$_ACCESS_DENIED;
      continue;
    }
    granted |= rights;
    if ((granted & wanted) == wanted) return 1;
  }
  return NELO$_ACCESS_DENIED;
}

cond_value library_check(uint32_t desired) {
  if (!sec::acl_valid(f().list.data())) return NELO$_INVALID_ACL;
  return sec::check_access(f().who, f().list.data(), desired);
}

bool results_agree() {
  for (uint32_t desired : {0x3u, 0x100u, 0x80000u, NELO_GENERIC_ALL, 0x1u})
    if (library_check(desired) != plain_check(f().entries, f().who, desired)) return false;
  return library_check(0x3) == 1 && library_check(0x100) == NELO$_ACCESS_DENIED;
}

void BM_access_check(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(library_check(0x3));
}
BENCHMARK(BM_access_check);

void BM_plain_loop(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(plain_check(f().entries, f().who, 0x3));
}
BENCHMARK(BM_plain_loop);

}  // namespace

int main(int argc, char** argv) {
  if (!results_agree()) {
    std::printf("goal: access check agrees with the plain loop ratio ? (MISSED)\n");
    return 1;
  }
  bench::MedianReporter reporter;
  bench::run_interleaved(argc, argv, reporter);
  bench::goal(reporter, "nelo_nt_check_protection walk of 16 entries vs a plain loop (within 2)", "BM_access_check",
              "BM_plain_loop", 2);
  benchmark::Shutdown();
  return 0;
}
