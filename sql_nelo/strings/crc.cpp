// The table-driven CRC. The result is defined by the 4-bit rule over the caller's 16
// entries. For longer buffers the same rule runs a byte at a time: one 4-bit step pair
// from state r and octet b is r' = (r >> 8) ^ B[(r ^ b) & 0xFF] for the 256-entry table
// B derived from the caller's table, whatever its entries. When B is linear (as every
// table built from a polynomial is) sixteen octets go at a time through sixteen derived
// tables (slicing by sixteen). Derived tables are cached by the content of the caller's
// table, for a few distinct tables; they are never freed.
//
// A table that is exactly the one nelo_crc_table makes from a polynomial (entry 8 is the
// polynomial) also gets folding constants, and on a processor with carry-less multiply
// (checked at run time) long buffers are folded 64 octets at a time: the 128-bit state A
// followed by a block B at distance D bits is congruent to A_hi * (x^(64+D) mod P) +
// A_lo * (x^D mod P) + B, and the last 128-bit state goes through the table rule. The
// result is the same linear CRC bit for bit.
#include <sql_nelo/checksums.h>

#include <immintrin.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

struct Derived {
  uint32_t key[16];
  bool linear;
  bool foldable;      // the table of a polynomial: the folding constants below hold
  uint64_t fold4[2];  // for D = 512: x^(64+D-32), x^(D-32) mod P, reflected and shifted
  uint64_t fold1[2];  // for D = 128
  uint32_t slice[16][256];
};

// Below this many octets folding does not pay for itself.
constexpr size_t fold_threshold = 512;

// Below this many octets the derived tables do not pay for themselves.
constexpr int32_t derived_threshold = 256;
constexpr int cache_slots = 8;
std::atomic<Derived*> cache[cache_slots];
std::mutex cache_insert;

uint32_t nibble_crc(const uint32_t* table, uint32_t r, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t b = p[i];
    const uint32_t t = table[(b ^ r) & 15] ^ (r >> 4);
    r = (t >> 4) ^ table[(b >> 4) ^ (t & 15)];
  }
  return r;
}

// x^n mod P in the reflected form (bit 31 - j for x^j), for the reflected polynomial poly.
uint32_t x_pow_mod(uint32_t poly, int n) {
  uint32_t v = 0x80000000u;  // x^0
  for (int i = 0; i < n; ++i) v = (v >> 1) ^ ((v & 1) != 0 ? poly : 0);
  return v;
}

// The constant that multiplies a 64-bit half by x^e modulo P with one carry-less multiply:
// x^(e-32) mod P, reflected, shifted left by one (so the product lands in the reflected
// 128-bit state without a further shift).
uint64_t fold_constant(uint32_t poly, int e) { return uint64_t{x_pow_mod(poly, e - 32)} << 1; }

void derive_folding(const uint32_t* table, Derived& d) {
  uint32_t own[16];
  const uint32_t poly = table[8];
  nelo_crc_table(&poly, own);
  d.foldable = std::memcmp(own, table, sizeof own) == 0;
  if (!d.foldable) return;
  d.fold4[0] = fold_constant(poly, 64 + 512);
  d.fold4[1] = fold_constant(poly, 512);
  d.fold1[0] = fold_constant(poly, 64 + 128);
  d.fold1[1] = fold_constant(poly, 128);
}

void derive(const uint32_t* table, Derived& d) {
  std::memcpy(d.key, table, sizeof d.key);
  derive_folding(table, d);
  for (uint32_t x = 0; x < 256; ++x) {
    const uint8_t zero = 0;
    d.slice[0][x] = nibble_crc(table, x, &zero, 1);
  }
  d.linear = d.slice[0][0] == 0;
  for (uint32_t x = 1; x < 256 && d.linear; ++x)
    if ((x & (x - 1)) != 0) d.linear = d.slice[0][x] == (d.slice[0][x & (x - 1)] ^ d.slice[0][x & (0u - x)]);
  for (int k = 1; k < 16; ++k)
    for (uint32_t x = 0; x < 256; ++x) {
      const uint32_t prev = d.slice[k - 1][x];
      d.slice[k][x] = (prev >> 8) ^ d.slice[0][prev & 0xFF];
    }
}

const Derived* cached(const uint32_t* table) {
  for (auto& slot : cache) {
    const Derived* d = slot.load(std::memory_order_acquire);
    if (d == nullptr) break;
    if (std::memcmp(d->key, table, sizeof d->key) == 0) return d;
  }
  return nullptr;
}

// The derived tables of table: from the cache, newly cached, or built into scratch when
// the cache is full.
const Derived* derived_for(const uint32_t* table, Derived& scratch) {
  if (const Derived* d = cached(table)) return d;
  std::lock_guard<std::mutex> lock(cache_insert);
  if (const Derived* d = cached(table)) return d;
  for (auto& slot : cache) {
    if (slot.load(std::memory_order_relaxed) != nullptr) continue;
    auto* d = new (std::nothrow) Derived;
    if (d == nullptr) break;
    derive(table, *d);
    slot.store(d, std::memory_order_release);
    return d;
  }
  derive(table, scratch);
  return &scratch;
}

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t sliced_crc(const Derived& d, uint32_t r, const uint8_t* p, size_t n) {
  const auto& s = d.slice;
  if (d.linear) {
    for (; n >= 16; p += 16, n -= 16) {
      const uint32_t a = load32(p) ^ r, b = load32(p + 4), c = load32(p + 8), e = load32(p + 12);
      r = s[15][a & 0xFF] ^ s[14][(a >> 8) & 0xFF] ^ s[13][(a >> 16) & 0xFF] ^ s[12][a >> 24] ^
          s[11][b & 0xFF] ^ s[10][(b >> 8) & 0xFF] ^ s[9][(b >> 16) & 0xFF] ^ s[8][b >> 24] ^
          s[7][c & 0xFF] ^ s[6][(c >> 8) & 0xFF] ^ s[5][(c >> 16) & 0xFF] ^ s[4][c >> 24] ^
          s[3][e & 0xFF] ^ s[2][(e >> 8) & 0xFF] ^ s[1][(e >> 16) & 0xFF] ^ s[0][e >> 24];
    }
  }
  for (; n > 0; ++p, --n) r = (r >> 8) ^ s[0][(r ^ *p) & 0xFF];
  return r;
}

#define NELO_LOAD128(q) _mm_loadu_si128(reinterpret_cast<const __m128i*>(q))

// A * x^D + B for the constants k of D: the high half of each 128-bit lane times k[0], the
// low half times k[1].
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i a, __m128i k, __m128i b) {
  const __m128i hi = _mm_clmulepi64_si128(a, k, 0x00);  // first 64 message bits (the low qword)
  const __m128i lo = _mm_clmulepi64_si128(a, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), b);
}

// Folds the whole 16-octet blocks of p (n >= 64) with starting value r; returns the CRC of
// them and leaves the rest (fewer than 16 octets) in *rest.
__attribute__((target("pclmul,sse2"))) uint32_t folded_crc(const Derived& d, uint32_t r, const uint8_t* p, size_t n,
                                                           size_t* rest) {
  const __m128i k4 = _mm_set_epi64x(static_cast<long long>(d.fold4[1]), static_cast<long long>(d.fold4[0]));
  const __m128i k1 = _mm_set_epi64x(static_cast<long long>(d.fold1[1]), static_cast<long long>(d.fold1[0]));
  // The starting value enters as the first 32 message bits.
  __m128i x0 = _mm_xor_si128(NELO_LOAD128(p), _mm_cvtsi32_si128(static_cast<int>(r)));
  __m128i x1 = NELO_LOAD128(p + 16), x2 = NELO_LOAD128(p + 32), x3 = NELO_LOAD128(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x0 = fold(x0, k4, NELO_LOAD128(p));
    x1 = fold(x1, k4, NELO_LOAD128(p + 16));
    x2 = fold(x2, k4, NELO_LOAD128(p + 32));
    x3 = fold(x3, k4, NELO_LOAD128(p + 48));
  }
  __m128i x = fold(x0, k1, x1);
  x = fold(x, k1, x2);
  x = fold(x, k1, x3);
  for (; n >= 16; p += 16, n -= 16) x = fold(x, k1, NELO_LOAD128(p));
  uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x);
  *rest = n;
  return sliced_crc(d, 0, last, 16);
}
#undef NELO_LOAD128

bool has_clmul() {
  static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return yes;
}

}  // namespace

extern "C" cond_value nelo_crc_table(const uint32_t* polynomial, uint32_t table[16]) {
  if (polynomial == nullptr || table == nullptr) return NELO$_ACCESS_VIOLATION;
  const uint32_t poly = *polynomial;
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t c = (i >> 1) ^ ((i & 1) != 0 ? poly : 0);
    for (int k = 0; k < 3; ++k) c = (c & 1) != 0 ? (c >> 1) ^ poly : c >> 1;
    table[i] = c;
  }
  return 1;
}

extern "C" uint32_t nelo_crc(const uint32_t table[16], const uint32_t* start, int32_t length, const void* data) {
  const uint32_t r = start == nullptr ? 0 : *start;
  if (length < 1 || table == nullptr || data == nullptr) return r;
  const auto* p = static_cast<const uint8_t*>(data);
  const auto n = static_cast<size_t>(length);
  if (length < derived_threshold) return nibble_crc(table, r, p, n);
  Derived scratch;
  const Derived& d = *derived_for(table, scratch);
  if (d.foldable && n >= fold_threshold && has_clmul()) {
    size_t rest = 0;
    const uint32_t folded = folded_crc(d, r, p, n, &rest);
    return sliced_crc(d, folded, p + (n - rest), rest);
  }
  return sliced_crc(d, r, p, n);
}
