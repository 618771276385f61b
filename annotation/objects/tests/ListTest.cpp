// The node list's cursor rules.
#include "objects/List.h"

#include <gtest/gtest.h>

#include <vector>

using skrivo::List;

namespace {

// Collects each node's x by following the next links from the first node, so a test sees the order
// the links give and not just how many nodes there are.
std::vector<int32_t> xs(const List& list) {
    std::vector<int32_t> out;
    for (auto* n = list.first(); n; n = n->next)
        out.push_back(n->point->x);
    return out;
}

// Each value goes in as x with its negation as y, so a node's x tells which value made it; each
// append also moves the cursor onto the new node.
void fill(List& list, std::initializer_list<int32_t> values) {
    for (int32_t v : values)
        list.append(v, -v);
}

} // namespace

TEST(ListTest, AppendMovesTheCursorAndCounts) {
    List list;
    EXPECT_EQ(list.append(1, 2), 1);
    EXPECT_EQ(list.append(3, 4), 2);
    ASSERT_NE(list.current(), nullptr);
    EXPECT_EQ(list.current()->point->x, 3);
    EXPECT_EQ(list.current()->point->y, 4);
    EXPECT_EQ(list.current(), list.last());
}

TEST(ListTest, InsertBeforeCursorAtTheFrontAndInTheMiddle) {
    List list;
    EXPECT_EQ(list.insertBeforeCursor(5, 0), 1); // empty: appends
    list.toFirst();
    list.insertBeforeCursor(1, 0);
    EXPECT_EQ(list.first()->point->x, 1);
    EXPECT_EQ(list.current(), list.first());
    // With the cursor on the last node 5, the new node 3 goes between 1 and 5, giving 1, 3, 5, and
    // the cursor moves onto it.
    list.toLast();
    list.insertBeforeCursor(3, 0);
    EXPECT_EQ(xs(list), (std::vector<int32_t>{1, 3, 5}));
    EXPECT_EQ(list.current()->point->x, 3);
    EXPECT_EQ(list.first()->previous, nullptr);
    EXPECT_EQ(list.last()->next, nullptr);
    EXPECT_EQ(list.last()->previous->point->x, 3);
}

TEST(ListTest, RemovingFirstLastAndMiddleMovesTheCursorByTheRules) {
    List list;
    fill(list, {1, 2, 3});
    list.toFirst();
    // removeAtCursor returns the count left: three nodes less the removed head leaves 2, and the
    // cursor moves forward to the next node.
    EXPECT_EQ(list.removeAtCursor(), 2);
    ASSERT_NE(list.current(), nullptr);
    EXPECT_EQ(list.current()->point->x, 2); // the former second node

    list.append(4, 0);
    list.toLast();
    // The list is 2, 3, 4 here; removing the tail leaves 2 nodes and the cursor steps back onto
    // the new tail 3.
    EXPECT_EQ(list.removeAtCursor(), 2);
    EXPECT_EQ(list.current()->point->x, 3); // the new last node
    EXPECT_EQ(list.last()->point->x, 3);

    list.append(5, 0);
    list.toFirst();
    list.step(); // middle node 3
    // The list is 2, 3, 5; removing a middle node leaves the cursor null and does not move it to a
    // neighbour.
    EXPECT_EQ(list.removeAtCursor(), 2);
    EXPECT_EQ(list.current(), nullptr);
    EXPECT_EQ(xs(list), (std::vector<int32_t>{2, 5}));
}

TEST(ListTest, RemovingTheOnlyNodeEmptiesAndClearEmptiesEverything) {
    List list;
    list.append(1, 1);
    // With one node, removal leaves count 0 and both ends null, so the fill below starts again
    // from an empty list.
    EXPECT_EQ(list.removeAtCursor(), 0);
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.last(), nullptr);
    fill(list, {1, 2, 3, 4});
    // clear returns the new count, 0, after dropping all four nodes.
    EXPECT_EQ(list.clear(), 0);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.first(), nullptr);
}

TEST(ListTest, SteppingNeverMovesPastTheLastNode) {
    List list;
    fill(list, {1, 2});
    list.toFirst();
    // step returns true only when it could advance; on the last node it returns false and leaves
    // the cursor where it is.
    EXPECT_TRUE(list.step());
    EXPECT_FALSE(list.step());
    EXPECT_EQ(list.current(), list.last());
}
