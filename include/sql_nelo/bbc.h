/* Compressed bitmaps of 32-bit keys (record numbers) in the byte-aligned bitmap code.
 *
 * Bit k of the bitmap is set when key k is in the set. The bitmap starts at refKey (a
 * multiple of 8); byte i covers keys refKey + 8i .. refKey + 8i + 7, least significant
 * bit first. The encoded data is a sequence of atoms, each a gap of g whole bytes equal
 * to the atom's fill (0x00 or 0xFF) followed by a tail:
 *
 *   header 0 gg f mmmm   (0x00-0x7F)  gap g = gg, fill f; m > 0: m literal bytes follow
 *                                     (GAP/MAP); m = 0: one byte, the complement of the
 *                                     fill (GAP/GAP)
 *   header 100 f mmmm    (0x80-0x9F)  as above, gap in the gap-length field
 *   header 101 f x bbb   (0xA0-0xBF)  GAP/BIT: one byte equal to the fill except bit bbb;
 *                                     gap in the gap-length field
 *   header 11 f gg bbb   (0xC0-0xFF)  GAP/BIT with gap g = gg
 *
 * The gap-length field is n + 1 bytes (0 <= n <= 3) read as a little-endian v: the low 3
 * bits are n and g = v >> 3. Map literals follow the header and the gap-length field.
 * The encoded bytes are a storage format: they are copied as they are between bitmaps
 * and may live in caller buffers.
 *
 * Results are plain integers (not condition values):
 *   NELO_BBC_DONE 1, NELO_BBC_END 0, NELO_BBC_FULL -1, NELO_BBC_WAS_SET 2,
 *   NELO_BBC_WAS_CLEAR 4, NELO_BBC_OVERLAP 6, NELO_BBC_SECOND_LEFT 8,
 *   NELO_BBC_FIRST_LEFT 10, NELO_BBC_ORDER 0x20, NELO_BBC_GROUP 0x22,
 * and two failures that are the library's condition values taken as integers:
 *   NELO$_BADBBC for encoded data that does not decode within the bytes its handle
 *   declares (a header or gap-length field or literal past `size`, a gap-length field
 *   with n above 3, keys past 2^32 - 1, a `numKeys` that disagrees with the data, or a
 *   `size` + `tailLength` above `maxLength`); nothing is changed;
 *   NELO$_ACCESS_VIOLATION for a required handle or address that is null.
 * No routine signals. Every reader is bounded by `size` whatever the bytes hold; the
 * routines that take data a caller made (nelo_bbc_init, nelo_bbc_copy's source and
 * nelo_bbc_boolean's inputs) check it in full before using it.
 *
 * A handle holds scan state (cursor, curr base, last key), so one thread uses a handle at
 * a time; distinct handles are independent. */
#ifndef SQL_NELO_BBC_H
#define SQL_NELO_BBC_H

#include <sql_nelo/abi.h>
#include <sql_nelo/nelo_status.h>

NELO_BEGIN_DECLS

/* The routines that obtain and release a handle (and the buffer behind it): allocate
 * returns size bytes or null; free releases what allocate gave. Each receives its
 * argument from the handle (null when none was given). Null routines mean the standard
 * heap. */
typedef void *(*nelo_bbc_allocate_routine)(uint32_t size, void *argument);
typedef void (*nelo_bbc_free_routine)(void *block, void *argument);

typedef struct BBC {
  nelo_bbc_allocate_routine allocate;
  nelo_bbc_free_routine free;
  void *allocateArgument;
  void *freeArgument;
  uint8_t *buf;       /* start of the encoded data */
  uint8_t *curr;      /* the atom where the last scan stopped; null: none */
  uint32_t maxLength; /* capacity of buf in bytes */
  uint32_t size;      /* bytes of encoded data in use */
  uint32_t currBase;  /* key at which the cursor atom's gap begins */
  uint32_t lastKey;   /* the key nelo_bbc_nextBit (or a locate) last gave */
  uint32_t callerWord1;
  uint32_t refKey;    /* reference key, a multiple of 8 */
  uint32_t callerWord2;
  uint32_t numKeys;    /* keys in the set */
  uint32_t tailLength; /* caller bytes kept directly after the data, moved along with it */
} BBC;

NELO_STATIC_ASSERT(sizeof(BBC) == 60, "BBC handle is 60 bytes");
NELO_STATIC_ASSERT(offsetof(BBC, allocate) == 0, "allocate at 0");
NELO_STATIC_ASSERT(offsetof(BBC, free) == 4, "free at 4");
NELO_STATIC_ASSERT(offsetof(BBC, allocateArgument) == 8, "allocateArgument at 8");
NELO_STATIC_ASSERT(offsetof(BBC, freeArgument) == 12, "freeArgument at 12");
NELO_STATIC_ASSERT(offsetof(BBC, buf) == 16, "buf at 16");
NELO_STATIC_ASSERT(offsetof(BBC, curr) == 20, "curr at 20");
NELO_STATIC_ASSERT(offsetof(BBC, maxLength) == 24, "maxLength at 24");
NELO_STATIC_ASSERT(offsetof(BBC, size) == 28, "size at 28");
NELO_STATIC_ASSERT(offsetof(BBC, currBase) == 32, "currBase at 32");
NELO_STATIC_ASSERT(offsetof(BBC, lastKey) == 36, "lastKey at 36");
NELO_STATIC_ASSERT(offsetof(BBC, callerWord1) == 40, "callerWord1 at 40");
NELO_STATIC_ASSERT(offsetof(BBC, refKey) == 44, "refKey at 44");
NELO_STATIC_ASSERT(offsetof(BBC, callerWord2) == 48, "callerWord2 at 48");
NELO_STATIC_ASSERT(offsetof(BBC, numKeys) == 52, "numKeys at 52");
NELO_STATIC_ASSERT(offsetof(BBC, tailLength) == 56, "tailLength at 56");

/* A database key: a record number and the group word of its table. */
typedef struct nelo_dbkey {
  uint32_t key;
  uint32_t group;
} nelo_dbkey;

NELO_STATIC_ASSERT(sizeof(nelo_dbkey) == 8, "database key is 8 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_dbkey, group) == 4, "group at 4");

#define NELO_BBC_DONE 1
#define NELO_BBC_END 0
#define NELO_BBC_FULL (-1)
#define NELO_BBC_WAS_SET 2
#define NELO_BBC_WAS_CLEAR 4
#define NELO_BBC_OVERLAP 6
#define NELO_BBC_SECOND_LEFT 8
#define NELO_BBC_FIRST_LEFT 10
#define NELO_BBC_ORDER 0x20
#define NELO_BBC_GROUP 0x22

#define NELO_BBC_OR 0
#define NELO_BBC_XOR 1
#define NELO_BBC_AND 2

/* nelo_bbc_nextBit modes; any other value restarts at refKey. */
#define NELO_BBC_NEXT 0
#define NELO_BBC_NEXT_BLOCK 1
#define NELO_BBC_RESTART 2

/* --- handles */

/* Allocates a handle followed directly by a buffer of size bytes (allocate with
 * allocate_argument, or the standard heap when allocate is null) and stores it in
 * *handle: an empty bitmap, refKey 0, maxLength = size. The handle belongs to the caller
 * until nelo_bbc_delete. Returns 1, or 0 (*handle null) when the allocation fails or the
 * size cannot be had; NELO$_ACCESS_VIOLATION for a null handle address. */
NELO_API int32_t nelo_bbc_create(BBC **handle, uint32_t size, nelo_bbc_allocate_routine allocate,
                                 nelo_bbc_free_routine free_routine, void *allocate_argument, void *free_argument);
/* Attaches a caller buffer holding size bytes of encoded data (then tailLength caller
 * bytes) with room for maxLength bytes, and clears the scan state. The data is checked
 * in full first. Returns the handle; null when the handle is null, or when the data is
 * damaged (see NELO$_BADBBC above), a null buffer has a non-zero maxLength, or refKey is
 * not a multiple of 8: the handle is then left an empty bitmap over the buffer (size 0,
 * numKeys 0, tailLength 0) and the caller's bytes are untouched. The routine fields are
 * kept. */
NELO_API BBC *nelo_bbc_init(BBC *handle, uint8_t *buffer, uint32_t size, uint32_t maxLength, uint32_t refKey,
                            uint32_t callerWord2, uint32_t numKeys, uint32_t tailLength);
/* As nelo_bbc_init, also clearing the four routine fields (a handle of the caller's own,
 * never given to nelo_bbc_delete). */
NELO_API BBC *nelo_bbc_local_init(BBC *handle, uint8_t *buffer, uint32_t size, uint32_t maxLength,
                                  uint32_t refKey, uint32_t callerWord2, uint32_t numKeys, uint32_t tailLength);
/* Frees a handle made by nelo_bbc_create or nelo_bbc_clone with its free routine (the
 * standard heap when null), passing the free argument. Returns 1 (null handle: 0).
 * REQUIRES: the handle came from nelo_bbc_create or nelo_bbc_clone. */
NELO_API int32_t nelo_bbc_delete(BBC *handle);
/* Clears the cursor, curr base, last key and caller word 1. Returns 1 (null: 0). */
NELO_API int32_t nelo_bbc_reset(BBC *handle);
/* Stores each field whose address is not null. Returns 1 (null handle: 0). */
NELO_API int32_t nelo_bbc_getInfo(const BBC *handle, uint32_t *size, uint32_t *maxLength, uint32_t *refKey,
                                  uint32_t *callerWord2, uint32_t *currBase, uint32_t *numKeys,
                                  uint32_t *callerWord1, uint32_t *tailLength, uint32_t *lastKey);

/* --- single keys */

/* Sets (value non-zero) or clears (0) key, re-encoding the data in place and moving the
 * tail bytes along. Returns 1; 2 when setting a set key; 4 when clearing a clear key;
 * -1 when the change would pass maxLength (nothing changes); 0x20 for a key below
 * refKey. On 1 numKeys follows and the cursor is left at the changed part. With bit 1
 * of the debug flags, any other result first writes nelo_bbc_dump_failure. */
NELO_API int32_t nelo_bbc_setBit(BBC *handle, uint32_t key, int32_t value);
/* 1 when key is in the set, else 0. Resumes at the cursor when it lies at or below the
 * key (scans in ascending order are cheap) and otherwise from the start; the cursor is
 * left at the atom that answered. */
NELO_API int32_t nelo_bbc_testBit(BBC *handle, uint32_t key);
/* The next key: mode 0 the first after the last key, mode 1 the first of the next
 * 65536-key block, any other mode (or no cursor) the first from refKey. Returns 1 with
 * the key in *key (and in the last key), or 0 at the end (cursor then at the end). */
NELO_API int32_t nelo_bbc_nextBit(BBC *handle, uint32_t *key, int32_t mode);
/* Counts the keys of the atoms from the cursor (the start when none) up to the atom that
 * begins at end (null: the end of the data) into *count. Returns 1. */
NELO_API int32_t nelo_bbc_count(BBC *handle, const uint8_t *end, uint32_t *count);
/* As nelo_bbc_count; *count on entry is a limit (0: none): counting stops at the first
 * atom that brings the total to the limit or above, and that total is stored. */
NELO_API int32_t nelo_bbc_count_lim(BBC *handle, const uint8_t *end, uint32_t *count);
/* The nearest key not below / above / not above key into *found; the handle then stands
 * on it (its last key, cursor at its atom), as nelo_bbc_nextBit left it. Returns 1, or 0
 * when there is none (GEQ and GTR then leave the cursor at the end; LEQ changes
 * nothing). */
NELO_API int32_t nelo_bbc_locateGEQ(BBC *handle, uint32_t key, uint32_t *found);
NELO_API int32_t nelo_bbc_locateGTR(BBC *handle, uint32_t key, uint32_t *found);
NELO_API int32_t nelo_bbc_locateLEQ(BBC *handle, uint32_t key, uint32_t *found);

/* --- positions in the data */

/* The last atom that begins before offset (capped at size; the first atom for 0): its
 * base, span in keys (8 times the bytes it covers) and address; the cursor is left
 * there. Empty data gives refKey, 0 and buf. Returns 1. */
NELO_API int32_t nelo_bbc_findTrans(BBC *handle, uint32_t offset, uint32_t *base, uint32_t *span, uint8_t **atom);
/* nelo_bbc_findTrans at size / 2, without the span. */
NELO_API int32_t nelo_bbc_findMiddle(BBC *handle, uint32_t *base, uint8_t **atom);

/* --- whole bitmaps */

/* Moves the atoms from the middle one on (never the first atom while there are two or
 * more) into *second (created with the first's maxLength and routines when null; its
 * data is replaced, its tail bytes kept), whose refKey becomes that atom's base; both
 * numKeys follow; the first's cursor is cleared. *second_ref receives the second's
 * refKey. Returns 1; 0 when the second cannot be created or has no room (nothing
 * changes). */
NELO_API int32_t nelo_bbc_split(BBC *handle, BBC **second, uint32_t *second_ref);
/* Appends second's keys to first when second's refKey is at or past first's end key:
 * the bytes are copied as they are when they meet, else the second's first atom is
 * re-encoded to cover the distance. Returns 1; 6 when the second starts before the
 * first's end; -1 when the first has no room (nothing changes). */
NELO_API int32_t nelo_bbc_append(BBC *first, const BBC *second);
/* Sets every key of source in destination with nelo_bbc_setBit, in ascending order,
 * stopping at a result of -1 or 0x20. Returns the last setBit result (1 for an empty
 * source). */
NELO_API int32_t nelo_bbc_simpleAppend(const BBC *source, BBC *destination);
/* A new handle with the source's routines and fields into *clone: with_data non-zero
 * gives it its own copy of the data and tail bytes (directly behind the handle, room
 * maxLength), its cursor at the same place; otherwise it shares the source's buffer.
 * Returns 1; 0 when the allocation fails (*clone null). */
NELO_API int32_t nelo_bbc_clone(const BBC *source, BBC **clone, int32_t with_data);
/* Replaces destination's data with source's (refKey and numKeys too), keeping the
 * destination's tail bytes behind it, and clears its cursor. The source's data is
 * checked first. Returns 1; -1 when the destination has no room; NELO$_BADBBC. */
NELO_API int32_t nelo_bbc_copy(const BBC *source, BBC *destination);
/* True (1) when both have the same refKey and the same encoded bytes, else 0. */
NELO_API int32_t nelo_bbc_identical(const BBC *a, const BBC *b);
/* True (1) when both hold the same keys, else 0. Neither handle's scan state changes. */
NELO_API int32_t nelo_bbc_EQL(const BBC *a, const BBC *b);

/* --- combinations */

/* Writes first OP second into result (operation 0 OR, 1 exclusive OR, 2 AND), over the
 * whole of both bitmaps whatever their scan state. When one bitmap ends before the other
 * (its greatest key is the smaller) and finish is 0, the result holds the combination up
 * to that key and the result is 8 (the second has keys left) or 10 (the first has);
 * with finish non-zero the result is the whole combination. An empty result is encoded
 * from its refKey in one pass (a key below refKey gives 0x20; no room gives -1; the
 * result is then unchanged); keys are set one by one into a result that has data, as
 * nelo_bbc_setBit does, a result other than 1 ending the merge. An empty result without
 * tail bytes whose buffer lies apart from both inputs' data is encoded straight into its
 * buffer: on a failure its data (empty) is unchanged, but the free bytes of its buffer up
 * to maxLength may have been written. An input byte holding keys at or past 2^32 makes
 * the input damaged whatever the other input holds there. Returns 1, 8, 10, a setBit
 * result, NELO$_BADBBC for a damaged input (nothing written), or NELO$_INVALID_ARGUMENT
 * for another operation. */
NELO_API int32_t nelo_bbc_boolean(const BBC *first, const BBC *second, BBC *result, int32_t operation,
                                  int32_t finish);
/* The next key common to all count bitmaps, each moved on from where it stands (the
 * first call: from its last key, or the start when it has no cursor). Returns 1 with the
 * key in *key; -1 with the index of the bitmap that ran out in *index. */
NELO_API int32_t nelo_bbc_nextANDBit(uint32_t count, BBC *const *handles, uint32_t *index, uint32_t *key);
/* The next key of any of the bitmaps, in ascending order and each key once. *state is
 * 0 on the first call (every bitmap is moved to its first key after where it stands)
 * and non-zero after; *position receives the index of the bitmap the key came from.
 * Returns 1 with the key in *key; -1 at the end with the index of the last bitmap to run
 * out in *index. The bitmaps' scan state carries the walk between calls. */
NELO_API int32_t nelo_bbc_nextORBit(uint32_t count, BBC *const *handles, uint32_t *index, uint32_t *key,
                                    uint32_t *state, uint32_t *position);
/* Encodes the keys common to all count bitmaps (reset first) into result from its
 * refKey. Returns 0 when done (size and numKeys set, *index: the bitmap that ran out),
 * 0x20 for a key below refKey, -1 when result has no room (result unchanged). */
NELO_API int32_t nelo_bbc_AND(uint32_t count, BBC *const *handles, BBC *result, uint32_t *index);
/* As nelo_bbc_AND for the keys of any of the bitmaps. */
NELO_API int32_t nelo_bbc_OR(uint32_t count, BBC *const *handles, BBC *result, uint32_t *index);
/* One step of first OP second, both standing on a key (their last keys): writes the next
 * key of the combination into *key and moves the bitmaps on. Returns 1 while both stand
 * on keys, 10 when the second ran out, 8 when the first ran out and the second has
 * keys, 0 when both ran out; *key is written only when the step yields a key. Another
 * operation returns 1 without a key. */
NELO_API int32_t nelo_bbc_nextConjunct(BBC *first, BBC *second, int32_t operation, uint32_t *key);
/* One step of the single key value OP the bitmap (standing on its last key). Returns 1,
 * 8 or 10 as nelo_bbc_nextConjunct. */
NELO_API int32_t nelo_bbc_nextConjunctVal(uint32_t value, BBC *handle, int32_t operation, uint32_t *key);

/* --- conversions */

/* Encodes count strictly ascending keys into the handle's buffer (its data and scan
 * state are replaced; the tail bytes move behind the new data), refKey = reference
 * rounded down to 8. Returns 1; 0x20 at a key below refKey or not above the one before
 * (the keys before it are kept); -1 when the buffer has no room (nothing changes). */
NELO_API int32_t nelo_bbc_from32BitArray(BBC *handle, uint32_t count, const uint32_t *keys, uint32_t reference);
/* As nelo_bbc_from32BitArray over database keys; refKey is first's key rounded down to
 * 8 and every key must be of first's group: another group gives 0x22 (keys before it
 * kept). */
NELO_API int32_t nelo_bbc_fromDbkArray(BBC *handle, uint32_t count, const nelo_dbkey *keys,
                                       const nelo_dbkey *first);
/* Writes the keys (from the cursor's atom when set) into keys, numbered so that refKey
 * becomes origin; *count is the capacity on entry and the keys written on return.
 * Returns 1, or -1 when more keys remain. */
NELO_API int32_t nelo_bbc_to32BitArray(BBC *handle, uint32_t *count, uint32_t *keys, uint32_t origin);
/* As nelo_bbc_to32BitArray for database keys: refKey becomes origin's key, every
 * group word is origin's. */
NELO_API int32_t nelo_bbc_toDbkArray(BBC *handle, uint32_t *count, nelo_dbkey *keys, const nelo_dbkey *origin);
/* ORs the plain bitmap (from refKey, or from the cursor's byte when set) into the
 * caller's zero-filled buffer of *size bytes, writing only bytes that hold set bits;
 * *size becomes the offset just past the last byte covered. Returns 1; -1 for a null
 * buffer, a size of 0 or a byte past *size (what was written stays). */
NELO_API int32_t nelo_bbc_toBitmap(BBC *handle, uint32_t *size, uint8_t *buffer);

/* --- dumps, written through the terminal output */

/* The handle's three lines and one line per atom from the cursor when it is set. */
NELO_API int32_t nelo_bbc_dump(const BBC *handle);
/* The handle's lines and every atom. */
NELO_API int32_t nelo_bbc_dump_all(const BBC *handle);
NELO_API int32_t nelo_bbc_dump_blk(const BBC *handle);
/* length bytes of bare encoded data at address, as a bitmap from key 0. */
NELO_API int32_t nelo_bbc_dumpMap(const uint8_t *address, uint16_t length);
/* As nelo_bbc_dumpMap for a counted buffer: a 16-bit length, then the data. */
NELO_API int32_t nelo_bbc_dumpMapAsciw(const uint8_t *counted);
/* "Failure key = %d , status: %d", then nelo_bbc_dump_blk. */
NELO_API int32_t nelo_bbc_dump_failure(const BBC *handle, int32_t status, uint32_t key);

NELO_END_DECLS

#endif
