// The binary tree: adds that keep the first value, look-ups, walks in both directions,
// removals of every shape checked against std::map in both walking directions, and the
// self-check's output.
#include <sql_nelo/btree.h>
#include <sql_nelo/terminal.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "captured_output.h"

namespace {

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// Starts at the tree's handle and steps until the walk returns null. The call that yields a node
// also fills k and v, so the pair is recorded before the next step overwrites them.
Pairs forwards(nelo_bt_node* t) {
  Pairs out;
  uint32_t k = 0, v = 0;
  for (nelo_bt_node* n = nelo_bt_getFirst(t, &k, &v); n != nullptr; n = nelo_bt_getNext(n, &k, &v)) out.emplace_back(k, v);
  return out;
}

// Each pair goes in at the front, so a walk from the highest key down still gives an ascending
// list, and both directions can be compared with the same expected pairs.
Pairs backwards(nelo_bt_node* t) {
  Pairs out;
  uint32_t k = 0, v = 0;
  for (nelo_bt_node* n = nelo_bt_getLast(t, &k, &v); n != nullptr; n = nelo_bt_getPrior(n, &k, &v))
    out.insert(out.begin(), {k, v});
  return out;
}

// Parent links agree with child links everywhere.
void check_links(nelo_bt_node* n, nelo_bt_node* parent) {
  // An ASSERT in a helper returns only from that helper, which must therefore return void. After a
  // mismatch the other subtrees are still checked and the calling test continues.
  if (n == nullptr) return;
  ASSERT_EQ(n->parent, parent);
  check_links(n->left, n);
  check_links(n->right, n);
}

TEST(BinaryTree, AddKeepsTheFirstValue) {
  nelo_bt_node* t = nelo_bt_newTree();
  ASSERT_NE(t, nullptr);
  // A new tree already has a node to serve as its handle, yet it holds no pair, so the walk finds
  // nothing.
  EXPECT_EQ(nelo_bt_getFirst(t, nullptr, nullptr), nullptr);
  EXPECT_EQ(nelo_bt_add(t, 10, 1000), 1);
  EXPECT_EQ(nelo_bt_add(t, 10, 1001), 1);
  uint32_t v = 0;
  EXPECT_NE(nelo_bt_get(t, 10, &v), nullptr);
  EXPECT_EQ(v, 1000u);
  // Preset so that a failed look-up can be seen to leave the caller's variable alone.
  v = 5;
  EXPECT_EQ(nelo_bt_get(t, 11, &v), nullptr);
  EXPECT_EQ(v, 5u);
  // Setting changes a present key only. The look-up that follows proves that 11 was not inserted
  // on the way.
  EXPECT_EQ(nelo_bt_set(t, 11, 7), nullptr);
  EXPECT_EQ(nelo_bt_get(t, 11, nullptr), nullptr);
  EXPECT_NE(nelo_bt_set(t, 10, 7), nullptr);
  nelo_bt_get(t, 10, &v);
  EXPECT_EQ(v, 7u);
  nelo_bt_removeTree(t);
}

TEST(BinaryTree, WalksInKeyOrder) {
  nelo_bt_node* t = nelo_bt_newTree();
  // Each value is its key plus one, so a walk that returned one node's key with another's value
  // would fail.
  for (uint32_t k : {40u, 20u, 60u, 10u, 30u, 50u}) nelo_bt_add(t, k, k + 1);
  const Pairs expect{{10, 11}, {20, 21}, {30, 31}, {40, 41}, {50, 51}, {60, 61}};
  EXPECT_EQ(forwards(t), expect);
  EXPECT_EQ(backwards(t), expect);
  nelo_bt_node* first = nelo_bt_getFirst(t, nullptr, nullptr);
  EXPECT_EQ(nelo_bt_getPrior(first, nullptr, nullptr), nullptr);
  EXPECT_EQ(nelo_bt_getNext(nelo_bt_getLast(t, nullptr, nullptr), nullptr, nullptr), nullptr);
  // keys compare unsigned
  nelo_bt_add(t, 0x80000000u, 1);
  uint32_t k = 0;
  // Read as a signed number this key would be the smallest, and the last key would still be 60.
  nelo_bt_getLast(t, &k, nullptr);
  EXPECT_EQ(k, 0x80000000u);
  nelo_bt_removeTree(t);
}

TEST(BinaryTree, RemovalsAgreeWithAMap) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    nelo_bt_node* t = nelo_bt_newTree();
    std::map<uint32_t, uint32_t> model;
    for (int step = 0; step < 400; ++step) {
      // Only 60 possible keys over 400 steps, so repeated adds and removals of present keys are
      // both frequent.
      const uint32_t k = rng() % 60;
      if (rng() % 3 != 0) {
        nelo_bt_add(t, k, step);
        // Like the tree's add, emplace leaves the value of a present key as it is. Assigning with
        // model[k] would make the two disagree at the first repeated key.
        model.emplace(k, step);
      } else {
        // Removing a key that is not there also has to return 1.
        EXPECT_EQ(nelo_bt_remove(t, k), 1);
        model.erase(k);
      }
      const Pairs expect(model.begin(), model.end());
      // Stops at the first step that differs. The seed fixes the whole sequence, so the printed
      // seed and step are enough to replay it.
      ASSERT_EQ(forwards(t), expect) << "seed " << seed << " step " << step;
      ASSERT_EQ(backwards(t), expect) << "seed " << seed << " step " << step;
      check_links(t, nullptr);
    }
    nelo_bt_removeTree(t);
  }
}

TEST(BinaryTree, RemovingTheRootOfEachShape) {
  // The order of the keys makes the shape: with 50 added first and then 30, 20 and 40, all the
  // others are smaller and nothing lies to the right of the root.
  struct Case {
    std::vector<uint32_t> keys;
    uint32_t remove;
  };
  const Case cases[] = {
      {{50, 30, 70, 20, 40, 60, 80}, 50},  // root with two subtrees
      {{50, 30, 20, 40}, 50},              // root with only a left subtree
      {{50}, 50},                          // the last pair
      {{50, 30, 70, 20, 40, 60, 80}, 30},  // inner node with two subtrees
      {{50, 30, 70, 20, 40, 60, 80}, 70},
  };
  for (const Case& c : cases) {
    nelo_bt_node* t = nelo_bt_newTree();
    std::map<uint32_t, uint32_t> model;
    for (uint32_t k : c.keys) {
      nelo_bt_add(t, k, k * 2);
      model.emplace(k, k * 2);
    }
    // The caller's handle stays in use after its own key is removed. The checks below walk from t
    // and require its parent to be null, so t must remain the root.
    nelo_bt_remove(t, c.remove);
    model.erase(c.remove);
    const Pairs expect(model.begin(), model.end());
    EXPECT_EQ(forwards(t), expect) << c.remove;
    EXPECT_EQ(backwards(t), expect) << c.remove;
    check_links(t, nullptr);
    // For the single-key case this adds to an emptied tree. No case contains 55, so it is a real
    // insertion every time.
    nelo_bt_add(t, 55, 1);  // still a usable tree
    EXPECT_NE(nelo_bt_get(t, 55, nullptr), nullptr);
    nelo_bt_removeTree(t);
  }
}

TEST(BinaryTree, ADeepTreeIsFreed) {
  nelo_bt_node* t = nelo_bt_newTree();
  // Falling keys put each new pair below all the others, which is what makes the tree deep. A
  // routine that recursed once per level could run out of stack here, so check_links is not called
  // on this tree.
  for (uint32_t k = 200000; k > 0; --k) nelo_bt_add(t, k, k);
  uint32_t first = 0;
  nelo_bt_getFirst(t, &first, nullptr);
  EXPECT_EQ(first, 1u);
  nelo_bt_removeTree(t);
}

TEST(BinaryTree, SelfCheckOutput) {
  CapturedOutput out;
  std::vector<std::string>& lines = out.lines;
  nelo_bt_test();
  ASSERT_GE(lines.size(), 6u);
  // The listing is in hexadecimal: A and 3E8 are 10 and 1000, and 3C and 3EE are 60 and 1006. The
  // lines after it are decimal.
  EXPECT_EQ(lines[0], "       A,      3E8");
  EXPECT_EQ(lines[5], "      3C,      3EE");
  // Taken from the end, so the number of lines in between does not matter.
  const std::vector<std::string> tail(lines.end() - 2, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"50 before : 1005", "50 after : 9999"}));
  EXPECT_EQ(lines[6], "first : 10, 1000");
  EXPECT_EQ(lines[7], "next : 20, 1002");
}

}  // namespace
