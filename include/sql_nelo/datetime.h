/* Binary times and SQL date-time values.
 *
 * A binary time is a signed 64-bit count of 100-nanosecond units. Zero or more is an
 * absolute time counted from 17 November 1858 00:00:00.00 local time; a negative value is
 * a delta (a duration) whose length is the absolute value, shorter than 3,650,000 days.
 *
 * SQL DATE, TIME and TIMESTAMP values are binary times; INTERVAL values are signed counts
 * of months (year-month intervals) or of 100 ns units (day-time intervals, positive for a
 * positive interval). A subtype code (NELO_DT_SUBTYPE_...) says which fields a value holds.
 *
 * Unless a routine says otherwise it returns a condition value, writes its outputs only on
 * success, keeps no state and may run on any thread. */
#ifndef SQL_NELO_DATETIME_H
#define SQL_NELO_DATETIME_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/nelo_status.h>

NELO_BEGIN_DECLS

/* ---- binary time ---------------------------------------------------------------------- */

/* Stores the current local time. Returns 1. */
NELO_API cond_value nelo_dt_gettim(int64_t *out_time);

/* Breaks a binary time (null: now) into year, month, day, hour, minute, second and
 * hundredths; a delta has year and month 0 and its day count in the day field.
 * Returns 1, NELO$_IVTIME for a delta outside the limit, NELO$_ACCESS_VIOLATION for a
 * null out_fields. */
NELO_API cond_value nelo_dt_numtim(int32_t out_fields[7], const int64_t *time);

/* Writes the text of a binary time (null: now) into the text descriptor's buffer.
 * text_form nonzero: the fixed forms "dd-MMM-yyyy hh:mm:ss.cc" (23 characters) and
 * "dddd hh:mm:ss.cc" (16) for a delta; time_only keeps the 11 characters from the hour on.
 * text_form zero: the process locale's long date, a blank, its 24-hour time and ".cc";
 * with time_only "hh:mm:ss".
 * The text is cut to the descriptor's length (class 11: its maximum, current length set).
 * The length stored is stored through out_length when it is not null.
 * Returns 1; NELO$_TXTTRU (success) when cut or when the locale's texts are unavailable;
 * NELO$_IVTIME for a delta outside the limit; NELO$_ACCESS_VIOLATION for a null
 * descriptor or a null buffer of nonzero length. */
NELO_API cond_value nelo_dt_asctim(uint16_t *out_length, dsc_descriptor *text, const int64_t *time, int32_t time_only,
                                   int32_t text_form);

/* Reads "dd-MMM-yyyy hh:mm:ss.cc" (absolute; left-out fields are now's) or
 * "dddd hh:mm:ss.cc" (delta; left-out fields 0). Returns 1, NELO$_IVTIME, NELO$_IVMONTH,
 * or NELO$_ACCESS_VIOLATION for a null argument. */
NELO_API cond_value nelo_dt_bintim(const dsc_descriptor *text, int64_t *out_time);

/* Time array: the nine fields of a broken-down time. */
typedef struct nelo_time_array {
  int32_t year;        /* 0 for a delta */
  int32_t month;       /* 1-12; 0 for a delta */
  int32_t day;         /* 1-31; day count for a delta */
  int32_t hour;        /* 0-23 */
  int32_t minute;      /* 0-59 */
  int32_t second;      /* 0-59 */
  int32_t millisecond; /* 0-999 */
  int32_t microsecond; /* 0-999, within the millisecond */
  int32_t nanosecond;  /* 0-900 in steps of 100, within the microsecond */
} nelo_time_array;

NELO_STATIC_ASSERT(sizeof(nelo_time_array) == 36, "time array is nine words");
NELO_STATIC_ASSERT(offsetof(nelo_time_array, day) == 8, "day at word 2");
NELO_STATIC_ASSERT(offsetof(nelo_time_array, millisecond) == 24, "millisecond at word 6");
NELO_STATIC_ASSERT(offsetof(nelo_time_array, nanosecond) == 32, "nanosecond at word 8");

/* Builds a binary time from a time array; delta nonzero reads it as a duration (the day
 * field counts days) and gives a negative result. Absolute times start in 1601 at the
 * earliest and must not lie before 17 November 1858. Returns 1 or NELO$_IVTIME (a field
 * out of range, a day past its month's end, a delta outside the limit, a null argument). */
NELO_API cond_value nelo_convert_timearray_time(int32_t delta, const nelo_time_array *array, int64_t *out_time);

/* out = a + b: two deltas, or an absolute time and a delta in either order.
 * Returns 1, NELO$_WRONUMARG (a null argument), NELO$_IVTIME (a delta outside the limit,
 * or a result that does not fit), NELO$_ONEDELTIM (both absolute). */
NELO_API cond_value nelo_dt_add_times(const int64_t *a, const int64_t *b, int64_t *out);

/* out = a - b: delta - delta and absolute - absolute give a delta (zero becomes -1, the
 * shortest delta), absolute - delta an absolute time. Returns 1, NELO$_WRONUMARG,
 * NELO$_IVTIME, NELO$_INVARG (absolute b from delta a) or NELO$_NEGTIM (the result would be
 * a negative absolute time or a non-negative delta). */
NELO_API cond_value nelo_dt_sub_times(const int64_t *a, const int64_t *b, int64_t *out);

/* Day of the week of a binary time (null: now): 1 Monday ... 7 Sunday.
 * Returns 1, or NELO$_ACCESS_VIOLATION for a null out_day. */
NELO_API cond_value nelo_dt_day_of_week(const int64_t *time, int32_t *out_day);

/* ---- SQL date-time subtypes ----------------------------------------------------------- */

#define NELO_DT_FIELD_YEAR 0x001
#define NELO_DT_FIELD_MONTH 0x002
#define NELO_DT_FIELD_DAY 0x004
#define NELO_DT_FIELD_HOUR 0x008
#define NELO_DT_FIELD_MINUTE 0x010
#define NELO_DT_FIELD_SECOND 0x020
#define NELO_DT_INTERVAL 0x200

#define NELO_DT_SUBTYPE_UNSPECIFIED 0x000
#define NELO_DT_SUBTYPE_DATE 0x007
#define NELO_DT_SUBTYPE_TIME 0x038
#define NELO_DT_SUBTYPE_TIMESTAMP 0x03F
#define NELO_DT_SUBTYPE_YEAR 0x201
#define NELO_DT_SUBTYPE_MONTH 0x202
#define NELO_DT_SUBTYPE_YEAR_TO_MONTH 0x203
#define NELO_DT_SUBTYPE_DAY 0x204
#define NELO_DT_SUBTYPE_HOUR 0x208
#define NELO_DT_SUBTYPE_MINUTE 0x210
#define NELO_DT_SUBTYPE_SECOND 0x220
#define NELO_DT_SUBTYPE_DAY_TO_HOUR 0x20C
#define NELO_DT_SUBTYPE_DAY_TO_MINUTE 0x21C
#define NELO_DT_SUBTYPE_DAY_TO_SECOND 0x23C
#define NELO_DT_SUBTYPE_HOUR_TO_MINUTE 0x218
#define NELO_DT_SUBTYPE_HOUR_TO_SECOND 0x238
#define NELO_DT_SUBTYPE_MINUTE_TO_SECOND 0x230

/* Checks a subtype with its fractional seconds precision (0, -1, -2) and leading
 * precision (1-9 for intervals, 0 otherwise). Returns 1, NELO$_DTBADSUBTYPE,
 * NELO$_DTLEADNOTINT, NELO$_DTBADLEAD, NELO$_DTBADFRAC or NELO$_DTFRACNOSEC; with flags
 * bit 0 a failure is also signalled (continuable) before it is returned. */
NELO_API cond_value nelo_dt_valid_datetime_subtype(int32_t subtype, int32_t fraction_precision,
                                                   int32_t leading_precision, int32_t flags);

/* The number of characters nelo_dt_date_cvt_to_text writes for such a value (not a
 * status). Any fractional precision is accepted (see the fraction digit rule there). */
NELO_API int32_t nelo_dt_date_text_size(int32_t subtype, int32_t leading_precision, int32_t fraction_precision);

/* Writes the SQL text of the value at *value into out[0 .. out_length): TIME hh:mm:ss.ff,
 * DATE yyyy-mm-dd, TIMESTAMP yyyy-mm-dd hh:mm:ss.ff, intervals with a sign character
 * (blank or hyphen) and the first field leading_precision digits wide; subtype 0 as
 * yyyymmddhhmmsscc. The fraction has d digits: d = 0 for f = 0 or -3, |f + 3| below -3,
 * else |f|. Writes at most out_length characters, blanks after a shorter text.
 * Returns nothing: a formatting failure is signalled with the formatter's status, a value
 * that does not break down with NELO$_IVTIME, an unknown subtype with
 * NELO$_DTBADSUBTYPE, a null value with NELO$_ACCESS_VIOLATION. */
NELO_API void nelo_dt_date_cvt_to_text(char *out, uint16_t out_length, int32_t subtype, int32_t leading_precision,
                                       int32_t fraction_precision, const int64_t *value);

/* Reads such a text back. out_precisions (may be null) receives the negated count of
 * fraction digits read and the digit count of the first field (0 for a non-interval);
 * leading_precision limits the digits of an interval's first field (9 when
 * out_precisions is null). Returns 1 or NELO$_IVTIME. */
NELO_API cond_value nelo_dt_date_text_to_quad(int32_t text_length, const char *text, int32_t subtype,
                                              int32_t fraction_precision, int32_t out_precisions[2], int64_t *out_value,
                                              int32_t leading_precision);

/* Seven-field time vector: year, month, day, hour, minute, second, hundredths. Year and
 * month 0 make a delta whose day field counts days. Returns 1, NELO$_IVTIME, or
 * NELO$_INSUFFICIENT_ARGS for a null vector or output. */
NELO_API cond_value nelo_dt_cvt_vectim(const int32_t vector[7], int64_t *out_time);

/* Carries the hundredths, seconds, minutes and hours of a seven-field vector upward
 * (limits 100, 60, 60, 24), from field field_count-1 down to the hour, which carries into
 * the day. Returns 1. */
NELO_API cond_value nelo_dt_normalize_int_day(int32_t field_count, int32_t fields[7]);

/* Folds the fields of a seven-field vector above the subtype's first field into it
 * (days x 24 into hours, hours x 60 into minutes, minutes x 60 into seconds) and returns
 * the index of that first field (0 year ... 5 second); -1 for a subtype without fields. */
NELO_API int32_t nelo_dt_denormalize_int_day(int32_t subtype, int32_t fields[7]);

/* ---- date-time item lists --------------------------------------------------------------
 * Lists of {code octet, 16-bit length, value} ended by code 1 (sql_nelo/itemlist.h).
 * Item 10 holds this record. */
typedef struct nelo_dt_fields {
  int32_t year, month, day, hour, minute, second, hundredths;
  int32_t reserved[2]; /* written as 0, not read */
  uint32_t flags;      /* NELO_DT_FIELDS_NEGATIVE */
} nelo_dt_fields;
#define NELO_DT_FIELDS_NEGATIVE 0x1u

NELO_STATIC_ASSERT(sizeof(nelo_dt_fields) == 40, "field record is ten words");
NELO_STATIC_ASSERT(offsetof(nelo_dt_fields, hundredths) == 24, "hundredths at word 6");
NELO_STATIC_ASSERT(offsetof(nelo_dt_fields, flags) == 36, "flags at word 9");

/* Items 6 subtype, 8 fraction, 9 leading precision, 10 fields in; item 7 value out. */
NELO_API cond_value nelo_dt_pack_datetime(int32_t list_length, const void *list, int32_t out_length, void *out);
/* Items 6, 7, 8, 9 in; item 10 fields out. */
NELO_API cond_value nelo_dt_unpack_datetime(int32_t list_length, const void *list, int32_t out_length, void *out);
/* Items 5 text, 6 subtype, optional 8 and 9 in; items 7, 8, 9 out. */
NELO_API cond_value nelo_dt_parse_datetime(int32_t list_length, const void *list, int32_t out_length, void *out);
/* Items 6, 7, 8, 9 in; item 5 text out. */
NELO_API cond_value nelo_dt_format_datetime(int32_t list_length, const void *list, int32_t out_length, void *out);

/* ---- per-user formats ------------------------------------------------------------------
 * A format set holds four locale pictures (sql_nelo's Windows-style pictures: d dd ddd
 * dddd, M MM MMM MMMM, y yy yyyy, h hh H HH, m mm, s ss, t tt, 'literal'), each
 * zero-terminated in 128 octets. Every client has one, filled on first use from the
 * settings SQL_DATE_ONLY_FORMAT, SQL_TIME_ONLY_FORMAT, SQL_INPUT_DT_FORMAT and
 * SQL_OUTPUT_DT_FORMAT, else from the process locale (date: its long date; time: its time
 * form; input and output: date, a blank, time). Callers may make private copies.
 *
 * Flags (a 32-bit word given by address; null means 0) choose an entry: */
#define NELO_DT_FMT_DATE_ONLY 0x01u
#define NELO_DT_FMT_TIME_ONLY 0x02u
#define NELO_DT_FMT_INPUT 0x04u
#define NELO_DT_FMT_OUTPUT 0x08u
#define NELO_DT_FMT_FIXED 0x10u /* the fixed forms dd-MMM-yyyy hh:mm:ss instead of a picture */

#define NELO_DT_PICTURE_SIZE 128
typedef struct nelo_dt_format_set {
  char date_only[NELO_DT_PICTURE_SIZE];
  char time_only[NELO_DT_PICTURE_SIZE];
  char input[NELO_DT_PICTURE_SIZE];
  char output[NELO_DT_PICTURE_SIZE];
} nelo_dt_format_set;

NELO_STATIC_ASSERT(sizeof(nelo_dt_format_set) == 512, "format set is four pictures of 128");
NELO_STATIC_ASSERT(offsetof(nelo_dt_format_set, time_only) == 128, "time-only picture at 128");
NELO_STATIC_ASSERT(offsetof(nelo_dt_format_set, input) == 256, "input picture at 256");
NELO_STATIC_ASSERT(offsetof(nelo_dt_format_set, output) == 384, "output picture at 384");

/* (Re)fills the current client's format set from the settings and the process locale.
 * Returns 1. */
NELO_API cond_value nelo_init_datetime_formats(void);

/* Replaces one picture: flags bit 0 the date-only, else bit 1 the time-only, else (null
 * flags, 0 or bit 2) the input, else bit 3 the output picture; other flags change
 * nothing. set null: the client's own set; *set null: a private copy of the client's set
 * is allocated first and its address stored in *set; *set a private set: that set.
 * Returns 1, NELO$_INVARG for a null picture or one of 128 characters or more (nothing
 * changed), NELO$_INSVIRMEM when the copy cannot be allocated. */
NELO_API cond_value nelo_dt_init_dtformat(nelo_dt_format_set **set, const uint32_t *flags, const dsc_descriptor *picture);
/* Frees a private set made by nelo_dt_init_dtformat and clears *set; null does nothing.
 * Returns 1. */
NELO_API cond_value nelo_dt_free_dtformat(nelo_dt_format_set **set);
/* Copies one picture of set (null: the client's) into out's buffer with its terminating
 * zero when there is room for it, and sets out's length to the picture's. Flags: bit 0
 * date-only, bit 1 time-only, null, 0 or bit 2 input, bit 3 output. Returns 1,
 * NELO$_TXTTRU (buffer shorter than the picture; nothing copied), NELO$_INVARG (other
 * flags), NELO$_ACCESS_VIOLATION (null out). */
NELO_API cond_value nelo_dt_get_dtformat(dsc_descriptor *out, const nelo_dt_format_set *set, const uint32_t *flags);
/* The length of Saturday 26 August 2000 23:59:59.99 written with the chosen picture
 * (flags as nelo_dt_get_dtformat). Returns 1, or NELO$_IVTIME when nothing was written. */
NELO_API cond_value nelo_dt_get_max_date_length(int32_t *out_length, const nelo_dt_format_set *set,
                                                const uint32_t *flags);
/* The user setting LANG (at most 256 characters) into out. The environment's POSIX LANG
 * is what a USER lookup finds first; the POSIX names that name no language ("C",
 * "POSIX", "C.<codeset>", empty) count as no setting. Without a setting stores "ENGLISH"
 * and returns NELO$_DTLANGDEF (warning). Returns 1, NELO$_TXTTRU (cut),
 * NELO$_ACCESS_VIOLATION (null out). */
NELO_API cond_value nelo_dt_get_users_language(dsc_descriptor *out);

/* Reads a date and time text (at most 1,048 characters) by picture (null: the client's
 * picture that flags choose: bit 0 date-only, bit 1 time-only, null, 0 or bit 2 input;
 * with bit 4 the fixed forms "%d-%b-%Y %H:%M:%S", "%d-%b-%Y", "%H:%M:%S", full stops
 * removed from the text, digits right after the seconds read as hundredths).
 * Fields the picture leaves out are those of 17 November 1858 00:00:00.00.
 * Returns 1, NELO$_IVTIME, NELO$_INSVIRMEM, NELO$_ACCESS_VIOLATION (null text or out). */
NELO_API cond_value nelo_dt_convert_date_string(const dsc_descriptor *text, int64_t *out_time,
                                                const dsc_descriptor *picture, const uint32_t *flags);
/* Writes a binary time (null: now) by picture (null: the client's picture that flags
 * choose: bit 0 date-only, bit 1 time-only, bit 2 input, null, 0 or bit 3 output; bit 4
 * the fixed forms "%d-%b-%Y %H:%M:%S", "%d-%b-%Y", "%H:%M:%S"), then ".cc" hundredths when
 * the picture shows seconds. Stores the length written through out_length (may be null).
 * Returns 1, NELO$_LIBSTRTRU (cut to out), NELO$_IVTIME (not an absolute time),
 * NELO$_ACCESS_VIOLATION (null out). */
NELO_API cond_value nelo_dt_format_date_time(dsc_descriptor *out, uint16_t *out_length, const int64_t *time,
                                             const dsc_descriptor *picture, const uint32_t *flags);

NELO_END_DECLS

#endif
