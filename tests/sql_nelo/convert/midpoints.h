// Test inputs: exact midpoints between two doubles written with few digits. q x 10^a with
// q x 5^a odd and in [2^53, 2^54) is q x 5^a x 2^a, halfway between two doubles 2^(a+1)
// apart.
#ifndef TESTS_CONVERT_MIDPOINTS_H
#define TESTS_CONVERT_MIDPOINTS_H

#include <cstdint>

// Calls f(q, a) for the first `per_exponent` such q of each a in [first, last].
template <class F>
void for_each_short_midpoint(int first, int last, int per_exponent, F f) {
  for (int a = first; a <= last; ++a) {
    uint64_t p5 = 1;
    for (int i = 0; i < a; ++i) p5 *= 5;
    uint64_t q = ((uint64_t{1} << 53) + p5 - 1) / p5;
    if (q % 2 == 0) ++q;
    for (int n = 0; n < per_exponent && q * p5 < (uint64_t{1} << 54); ++n, q += 2) f(q, a);
  }
}

#endif
