// Calls with a counted argument list. On 32-bit x86 the caller removes the arguments
// after a call, so a routine may be called with more argument words than it reads: each
// call below passes the whole list (unused words 0) and the routine reads its own.
#include <sql_nelo/conditions.h>

#include <cstring>

namespace {

constexpr uint32_t k_callg_max = 20;
constexpr uint32_t k_call_ret_max = 16;

// The list words 1..count, padded with zeros to max.
template <uint32_t max>
void copy_list(const uint32_t* list, uint32_t (&words)[max]) {
  std::memset(words, 0, sizeof words);
  std::memcpy(words, list + 1, list[0] * sizeof(uint32_t));
}

template <typename R>
R call16(nelo_any_routine routine, const uint32_t (&w)[k_call_ret_max]) {
  using fn = R (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                   uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
  return reinterpret_cast<fn>(routine)(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11],
                                       w[12], w[13], w[14], w[15]);
}

template <typename R>
uint32_t call_ret(nelo_any_routine routine, const uint32_t* list, R* result) {
  R value = 0;
  if (routine != nullptr && list != nullptr && list[0] <= k_call_ret_max) {
    uint32_t words[k_call_ret_max];
    copy_list(list, words);
    value = call16<R>(routine, words);
  }
  if (result != nullptr) *result = value;
  return 1;
}

}  // namespace

extern "C" uint32_t bli$callg(const uint32_t* list, nelo_bliss_routine routine) {
  if (list == nullptr || routine == nullptr) return NELO$_ACCESS_VIOLATION;
  if (list[0] > k_callg_max) return NELO$_UNSUPPORTED;
  uint32_t w[k_callg_max];
  copy_list(list, w);
  return routine(static_cast<int>(list[0]), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11],
                 w[12], w[13], w[14], w[15], w[16], w[17], w[18], w[19]);
}

extern "C" uint32_t nelo_call_ret(nelo_any_routine routine, const uint32_t* list, uint32_t* result) {
  return call_ret(routine, list, result);
}

extern "C" uint32_t nelo_call_retg(nelo_any_routine routine, const uint32_t* list, double* result) {
  return call_ret(routine, list, result);
}

extern "C" uint32_t nelo_call_retq(nelo_any_routine routine, const uint32_t* list, uint64_t* result) {
  return call_ret(routine, list, result);
}

extern "C" void nelo_ignore_align_error(void) {}

extern "C" uint32_t get_bugchk_mutex(void) { return 1; }
