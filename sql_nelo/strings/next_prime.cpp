// The smallest prime not below n, by trial division with the divisors 6k - 1 and 6k + 1.
#include <sql_nelo/checksums.h>
#include <sql_nelo/conditions.h>

extern "C" int32_t nelo_next_prime(int32_t n) {
  if (n < 1) {
    nelo_chf_signal_1(NELO$_BUGCHECK);
    return 0;
  }
  if (n <= 3 || n == 5 || n == 7) return n;
  // The candidates are odd; 2^31 - 1 is prime, so the search never passes it.
  for (uint32_t c = static_cast<uint32_t>(n) | 1u;; c += 2) {
    if (c % 3 == 0 || c % 5 == 0 || c % 7 == 0) {
      if (c == 5 || c == 7) return static_cast<int32_t>(c);
      continue;
    }
    bool prime = true;
    for (uint32_t d = 11; d * d <= c && prime; d += 6) prime = c % d != 0 && c % (d + 2) != 0;
    if (prime) return static_cast<int32_t>(c);
  }
}
