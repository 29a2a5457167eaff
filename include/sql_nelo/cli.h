/* Command-line parsing: the full parser over compiled command-definition tables
 * (nelo_cli_*) and the simple parser of single-letter options (nelo_cll_*).
 *
 * A command-definition table is one contiguous block of caller memory. Every offset in it
 * is a 32-bit offset from the table's first byte unless it is said to be relative to the
 * block that holds it; an offset of 0 means "none". Names in the table are upper case.
 * Multi-byte fields are little-endian and need no alignment (the parser reads them with
 * byte copies). tools/cldc compiles a small text language into this format.
 *
 * A table is trusted for nothing: the parser is given no size, so the table declares its
 * own extent. Offset 0 of the header holds the size in bytes of the whole table; every
 * block lies inside it, every field read lies inside the block's own size field, every
 * relative offset and counted string lies inside its block, every chain and every nested
 * reference is checked against the offsets already seen on it (a cycle is damage). A
 * table that breaks any of these rules, or whose blocks are of the wrong class, makes
 * nelo_cli_parse (or the query that reads it) return NELO$_IVREQTYP, the parser's status
 * for "no usable parse result", without reading anything outside the declared extent.
 * The one exception is the verb vector: an entry that is not a verb block (kind 1) ends
 * the verb search with NELO$_IVVERB.
 *
 * The parse result and the query context are process-wide and unlocked: one thread
 * parses and queries at a time. The table must stay in place and unchanged from the
 * parse until the last query on its result. */
#ifndef SQL_NELO_CLI_H
#define SQL_NELO_CLI_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/nelo_status.h>

NELO_BEGIN_DECLS

/* ---- the command-definition table ---- */

/* Table header, at offset 0. */
typedef struct nelo_cli_table_header {
  uint32_t size;        /* bytes of the whole table; no offset may reach beyond it */
  uint32_t reserved;    /* 0 */
  uint32_t verb_counts; /* the verb-count vector: its u16 size gives (size - 8) / 4 verbs */
  uint32_t verbs;       /* the verb vector: an 8-byte header, then one u32 offset per verb */
} nelo_cli_table_header;
NELO_STATIC_ASSERT(sizeof(nelo_cli_table_header) == 16, "table header is 16 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_cli_table_header, size) == 0, "size at 0");
NELO_STATIC_ASSERT(offsetof(nelo_cli_table_header, reserved) == 4, "reserved at 4");
NELO_STATIC_ASSERT(offsetof(nelo_cli_table_header, verb_counts) == 8, "verb-count vector at 8");
NELO_STATIC_ASSERT(offsetof(nelo_cli_table_header, verbs) == 12, "verb vector at 12");

/* The common header of verb, entity, keyword-list and expression blocks. */
typedef struct nelo_cli_block_header {
  uint16_t size;  /* bytes of the block, this header included */
  uint8_t cls;    /* NELO_CLI_CLASS_... */
  uint8_t kind;   /* by class; the operator of an expression block */
  uint16_t flags;
  uint16_t count; /* expression blocks: the number of operands; otherwise 0 */
} nelo_cli_block_header;
NELO_STATIC_ASSERT(sizeof(nelo_cli_block_header) == 8, "block header is 8 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_cli_block_header, size) == 0, "size at 0");
NELO_STATIC_ASSERT(offsetof(nelo_cli_block_header, cls) == 2, "class at 2");
NELO_STATIC_ASSERT(offsetof(nelo_cli_block_header, kind) == 3, "kind at 3");
NELO_STATIC_ASSERT(offsetof(nelo_cli_block_header, flags) == 4, "flags at 4");
NELO_STATIC_ASSERT(offsetof(nelo_cli_block_header, count) == 6, "operand count at 6");

/* The classes the compiler writes. The parser checks the two classes that carry meaning
 * (entity and keyword list); the verb vector's entries are checked by their kind. */
#define NELO_CLI_CLASS_VERB 1       /* verb and syntax blocks */
#define NELO_CLI_CLASS_ENTITY 2     /* parameters, qualifiers, keywords */
#define NELO_CLI_CLASS_KEYWORDS 3   /* keyword lists */
#define NELO_CLI_CLASS_EXPRESSION 4 /* disallow expressions */
#define NELO_CLI_CLASS_VECTOR 5     /* the verb vector */

#define NELO_CLI_KIND_VERB 1      /* every block in the verb vector */
#define NELO_CLI_KIND_PARAMETER 1 /* entity kinds: only the qualifier kind is read */
#define NELO_CLI_KIND_QUALIFIER 2
#define NELO_CLI_KIND_KEYWORD 3

/* The verb vector (also the verb-count vector): header, then u32 verb offsets. */
typedef struct nelo_cli_vector {
  uint16_t size; /* 8 + 4 * number of verbs */
  uint8_t cls;
  uint8_t kind;
  uint32_t reserved;
  /* uint32_t verb[]; */
} nelo_cli_vector;
NELO_STATIC_ASSERT(sizeof(nelo_cli_vector) == 8, "vector header is 8 bytes");

/* A verb block (kind 1). A syntax block has the same layout: its flags say which of the
 * three lists it replaces. */
typedef struct nelo_cli_verb {
  nelo_cli_block_header h; /* flags: NELO_CLI_VERB_... or NELO_CLI_SYNTAX_... */
  uint32_t parameters;     /* first parameter entity (chained by "next") */
  uint32_t qualifiers;     /* first qualifier entity (chained by "next") */
  uint32_t disallow;       /* disallow expression; 0: none */
  uint8_t reserved20;
  uint8_t limits;          /* low 4 bits minimum, high 4 bits maximum number of parameters */
  uint16_t reserved22;
  uint16_t names;          /* relative: a name list; the first name is the full name */
  uint16_t reserved26;
} nelo_cli_verb;
NELO_STATIC_ASSERT(sizeof(nelo_cli_verb) == 28, "verb block is 28 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_cli_verb, parameters) == 8, "parameters at 8");
NELO_STATIC_ASSERT(offsetof(nelo_cli_verb, qualifiers) == 12, "qualifiers at 12");
NELO_STATIC_ASSERT(offsetof(nelo_cli_verb, disallow) == 16, "disallow at 16");
NELO_STATIC_ASSERT(offsetof(nelo_cli_verb, limits) == 21, "limits at 21");
NELO_STATIC_ASSERT(offsetof(nelo_cli_verb, names) == 24, "names at 24");

#define NELO_CLI_VERB_FIRST_MATCH 0x0001u       /* a match of this verb ends the search */
#define NELO_CLI_SYNTAX_PARAMETERS 0x0020u      /* replaces the parameters and limits */
#define NELO_CLI_SYNTAX_QUALIFIERS 0x0040u      /* replaces the qualifiers */
#define NELO_CLI_SYNTAX_DISALLOW 0x0080u        /* replaces the disallow expression */

/* An entity block: parameter, qualifier or keyword (class 2). */
typedef struct nelo_cli_entity {
  nelo_cli_block_header h; /* kind 2: qualifier; flags: NELO_CLI_ENT_... */
  uint32_t next;           /* next entity of the same list */
  uint32_t syntax;         /* syntax block applied when the entity is used; 0: none */
  uint32_t keywords;       /* keyword-list block of its value; 0: the value is free text */
  uint8_t position;        /* parameters: 1 = first parameter */
  uint8_t value_type;      /* NELO_CLI_TYPE_... */
  uint16_t name;           /* relative counted string: the text matched in commands */
  uint16_t label;          /* relative counted string: the text used in queries */
  uint16_t reserved26;
  uint16_t default_area;   /* relative: one byte (0), then the default value, counted */
  uint16_t reserved30;
} nelo_cli_entity;
NELO_STATIC_ASSERT(sizeof(nelo_cli_entity) == 32, "entity block is 32 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_cli_entity, next) == 8, "next at 8");
NELO_STATIC_ASSERT(offsetof(nelo_cli_entity, syntax) == 12, "syntax at 12");
NELO_STATIC_ASSERT(offsetof(nelo_cli_entity, keywords) == 16, "keywords at 16");
NELO_STATIC_ASSERT(offsetof(nelo_cli_entity, position) == 20, "position at 20");
NELO_STATIC_ASSERT(offsetof(nelo_cli_entity, value_type) == 21, "value type at 21");
NELO_STATIC_ASSERT(offsetof(nelo_cli_entity, name) == 22, "name at 22");
NELO_STATIC_ASSERT(offsetof(nelo_cli_entity, label) == 24, "label at 24");
NELO_STATIC_ASSERT(offsetof(nelo_cli_entity, default_area) == 28, "default area at 28");

#define NELO_CLI_ENT_VALUE 0x0001u     /* cldc: takes a value (only "flags not zero" is read) */
#define NELO_CLI_ENT_NEGATABLE 0x0002u /* "NO" prefix allowed */
#define NELO_CLI_ENT_DEFAULT 0x0004u   /* present by default */
#define NELO_CLI_ENT_REQUIRED 0x0010u  /* value required */
#define NELO_CLI_ENT_LIST 0x0020u      /* list of values allowed */
#define NELO_CLI_ENT_CONCAT 0x0040u    /* concatenation with "+" allowed */
#define NELO_CLI_ENT_GLOBAL 0x0100u    /* may stand as a global qualifier */
#define NELO_CLI_ENT_LOCAL 0x0200u     /* may stand after a parameter value */
/* An entity whose whole flags word is zero takes no value. */

/* Value types (entity offset 21). */
#define NELO_CLI_TYPE_TEXT 0     /* plain text, double quotes removed (any unlisted type) */
#define NELO_CLI_TYPE_FILE 1     /* file specification (also 2, 12, 13, 14, 15, 20) */
#define NELO_CLI_TYPE_NUMBER 3
#define NELO_CLI_TYPE_REST 16    /* the rest of the line */
#define NELO_CLI_TYPE_QUOTED 19  /* text kept with its double quotes */
#define NELO_CLI_TYPE_ACL 25     /* a parenthesised text taken whole */
/* Types 17 and 21 are refused with NELO$_IVREQTYP. */

/* A keyword-list block (class 3). */
typedef struct nelo_cli_keywords {
  nelo_cli_block_header h;
  uint32_t first; /* the first keyword entity (chained by "next") */
} nelo_cli_keywords;
NELO_STATIC_ASSERT(sizeof(nelo_cli_keywords) == 12, "keyword-list block is 12 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_cli_keywords, first) == 8, "first keyword at 8");

/* An expression block: h.kind is the operator, h.count the number of operands, then
 * h.count u32 operand offsets. Operators 1 and 7 take a path of entity blocks (a
 * qualifier or parameter, then keywords of its value, one per level); the others take
 * expression blocks. */
typedef struct nelo_cli_expression {
  nelo_cli_block_header h;
  /* uint32_t operand[]; */
} nelo_cli_expression;
NELO_STATIC_ASSERT(sizeof(nelo_cli_expression) == 8, "expression header is 8 bytes");

#define NELO_CLI_OP_PRESENT 1 /* path present and not negated */
#define NELO_CLI_OP_NOT 2     /* one operand */
#define NELO_CLI_OP_ANY2 3    /* at least two operands true */
#define NELO_CLI_OP_AND 4
#define NELO_CLI_OP_OR 5
#define NELO_CLI_OP_XOR 6     /* an odd number of operands true */
#define NELO_CLI_OP_NEGATED 7 /* path present and negated */

/* ---- the full parser ---- */

/* Parses command (any string class) against table, replacing the previous parse result
 * of the process. Returns 1, or the status of the first error (the statuses of
 * nelo_status.h's cli section): NELO$_NOCOMD for a null descriptor, a descriptor of an
 * illegal class, a null text or no verb; NELO$_BUFOVF for a command longer than 4,096
 * characters, more than 192 parse records, or an element that would start beyond the
 * 4,095th character of the processed text (the records' position field holds no more);
 * NELO$_IVREQTYP for a null or damaged table (see the top of this header) or a value of
 * type 17 or 21. The work area is static storage of the library, so it is always had
 * (NELO$_INSVIRMEM is never returned). Numbers: decimal values must fit a signed 32-bit
 * integer, octal (%O) and hexadecimal (%X) ones 32 bits, read as signed; anything else
 * is NELO$_NUMBER. After an error every query returns NELO$_IVREQTYP until the next
 * successful parse. Not thread-safe (process-wide result). */
NELO_API cond_value nelo_cli_parse(const dsc_descriptor *command, const void *table);

/* Whether the entity named by label (up to seven components joined by "."; each is
 * upper-cased and cut to 32 characters) is present in the last parse: NELO$_PRESENT,
 * NELO$_DEFAULTED, NELO$_LOCPRES, NELO$_NEGATED, NELO$_LOCNEG or NELO$_ABSENT;
 * NELO$_IVREQTYP when there is no usable parse or the label does not resolve. A query
 * on a parameter makes it the current parameter (whose value last read decides which
 * local qualifiers are seen). "$LINE" and "$VERB" are always present. */
NELO_API cond_value nelo_cli_present(const dsc_descriptor *label);

/* Stores the next value of the entity named by label in result (any string class; the
 * stored length in *result_length when it is not null). Returns 1 when no value follows,
 * NELO$_COMMA when another follows after ",", NELO$_CONCAT after "+", NELO$_ABSENT when
 * there is no (further) value (the next call starts again at the first value);
 * NELO$_STRTRU when the value was cut to result (the walk still advances);
 * NELO$_INVSTRDES for a result of an illegal class or NELO$_ACCESS_VIOLATION for a null
 * result (nothing advances); NELO$_IVREQTYP as for nelo_cli_present. An entity given
 * without a value returns its default value, or for a keyword-valued entity its default
 * keywords in turn ("NAME", "NAME=value" or "NAME=(SUB1,SUB2)"). "$LINE" gives the
 * processed command without a leading "$", "$VERB" the verb's full name. */
NELO_API cond_value nelo_cli_get_value(const dsc_descriptor *label, dsc_descriptor *result, uint16_t *result_length);

/* Positions on the next global occurrence of the qualifier named by label (after the one
 * found last by this routine for the same qualifier, else the first), which presence and
 * value queries then use: NELO$_PRESENT, or NELO$_ABSENT when there is none (the next
 * call starts at the first again); NELO$_IVREQTYP for a label that is not a qualifier. */
NELO_API cond_value nelo_cli_next_qual(const dsc_descriptor *label);

/* ---- the simple parser ---- */

/* One occurrence of an option. */
typedef struct nelo_cll_node {
  char *value;                /* NUL-terminated value, or null when it had none */
  struct nelo_cll_node *next; /* the previous occurrence of the same option */
} nelo_cll_node;
NELO_STATIC_ASSERT(sizeof(nelo_cll_node) == 8, "option node is 8 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_cll_node, value) == 0, "value at 0");
NELO_STATIC_ASSERT(offsetof(nelo_cll_node, next) == 4, "next at 4");

/* 26 slots, one per option letter "a" to "z"; the most recent occurrence first. */
typedef struct nelo_cll_table {
  nelo_cll_node *slot[26];
} nelo_cll_table;
NELO_STATIC_ASSERT(sizeof(nelo_cll_table) == 104, "option table is 26 slots");

/* Splits line (any string class; null: an empty line) into a new option table stored in
 * *table: every word is "-" and a letter "a" to "z", its value the characters after the
 * letter or else the next word, up to a blank, tab or "-". Returns 1; NELO$_IVQUAL for a
 * word that is not such an option; NELO$_INSVIRMEM when memory runs out;
 * NELO$_ACCESS_VIOLATION for a null table address. On failure *table is null and nothing
 * is kept. The caller frees the table with nelo_cll_free_cmd_table (a table already in
 * *table is not freed). Thread-safe (the table is the caller's). */
NELO_API cond_value nelo_cll_parse(const dsc_descriptor *line, nelo_cll_table **table);
/* 1 if the option letter (the first character of name) occurred, else 0 (also for a
 * character outside "a" to "z", an empty or null name, or a null table). */
NELO_API int nelo_cll_present(const dsc_descriptor *name, const nelo_cll_table *table);
/* Copies the value of the option's most recent occurrence (empty when it had none) into
 * result; *result_length (when not null) receives the length stored. Returns the copy's
 * status (1, NELO$_STRTRU, NELO$_INVSTRDES); NELO$_ABSENT when the option did not occur
 * or the table is null; NELO$_UNDEFENT when name is null, empty or does not begin with
 * "a" to "z"; NELO$_ACCESS_VIOLATION for a null result. */
NELO_API cond_value nelo_cll_get_value(const dsc_descriptor *name, const nelo_cll_table *table, dsc_descriptor *result,
                                       uint16_t *result_length);
/* Frees every value, node and the table of *table and sets *table to null. Returns 1
 * (also for a null address or a null table). */
NELO_API cond_value nelo_cll_free_cmd_table(nelo_cll_table **table);

NELO_END_DECLS

#endif
