// The node list of the node kinds: a doubly linked list of points with one cursor that every operation
// refers to.
#pragma once

#include <cstdint>
#include <memory>

namespace skrivo {

class List {
public:
    struct Point {
        int32_t x = 0;
        int32_t y = 0;
    };
    struct Node {
        Node* previous = nullptr;
        std::unique_ptr<Point> point;
        Node* next = nullptr;
    };

    List() = default;
    ~List() { clear(); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    int32_t count() const { return count_; }
    Node* first() const { return first_; }
    Node* last() const { return last_; }
    Node* current() const { return current_; }
    // Walking: set the cursor to the first node, then step; stepping never moves past the last node.
    void toFirst() { current_ = first_; }
    void toLast() { current_ = last_; }
    void setCurrent(Node* node) { current_ = node; }
    bool step();

    // Adds a node after the last; the cursor moves to it. Returns the new count.
    int32_t append(int32_t x, int32_t y);
    // Adds a node before the cursor (appends on an empty list or without a cursor); the cursor moves to it.
    int32_t insertBeforeCursor(int32_t x, int32_t y);
    // Removes the cursor's node. Removing the first node moves the cursor to the new first, removing the last
    // to the new last; removing a middle node leaves the cursor unset. Returns the new count.
    int32_t removeAtCursor();
    // Removes every node; returns 0.
    int32_t clear();

private:
    int32_t count_ = 0;
    Node* first_ = nullptr;
    Node* current_ = nullptr;
    Node* last_ = nullptr;
};

} // namespace skrivo
