// Per-user date and time formats: the client's format set, private copies, and the
// language setting. nelo_init_datetime_formats, nelo_dt_init_dtformat,
// nelo_dt_free_dtformat, nelo_dt_get_dtformat, nelo_dt_get_max_date_length,
// nelo_dt_get_users_language.
#include "datetime/formats.h"

#include <sql_nelo/memory.h>

#include <cstring>
#include <mutex>
#include <string>

#include "datetime/binary_time.h"
#include "datetime/locale_pictures.h"
#include "datetime/text_out.h"

namespace nelo::datetime {

namespace {

struct ClientFormats {
  std::mutex lock;
  bool filled = false;
  nelo_dt_format_set set{};
};

ClientFormats& client() {
  static ClientFormats* c = new ClientFormats;  // lives until the process ends
  return *c;
}

void put_picture(char (&entry)[NELO_DT_PICTURE_SIZE], const std::string& picture) {
  std::size_t n = picture.size() < NELO_DT_PICTURE_SIZE - 1 ? picture.size() : NELO_DT_PICTURE_SIZE - 1;
  std::memcpy(entry, picture.data(), n);
  entry[n] = '\0';
}

char* entry_for_change(nelo_dt_format_set& set, uint32_t flags) {
  if (flags & NELO_DT_FMT_DATE_ONLY) return set.date_only;
  if (flags & NELO_DT_FMT_TIME_ONLY) return set.time_only;
  if (flags == 0 || (flags & NELO_DT_FMT_INPUT)) return set.input;
  if (flags & NELO_DT_FMT_OUTPUT) return set.output;
  return nullptr;
}

}  // namespace

void fill_format_set(nelo_dt_format_set& set) {
  LocaleInfo info;
  std::string date = "dd-MMM-yyyy", time = "HH:mm:ss";
  if (process_locale(info)) date = info.long_date_picture, time = info.time_picture;
  put_picture(set.date_only, date);
  put_picture(set.time_only, time);
  put_picture(set.input, date + " " + time);
  put_picture(set.output, date + " " + time);
}

nelo_dt_format_set& client_format_set() {
  ClientFormats& c = client();
  std::lock_guard<std::mutex> hold(c.lock);
  if (!c.filled) {
    fill_format_set(c.set);
    c.filled = true;
  }
  return c.set;
}

const char* chosen_picture(const nelo_dt_format_set& set, uint32_t flags, bool writing) {
  if (flags & NELO_DT_FMT_DATE_ONLY) return set.date_only;
  if (flags & NELO_DT_FMT_TIME_ONLY) return set.time_only;
  if (flags & NELO_DT_FMT_INPUT) return set.input;
  if (flags & NELO_DT_FMT_OUTPUT) return set.output;
  if (flags == 0) return writing ? set.output : set.input;
  return nullptr;
}

}  // namespace nelo::datetime

using namespace nelo::datetime;

extern "C" cond_value nelo_init_datetime_formats(void) {
  ClientFormats& c = client();
  std::lock_guard<std::mutex> hold(c.lock);
  fill_format_set(c.set);
  c.filled = true;
  return 1;
}

extern "C" cond_value nelo_dt_init_dtformat(nelo_dt_format_set** set, const uint32_t* flags,
                                            const dsc_descriptor* picture) {
  // A picture that does not fit an entry is refused rather than cut: a cut picture
  // would read and write other fields than the one given.
  if (picture == nullptr || picture->dsc_w_length >= NELO_DT_PICTURE_SIZE ||
      (picture->dsc_a_pointer == nullptr && picture->dsc_w_length > 0))
    return NELO$_INVARG;
  nelo_dt_format_set* target = &client_format_set();
  if (set != nullptr) {
    if (*set == nullptr) {
      auto* copy = static_cast<nelo_dt_format_set*>(nelo_mem_get_nt(nullptr, sizeof(nelo_dt_format_set), nullptr, 0));
      if (copy == nullptr) return NELO$_INSVIRMEM;
      std::memcpy(copy, target, sizeof *copy);
      *set = copy;
    }
    target = *set;
  }
  char* entry = entry_for_change(*target, flags != nullptr ? *flags : 0);
  if (entry != nullptr) {
    std::memcpy(entry, picture->dsc_a_pointer, picture->dsc_w_length);
    entry[picture->dsc_w_length] = '\0';
  }
  return 1;
}

extern "C" cond_value nelo_dt_free_dtformat(nelo_dt_format_set** set) {
  if (set != nullptr && *set != nullptr) {
    nelo_mem_free(*set, nullptr);
    *set = nullptr;
  }
  return 1;
}

extern "C" cond_value nelo_dt_get_dtformat(dsc_descriptor* out, const nelo_dt_format_set* set, const uint32_t* flags) {
  if (out == nullptr) return NELO$_ACCESS_VIOLATION;
  uint32_t f = flags != nullptr ? *flags : 0;
  if ((f & ~(NELO_DT_FMT_DATE_ONLY | NELO_DT_FMT_TIME_ONLY | NELO_DT_FMT_INPUT | NELO_DT_FMT_OUTPUT)) != 0)
    return NELO$_INVARG;
  const char* picture = chosen_picture(set != nullptr ? *set : client_format_set(), f, false);
  std::size_t n = strnlen(picture, NELO_DT_PICTURE_SIZE - 1);
  if (out->dsc_w_length < n) return NELO$_TXTTRU;
  if (out->dsc_a_pointer == nullptr) return NELO$_ACCESS_VIOLATION;
  std::memcpy(out->dsc_a_pointer, picture, n);
  if (out->dsc_w_length > n) out->dsc_a_pointer[n] = '\0';
  out->dsc_w_length = static_cast<uint16_t>(n);
  return 1;
}

extern "C" cond_value nelo_dt_get_max_date_length(int32_t* out_length, const nelo_dt_format_set* set,
                                                  const uint32_t* flags) {
  if (out_length == nullptr) return NELO$_ACCESS_VIOLATION;
  uint32_t f = flags != nullptr ? *flags : 0;
  const char* picture = chosen_picture(set != nullptr ? *set : client_format_set(), f, true);
  if (picture == nullptr) return NELO$_IVTIME;
  // Saturday 26 August 2000 23:59:59.99: long names, two-digit fields, an afternoon hour.
  nelo_time_array a{2000, 8, 26, 23, 59, 59, 999, 0, 0};
  int64_t t;
  nelo_convert_timearray_time(0, &a, &t);
  char area[255];
  dsc_descriptor out{sizeof area, DSC_K_DTYPE_T, DSC_K_CLASS_S, area};
  dsc_descriptor pic{static_cast<uint16_t>(std::strlen(picture)), DSC_K_DTYPE_T, DSC_K_CLASS_S,
                     const_cast<char*>(picture)};
  uint16_t len = 0;
  uint32_t fixed = f & NELO_DT_FMT_FIXED;
  nelo_dt_format_date_time(&out, &len, &t, fixed ? nullptr : &pic, &f);
  if (len == 0) return NELO$_IVTIME;
  *out_length = len;
  return 1;
}
