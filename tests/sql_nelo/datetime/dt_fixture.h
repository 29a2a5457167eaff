// Helpers shared by the date-time tests.
#pragma once

#include <sql_nelo/datetime.h>
#include <sql_nelo/handlers.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dt_test {

constexpr int64_t kDay = 864000000000LL;
constexpr int64_t kHour = 36000000000LL;
constexpr int64_t kMinute = 600000000LL;
constexpr int64_t kSecond = 10000000LL;
constexpr int64_t kHundredth = 100000LL;

// Days from 17 November 1858 to a Gregorian date: the standard library's calendar, an
// independent reference for the library's date routines.
inline int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  using namespace std::chrono;
  const sys_days day{year{static_cast<int>(y)} / month{m} / d};
  return day.time_since_epoch().count() + 40587;  // 1970-01-01 is day 40,587
}

inline int64_t at(int64_t y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, int cc = 0) {
  return days_from_civil(y, mo, d) * kDay + h * kHour + mi * kMinute + s * kSecond + cc * kHundredth;
}

// The fixed-form text of a binary time through nelo_dt_asctim; status in *st.
inline std::string asctim(int64_t t, int time_only = 0, int text_form = 1, cond_value* st = nullptr) {
  char buf[128];
  dsc_descriptor d{sizeof buf, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
  uint16_t len = 0;
  cond_value s = nelo_dt_asctim(&len, &d, &t, time_only, text_form);
  if (st != nullptr) *st = s;
  return std::string(buf, len);
}

inline dsc_descriptor text_dsc(const std::string& s) {
  return dsc_descriptor{static_cast<uint16_t>(s.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(s.data())};
}

// Runs body with a handler established that records every condition signalled below it
// and continues; returns the conditions in the order signalled.
inline std::vector<cond_value> signals_of(const std::function<void()>& body) {
  static thread_local std::vector<cond_value>* seen = nullptr;
  std::vector<cond_value> got;
  seen = &got;
  auto handler = [](nelo_signal_record* s, nelo_frame_record*, nelo_context*, uint32_t*) -> uint32_t {
    if (!(s->flags & NELO_EXC_UNWINDING)) seen->push_back(s->condition);
    return 1;
  };
  auto routine = [](void* arg, nelo_frame_record*) -> uint32_t {
    (*static_cast<const std::function<void()>*>(arg))();
    return 1;
  };
  nelo_chf_call_with_handler(routine, const_cast<std::function<void()>*>(&body), handler, nullptr);
  seen = nullptr;
  return got;
}

}  // namespace dt_test
