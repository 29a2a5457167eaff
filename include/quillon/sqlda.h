/* The records exchanged between the Quillon client library and its callers: the SQLCA,
 * which reports the outcome of a call, and the SQLDA2 with its SQLVAR entries, which
 * describes a list of values (select-list columns or parameter markers) and points at
 * their data. Shared by libquillonapi32.so and the bridge; 32-bit x86, little-endian. */
#ifndef QUILLON_SQLDA_H
#define QUILLON_SQLDA_H

#include <sql_nelo/abi.h>

/* ---- SQLCA (128 bytes) ------------------------------------------------------------ */
typedef struct quillon_sqlca {
  char SQLCAID[8];        /* "SQLCA   " */
  int32_t SQLCABC;        /* 128 */
  int32_t SQLCODE;        /* status of the last call (see quillonapi32.h) */
  int16_t SQLERRML;       /* length of SQLERRMC */
  char SQLERRMC[70];      /* message text, cut to 70 bytes */
  int32_t SQLERRD[6];     /* see quillonapi32.h, "SQLERRD words" */
  char SQLWARN[8];        /* SQLWARN0 to SQLWARN7 */
  char SQLEXT[8];
} quillon_sqlca;
typedef quillon_sqlca SQLCA;

NELO_STATIC_ASSERT(sizeof(quillon_sqlca) == 128, "SQLCA size");
NELO_STATIC_ASSERT(offsetof(quillon_sqlca, SQLCAID) == 0, "SQLCAID");
NELO_STATIC_ASSERT(offsetof(quillon_sqlca, SQLCABC) == 8, "SQLCABC");
NELO_STATIC_ASSERT(offsetof(quillon_sqlca, SQLCODE) == 12, "SQLCODE");
NELO_STATIC_ASSERT(offsetof(quillon_sqlca, SQLERRML) == 16, "SQLERRML");
NELO_STATIC_ASSERT(offsetof(quillon_sqlca, SQLERRMC) == 18, "SQLERRMC");
NELO_STATIC_ASSERT(offsetof(quillon_sqlca, SQLERRD) == 88, "SQLERRD");
NELO_STATIC_ASSERT(offsetof(quillon_sqlca, SQLWARN) == 112, "SQLWARN");
NELO_STATIC_ASSERT(offsetof(quillon_sqlca, SQLEXT) == 120, "SQLEXT");

/* ---- SQLVAR (544 bytes) ----------------------------------------------------------- */
typedef struct quillon_sqlvar {
  int16_t SQLTYPE;              /* data type code, below */
  int16_t SQLPRECISION;         /* SQLDA_DECIMAL: precision; integer types: length */
  int32_t SQLLEN;               /* value length; decimal/integer types: scale in the low 16
                                   bits; QUILLON_GENERALIZED_NUMBER: octets in the low 16
                                   bits, scale in the high 16 bits; SQLDA_FLOAT: 4 or 8 */
  int32_t SQLOCTET_LEN;         /* size of the data area, length words included */
  char *SQLDATA;                /* address of the data */
  int32_t *SQLIND;              /* address of the 32-bit null indicator (negative: null) */
  int32_t SQLCHRONO_SCALE;      /* date-time or interval code, below */
  int32_t SQLCHRONO_PRECISION;  /* fractional-seconds or leading-field precision */
  int16_t SQLNAME_LEN;
  char SQLNAME[128];
  char SQLCHAR_SET_NAME[128];
  char SQLCHAR_SET_SCHEMA[128];
  char SQLCHAR_SET_CATALOG[128];
  int16_t SQLALIGN;
} quillon_sqlvar;
typedef quillon_sqlvar SQLVAR;

NELO_STATIC_ASSERT(sizeof(quillon_sqlvar) == 544, "SQLVAR size");
NELO_STATIC_ASSERT(offsetof(quillon_sqlvar, SQLTYPE) == 0, "SQLTYPE");
NELO_STATIC_ASSERT(offsetof(quillon_sqlvar, SQLPRECISION) == 2, "SQLPRECISION");
NELO_STATIC_ASSERT(offsetof(quillon_sqlvar, SQLLEN) == 4, "SQLLEN");
NELO_STATIC_ASSERT(offsetof(quillon_sqlvar, SQLOCTET_LEN) == 8, "SQLOCTET_LEN");
NELO_STATIC_ASSERT(offsetof(quillon_sqlvar, SQLDATA) == 12, "SQLDATA");
NELO_STATIC_ASSERT(offsetof(quillon_sqlvar, SQLIND) == 16, "SQLIND");
NELO_STATIC_ASSERT(offsetof(quillon_sqlvar, SQLCHRONO_SCALE) == 20, "SQLCHRONO_SCALE");
NELO_STATIC_ASSERT(offsetof(quillon_sqlvar, SQLCHRONO_PRECISION) == 24, "SQLCHRONO_PRECISION");
NELO_STATIC_ASSERT(offsetof(quillon_sqlvar, SQLNAME_LEN) == 28, "SQLNAME_LEN");
NELO_STATIC_ASSERT(offsetof(quillon_sqlvar, SQLNAME) == 30, "SQLNAME");
NELO_STATIC_ASSERT(offsetof(quillon_sqlvar, SQLCHAR_SET_NAME) == 158, "SQLCHAR_SET_NAME");
NELO_STATIC_ASSERT(offsetof(quillon_sqlvar, SQLCHAR_SET_SCHEMA) == 286, "SQLCHAR_SET_SCHEMA");
NELO_STATIC_ASSERT(offsetof(quillon_sqlvar, SQLCHAR_SET_CATALOG) == 414, "SQLCHAR_SET_CATALOG");
NELO_STATIC_ASSERT(offsetof(quillon_sqlvar, SQLALIGN) == 542, "alignment");

/* The null indicator of a variable (SQLIND must not be null). SQLIND need not be aligned:
 * the bridge's fixed area places each indicator right after the previous value, at any
 * offset. So it is read and written octet-wise, never through the int32_t pointer. */
static inline int32_t quillon_indicator(const quillon_sqlvar *v) {
  int32_t value;
  __builtin_memcpy(&value, v->SQLIND, sizeof value);
  return value;
}
static inline void quillon_set_indicator(quillon_sqlvar *v, int32_t value) {
  __builtin_memcpy(v->SQLIND, &value, sizeof value);
}

/* ---- SQLDA2 header (16 bytes), followed by SQLN SQLVAR entries -------------------- */
typedef struct quillon_sqlda2 {
  char SQLDAID[8];  /* "SQLDA2 " and a zero byte */
  int32_t SQLDABC;  /* 16 + 544 * SQLN */
  int16_t SQLN;     /* entries provided */
  int16_t SQLD;     /* entries in use; after a describe it may exceed SQLN */
  quillon_sqlvar SQLVAR[1];
} quillon_sqlda2;
typedef quillon_sqlda2 SQLDA2;

#define QUILLON_SQLDA2_HEADER_SIZE 16
#define QUILLON_SQLDA2_SIZE(n) (QUILLON_SQLDA2_HEADER_SIZE + 544 * (n))

NELO_STATIC_ASSERT(offsetof(quillon_sqlda2, SQLDAID) == 0, "SQLDAID");
NELO_STATIC_ASSERT(offsetof(quillon_sqlda2, SQLDABC) == 8, "SQLDABC");
NELO_STATIC_ASSERT(offsetof(quillon_sqlda2, SQLN) == 12, "SQLN");
NELO_STATIC_ASSERT(offsetof(quillon_sqlda2, SQLD) == 14, "SQLD");
NELO_STATIC_ASSERT(offsetof(quillon_sqlda2, SQLVAR) == 16, "SQLVAR entries");
NELO_STATIC_ASSERT(sizeof(quillon_sqlda2) == 560, "SQLDA2 with one entry");

/* ---- SQL data type codes (SQLTYPE) ------------------------------------------------
 * Data layouts at SQLDATA, as the library reads (parameters) and writes (fetch) them;
 * the library always follows the entry's current type, length and data address:
 *   QUILLON_ASCII_STRING      SQLOCTET_LEN bytes, no length word
 *   QUILLON_GENERALIZED_NUMBER zero-terminated decimal text ("-12.50", "1.5E3")
 *   QUILLON_GENERALIZED_DATE  zero-terminated digits YYYYMMDDhhmmss[cc]
 *   QUILLON_VARCHAR, SQLDA_VARCHAR, QUILLON_VARBYTE, SQLDA_VARBYTE
 *                             32-bit length, then the bytes
 *   QUILLON_DBKEY (455)       16-bit length (8), then the 8 key bytes
 *   SQLDA_CHAR                SQLOCTET_LEN bytes, blank-padded
 *   SQLDA_ASCIZ               zero-terminated text
 *   SQLDA_TINYINT/SMALLINT/INTEGER/QUADWORD, SQLDA_DECIMAL
 *                             1/2/4/8/8-byte signed integer scaled by the low 16 bits of
 *                             SQLLEN (value = integer * 10^-scale)
 *   SQLDA_FLOAT               IEEE single when SQLLEN < 5, else IEEE double
 *   SQLDA_DATE, SQLDA2_DATETIME  64-bit binary time (100 ns units since 17-NOV-1858;
 *                             TIME: since midnight)
 *   SQLDA2_INTERVAL           64-bit count of 100 ns units (of months for the YEAR, MONTH
 *                             and YEAR TO MONTH codes)
 *   SQLDA_SEGSTRING, QUILLON_LIST_VARBYTE  8-byte list id (0: empty list; -1 in the first
 *                             word of a parameter: a list still to be written, stored as
 *                             no list until a list cursor writes it)
 */
#define QUILLON_ASCII_STRING 129
#define QUILLON_GENERALIZED_NUMBER 130
#define QUILLON_GENERALIZED_DATE 131
#define QUILLON_VARCHAR 132
#define QUILLON_VARBYTE 155
#define QUILLON_LIST_VARBYTE 159
#define QUILLON_INTERVAL 168
#define SQLDA_VARCHAR 449
#define SQLDA_CHAR 453
#define QUILLON_DBKEY 455
#define SQLDA_FLOAT 481
#define SQLDA_DECIMAL 485
#define SQLDA_INTEGER 497
#define SQLDA_SMALLINT 501
#define SQLDA_DATE 503
#define SQLDA_QUADWORD 505
#define SQLDA_ASCIZ 507
#define SQLDA_SEGSTRING 509
#define SQLDA_TINYINT 515
#define SQLDA_VARBYTE 516
#define SQLDA2_DATETIME 519
#define SQLDA2_INTERVAL 521
#define SQLDA_SURROGATE 600

/* SQLCHRONO_SCALE of SQLDA2_DATETIME */
#define QUILLON_CHRONO_DATE 1
#define QUILLON_CHRONO_TIME 2
#define QUILLON_CHRONO_TIMESTAMP 3
/* SQLCHRONO_SCALE of SQLDA2_INTERVAL (SQLCHRONO_PRECISION: leading-field precision) */
#define QUILLON_INTERVAL_YEAR 1
#define QUILLON_INTERVAL_MONTH 2
#define QUILLON_INTERVAL_DAY 3
#define QUILLON_INTERVAL_HOUR 4
#define QUILLON_INTERVAL_MINUTE 5
#define QUILLON_INTERVAL_SECOND 6
#define QUILLON_INTERVAL_YEAR_TO_MONTH 7
#define QUILLON_INTERVAL_DAY_TO_HOUR 8
#define QUILLON_INTERVAL_DAY_TO_MINUTE 9
#define QUILLON_INTERVAL_DAY_TO_SECOND 10
#define QUILLON_INTERVAL_HOUR_TO_MINUTE 11
#define QUILLON_INTERVAL_HOUR_TO_SECOND 12
#define QUILLON_INTERVAL_MINUTE_TO_SECOND 13

/* ---- Type mapping: how a described column or marker appears in its SQLVAR ---------
 *  declared type            SQLTYPE                 offset 2  SQLLEN        SQLOCTET_LEN  chrono
 *  TINYINT / SMALLINT       515 / 501               1 / 2     scale         1 / 2
 *  INTEGER [(s)]            497                     4         scale         4
 *  BIGINT [(s)] (quadword)  505                     8         scale         8
 *  DECIMAL(p,s), NUMERIC    485 (scaled 64-bit)     p         s             8
 *  REAL, FLOAT(n<=24)       481                     0         4             4
 *  DOUBLE PRECISION, FLOAT  481                     0         8             8
 *  CHAR(n)                  453                     0         n             n             (set name)
 *  VARCHAR(n)               449                     0         n             n + 4         (set name)
 *  DATE VMS                 503                     0         8             8             0
 *  DATE [ANSI]              519                     0         8             8             1, 0
 *  TIME(p)                  519                     0         8             8             2, p
 *  TIMESTAMP(p)             519                     0         8             8             3, p
 *  INTERVAL q(p)            521                     0         8             8             code, p
 *  LIST OF BYTE VARYING     509                     0         8             8             (no set name)
 *  DBKEY                    455                     0         8             10
 *  expressions: numbers     130                     0         octets | scale<<16          octets
 *  expressions: text        132                     0         n             n + 4         (set name)
 * Lengths count octets. Text columns carry their character-set name; schema and
 * catalog names are empty. Parameters are described from the column they are compared
 * with or assigned to; numeric parameters of integer or decimal columns are described
 * as QUILLON_GENERALIZED_NUMBER of 24 octets (scale in the high half of SQLLEN),
 * markers with no column to follow as QUILLON_VARCHAR of 256 octets, the database-key
 * marker of "dbkey = ?" as QUILLON_ASCII_STRING of 8. */

#endif
