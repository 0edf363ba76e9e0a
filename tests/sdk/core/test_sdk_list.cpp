/*
 * Checks a doubly linked list of opaque data pointers against simple reference models. Small
 * integers are cast to data pointers and read back, so node contents compare as plain numbers.
 * wellLinked enforces the link shape the tests rely on: each node's prev points at the node before
 * it, the head's prev points at the last node, and qel_list_first reaches the head from any node.
 * A randomized run performs 4000 mixed operations and compares the list with std::list after every
 * step. Smaller tests cover stable sorting, shuffling, shallow and deep copies, custom compares,
 * removing duplicates and freeing data with a destructor.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <list>
#include <random>
#include <vector>

#include "qel_list.h"
#include "sdk_log_capture.h"

namespace {

// Data pointers are small integers cast to pointers: the list never dereferences them.
void *item(uintptr_t v) { return reinterpret_cast<void *>(v); }

// Reads a node's data back as the integer it was made from; node must not be null.
uintptr_t value(const qel_list *node) { return reinterpret_cast<uintptr_t>(node->data); }

// Follows only next links until null, so a null list yields an empty vector. The prev links are
// checked separately by wellLinked.
std::vector<uintptr_t> values(const qel_list *list)
{
    std::vector<uintptr_t> out;
    for (; list; list = list->next)
        out.push_back(value(list));
    return out;
}

::testing::AssertionResult wellLinked(qel_list *list)
{
    // A null list is the empty list and passes.
    if (!list)
        return ::testing::AssertionSuccess();
    qel_list *prev = nullptr;
    for (qel_list *it = list; it; it = it->next) {
        // The head is skipped here because its prev is not null: it points at the last node, which
        // is checked after the loop.
        if (prev && it->prev != prev)
            return ::testing::AssertionFailure() << "broken prev link";
        // Calling qel_list_first from every node costs time quadratic in the length, which is
        // acceptable for the few hundred nodes used here.
        if (qel_list_first(it) != list)
            return ::testing::AssertionFailure() << "first not reached from a node";
        prev = it;
    }
    // After the loop prev holds the last node. For one node, the head's prev must therefore point
    // at itself.
    if (list->prev != prev)
        return ::testing::AssertionFailure() << "first node's prev is not the last node";
    return ::testing::AssertionSuccess();
}

// Compares by the low bits only, so equal keys differ in their high bits.
int byKey(const qel_list *a, const qel_list *b)
{
    // Example: 0x203 and 0x303 both have key 3 and compare equal, while 0x101 has key 1 and sorts
    // before both.
    const uintptr_t ka = value(a) & 0xff, kb = value(b) & 0xff;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

TEST(SdkList, OneNodeAndNullData)
{
    qel_list *list = qel_list_append(nullptr, item(1));
    EXPECT_EQ(qel_list_last(list), list);
    EXPECT_EQ(qel_list_first(list), list);
    // The unchanged length checked below shows that null data adds no node and the same head comes
    // back.
    EXPECT_EQ(qel_list_append(list, nullptr), list);
    {
        SdkLogCapture capture;
        // Prepending null data is refused in the same way, and the test expects a warning that
        // names the module and the function.
        EXPECT_EQ(qel_list_prepend(list, nullptr), list);
        EXPECT_TRUE(capture.contains("[WRN] [qel_list][qel_list_prepend:"));
    }
    EXPECT_EQ(qel_list_length(list), 1u);
    qel_list *node = list;
    // Unlinking the only node leaves an empty list. The node is detached but not released, so the
    // test frees it itself.
    EXPECT_EQ(qel_list_remove_link(list, node), nullptr);
    free(node);
    EXPECT_EQ(qel_list_last(nullptr), nullptr);
    EXPECT_EQ(qel_list_length(nullptr), 0u);
}

TEST(SdkList, ModelAgainstStdList)
{
    // A fixed seed makes any failing step reproducible under the printed step number.
    std::mt19937 rng(99);
    qel_list *list = nullptr;
    std::list<uintptr_t> model;
    // next only grows from 1, so every data value is unique and nonzero. That lets remove-by-value
    // and index-by-value match exactly one element in both the list and the model.
    uintptr_t next = 1;
    for (int step = 0; step < 4000; step++) {
        const size_t len = model.size();
        // Nine branches: cases 0 to 7 plus default, so sorted insertion is picked about one step
        // in nine.
        switch (rng() % 9) {
        case 0:
            list = qel_list_append(list, item(next));
            model.push_back(next++);
            break;
        case 1:
            list = qel_list_prepend(list, item(next));
            model.push_front(next++);
            break;
        case 2: {
            // pos can reach len + 1, past the end. The model clamps it with min, so the list must
            // append in that case. Example: len 3 and pos 4 advance the model iterator 3 places,
            // to end.
            const size_t pos = rng() % (len + 2);
            list = qel_list_insert(list, item(next), pos);
            auto it = model.begin();
            std::advance(it, std::min(pos, len));
            model.insert(it, next++);
            break;
        }
        case 3:
            if (len) {
                const size_t pos = rng() % len;
                // A present value is picked by position and then removed by data. Because values
                // are unique, model.remove drops the same single element.
                const uintptr_t v = value(qel_list_nth(list, pos));
                list = qel_list_remove(list, item(v));
                model.remove(v);
            }
            break;
        case 4:
            if (len) {
                qel_list *node = qel_list_nth(list, rng() % len);
                // The model is updated first because the node, and with it its data, is gone after
                // qel_list_delete_link.
                model.remove(value(node));
                list = qel_list_delete_link(list, node);
            }
            break;
        case 5: {
            qel_list *other = nullptr;
            std::list<uintptr_t> otherModel;
            // Builds zero to two nodes, so concatenating a null list is exercised too.
            for (size_t i = rng() % 3; i > 0; i--) {
                other = qel_list_append(other, item(next));
                otherModel.push_back(next++);
            }
            list = qel_list_concat(list, other);
            model.splice(model.end(), otherModel);
            break;
        }
        case 6:
            if (len) {
                const size_t pos = rng() % len;
                auto it = model.begin();
                std::advance(it, pos);
                // The three lookups of one position must agree. With a null compare, qel_list_find
                // matches by pointer equality.
                EXPECT_EQ(qel_list_index(list, item(*it)), static_cast<int64_t>(pos));
                EXPECT_EQ(qel_list_position(list, qel_list_nth(list, pos)), static_cast<int64_t>(pos));
                EXPECT_EQ(qel_list_find(list, item(*it), nullptr), qel_list_nth(list, pos));
            }
            break;
        case 7:
            // Clearing only beyond 40 nodes lets the list grow to useful sizes while still
            // exercising free and a restart from null.
            if (len > 40) {
                qel_list_free(list);
                list = nullptr;
                model.clear();
            }
            break;
        default:
            list = qel_list_insert_sorted(list, item(next), byKey);
            {
                auto it = model.begin();
                // The model puts the new value before the first element whose key is not smaller,
                // which is before any equal keys. Example: keys [1, 3, 3] plus key 3 gives index
                // 1.
                while (it != model.end() && (*it & 0xff) < (next & 0xff))
                    ++it;
                model.insert(it, next++);
            }
            break;
        }
        ASSERT_EQ(values(list), std::vector<uintptr_t>(model.begin(), model.end())) << "step " << step;
        ASSERT_TRUE(wellLinked(list)) << "step " << step;
        ASSERT_EQ(qel_list_length(list), model.size());
    }
    // next + 1 was never inserted, so no index exists.
    EXPECT_EQ(qel_list_index(list, item(next + 1)), -1);
    qel_list_free(list);
}

TEST(SdkList, SortIsStableAndInsertSortedGoesBeforeEquals)
{
    std::mt19937 rng(5);
    for (size_t n : {0u, 1u, 2u, 3u, 7u, 64u, 333u}) {
        qel_list *list = nullptr;
        std::vector<uintptr_t> model;
        for (size_t i = 0; i < n; i++) {
            // equal low-byte keys carry their insertion order in the high bits
            const uintptr_t v = ((i + 1) << 8) | (rng() % 5);
            list = qel_list_append(list, item(v));
            model.push_back(v);
        }
        list = qel_list_sort(list, byKey);
        // std::stable_sort keeps equal keys in insertion order, so equality with it proves
        // qel_list_sort is stable.
        std::stable_sort(model.begin(), model.end(), [](uintptr_t a, uintptr_t b) { return (a & 0xff) < (b & 0xff); });
        EXPECT_EQ(values(list), model) << n;
        EXPECT_TRUE(wellLinked(list));
        qel_list_free(list);
    }

    qel_list *list = nullptr;
    list = qel_list_append(list, item(0x101));
    list = qel_list_append(list, item(0x203));
    list = qel_list_insert_sorted(list, item(0x303), byKey);
    // The new 0x303 has the same key as 0x203 and lands before it, not after.
    EXPECT_EQ(values(list), (std::vector<uintptr_t>{0x101, 0x303, 0x203}));
    qel_list_free(list);
}

TEST(SdkList, ShuffleKeepsEveryNode)
{
    qel_list *list = nullptr;
    for (uintptr_t i = 1; i <= 50; i++)
        list = qel_list_append(list, item(i));
    list = qel_list_shuffle(list);
    // Sorting the values compares them as a multiset. The test checks that no node is lost or
    // duplicated, not that the order changed.
    std::vector<uintptr_t> got = values(list);
    EXPECT_TRUE(wellLinked(list));
    std::sort(got.begin(), got.end());
    std::vector<uintptr_t> all(50);
    for (uintptr_t i = 0; i < 50; i++)
        all[i] = i + 1;
    EXPECT_EQ(got, all);
    qel_list_free(list);
}

int equalByValue(const qel_list *a, const qel_list *b)
{
    // Returns the difference of the pointed-to ints, so zero means equal. The small values used
    // here cannot overflow the subtraction.
    return *static_cast<int *>(a->data) - *static_cast<int *>(b->data);
}

// Counts its calls through the user pointer and returns a fresh heap int holding the same value.
void *copyInt(const void *data, void *user)
{
    ++*static_cast<int *>(user);
    return new int(*static_cast<const int *>(data));
}

// Matches the new in copyInt and in the appended values, so both lists can be freed with it.
void deleteInt(void *data) { delete static_cast<int *>(data); }

TEST(SdkList, CopiesFindAndFreeFull)
{
    qel_list *list = nullptr;
    for (int i = 0; i < 4; i++)
        list = qel_list_append(list, new int(i * 10));
    qel_list *shallow = qel_list_copy(list);
    // The shallow copy shares data pointers with the original, so only its nodes are freed
    // afterwards.
    EXPECT_EQ(shallow->data, list->data);
    EXPECT_TRUE(wellLinked(shallow));
    qel_list_free(shallow);

    int copies = 0;
    qel_list *deep = qel_list_copy_deep(list, copyInt, &copies);
    // Four copies for four nodes shows the copy callback ran once per node.
    EXPECT_EQ(copies, 4);
    EXPECT_NE(deep->data, list->data);
    int probe = 20;
    qel_list *found = qel_list_find(deep, &probe, equalByValue);
    ASSERT_NE(found, nullptr);
    // The value 20 is the third element (0, 10, 20, 30), at position 2.
    EXPECT_EQ(qel_list_position(deep, found), 2);
    EXPECT_EQ(qel_list_find(deep, &probe, nullptr), nullptr) << "without compare, pointers are compared";

    qel_list_free_full(deep, deleteInt);
    qel_list *mallocd = nullptr;
    mallocd = qel_list_append(mallocd, malloc(3));
    qel_list_free_full(mallocd, nullptr);
    // The original list is released last, after the deep copy has freed its own ints.
    qel_list_free_full(list, deleteInt);

    qel_list *dups = nullptr;
    // The value 1 appears at the head, in the middle and at the tail, so all three removal spots
    // are covered.
    for (uintptr_t v : {1u, 2u, 1u, 3u, 1u})
        dups = qel_list_append(dups, item(v));
    dups = qel_list_remove_all(dups, item(1));
    EXPECT_EQ(values(dups), (std::vector<uintptr_t>{2, 3}));
    EXPECT_TRUE(wellLinked(dups));
    qel_list_free(dups);
}

} // namespace
