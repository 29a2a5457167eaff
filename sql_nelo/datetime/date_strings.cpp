// Date and time texts by the per-user pictures: nelo_dt_convert_date_string and
// nelo_dt_format_date_time.
#include <cstring>
#include <string>

#include "datetime/binary_time.h"
#include "datetime/formats.h"
#include "datetime/locale_pictures.h"
#include "datetime/strftime_forms.h"
#include "datetime/text_out.h"

using namespace nelo::datetime;

namespace {

// Limits only the date text being read, and is itself accepted: 1048 characters pass, 1049 give
// NELO$_IVTIME. Pictures and formatted output are not held to it.
constexpr std::size_t kLongestText = 1048;

// Date-only is tested first, so it wins when both bits are set; with neither, date and time are
// both shown.
const char* fixed_form(uint32_t flags) {
  if (flags & NELO_DT_FMT_DATE_ONLY) return "%d-%b-%Y";
  if (flags & NELO_DT_FMT_TIME_ONLY) return "%H:%M:%S";
  return "%d-%b-%Y %H:%M:%S";
}

// True when the picture shows seconds (an s outside quotes) and no hundredths of its own.
bool shows_seconds(std::string_view picture) {
  // An unquoted n decides at once, even after an s: "HH:mm:ss" gives true, "ss.nn" false, and an s
  // inside quotes does not count. A doubled quote flips the state twice and so leaves it
  // unchanged.
  bool quoted = false, seconds = false;
  for (char c : picture) {
    if (c == '\'') quoted = !quoted;
    else if (!quoted && c == 'n') return false;
    else if (!quoted && c == 's') seconds = true;
  }
  return seconds;
}

// The picture given, else the client's picture that flags choose.
cond_value picture_text(const dsc_descriptor* picture, uint32_t flags, bool writing, std::string& pic) {
  // A picture that is given but empty is still used as it stands; only a null descriptor leads to
  // the choice by flags.
  if (picture != nullptr) {
    if (picture->dsc_a_pointer == nullptr && picture->dsc_w_length > 0) return NELO$_ACCESS_VIOLATION;
    pic.assign(picture->dsc_a_pointer, picture->dsc_w_length);
    return 1;
  }
  return chosen_picture(nullptr, flags & ~NELO_DT_FMT_FIXED, writing, pic) ? 1 : NELO$_IVTIME;
}

}  // namespace

extern "C" cond_value nelo_dt_convert_date_string(const dsc_descriptor* text, int64_t* out_time,
                                                  const dsc_descriptor* picture, const uint32_t* flags) {
  if (text == nullptr || out_time == nullptr || (text->dsc_a_pointer == nullptr && text->dsc_w_length > 0))
    return NELO$_ACCESS_VIOLATION;
  if (text->dsc_w_length > kLongestText) return NELO$_IVTIME;
  uint32_t f = flags != nullptr ? *flags : 0;
  std::string value(text->dsc_a_pointer, text->dsc_w_length);
  // Starts at 17 November 1858 00:00, day 0 of the binary time, so a field the reader leaves
  // untouched keeps a valid value.
  nelo_systemtime st{1858, 11, 3, 17, 0, 0, 0, 0};
  cond_value status;
  if (picture == nullptr && (f & NELO_DT_FMT_FIXED)) {
    std::string no_stops;
    // The fixed forms contain no full stop, so each one is dropped before matching: "17-nov.-1858"
    // is read as "17-nov-1858".
    for (char c : value)
      if (c != '.') no_stops += c;
    LocaleInfo info;
    if (!process_locale(info)) return NELO$_INSVIRMEM;
    status = read_strftime_form(fixed_form(f), no_stops, info.texts, &st);
  } else {
    std::string pic;
    if ((status = picture_text(picture, f, false, pic)) != 1) return status;
    // The picture reader works on zero-terminated texts: an embedded zero is not a time.
    if (value.find('\0') != std::string::npos || pic.find('\0') != std::string::npos) return NELO$_IVTIME;
    status = nelo_strtime_to_systime(pic.c_str(), value.c_str(), &st);
  }
  if (status != 1) return status;
  // The weekday is not carried over, so it has no say in the resulting time.
  nelo_time_array a{st.year, st.month, st.day, st.hour, st.minute, st.second, st.milliseconds, 0, 0};
  int64_t t;
  // The calendar check happens here: 30 February, or a day before 17 November 1858, fails, and
  // *out_time stays unwritten.
  if (nelo_convert_timearray_time(0, &a, &t) != 1) return NELO$_IVTIME;
  *out_time = t;
  return 1;
}

extern "C" cond_value nelo_dt_format_date_time(dsc_descriptor* out, uint16_t* out_length, const int64_t* time,
                                               const dsc_descriptor* picture, const uint32_t* flags) {
  if (out == nullptr) return NELO$_ACCESS_VIOLATION;
  uint32_t f = flags != nullptr ? *flags : 0;
  int64_t t = time != nullptr ? *time : now();
  // Negative values are deltas and have no calendar date; 0 is the epoch itself and passes.
  if (t < 0) return NELO$_IVTIME;
  nelo_time_array a;
  if (decode_time(&t, &a) != 1) return NELO$_IVTIME;
  int32_t dow = 0;
  nelo_dt_day_of_week(&t, &dow);
  PictureFields fields{a.year, a.month, a.day, a.hour, a.minute, a.second, a.millisecond / 10, dow};
  LocaleInfo info;
  process_locale(info);  // without the locale's texts, names are left out
  std::string text;
  bool seconds;
  // A given picture takes precedence over the fixed flag, as in reading.
  if (picture == nullptr && (f & NELO_DT_FMT_FIXED)) {
    const char* form = fixed_form(f);
    write_strftime_form(text, form, fields, info.texts);
    seconds = std::strstr(form, "%S") != nullptr;
  } else {
    std::string pic;
    cond_value status = picture_text(picture, f, true, pic);
    if (status != 1) return status;
    write_picture(text, pic, fields, info.texts);
    seconds = shows_seconds(pic);
  }
  // Two digits with a leading zero, cut rather than rounded: 79 ms is 7 hundredths and adds ".07".
  if (seconds) {
    text += '.';
    text += static_cast<char>('0' + fields.hundredths / 10);
    text += static_cast<char>('0' + fields.hundredths % 10);
  }
  return store_text(out, text, out_length, NELO$_LIBSTRTRU);
}
