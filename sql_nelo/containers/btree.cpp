// The unbalanced binary search tree: the root node is the tree, and a root without a pair
// is the empty tree. Removal promotes the removed node's subtree on its own side into its
// place and hangs the other subtree below the parent where its root key leads; every
// moved node's parent link follows, so that walking by parent links stays correct.
#include <sql_nelo/btree.h>
#include <sql_nelo/memory.h>
#include <sql_nelo/terminal.h>

namespace nelo::containers {

namespace {

// Callers test the result for null, then assign the whole object before reading any of it.
template <typename T>
T* get_block() {
  return static_cast<T*>(nelo_mem_get_nt(nullptr, sizeof(T), nullptr, 0));
}

nelo_bt_node* leftmost(nelo_bt_node* n) {
  while (n->left != nullptr) n = n->left;
  return n;
}

nelo_bt_node* rightmost(nelo_bt_node* n) {
  while (n->right != nullptr) n = n->right;
  return n;
}

// Common exit of the lookups and walks: fills whichever outputs are not null and hands n back, so
// a null n passes through with key and value untouched.
nelo_bt_node* report(nelo_bt_node* n, uint32_t* key, uint32_t* value) {
  if (n != nullptr && n->pair != nullptr) {
    if (key != nullptr) *key = n->pair->key;
    if (value != nullptr) *value = n->pair->value;
  }
  return n;
}

nelo_bt_node* find(nelo_bt_node* tree, uint32_t key) {
  // Only the root can lack a pair, so this single test lets the descent read n->pair at every node
  // below.
  if (tree == nullptr || tree->pair == nullptr) return nullptr;
  nelo_bt_node* n = tree;
  while (n != nullptr && n->pair->key != key) n = key < n->pair->key ? n->left : n->right;
  return n;
}

// Hangs subtree (not null) below from at the empty slot its root key leads to.
void reattach(nelo_bt_node* from, nelo_bt_node* subtree) {
  const uint32_t key = subtree->pair->key;
  nelo_bt_node* n = from;
  for (;;) {
    // The reference aliases the child link itself, so storing into slot is what joins the subtree
    // to the tree.
    nelo_bt_node*& slot = key < n->pair->key ? n->left : n->right;
    if (slot == nullptr) {
      slot = subtree;
      subtree->parent = n;
      return;
    }
    n = slot;
  }
}

// Moves child's pair and subtrees into node and frees child.
void take_over(nelo_bt_node* node, nelo_bt_node* child) {
  // The old pair and child links of node are overwritten here, so the caller must have saved what
  // it still needs. node keeps its own address and parent, which lets a root change content while
  // the caller's tree pointer stays valid.
  node->pair = child->pair;
  node->left = child->left;
  node->right = child->right;
  if (node->left != nullptr) node->left->parent = node;
  if (node->right != nullptr) node->right->parent = node;
  nelo_mem_free(child, nullptr);
}

// Frees a whole tree without recursion (an unbalanced tree can be as deep as it is
// large): down to a leaf, free it, back up by the parent link.
void free_tree(nelo_bt_node* root) {
  nelo_bt_node* n = root;
  while (n != nullptr) {
    if (n->left != nullptr) {
      n = n->left;
    } else if (n->right != nullptr) {
      n = n->right;
    } else {
      // The climb ends at root itself, whatever its parent link holds.
      nelo_bt_node* up = n == root ? nullptr : n->parent;
      // Clearing the link is what turns the parent into a leaf in the end; otherwise the loop
      // would descend into the freed node again.
      if (up != nullptr) (up->left == n ? up->left : up->right) = nullptr;
      if (n->pair != nullptr) nelo_mem_free(n->pair, nullptr);
      nelo_mem_free(n, nullptr);
      n = up;
    }
  }
}

}  // namespace

}  // namespace nelo::containers

using namespace nelo::containers;

extern "C" nelo_bt_node* nelo_bt_newTree(void) {
  nelo_bt_node* t = get_block<nelo_bt_node>();
  if (t != nullptr) *t = nelo_bt_node{};
  return t;
}

// Returns 1 when the key is present afterwards and 0 for a null tree or a failed allocation. An
// existing key keeps its old value; nelo_bt_set is the call that changes it.
extern "C" int32_t nelo_bt_add(nelo_bt_node* tree, uint32_t key, uint32_t value) {
  if (tree == nullptr) return 0;
  nelo_bt_node* n = tree;
  nelo_bt_node** slot = nullptr;
  if (n->pair != nullptr) {
    for (;;) {
      if (key == n->pair->key) return 1;
      slot = key < n->pair->key ? &n->left : &n->right;
      if (*slot == nullptr) break;
      n = *slot;
    }
  }
  nelo_bt_pair* pair = get_block<nelo_bt_pair>();
  if (pair == nullptr) return 0;
  *pair = nelo_bt_pair{key, value};
  // slot stays null only when the tree was empty, and then the pair goes into the existing root.
  if (slot == nullptr) {
    tree->pair = pair;
    return 1;
  }
  nelo_bt_node* node = get_block<nelo_bt_node>();
  // Nothing has been linked yet, so giving back the pair leaves the tree as it was.
  if (node == nullptr) {
    nelo_mem_free(pair, nullptr);
    return 0;
  }
  *node = nelo_bt_node{n, nullptr, nullptr, pair};
  *slot = node;
  return 1;
}

extern "C" nelo_bt_node* nelo_bt_get(nelo_bt_node* tree, uint32_t key, uint32_t* value) {
  return report(find(tree, key), nullptr, value);
}

extern "C" nelo_bt_node* nelo_bt_set(nelo_bt_node* tree, uint32_t key, uint32_t value) {
  nelo_bt_node* n = find(tree, key);
  if (n != nullptr) n->pair->value = value;
  return n;
}

extern "C" nelo_bt_node* nelo_bt_getFirst(nelo_bt_node* tree, uint32_t* key, uint32_t* value) {
  if (tree == nullptr || tree->pair == nullptr) return nullptr;
  return report(leftmost(tree), key, value);
}

extern "C" nelo_bt_node* nelo_bt_getLast(nelo_bt_node* tree, uint32_t* key, uint32_t* value) {
  if (tree == nullptr || tree->pair == nullptr) return nullptr;
  return report(rightmost(tree), key, value);
}

// In-order successor: the smallest key of the right subtree, or else the first ancestor reached
// from its left side. In the tree nelo_bt_test builds, 50 has no right child and is the right
// child of 30, which is the left child of 60, so 60 follows. Climbing past the root yields null,
// the end of the walk.
extern "C" nelo_bt_node* nelo_bt_getNext(nelo_bt_node* position, uint32_t* key, uint32_t* value) {
  if (position == nullptr || position->pair == nullptr) return nullptr;
  if (position->right != nullptr) return report(leftmost(position->right), key, value);
  nelo_bt_node* n = position;
  while (n->parent != nullptr && n->parent->right == n) n = n->parent;
  return report(n->parent, key, value);
}

// Mirror image of nelo_bt_getNext: the largest key on the left, or else the first ancestor reached
// from its right side.
extern "C" nelo_bt_node* nelo_bt_getPrior(nelo_bt_node* position, uint32_t* key, uint32_t* value) {
  if (position == nullptr || position->pair == nullptr) return nullptr;
  if (position->left != nullptr) return report(rightmost(position->left), key, value);
  nelo_bt_node* n = position;
  while (n->parent != nullptr && n->parent->left == n) n = n->parent;
  return report(n->parent, key, value);
}

// Returns 1 whether or not the key was there. A removal frees one node unless it empties the tree,
// and for a root with children that is the promoted child's node, so positions held across a
// removal may no longer be valid.
extern "C" int32_t nelo_bt_remove(nelo_bt_node* tree, uint32_t key) {
  nelo_bt_node* n = find(tree, key);
  if (n == nullptr) return 1;
  nelo_bt_pair* pair = n->pair;
  if (nelo_bt_node* p = n->parent) {
    const bool on_left = p->left == n;
    // Removing 30 from below 60, with children 20 and 50: 20 becomes the left child of 60, then
    // reattach starts at 60, goes left to 20 and hangs 50 on its right.
    nelo_bt_node* same = on_left ? n->left : n->right;
    nelo_bt_node* other = on_left ? n->right : n->left;
    (on_left ? p->left : p->right) = same;
    if (same != nullptr) same->parent = p;
    if (other != nullptr) reattach(p, other);
    nelo_mem_free(n, nullptr);
  } else if (n->right != nullptr) {
    // Saved first because take_over replaces the left link with that of the right child.
    nelo_bt_node* old_left = n->left;
    take_over(n, n->right);
    if (old_left != nullptr) reattach(n, old_left);
  } else if (n->left != nullptr) {
    take_over(n, n->left);
  } else {
    // The last pair is gone but the root node stays, as an empty tree ready for nelo_bt_add.
    n->pair = nullptr;
  }
  nelo_mem_free(pair, nullptr);
  return 1;
}

// Frees the root node as well, so the tree pointer is dead afterwards; null is accepted.
extern "C" void nelo_bt_removeTree(nelo_bt_node* tree) { free_tree(tree); }

extern "C" int32_t nelo_bt_display(nelo_bt_node* tree) {
  uint32_t k = 0, v = 0;
  // Each step overwrites k and v through report, so they match n whenever the body runs.
  for (nelo_bt_node* n = nelo_bt_getFirst(tree, &k, &v); n != nullptr; n = nelo_bt_getNext(n, &k, &v))
    nelo_printf("%8X, %8X\n", k, v);
  return 1;
}

extern "C" void nelo_bt_test(void) {
  nelo_bt_node* t = nelo_bt_newTree();
  if (t == nullptr) return;
  // The second 10 is a duplicate, so the listing shows 10 with 1000 and never 1001.
  const uint32_t pairs[][2] = {{10, 1000}, {60, 1006}, {10, 1001}, {30, 1003}, {20, 1002}, {50, 1005}, {40, 1004}};
  for (const auto& p : pairs) nelo_bt_add(t, p[0], p[1]);
  nelo_bt_display(t);
  uint32_t k = 0, v = 0;
  nelo_bt_node* n = nelo_bt_getFirst(t, &k, &v);
  if (n != nullptr) nelo_printf("first : %d, %d\n", static_cast<int>(k), static_cast<int>(v));
  while ((n = nelo_bt_getNext(n, &k, &v)) != nullptr) nelo_printf("next : %d, %d\n", static_cast<int>(k), static_cast<int>(v));
  for (n = nelo_bt_getLast(t, &k, &v); n != nullptr; n = nelo_bt_getPrior(n, &k, &v))
    nelo_printf("prior : %d, %d\n", static_cast<int>(k), static_cast<int>(v));
  // backwards from 30 and from 50: the keys met on the way
  for (n = nelo_bt_get(t, 30, nullptr); n != nullptr; n = nelo_bt_getPrior(n, nullptr, nullptr))
    nelo_printf("30 : %d\n", static_cast<int>(n->pair->key));
  for (n = nelo_bt_get(t, 50, nullptr); n != nullptr; n = nelo_bt_getPrior(n, nullptr, nullptr))
    nelo_printf("50 : %d\n", static_cast<int>(n->pair->key));
  nelo_bt_get(t, 50, &v);
  nelo_printf("50 before : %d\n", static_cast<int>(v));
  nelo_bt_set(t, 50, 9999);
  nelo_bt_get(t, 50, &v);
  nelo_printf("50 after : %d\n", static_cast<int>(v));
  nelo_bt_removeTree(t);
}
