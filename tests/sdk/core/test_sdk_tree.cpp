/*
 * Tests a binary search tree keyed by C strings whose insert, delete and clear return the new
 * root, so every call's result must be stored back. The tree keeps the key pointers without
 * copying them and owns its malloc'd data. Inserting an existing key replaces the data without
 * freeing the old data. inorder turns the tree's in-order list into values, with -1 standing for
 * null data. The last test runs 3000 seeded inserts and deletes against std::map and compares
 * counts, order and look-ups.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qel_binary_tree.h"

namespace {

// Tree data is owned by the tree and freed with free(): a malloc'd copy of a number.
void *number(int v)
{
    int *p = static_cast<int *>(malloc(sizeof(int)));
    *p = v;
    return p;
}

int valueOf(void *data) { return data ? *static_cast<int *>(data) : -1; }

std::vector<int> inorder(qel_binary_tree *tree)
{
    std::vector<int> out;
    // The list is freed by the helper, but the data it points to stays with the tree.
    qel_list *list = qel_binary_tree_inorder_list(tree);
    for (qel_list *it = list; it; it = it->next)
        out.push_back(valueOf(it->data));
    qel_list_free(list);
    return out;
}

TEST(SdkTree, DeletingNodeWithTwoChildrenKeepsSuccessor)
{
    qel_binary_tree *tree = nullptr;
    // In strcmp order the tree is: m at the root, f on its left, t on its right, p and x under t,
    // and q under p. m's in-order successor is p, the smallest key on m's right.
    const char *keys[] = {"m", "f", "t", "p", "x", "q"};
    for (int i = 0; i < 6; i++)
        tree = qel_binary_tree_insert(tree, keys[i], number(i));
    ASSERT_EQ(qel_binary_tree_count(tree), 6u);

    tree = qel_binary_tree_delete(tree, "m"); // the root, with two children; successor "p"
    EXPECT_EQ(qel_binary_tree_count(tree), 5u);
    EXPECT_EQ(qel_binary_tree_search(tree, "m"), nullptr);
    EXPECT_EQ(valueOf(qel_binary_tree_search(tree, "p")), 3);
    EXPECT_EQ(valueOf(qel_binary_tree_search(tree, "q")), 5);
    EXPECT_STREQ(tree->key, "p");
    // The key order is f, p, q, t, x, which maps to the data 1, 3, 5, 2, 4.
    EXPECT_EQ(inorder(tree), (std::vector<int>{1, 3, 5, 2, 4}));
    EXPECT_EQ(valueOf(qel_binary_tree_minimum(tree)), 1);
    EXPECT_EQ(valueOf(qel_binary_tree_maximum(tree)), 4);

    tree = qel_binary_tree_delete(tree, "absent");
    EXPECT_EQ(qel_binary_tree_count(tree), 5u);
    // clear frees the nodes and their data and returns the empty tree, null.
    EXPECT_EQ(qel_binary_tree_clear(tree), nullptr);

    EXPECT_EQ(qel_binary_tree_minimum(nullptr), nullptr);
    EXPECT_EQ(qel_binary_tree_inorder_list(nullptr), nullptr);
    EXPECT_EQ(qel_binary_tree_count(nullptr), 0u);
}

TEST(SdkTree, ReplacingDataAndSkippingNullData)
{
    qel_binary_tree *tree = qel_binary_tree_insert(nullptr, "a", number(1));
    void *old = qel_binary_tree_search(tree, "a");
    // The earlier search kept the old pointer, so the test frees the data that the replacement
    // does not free.
    tree = qel_binary_tree_insert(tree, "a", number(2)); // the old data is not freed
    free(old);
    tree = qel_binary_tree_insert(tree, "b", nullptr);
    EXPECT_EQ(qel_binary_tree_count(tree), 2u);
    // b is counted, but its null data is not added to the in-order list.
    EXPECT_EQ(inorder(tree), (std::vector<int>{2})) << "null data is left out of the list";
    qel_binary_tree_clear(tree);
}

TEST(SdkTree, ModelAgainstStdMap)
{
    std::mt19937 rng(2024);
    // Elements of a std::set do not move, so the c_str pointers handed to the tree stay valid
    // until the test ends.
    std::set<std::string> keyStore; // keys are not copied by the tree: keep them alive
    std::map<std::string, int> model;
    qel_binary_tree *tree = nullptr;
    for (int step = 0; step < 3000; step++) {
        const std::string &key = *keyStore.insert("k" + std::to_string(rng() % 200)).first;
        // Two steps in three insert or replace; the third deletes, which may hit an absent key.
        if (rng() % 3) {
            const int v = static_cast<int>(rng() % 100000);
            auto it = model.find(key);
            if (it != model.end())
                free(qel_binary_tree_search(tree, key.c_str()));
            tree = qel_binary_tree_insert(tree, key.c_str(), number(v));
            model[key] = v;
        } else {
            tree = qel_binary_tree_delete(tree, key.c_str());
            model.erase(key);
        }
        ASSERT_EQ(qel_binary_tree_count(tree), model.size()) << "step " << step;
        // Every 50 steps the full in-order values are compared. std::map orders these ASCII keys
        // as strcmp does, so "k10" sorts before "k2" in both.
        if (step % 50 == 0) {
            std::vector<int> expected;
            for (const auto &kv : model)
                expected.push_back(kv.second);
            ASSERT_EQ(inorder(tree), expected) << "step " << step;
            for (const auto &kv : model)
                ASSERT_EQ(valueOf(qel_binary_tree_search(tree, kv.first.c_str())), kv.second);
        }
    }
    qel_binary_tree_clear(tree);
}

} // namespace
