/* Character sets: the catalogue of 37 sets, measuring and code points, compatibility,
 * the console sets, the item-list interface, translation between sets, character
 * classes and case, and character streams.
 *
 * Conventions of every routine here:
 * - A set is named by its 32-bit id (below 32,768) or by its name; 32,767 is
 *   UNSPECIFIED (and SQL_TEXT, which a lookup by id never finds) and "no set".
 * - Texts are an address and a length in octets. A negative length measures as -1; a
 *   null address with a positive length is read as an empty text.
 * - A packed character holds its octets in text order, the first in the low byte.
 * - Out-arguments that are null pointers are not written.
 * - Row pointers stay valid for the life of the process; the tables are constant, so
 *   every routine may run on any thread. csm handles, character streams and item-list
 *   cursors belong to their caller. */
#ifndef SQL_NELO_CHARSETS_H
#define SQL_NELO_CHARSETS_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>

NELO_BEGIN_DECLS

/* ---------------------------------------------------------------- records */

/* One catalogue row. */
typedef struct nelo_cset {
  int32_t id;
  int32_t version;      /* 1 for sets reported with version 1 */
  char name[32];        /* zero-terminated */
  int32_t names_cset;   /* set in which this set's object names are written */
  int32_t form_of_use;  /* NELO_CS_FORM_... */
  int32_t min_octets;
  int32_t max_octets;
  int32_t aux_index;    /* row of the blank/wildcard table */
  int32_t assoc_cset;   /* fixed-width twin of a mixed set and the reverse; 32,767 none */
  uint32_t flags;       /* NELO_CS_FLAG_... */
  int32_t script;       /* writing-system group */
  int32_t case_index;   /* entry of cset_casing */
  int32_t reserved;     /* always 0 */
} nelo_cset;

NELO_STATIC_ASSERT(sizeof(nelo_cset) == 80, "catalogue row is 80 octets");
NELO_STATIC_ASSERT(offsetof(nelo_cset, id) == 0, "id at 0");
NELO_STATIC_ASSERT(offsetof(nelo_cset, version) == 4, "version at 4");
NELO_STATIC_ASSERT(offsetof(nelo_cset, name) == 8, "name at 8");
NELO_STATIC_ASSERT(offsetof(nelo_cset, names_cset) == 40, "names_cset at 40");
NELO_STATIC_ASSERT(offsetof(nelo_cset, form_of_use) == 44, "form_of_use at 44");
NELO_STATIC_ASSERT(offsetof(nelo_cset, min_octets) == 48, "min_octets at 48");
NELO_STATIC_ASSERT(offsetof(nelo_cset, max_octets) == 52, "max_octets at 52");
NELO_STATIC_ASSERT(offsetof(nelo_cset, aux_index) == 56, "aux_index at 56");
NELO_STATIC_ASSERT(offsetof(nelo_cset, assoc_cset) == 60, "assoc_cset at 60");
NELO_STATIC_ASSERT(offsetof(nelo_cset, flags) == 64, "flags at 64");
NELO_STATIC_ASSERT(offsetof(nelo_cset, script) == 68, "script at 68");
NELO_STATIC_ASSERT(offsetof(nelo_cset, case_index) == 72, "case_index at 72");
NELO_STATIC_ASSERT(offsetof(nelo_cset, reserved) == 76, "reserved at 76");

#define NELO_CS_FLAG_ASCII 1u        /* 0x00-0x7F occur as single octets and mean ASCII */
#define NELO_CS_FLAG_BLANK_REPEAT 2u /* every octet of the blank is the same */

#define NELO_CS_FORM_SINGLE 0
#define NELO_CS_FORM_MIXED 1      /* lead below 0x80: 1 octet, else 2 */
#define NELO_CS_FORM_FIXED2 2
#define NELO_CS_FORM_EUC_JP 3     /* as 1; 0x8E leads a half-width katakana */
#define NELO_CS_FORM_EUC3 5       /* as 1; 0x8F leads 3 octets */
#define NELO_CS_FORM_HANYU 7      /* as 1; the pair C2 CB leads 4 octets */
#define NELO_CS_FORM_SHIFT_JIS 11 /* 1 octet below 0x80 and for A1-DF, else 2 */
#define NELO_CS_FORM_UTF 13       /* 1 below 0x80, 2 for C0-DF, else 3 */

#define NELO_CS_NONE 32767

/* One row of the other database family's set names. */
typedef struct nelo_karvel_cset {
  int32_t number;  /* that family's number for the set */
  char name[16];   /* that family's name, zero-filled */
  int32_t cset_id; /* the catalogue set it stands for */
} nelo_karvel_cset;

NELO_STATIC_ASSERT(sizeof(nelo_karvel_cset) == 24, "second-family row is 24 octets");
NELO_STATIC_ASSERT(offsetof(nelo_karvel_cset, number) == 0, "number at 0");
NELO_STATIC_ASSERT(offsetof(nelo_karvel_cset, name) == 4, "name at 4");
NELO_STATIC_ASSERT(offsetof(nelo_karvel_cset, cset_id) == 20, "cset_id at 20");

/* The 17 packed characters of a set's row of blanks, wildcards and specials:
 * 0 blank, 1 string wildcard, 2 character wildcard, 3 [, 4 ], 5 (, 6 ), 7 *, 8 +, 9 ?,
 * 10 {, 11 }, 12 ^, 13 |, 14 comma, 15 *, 16 -. */
#define NELO_CS_AUX_COLUMNS 17

/* A csm handle: a block from the memory service, freed with nelo_cms_kill. */
typedef struct nelo_csm {
  const nelo_cset *row;  /* null when the set was not found */
  const uint32_t *aux;   /* the row's NELO_CS_AUX_COLUMNS characters, or null */
  int32_t index;         /* row index, -1 when not found */
} nelo_csm;

NELO_STATIC_ASSERT(sizeof(nelo_csm) == 12, "csm handle is 12 octets");
NELO_STATIC_ASSERT(offsetof(nelo_csm, aux) == 4, "aux at 4");
NELO_STATIC_ASSERT(offsetof(nelo_csm, index) == 8, "index at 8");

/* ---------------------------------------------------------------- lookup */

/* Row index of the first row with this id, of the row with this exact name
 * (case-sensitive; the second family's names are tried after the catalogue's), or -1.
 * A counted name is a length octet and the text; longer than 31 is not found. */
NELO_API int32_t nelo_csm_tableIndex(int32_t id);
NELO_API int32_t nelo_csm_tableIndex_asciz(const char *name);
NELO_API int32_t nelo_csm_tableIndex_ascic(const uint8_t *counted_name);

/* The row, or null. */
NELO_API const nelo_cset *nelo_cs_cset_by_id(int32_t id);
NELO_API const nelo_cset *nelo_cs_cset_by_name_z(const char *name);
NELO_API const nelo_cset *nelo_cs_cset_by_name(const uint8_t *counted_name);
NELO_API const nelo_cset *nelo_cs_cset_by_rowid(int32_t row);                /* 0-36 */
NELO_API const nelo_karvel_cset *nelo_cs_karvel_cset_by_rowid(int32_t row);  /* 0-21 */

/* A row's blank/wildcard/special characters (NELO_CS_AUX_COLUMNS words), or null. */
NELO_API const uint32_t *nelo_csm_locateAux(int32_t aux_row); /* 0-5 */
NELO_API const uint32_t *nelo_csm_locateAux_cb(const nelo_cset *row);
NELO_API const uint32_t *nelo_cs_get_aux(int32_t aux_row);
NELO_API int32_t nelo_cs_get_cset_card(void); /* 37 */
NELO_API int32_t nelo_cs_get_nls_card(void);  /* 22 */

/* Found: stores the set's id and returns 1. Not found: NELO$_CSETNOTFOUND, id untouched. */
NELO_API cond_value nelo_cs_name_to_id_z(int32_t *id, const char *name);
NELO_API cond_value nelo_cs_name_to_id_c(int32_t *id, const uint8_t *counted_name);
NELO_API cond_value nelo_cs_name_to_id(int32_t *id, const uint8_t *counted_name);

/* _z: the name and its zero (at most 32 octets). _c and the plain form: a length octet,
 * the name and a zero (at most 33 octets). Unknown id: NELO$_CSETNOTFOUND, nothing
 * written. */
NELO_API cond_value nelo_cs_id_to_name_z(int32_t id, char *buffer);
NELO_API cond_value nelo_cs_id_to_name_c(int32_t id, uint8_t *buffer);
NELO_API cond_value nelo_cs_id_to_name(int32_t id, uint8_t *buffer);

/* csm handles: from an id, a zero-terminated name, a counted name or a row pointer.
 * The handle is allocated with signalling on failure (null when the memory service
 * gives nothing); a set that is not found gives a handle with null row and index -1. */
NELO_API nelo_csm *nelo_csm_load(int32_t id);
NELO_API nelo_csm *nelo_csm_load_asciz(const char *name);
NELO_API nelo_csm *nelo_csm_load_ascic(const uint8_t *counted_name);
NELO_API nelo_csm *nelo_csm_load_cb(const nelo_cset *row);
NELO_API void nelo_cms_kill(nelo_csm *handle); /* accepts null */

/* ---------------------------------------------------------------- properties */

/* Unknown id: NELO$_CSETNOTFOUND and (these three) every out-argument zeroed. */
NELO_API cond_value nelo_cs_form_of_use(int32_t id, int32_t *form_of_use, int32_t *min_octets,
                                        int32_t *max_octets, int32_t *assoc_cset, uint32_t *flags);
NELO_API cond_value nelo_cs_wildcards(int32_t id, uint32_t *string_wild, uint32_t *char_wild,
                                      int32_t *min_octets, int32_t *max_octets, uint32_t *flags);
/* 14 words: the characters [ ] ( ) { } * + ? ^ | , * - */
NELO_API cond_value nelo_cs_specials(int32_t id, uint32_t *specials);
/* Unknown id: NELO$_CSETNOTFOUND, *names_cset untouched. */
NELO_API cond_value nelo_cs_get_names_cset(int32_t id, int32_t *names_cset);

/* Flags bit 0 of the set; 0 when not found. */
NELO_API int32_t nelo_cs_contains_ascii(int32_t id);
NELO_API int32_t nelo_csm_hasAscii(int32_t id);
NELO_API int32_t nelo_csm_hasAscii_asciz(const char *name);
NELO_API int32_t nelo_csm_hasAscii_ascic(const uint8_t *counted_name);
NELO_API int32_t nelo_csm_hasAscii_cb(const nelo_cset *row);
NELO_API int32_t nelo_csm_hasAscii_cm(const nelo_csm *handle);

/* The blank as a packed character; *octets = min_octets, *repeat = flags bit 1. Unknown
 * id: 0x20, 1, 0. */
NELO_API uint32_t nelo_cs_get_space_char(int32_t id, int32_t *octets, int32_t *repeat);
NELO_API uint32_t nelo_cs_get_space_octet(int32_t id);

/* ---------------------------------------------------------------- measuring */

/* Characters in a text by the rule of a form of use (1: mixed, _h: 7, _sj: 11, _utf: 13);
 * a final character cut by the length is not counted. -1 for a negative length. */
NELO_API int32_t nelo_cs_clength(const uint8_t *text, int32_t length);
NELO_API int32_t nelo_cs_clength_h(const uint8_t *text, int32_t length);
NELO_API int32_t nelo_cs_clength_sj(const uint8_t *text, int32_t length);
NELO_API int32_t nelo_cs_clength_utf(const uint8_t *text, int32_t length);
/* Characters by the row's rules; 0 for a null row. */
NELO_API int32_t nelo_cs_strlen_char(const nelo_cset *row, const uint8_t *text, int32_t length);
/* Display cells. UNICODE: a UCS-2 unit of East Asian Width F or W counts 2, others 1. */
NELO_API int32_t nelo_cs_strlen_cell(const nelo_cset *row, const uint8_t *text, int32_t length);

/* Octets of the first character (0 when it is cut or the text is empty); *code gets its
 * octets as a big-endian number. */
NELO_API int32_t nelo_cs_get_code_point(int32_t id, int32_t length, const uint8_t *text, uint32_t *code,
                                        int32_t max_octets, uint32_t flags);
NELO_API uint32_t nelo_cs_code_point(int32_t id, int32_t length, const uint8_t *text);

/* ---------------------------------------------------------------- compatibility */

NELO_API int32_t nelo_csm_can_assign_cb(const nelo_cset *target, const nelo_cset *source);
NELO_API int32_t nelo_csm_can_compare_cb(const nelo_cset *a, const nelo_cset *b);
NELO_API const nelo_cset *nelo_csm_can_concat_cb(const nelo_cset *a, const nelo_cset *b);
NELO_API int32_t nelo_csm_can_assign(const nelo_csm *target, const nelo_csm *source);
NELO_API int32_t nelo_csm_can_compare(const nelo_csm *a, const nelo_csm *b);
NELO_API const nelo_cset *nelo_csm_can_concat(const nelo_csm *a, const nelo_csm *b);
NELO_API int32_t nelo_cs_check_assign(int32_t target, int32_t source);
NELO_API int32_t nelo_cs_check_compare(int32_t a, int32_t b);
NELO_API int32_t nelo_cs_check_concatenate(int32_t a, int32_t b, int32_t *result);
/* A set that holds both texts in *result; returns 1 when the texts must be translated
 * to it, 0 when not. */
NELO_API int32_t nelo_cs_common_cset(int32_t a, int32_t b, int32_t *result);

/* The console's input and output code pages (from the process locale's code set) and
 * their sets; returns the output set. */
NELO_API int32_t nelo_cs_get_env_csets(int32_t *input_cset, uint32_t *input_code_page, int32_t *output_cset,
                                       uint32_t *output_code_page);

/* The translation-function names ZEL$UPPER (-1), ZEL$LOWER (-2), ZEL$<set>, the same
 * with ZELVMS$. Returns 1, NELO$_CSETNOTFOUND for a prefixed name of no set, or 0 for any
 * other name. */
NELO_API cond_value nelo_cs_check_trans(int32_t *id, const uint8_t *counted_name);

/* ---------------------------------------------------------------- item lists */

#define NELO_CS_INFO_END 1
#define NELO_CS_INFO_TRUNCATED 2
#define NELO_CS_INFO_ERROR 3
#define NELO_CS_EXT_CSET_BY_ID 5
#define NELO_CS_EXT_CSET_BY_NAME 6
#define NELO_CS_EXT_CSET_LIST 7
#define NELO_CS_EXT_CSET_ID 8
#define NELO_CS_EXT_CSET_NAME 9
#define NELO_CS_EXT_CSET_VERSION 10
#define NELO_CS_EXT_CSET_FORM_OF_USE 11
#define NELO_CS_EXT_CSET_NAMES_CSET 12
#define NELO_CS_EXT_CSET_MIN_OCTETS 13
#define NELO_CS_EXT_CSET_MAX_OCTETS 14
#define NELO_CS_EXT_CSET_STR_WILD 15
#define NELO_CS_EXT_CSET_CHAR_WILD 16
#define NELO_CS_EXT_CSET_BLANK 17
#define NELO_CS_EXT_CSET_ASSOC_CSET 18
#define NELO_CS_EXT_CSET_FLAGS 19
#define NELO_CS_EXT_CSET_TRANSLATION 20

/* Reads a request of items and writes the result list. A result length of 0 gives
 * NELO$_INVALID_ARGUMENT and writes nothing; otherwise 1. */
NELO_API cond_value nelo_cs_system_info(uint32_t request_length, const uint8_t *request, uint32_t result_length,
                                        uint8_t *result, int32_t dump);
NELO_API cond_value nelo__cs_system_info(uint32_t request_length, const uint8_t *request, uint32_t result_length,
                                         uint8_t *result);
/* Print a request or result list, one or more lines per item. */
NELO_API void nelo_cs_dump_item(uint32_t length, const uint8_t *request);
NELO_API void nelo_cs_dump_res(uint32_t length, const uint8_t *result);

/* The result writer: a cursor over a buffer. nelo_ci_new_b takes the caller's buffer;
 * nelo_ci_new allocates one block holding the cursor and size octets of buffer. Both
 * come from the memory service (null when it gives nothing) and are freed with
 * nelo_mem_free. Each put returns 1, or 0 and writes nothing when the room left is too
 * small; the item forms write code, 16-bit length and value when the room left is at
 * least the value length + 4, else the single octet NELO_CS_INFO_TRUNCATED (when it fits). */
typedef struct nelo_ci {
  uint8_t *current;
  uint32_t room;
} nelo_ci;

NELO_STATIC_ASSERT(sizeof(nelo_ci) == 8, "item cursor is 8 octets");
NELO_STATIC_ASSERT(offsetof(nelo_ci, room) == 4, "room at 4");

NELO_API nelo_ci *nelo_ci_new_b(uint8_t *buffer, uint32_t size);
NELO_API nelo_ci *nelo_ci_new(uint32_t size);
NELO_API int32_t nelo_ci_putByte_l(nelo_ci *ci, uint32_t value);
NELO_API int32_t nelo_ci_putWord_l(nelo_ci *ci, uint32_t value); /* low octet first */
NELO_API int32_t nelo_ci_putLong_l(nelo_ci *ci, uint32_t value); /* native order */
NELO_API int32_t nelo_ci_putAscic(nelo_ci *ci, const char *text, uint32_t length);
NELO_API int32_t nelo_ci_putItem(nelo_ci *ci, uint32_t code, uint32_t length, const void *value);
NELO_API int32_t nelo_ci_putItemWord(nelo_ci *ci, uint32_t code, uint32_t value);
NELO_API int32_t nelo_ci_putItemLong(nelo_ci *ci, uint32_t code, uint32_t value);

/* ---------------------------------------------------------------- translation */

#define NELO_CS_MODE_DROP 0    /* any mode but 1 and 2: untranslatable characters dropped */
#define NELO_CS_MODE_BLANK 1   /* untranslatable characters become the destination's blank */
#define NELO_CS_MODE_REPLACE 2 /* untranslatable characters become the replacement */

/* Converts source_length octets of text in source_cset into the destination
 * (*destination_length octets of room) in destination_cset, character by character; a
 * character that does not fit whole ends the conversion. Untranslatable characters
 * follow the mode, in the destination form's width (mode 0 in a code-page conversion
 * from Unicode: a zero octet); the replacement is packed, first octet in the low byte.
 * UNICODE is UCS-2, low octet first. On return *destination_length holds the octets
 * written. Returns 1; NELO$_OUTTRUNC when a conversion through a code page or a work
 * buffer ran out of room; NELO$_INSVIRMEM when a work buffer was refused;
 * NELO$_NOTRANS (0 octets written) when no path converts the pair; NELO$_INVALID_ARGUMENT
 * (0 octets) for a null length address, or a null text with a nonzero length. The
 * source and destination may overlap. */
NELO_API cond_value nelo_cs_translate(const uint8_t *source, uint16_t source_length, uint16_t source_cset,
                                      uint8_t *destination, uint16_t *destination_length, uint16_t destination_cset,
                                      int32_t mode, uint32_t replacement);
/* As nelo_cs_translate; on result 1 the rest of the room is then filled with fill in
 * units of fill_width octets (1-4; 0 takes the destination's blank). The length still
 * reports the translated part. */
NELO_API cond_value nelo_cs_translate_padded(const uint8_t *source, uint16_t source_length, uint16_t source_cset,
                                             uint8_t *destination, uint16_t *destination_length,
                                             uint16_t destination_cset, int32_t mode, uint32_t replacement,
                                             uint32_t fill, int32_t fill_width);
/* SQL TRANSLATE: every character of the source found in the from-list becomes the
 * to-list's character at the same position, or is deleted when the to-list is shorter;
 * other characters are copied. *destination_length: in the room, out the octets
 * written. Returns 1, or NELO$_CSETNOTFOUND (0 written) for an unknown set. */
NELO_API cond_value nelo_cs_translate_table(int32_t cset, const uint8_t *from, uint16_t from_length,
                                            const uint8_t *to, uint16_t to_length, const uint8_t *source,
                                            uint16_t source_length, uint8_t *destination,
                                            uint16_t *destination_length);
/* The same for sets of more than one octet per character. */
NELO_API cond_value nelo_cs_translate_table_mocs(int32_t cset, const uint8_t *from, uint16_t from_length,
                                                 const uint8_t *to, uint16_t to_length, const uint8_t *source,
                                                 uint16_t source_length, uint8_t *destination,
                                                 uint16_t *destination_length);
/* Code page 850 to DEC MCS and back. Returns NELO$_OUTTRUNC when the room ended before
 * the source, NELO$_CVTERR when an octet was replaced (or dropped), else 1. */
NELO_API cond_value nelo_cs_trans_dos_mcs(const uint8_t *source, uint16_t length, uint8_t *destination,
                                          uint16_t room, int32_t mode, uint32_t replacement);
NELO_API cond_value nelo_cs_trans_mcs_dos(const uint8_t *source, uint16_t length, uint8_t *destination,
                                          uint16_t room, int32_t mode, uint32_t replacement);

/* ---------------------------------------------------------------- case tables */

/* Sees that the case-table array of the sets is filled (it is from load time on). */
NELO_API void nelo_csm_load_casetbls(void);

/* ---------------------------------------------------------------- classes and case */

/* Class octet bits; 0xFF means the octets are no character of the set. */
#define NELO_CTYPE_UPPER 0x01
#define NELO_CTYPE_LOWER 0x02 /* both bits: a letter without case */
#define NELO_CTYPE_DIGIT 0x04
#define NELO_CTYPE_ASCII 0x08
#define NELO_CTYPE_SYLLABIC 0x10
#define NELO_CTYPE_SPACE 0x20
#define NELO_CTYPE_IDEOGRAPH 0x40
#define NELO_CTYPE_CONTROL 0x80
#define NELO_CTYPE_NONE 0xFF

/* The class of one character of length octets (1-4); 0xFF for a null row or another
 * length. */
NELO_API uint32_t nelo_ctype_l(const nelo_cset *row, const uint8_t *character, int32_t length);
/* The class of the first character of a descriptor's text; *length its octets. */
NELO_API uint32_t nelo_ctype(const nelo_cset *row, const dsc_descriptor *character, int32_t *length);
/* One class octet per character into classes (which must hold length octets); returns
 * the number of characters. */
NELO_API int32_t nelo_ctype_array(const nelo_cset *row, int32_t length, const uint8_t *text, uint8_t *classes);
/* Predicates on one character, false for 0xFF. */
NELO_API int32_t nelo_ctype_isalpha(const nelo_cset *row, const uint8_t *character, int32_t length);
NELO_API int32_t nelo_ctype_isdigit(const nelo_cset *row, const uint8_t *character, int32_t length);
NELO_API int32_t nelo_ctype_isupper(const nelo_cset *row, const uint8_t *character, int32_t length);
NELO_API int32_t nelo_ctype_islower(const nelo_cset *row, const uint8_t *character, int32_t length);
NELO_API int32_t nelo_ctype_iscntrl(const nelo_cset *row, const uint8_t *character, int32_t length);
NELO_API int32_t nelo_ctype_isscrpt(const nelo_cset *row, const uint8_t *character, int32_t length);
NELO_API int32_t nelo_ctype_isascii(const nelo_cset *row, const uint8_t *character, int32_t length);
NELO_API int32_t nelo_ctype_isspace(const nelo_cset *row, const uint8_t *character, int32_t length);
NELO_API int32_t nelo_ctype_isalnum(const nelo_cset *row, const uint8_t *character, int32_t length);
NELO_API int32_t nelo_ctype_ispunct(const nelo_cset *row, const uint8_t *character, int32_t length);
NELO_API int32_t nelo_ctype_isprint(const nelo_cset *row, const uint8_t *character, int32_t length);
NELO_API int32_t nelo_ctype_isideog(const nelo_cset *row, const uint8_t *character, int32_t length);
NELO_API int32_t nelo_ctype_issylla(const nelo_cset *row, const uint8_t *character, int32_t length);
/* The octet offset of the first character whose class has none of (span) or any of
 * (scan) the mask's bits; the text's length when no character does. The sql forms use
 * the SQL lexical classes: 0x01 identifier start, 0x02 identifier part, 0x04 digit,
 * 0x08 quote, 0x10 operator or punctuation, 0x20 white space, 0x80 control; every
 * character beyond ASCII is 0x03. */
NELO_API int32_t nelo_ctype_span(const nelo_cset *row, int32_t length, const uint8_t *text, uint32_t mask);
NELO_API int32_t nelo_ctype_scan(const nelo_cset *row, int32_t length, const uint8_t *text, uint32_t mask);
NELO_API int32_t nelo_ctype_sql_span(const nelo_cset *row, int32_t length, const uint8_t *text, uint32_t mask);
NELO_API int32_t nelo_ctype_sql_scan(const nelo_cset *row, int32_t length, const uint8_t *text, uint32_t mask);

/* Upper- or lower-cases min(source, destination) octets into the destination (class 11
 * receives the count). Returns 1, NELO$_CSETNOTFOUND for an unknown set, or
 * NELO$_INVSTRDES for a descriptor that holds no string. */
NELO_API cond_value nelo_cs_upcase(int32_t cset, const dsc_descriptor *source, dsc_descriptor *destination);
NELO_API cond_value nelo_cs_lowcase(int32_t cset, const dsc_descriptor *source, dsc_descriptor *destination);
/* Maps a zero-terminated text through a 256-octet table into at most room - 1 octets
 * and a terminating zero; returns the octets written before the zero (0 when room is
 * below 1). The mmoc and Shift-JIS forms map only single octets and copy multi-octet
 * characters whole. */
NELO_API int32_t nelo_cs_fold_soc(const uint8_t *table, const char *source, char *destination, int32_t room);
NELO_API int32_t nelo_cs_fold_mmoc(const uint8_t *table, const char *source, char *destination, int32_t room);
NELO_API int32_t nelo_cs_fold_SHIFTJIS(const uint8_t *table, const char *source, char *destination, int32_t room);

/* ---------------------------------------------------------------- character streams */

/* A character stream: reads the characters of a text in a set forwards and (for the
 * sets that allow it) backwards, optionally upper-cased. One block from the memory
 * service; made by nelo_cst_new or nelo_cst_new_b, freed by nelo_cst_kill. A reader
 * stores the character and returns the octets it took (0 at the end of the text, and
 * then the character is not written); multi-octet characters are their octets read as
 * a little-endian number. A stream belongs to one thread at a time. */
typedef struct nelo_cst nelo_cst;
typedef int32_t (*nelo_cst_reader)(nelo_cst *stream, uint32_t *character);

struct nelo_cst {
  uint8_t *start;
  int32_t length;
  int32_t owns_text;          /* 1: the text lies in the stream's own block */
  const uint8_t *fold_table;  /* the set's upper-case table, or null */
  uint8_t *saved_position;
  int32_t saved_remaining;
  nelo_cst_reader read_next;
  nelo_cst_reader read_previous; /* null for the sets read forwards only */
  const uint8_t *contractions;   /* caller's table of octet pairs read as one character */
  nelo_csm *csm;
  uint8_t *position;
  int32_t remaining;
  int32_t fold;
  int32_t ascii_only;
  uint32_t last_raw; /* the last character as it stood before folding */
};

NELO_STATIC_ASSERT(sizeof(struct nelo_cst) == 60, "character stream is 60 octets");
NELO_STATIC_ASSERT(offsetof(struct nelo_cst, length) == 4, "length at 4");
NELO_STATIC_ASSERT(offsetof(struct nelo_cst, owns_text) == 8, "owns_text at 8");
NELO_STATIC_ASSERT(offsetof(struct nelo_cst, fold_table) == 12, "fold_table at 12");
NELO_STATIC_ASSERT(offsetof(struct nelo_cst, saved_position) == 16, "saved_position at 16");
NELO_STATIC_ASSERT(offsetof(struct nelo_cst, saved_remaining) == 20, "saved_remaining at 20");
NELO_STATIC_ASSERT(offsetof(struct nelo_cst, read_next) == 24, "read_next at 24");
NELO_STATIC_ASSERT(offsetof(struct nelo_cst, read_previous) == 28, "read_previous at 28");
NELO_STATIC_ASSERT(offsetof(struct nelo_cst, contractions) == 32, "contractions at 32");
NELO_STATIC_ASSERT(offsetof(struct nelo_cst, csm) == 36, "csm at 36");
NELO_STATIC_ASSERT(offsetof(struct nelo_cst, position) == 40, "position at 40");
NELO_STATIC_ASSERT(offsetof(struct nelo_cst, remaining) == 44, "remaining at 44");
NELO_STATIC_ASSERT(offsetof(struct nelo_cst, fold) == 48, "fold at 48");
NELO_STATIC_ASSERT(offsetof(struct nelo_cst, ascii_only) == 52, "ascii_only at 52");
NELO_STATIC_ASSERT(offsetof(struct nelo_cst, last_raw) == 56, "last_raw at 56");

/* A stream with its own text area of size octets (null for a negative size or when
 * the memory service gives nothing), or over the caller's text. */
NELO_API nelo_cst *nelo_cst_new(int32_t size);
NELO_API nelo_cst *nelo_cst_new_b(uint8_t *text, int32_t length);
/* Frees the stream and its csm handle; accepts null. */
NELO_API void nelo_cst_kill(nelo_cst *stream);
/* Loads a set (by id, name, counted name or row) and chooses the readers; with
 * ascii_only the text is read as DEC MCS octets without folding. The contraction table
 * holds a 16-bit count at octet 4 and 10-octet entries from octet 6 whose first word
 * (low octet first) is a pair read as one character. Returns the stream. */
NELO_API nelo_cst *nelo_cst_loadCset(nelo_cst *stream, int32_t id, int32_t fold, int32_t ascii_only,
                                     const uint8_t *contractions);
NELO_API nelo_cst *nelo_cst_loadCset_asciz(nelo_cst *stream, const char *name, int32_t fold, int32_t ascii_only,
                                           const uint8_t *contractions);
NELO_API nelo_cst *nelo_cst_loadCset_ascic(nelo_cst *stream, const uint8_t *counted_name, int32_t fold,
                                           int32_t ascii_only, const uint8_t *contractions);
NELO_API nelo_cst *nelo_cst_loadCset_cb(nelo_cst *stream, const nelo_cset *row, int32_t fold, int32_t ascii_only,
                                        const uint8_t *contractions);
NELO_API void nelo_cst_loadGetRtns(nelo_cst *stream);
NELO_API void nelo_cst_savePtr(nelo_cst *stream);
NELO_API void nelo_cst_restorePtr(nelo_cst *stream);
/* Moves the position; 0 (nothing changed) for an address outside the text, else 1. */
NELO_API int32_t nelo_cst_setPtr(nelo_cst *stream, const uint8_t *address);

NELO_API int32_t nelo_cst_getChar1octet(nelo_cst *stream, uint32_t *character);
NELO_API int32_t nelo_cst_getChar1octet_u(nelo_cst *stream, uint32_t *character);
NELO_API int32_t nelo_cst_getChar2to1(nelo_cst *stream, uint32_t *character);
NELO_API int32_t nelo_cst_getChar2to1_u(nelo_cst *stream, uint32_t *character);
NELO_API int32_t nelo_cst_getChar2octet(nelo_cst *stream, uint32_t *character);
NELO_API int32_t nelo_cst_getCharUnicode_u(nelo_cst *stream, uint32_t *character);
NELO_API int32_t nelo_cst_getCharMmoc(nelo_cst *stream, uint32_t *character);
NELO_API int32_t nelo_cst_getPrevChar1octet(nelo_cst *stream, uint32_t *character);
NELO_API int32_t nelo_cst_getPrevChar1octet_u(nelo_cst *stream, uint32_t *character);
NELO_API int32_t nelo_cst_getPrevChar2to1(nelo_cst *stream, uint32_t *character);
NELO_API int32_t nelo_cst_getPrevChar2to1_u(nelo_cst *stream, uint32_t *character);
NELO_API int32_t nelo_cst_getPrevChar2octet(nelo_cst *stream, uint32_t *character);
NELO_API int32_t nelo_cst_getPrevCharUnicode_u(nelo_cst *stream, uint32_t *character);

/* ---------------------------------------------------------------- text primitives */

/* The octet offset of the first character not in (span) or in (scan) the class
 * (table[c] AND *mask nonzero; only characters below 0x80 are tested), else 0. */
NELO_API int32_t nelo_cs_spanc(int32_t id, const int32_t *length, const uint8_t *text, const uint8_t *table,
                               const uint8_t *mask);
NELO_API int32_t nelo_cs_scanc(int32_t id, const int32_t *length, const uint8_t *text, const uint8_t *table,
                               const uint8_t *mask);
/* 1-based octet position of the first character that differs from (skip) or equals
 * (locate) the code (the character's octets as a little-endian number), else 0. */
NELO_API int32_t nelo_cs_skpc(const nelo_cset *row, uint32_t code, int32_t length, const uint8_t *text);
NELO_API int32_t nelo_cs_locc(const nelo_cset *row, uint32_t code, int32_t length, const uint8_t *text);
/* -1, 0 or 1; the shorter text is extended by the fill character of fill_width octets. */
NELO_API int32_t nelo_cs_cmpc(const uint8_t *a, int32_t length_a, const uint8_t *b, int32_t length_b, uint32_t fill,
                              int32_t fill_width);
/* Copies min(lengths) octets (overlap allowed); fills the rest of a longer destination
 * with the fill character. Returns the source octets not copied. */
NELO_API int32_t nelo_cs_movc(int32_t source_length, const uint8_t *source, int32_t destination_length,
                              uint8_t *destination, int32_t fill_width, uint32_t fill);
/* As nelo_cs_movc at a character boundary: the octets of a character cut by the end
 * become the set's blank octet; returns the source octets that did not fit, counting
 * the cut character's copied octets. A longer destination is filled with the blank. */
NELO_API int32_t nelo_cs_movc_trunc(const nelo_cset *row, int32_t source_length, const uint8_t *source,
                                    int32_t destination_length, uint8_t *destination);
/* Fills the destination with the set's blank (row given) or the blank of width octets. */
NELO_API void nelo_cs_fill(const nelo_cset *row, int32_t length, uint8_t *destination, uint32_t blank, int32_t width);
/* Trims the one character of the trim text from the front (mode 1), the end (2) or both
 * (3); returns the trimmed length (copied to the destination when given), or -1 when
 * the trim text is not exactly one character. */
NELO_API int32_t nelo_cs_trim(const nelo_cset *row, int32_t trim_length, const uint8_t *trim, int32_t length,
                              const uint8_t *text, int32_t mode, uint8_t *destination);
/* The length of a text without its trailing blanks. */
NELO_API int32_t nelo_cs_sp_trim_len(int32_t id, int32_t length, const uint8_t *text);
NELO_API int32_t nelo_cs_sp_trim_len_cb(const nelo_cset *row, int32_t length, const uint8_t *text);
/* Reads one character at *text (w octets per character at most, the set's flags, an
 * optional fold table; raw_flag reads one octet), advances *text and *remaining, stores
 * the character (folded) and the raw character, and returns its octets (0 at the end
 * or for a cut character, *remaining then 0). */
NELO_API int32_t cset_get_char(int32_t id, int32_t *remaining, const uint8_t **text, uint32_t *character,
                               uint32_t *raw, int32_t w, uint32_t flags, const uint8_t *fold_table,
                               int32_t raw_flag);

NELO_END_DECLS

#endif
