// Adding and subtracting binary times: nelo_dt_add_times and nelo_dt_sub_times.
#include "datetime/binary_time.h"

using namespace nelo::datetime;

namespace {

// Zero counts as an absolute time, not as a delta.
bool is_delta(int64_t t) { return t < 0; }

}  // namespace

// Two deltas make a longer delta; a delta and an absolute time, in either order, make a later
// absolute time. Two absolute times are refused.
extern "C" cond_value nelo_dt_add_times(const int64_t* a, const int64_t* b, int64_t* out) {
  if (a == nullptr || b == nullptr || out == nullptr) return NELO$_WRONUMARG;
  int64_t x = *a, y = *b;
  if (is_delta(x) && is_delta(y)) {
    if (!delta_in_limit(x) || !delta_in_limit(y)) return NELO$_IVTIME;
    int64_t sum = x + y;  // both above -2^62: cannot overflow
    if (!delta_in_limit(sum)) return NELO$_IVTIME;
    *out = sum;
    return 1;
  }
  if (!is_delta(x) && !is_delta(y)) return NELO$_ONEDELTIM;
  int64_t absolute = is_delta(x) ? y : x;
  int64_t delta = is_delta(x) ? x : y;
  if (!delta_in_limit(delta)) return NELO$_IVTIME;
  int64_t sum;
  // Deltas are stored negated, so 1000 and -200 give 1200.
  if (__builtin_add_overflow(absolute, -delta, &sum)) return NELO$_IVTIME;
  *out = sum;
  return 1;
}

// Computes a minus b. A delta minus an absolute time is refused.
extern "C" cond_value nelo_dt_sub_times(const int64_t* a, const int64_t* b, int64_t* out) {
  if (a == nullptr || b == nullptr || out == nullptr) return NELO$_WRONUMARG;
  int64_t x = *a, y = *b;
  int64_t result;
  if (is_delta(x)) {
    if (!delta_in_limit(x)) return NELO$_IVTIME;
    if (!is_delta(y)) return NELO$_INVARG;
    if (!delta_in_limit(y)) return NELO$_IVTIME;
    result = x - y;
  } else if (is_delta(y)) {
    if (!delta_in_limit(y)) return NELO$_IVTIME;
    // Moves back by the delta: 1000 and -200 give 800.
    result = x + y;
    if (result < 0) return NELO$_NEGTIM;
    *out = result;
    return 1;
  } else {
    // Reversed to yield a delta: 500 minus 200 gives -300.
    result = y - x;  // both non-negative: cannot overflow
  }
  // Zero would read as an absolute time, so equal operands give the shortest delta, -1.
  if (result == 0) result = -1;
  if (result >= 0) return NELO$_NEGTIM;
  if (!delta_in_limit(result)) return NELO$_IVTIME;
  *out = result;
  return 1;
}
