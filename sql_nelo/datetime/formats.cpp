// Per-user date and time formats: the client's format set, private copies, and the
// language setting. nelo_init_datetime_formats, nelo_dt_init_dtformat,
// nelo_dt_free_dtformat, nelo_dt_get_dtformat, nelo_dt_get_max_date_length,
// nelo_dt_get_users_language.
#include "datetime/formats.h"

#include <sql_nelo/config.h>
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

namespace {

// A user setting (the USER table, which the process environment precedes), at most
// limit characters; false when there is none or no client environment.
bool user_setting(const char* name, std::size_t limit, std::string& value) {
  static const char kUserTable[] = "NELO_ENV_USER";
  dsc_descriptor table{sizeof kUserTable - 1, DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(kUserTable)};
  dsc_descriptor n{static_cast<uint16_t>(std::strlen(name)), DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(name)};
  char buf[257];
  uint16_t len = 0;
  cond_value st = nelo_env_get(nullptr, &table, nullptr, &n, static_cast<uint32_t>(limit), buf, &len);
  if (st != 1 && st != NELO$_TXTTRU) return false;
  value.assign(buf, len < limit ? len : limit);
  return true;
}

// A picture setting that fits an entry, else the default.
std::string picture_setting(const char* name, const std::string& fallback) {
  std::string v;
  if (user_setting(name, 256, v) && !v.empty() && v.size() < NELO_DT_PICTURE_SIZE) return v;
  return fallback;
}

}  // namespace

void fill_format_set(nelo_dt_format_set& set) {
  LocaleInfo info;
  std::string date = "dd-MMM-yyyy", time = "HH:mm:ss";
  if (process_locale(info)) date = info.long_date_picture, time = info.time_picture;
  // The combined defaults are made of the date and time pictures in force.
  date = picture_setting("SQL_DATE_ONLY_FORMAT", date);
  time = picture_setting("SQL_TIME_ONLY_FORMAT", time);
  put_picture(set.date_only, date);
  put_picture(set.time_only, time);
  put_picture(set.input, picture_setting("SQL_INPUT_DT_FORMAT", date + " " + time));
  put_picture(set.output, picture_setting("SQL_OUTPUT_DT_FORMAT", date + " " + time));
}

namespace {

// The current client's set, filled on first use. REQUIRES: client().lock held.
nelo_dt_format_set& client_set_locked() {
  ClientFormats& c = client();
  if (!c.filled) {
    fill_format_set(c.set);
    c.filled = true;
  }
  return c.set;
}

const char* entry_for_reading(const nelo_dt_format_set& set, uint32_t flags, bool writing) {
  if (flags & NELO_DT_FMT_DATE_ONLY) return set.date_only;
  if (flags & NELO_DT_FMT_TIME_ONLY) return set.time_only;
  if (flags & NELO_DT_FMT_INPUT) return set.input;
  if (flags & NELO_DT_FMT_OUTPUT) return set.output;
  if (flags == 0) return writing ? set.output : set.input;
  return nullptr;
}

}  // namespace

bool chosen_picture(const nelo_dt_format_set* set, uint32_t flags, bool writing, std::string& out) {
  std::unique_lock<std::mutex> hold(client().lock, std::defer_lock);
  if (set == nullptr) {
    hold.lock();
    set = &client_set_locked();
  }
  const char* entry = entry_for_reading(*set, flags, writing);
  if (entry == nullptr) return false;
  out.assign(entry, strnlen(entry, NELO_DT_PICTURE_SIZE - 1));
  return true;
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
  uint32_t f = flags != nullptr ? *flags : 0;
  ClientFormats& c = client();
  std::lock_guard<std::mutex> hold(c.lock);
  nelo_dt_format_set* target = &client_set_locked();
  if (set != nullptr) {
    if (*set == nullptr) {
      auto* copy = static_cast<nelo_dt_format_set*>(nelo_mem_get_nt(nullptr, sizeof(nelo_dt_format_set), nullptr, 0));
      if (copy == nullptr) return NELO$_INSVIRMEM;
      std::memcpy(copy, target, sizeof *copy);
      *set = copy;
    }
    target = *set;
  }
  char* entry = entry_for_change(*target, f);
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
  std::string picture;
  chosen_picture(set, f, false, picture);
  std::size_t n = picture.size();
  if (out->dsc_w_length < n) return NELO$_TXTTRU;
  if (out->dsc_a_pointer == nullptr) return NELO$_ACCESS_VIOLATION;
  std::memcpy(out->dsc_a_pointer, picture.data(), n);
  if (out->dsc_w_length > n) out->dsc_a_pointer[n] = '\0';
  out->dsc_w_length = static_cast<uint16_t>(n);
  return 1;
}

extern "C" cond_value nelo_dt_get_max_date_length(int32_t* out_length, const nelo_dt_format_set* set,
                                                  const uint32_t* flags) {
  if (out_length == nullptr) return NELO$_ACCESS_VIOLATION;
  uint32_t f = flags != nullptr ? *flags : 0;
  std::string picture;
  if (!chosen_picture(set, f & ~NELO_DT_FMT_FIXED, true, picture)) return NELO$_IVTIME;
  // Saturday 26 August 2000 23:59:59.99: long names, two-digit fields, an afternoon hour.
  nelo_time_array a{2000, 8, 26, 23, 59, 59, 999, 0, 0};
  int64_t t;
  nelo_convert_timearray_time(0, &a, &t);
  char area[255];
  dsc_descriptor out{sizeof area, DSC_K_DTYPE_T, DSC_K_CLASS_S, area};
  dsc_descriptor pic{static_cast<uint16_t>(picture.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S, picture.data()};
  uint16_t len = 0;
  uint32_t fixed = f & NELO_DT_FMT_FIXED;
  nelo_dt_format_date_time(&out, &len, &t, fixed ? nullptr : &pic, &f);
  if (len == 0) return NELO$_IVTIME;
  *out_length = len;
  return 1;
}

extern "C" cond_value nelo_dt_get_users_language(dsc_descriptor* out) {
  if (out == nullptr) return NELO$_ACCESS_VIOLATION;
  std::string lang;
  bool found = user_setting("LANG", 256, lang);
  // On this platform the environment's LANG is a POSIX locale name, and a USER lookup
  // finds it first. The names that select no language stand for "not set".
  std::string base = lang.substr(0, lang.find('.'));
  if (found && (base.empty() || base == "C" || base == "POSIX")) found = false;
  cond_value st = store_text(out, found ? lang : std::string("ENGLISH"), nullptr, NELO$_TXTTRU);
  if (!NELO_COND_SUCCESS(st)) return st;
  return found ? st : NELO$_DTLANGDEF;
}
