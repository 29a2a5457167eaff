/* An ordered map from 32-bit keys to 32-bit values in an unbalanced binary search tree.
 * The tree handle is its root node; a root without a pair is an empty tree. Keys are
 * unique and compared unsigned. A position is the node that holds a pair; it stays valid
 * until its pair is removed (a removal may move another pair into the node of the one
 * removed, so positions are not kept across removals). Nodes and pairs come from the
 * current client's memory pool. A tree is used by one thread at a time. */
#ifndef SQL_NELO_BTREE_H
#define SQL_NELO_BTREE_H

#include <sql_nelo/abi.h>

NELO_BEGIN_DECLS

typedef struct nelo_bt_pair {
  uint32_t key;
  uint32_t value;
} nelo_bt_pair;

typedef struct nelo_bt_node {
  struct nelo_bt_node *parent;
  struct nelo_bt_node *left;  /* smaller keys */
  struct nelo_bt_node *right; /* greater keys */
  nelo_bt_pair *pair;         /* null only in an empty tree's root */
} nelo_bt_node;

NELO_STATIC_ASSERT(sizeof(nelo_bt_pair) == 8, "pair is 8 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_bt_pair, value) == 4, "value at 4");
NELO_STATIC_ASSERT(sizeof(nelo_bt_node) == 16, "node is 16 bytes");
NELO_STATIC_ASSERT(offsetof(nelo_bt_node, left) == 4, "left at 4");
NELO_STATIC_ASSERT(offsetof(nelo_bt_node, right) == 8, "right at 8");
NELO_STATIC_ASSERT(offsetof(nelo_bt_node, pair) == 12, "pair at 12");

/* A new empty tree, owned by the caller until nelo_bt_removeTree; null when the pool has
 * no memory. */
NELO_API nelo_bt_node *nelo_bt_newTree(void);
/* Adds the pair; a key already present keeps its old value. Returns 1; 0 for a null tree
 * or when the pool has no memory (nothing added). */
NELO_API int32_t nelo_bt_add(nelo_bt_node *tree, uint32_t key, uint32_t value);
/* The position of key, its value in *value (when not null); null when absent (value
 * untouched). */
NELO_API nelo_bt_node *nelo_bt_get(nelo_bt_node *tree, uint32_t key, uint32_t *value);
/* Replaces the value of key; its position, or null when absent (nothing is added). */
NELO_API nelo_bt_node *nelo_bt_set(nelo_bt_node *tree, uint32_t key, uint32_t value);
/* The position of the smallest / greatest key, the pair in *key and *value (each when not
 * null); null for an empty tree. */
NELO_API nelo_bt_node *nelo_bt_getFirst(nelo_bt_node *tree, uint32_t *key, uint32_t *value);
NELO_API nelo_bt_node *nelo_bt_getLast(nelo_bt_node *tree, uint32_t *key, uint32_t *value);
/* The next / previous position in key order with its pair; null at the end. */
NELO_API nelo_bt_node *nelo_bt_getNext(nelo_bt_node *position, uint32_t *key, uint32_t *value);
NELO_API nelo_bt_node *nelo_bt_getPrior(nelo_bt_node *position, uint32_t *key, uint32_t *value);
/* Removes key and its value. Returns 1 whether or not the key was present. */
NELO_API int32_t nelo_bt_remove(nelo_bt_node *tree, uint32_t key);
/* Frees every node and pair, the root included; the tree is gone. */
NELO_API void nelo_bt_removeTree(nelo_bt_node *tree);
/* Writes every pair in key order through the terminal output, "%8X, %8X" each. Returns 1. */
NELO_API int32_t nelo_bt_display(nelo_bt_node *tree);
/* The self-check: builds a small tree, displays and walks it, sets a value, frees it. */
NELO_API void nelo_bt_test(void);

NELO_END_DECLS

#endif
