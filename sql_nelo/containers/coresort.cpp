// In-place sorts of fixed-length records by the key at their start: median-of-three
// partitioning down to ranges of fewer than 10 records (the smaller part by a recursive
// call, so the depth grows with the logarithm of the count), then one insertion pass
// over the whole array behind a sentinel (the smallest of the first twelve records,
// which is the smallest of all once partitioning is done).
#include <sql_nelo/coresort.h>
#include <sql_nelo/memory.h>

#include <algorithm>
#include <cstring>

namespace nelo::containers {

namespace {

// N: the record length when fixed at compile time (0: len). Total: the comparison is a
// total order, so the sentinels alone keep the scans within the records; otherwise
// (floating keys with NaNs, a caller's routine) every scan is also bounded.
template <size_t N, bool Total, typename Less>
class Sorter {
 public:
  Sorter(size_t len, Less less, uint8_t* buf) : len_(len), less_(less), buf_(buf) {}

  void sort(uint8_t* base, size_t count) {
    const size_t l = length();
    if (count < 2) return;
    if (count == 2) return compare_exchange(base, base + l);
    if (count == 3) {
      compare_exchange(base, base + l);
      compare_exchange(base + l, base + 2 * l);
      compare_exchange(base, base + l);
      return;
    }
    if (count > 10) partition(base, base + (count - 1) * l);
    insertion(base, count);
  }

 private:
  size_t length() const { return N != 0 ? N : len_; }
  void copy(uint8_t* d, const uint8_t* s) const { std::memcpy(d, s, length()); }
  void exchange(uint8_t* a, uint8_t* b) const {
    copy(buf_, a);
    copy(a, b);
    copy(b, buf_);
  }
  void compare_exchange(uint8_t* a, uint8_t* b) const {
    if (less_(b, a)) exchange(a, b);
  }

  void partition(uint8_t* first, uint8_t* last) const {
    const size_t l = length();
    while (static_cast<size_t>(last - first) >= 9 * l) {
      const size_t n = static_cast<size_t>(last - first) / l + 1;
      uint8_t* mid = first + (n / 2) * l;
      if (less_(mid, first)) exchange(mid, first);
      if (less_(last, mid)) {
        exchange(last, mid);
        if (less_(mid, first)) exchange(mid, first);
      }
      uint8_t* pivot = first + l;
      exchange(mid, pivot);
      uint8_t* i = pivot;
      uint8_t* j = last;
      do {
        i += l;
        while ((Total || i < last) && less_(i, pivot)) i += l;
        j -= l;
        while ((Total || j > first) && less_(pivot, j)) j -= l;
        exchange(i, j);
      } while (j > i);
      exchange(i, j);
      // left part first..j, right part i..last; the smaller (the left on a tie) by
      // recursion when it holds 10 records or more, the larger by the loop
      const size_t left = static_cast<size_t>(j - first) + l, right = static_cast<size_t>(last - i) + l;
      if (left <= right) {
        if (left >= 10 * l) partition(first, j);
        first = i;
      } else {
        if (right >= 10 * l) partition(i, last);
        last = j;
      }
    }
  }

  void insertion(uint8_t* base, size_t count) const {
    const size_t l = length();
    uint8_t* smallest = base;
    for (uint8_t* r = base + l; r < base + std::min<size_t>(12, count) * l; r += l)
      if (less_(r, smallest)) smallest = r;
    if (smallest != base) exchange(base, smallest);
    uint8_t* const end = base + count * l;
    for (uint8_t* r = base + 2 * l; r < end; r += l) {
      if (!less_(r, r - l)) continue;
      copy(buf_, r);
      uint8_t* gap = r;
      do {
        copy(gap, gap - l);
        gap -= l;
      } while ((Total || gap > base) && less_(buf_, gap - l));
      copy(gap, buf_);
    }
  }

  size_t len_;
  Less less_;
  uint8_t* buf_;
};

template <bool Total, typename Less>
void run_sort(void* records, uint32_t count, uint64_t length, Less less) {
  if (records == nullptr || count < 2 || length == 0 || length > UINT32_MAX) return;
  uint8_t local[64];
  uint8_t* buf = local;
  if (length > sizeof local) {
    buf = static_cast<uint8_t*>(nelo_mem_get_nt(nullptr, static_cast<uint32_t>(length), nullptr, 0));
    if (buf == nullptr) return;
  }
  uint8_t* base = static_cast<uint8_t*>(records);
  switch (length) {
    case 8: Sorter<8, Total, Less>(8, less, buf).sort(base, count); break;
    case 12: Sorter<12, Total, Less>(12, less, buf).sort(base, count); break;
    case 16: Sorter<16, Total, Less>(16, less, buf).sort(base, count); break;
    default: Sorter<0, Total, Less>(static_cast<size_t>(length), less, buf).sort(base, count); break;
  }
  if (buf != local) nelo_mem_free(buf, nullptr);
}

template <typename Key>
Key key_of(const uint8_t* r) {
  Key k;
  std::memcpy(&k, r, sizeof k);
  return k;
}

template <typename Key, bool Total = true>
void typed(void* records, uint32_t count, uint32_t tag_length) {
  run_sort<Total>(records, count, uint64_t{sizeof(Key)} + tag_length,
                  [](const uint8_t* a, const uint8_t* b) { return key_of<Key>(a) < key_of<Key>(b); });
}

}  // namespace

}  // namespace nelo::containers

using namespace nelo::containers;

extern "C" void nelo_coresort_ulong_tag(void* records, uint32_t count, uint32_t tag_length) {
  typed<uint32_t>(records, count, tag_length);
}
extern "C" void nelo_coresort_long_tag(void* records, uint32_t count, uint32_t tag_length) {
  typed<int32_t>(records, count, tag_length);
}
extern "C" void nelo_coresort_uquad_tag(void* records, uint32_t count, uint32_t tag_length) {
  typed<uint64_t>(records, count, tag_length);
}
extern "C" void nelo_coresort_quad_tag(void* records, uint32_t count, uint32_t tag_length) {
  typed<int64_t>(records, count, tag_length);
}
extern "C" void nelo_coresort_float_tag(void* records, uint32_t count, uint32_t tag_length) {
  typed<float, false>(records, count, tag_length);
}
extern "C" void nelo_coresort_double_tag(void* records, uint32_t count, uint32_t tag_length) {
  typed<double, false>(records, count, tag_length);
}
extern "C" void nelo_coresort_tag(void* records, uint32_t count, uint32_t tag_length, uint32_t key_length,
                                  nelo_coresort_compare compare) {
  if (compare == nullptr) return;
  run_sort<false>(records, count, uint64_t{key_length} + tag_length, [compare, key_length](const uint8_t* a, const uint8_t* b) {
    return compare(a, b, key_length) < 0;
  });
}
