// The node list of the node kinds.
#include "objects/List.h"

namespace skrivo {

// Returns false without moving when there is no cursor or the cursor is on the last node. A loop
// that steps until false therefore ends with the cursor on the last node, not unset.
bool List::step() {
    if (!current_ || !current_->next)
        return false;
    current_ = current_->next;
    return true;
}

int32_t List::append(int32_t x, int32_t y) {
    // The new node links back to the old last node. On an empty list last_ is null, so the new
    // node also becomes first_.
    auto* node = new Node{last_, std::make_unique<Point>(Point{x, y}), nullptr};
    if (last_)
        last_->next = node;
    else
        first_ = node;
    last_ = node;
    current_ = node;
    return ++count_;
}

int32_t List::insertBeforeCursor(int32_t x, int32_t y) {
    if (!first_ || !current_)
        return append(x, y);
    // The node goes between the cursor and its predecessor. With the cursor on the first node, the
    // new node becomes first_.
    auto* node = new Node{current_->previous, std::make_unique<Point>(Point{x, y}), current_};
    if (current_->previous)
        current_->previous->next = node;
    else
        first_ = node;
    current_->previous = node;
    current_ = node;
    return ++count_;
}

int32_t List::removeAtCursor() {
    Node* node = current_;
    if (!node)
        return count_;
    if (node->previous)
        node->previous->next = node->next;
    else
        first_ = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        last_ = node->previous;
    // These checks use the removed node's own links, which are still intact. A node without a
    // predecessor was the first, so the cursor goes to the new first node, which is null once the
    // list is empty.
    if (!node->previous)
        current_ = first_;
    else if (!node->next)
        current_ = last_;
    else
        current_ = nullptr;
    delete node;
    return --count_;
}

int32_t List::clear() {
    // Each removal from the front moves the cursor to the new first node, so the loop runs until
    // the list is empty.
    current_ = first_;
    while (current_)
        removeAtCursor();
    return 0;
}

} // namespace skrivo
