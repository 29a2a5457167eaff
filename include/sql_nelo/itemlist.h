/* Item lists.
 *
 * Information item lists (configuration lookups, process, device and system information):
 * entries of {16-bit buffer length, 16-bit item code, buffer address, return-length
 * address}, ended by an entry whose code is 0.
 *
 * Date-time item lists: packed entries of {code octet, 16-bit length, value of that
 * length}, ended by code 1. The entries are not aligned; read them with memcpy. */
#ifndef SQL_NELO_ITEMLIST_H
#define SQL_NELO_ITEMLIST_H

#include <sql_nelo/abi.h>

typedef struct nelo_item3 {
  uint16_t buffer_length;
  uint16_t item_code; /* 0 ends the list */
  void *buffer_address;
  uint16_t *return_length_address; /* may be null */
} nelo_item3;

NELO_STATIC_ASSERT(sizeof(nelo_item3) == 12, "information item is 12 octets");
NELO_STATIC_ASSERT(offsetof(nelo_item3, item_code) == 2, "item code at 2");
NELO_STATIC_ASSERT(offsetof(nelo_item3, buffer_address) == 4, "buffer address at 4");
NELO_STATIC_ASSERT(offsetof(nelo_item3, return_length_address) == 8, "return length at 8");

#pragma pack(push, 1)
typedef struct nelo_dt_item {
  uint8_t code;    /* 1 ends the list */
  uint16_t length; /* octets of value that follow */
  /* uint8_t value[length]; */
} nelo_dt_item;
#pragma pack(pop)

NELO_STATIC_ASSERT(sizeof(nelo_dt_item) == 3, "date-time item head is 3 octets");
NELO_STATIC_ASSERT(offsetof(nelo_dt_item, length) == 1, "length at 1");

/* Date-time item codes. */
#define NELO_DT_ITEM_END 1
#define NELO_DT_ITEM_TEXT 5
#define NELO_DT_ITEM_SUBTYPE 6
#define NELO_DT_ITEM_VALUE 7
#define NELO_DT_ITEM_FRACTION_PRECISION 8
#define NELO_DT_ITEM_LEADING_PRECISION 9
#define NELO_DT_ITEM_FIELDS 10

#endif
