// Test reference: the exact decimal expansion of m x 2^e, by schoolbook big-integer
// arithmetic in base 10^9 (slow, obviously right).
#ifndef TESTS_CONVERT_EXACT_DECIMAL_H
#define TESTS_CONVERT_EXACT_DECIMAL_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

struct ExactDecimal {
  std::string digits;  // no leading zeros ("0" for zero)
  int exp10 = 0;       // value = digits x 10^exp10
};

inline void big_mul_small(std::vector<uint32_t>& limbs, uint32_t m) {
  uint64_t carry = 0;
  for (uint32_t& l : limbs) {
    const uint64_t p = uint64_t{l} * m + carry;
    l = static_cast<uint32_t>(p % 1000000000u);
    carry = p / 1000000000u;
  }
  while (carry) limbs.push_back(static_cast<uint32_t>(carry % 1000000000u)), carry /= 1000000000u;
}

inline ExactDecimal exact_decimal(uint64_t m, int e) {
  std::vector<uint32_t> limbs;  // base 10^9, least significant first
  for (uint64_t v = m; v; v /= 1000000000u) limbs.push_back(static_cast<uint32_t>(v % 1000000000u));
  ExactDecimal out;
  if (limbs.empty()) {
    out.digits = "0";
    return out;
  }
  if (e >= 0) {
    int i = e;
    for (; i >= 30; i -= 30) big_mul_small(limbs, 1u << 30);
    big_mul_small(limbs, 1u << i);
  } else {
    int i = -e;
    for (; i >= 13; i -= 13) big_mul_small(limbs, 1220703125u);  // 5^13
    uint32_t p = 1;
    while (i--) p *= 5;
    big_mul_small(limbs, p);
    out.exp10 = e;
  }
  std::string s = std::to_string(limbs.back());
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    std::string part = std::to_string(limbs[i]);
    s += std::string(9 - part.size(), '0') + part;
  }
  out.digits = s;
  return out;
}

// Trailing zeros moved into the exponent.
inline ExactDecimal normalised(ExactDecimal x) {
  while (x.digits.size() > 1 && x.digits.back() == '0') x.digits.pop_back(), ++x.exp10;
  return x;
}

// The exact value of a finite nonzero double's magnitude.
inline ExactDecimal exact_decimal_of(double v) {
  int e;
  const double f = std::frexp(std::fabs(v), &e);  // f in [0.5, 1)
  const uint64_t m = static_cast<uint64_t>(std::ldexp(f, 53));
  return exact_decimal(m, e - 53);
}

// The first n significant digits of x rounded half up (a remainder of one half or more
// adds one), and the exponent X with value ~ 0.digits x 10^X.
inline std::string round_half_up(const ExactDecimal& x, int n, int* X) {
  std::string d = x.digits;
  *X = static_cast<int>(d.size()) + x.exp10;
  if (static_cast<int>(d.size()) <= n) return d + std::string(n - d.size(), '0');
  const bool up = d[n] >= '5';
  d.resize(n);
  if (up) {
    int i = n - 1;
    while (i >= 0 && d[i] == '9') d[i--] = '0';
    if (i < 0) {
      d = "1" + d.substr(0, n - 1);
      ++*X;
    } else {
      ++d[i];
    }
  }
  return d;
}

#endif
