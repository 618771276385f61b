// The items of a running dialog, as its dialog procedure sees them (a wrapper of the host's interface).
#include "platform/DialogItems.h"

#include <algorithm>
#include <vector>

namespace skrivo {

namespace {

// Reads a text through a host getter that answers the full length.
template <typename Get>
std::string readText(Get get) {
    // Starts with a 256-byte buffer. The getter is expected to answer the text's full length even
    // when the text did not fit.
    std::vector<char> buf(256);
    int32_t n = get(buf.data(), static_cast<int32_t>(buf.size()));
    // An answer equal to or above the buffer size means the text and its terminator did not fit.
    // For example, a 300-character text answers 300, so the buffer grows to 301 and is read again.
    if (n >= static_cast<int32_t>(buf.size())) {
        buf.resize(static_cast<size_t>(n) + 1);
        n = get(buf.data(), static_cast<int32_t>(buf.size()));
    }
    // Zero or a negative answer gives an empty string.
    if (n <= 0)
        return {};
    // The length is capped at size minus 1, so the copy stays inside the buffer even when the
    // second answer is larger than the grown buffer.
    return std::string(buf.data(),
                       static_cast<size_t>(std::min<int32_t>(n, static_cast<int32_t>(buf.size()) - 1)));
}

} // namespace

// Each host call is skipped when there is no dialog or the host leaves that function null, so a
// setter then does nothing. The string_view is copied into a std::string to hand the host a
// terminated C string, which lives until the call returns.
void DialogItems::setText(int32_t id, std::string_view text) {
    if (d_ && d_->setItemText)
        d_->setItemText(d_->user, id, std::string(text).c_str());
}

// Empty when there is no dialog or the host has no getter.
std::string DialogItems::text(int32_t id) const {
    if (!d_ || !d_->getItemText)
        return {};
    return readText([&](char* b, int32_t n) { return d_->getItemText(d_->user, id, b, n); });
}

// Only spaces and tabs are skipped, and reading stops at the first non-digit. So " 12px" gives 12,
// and "-5" gives 0 with *ok false.
uint32_t DialogItems::unsignedNumber(int32_t id, bool* ok) const {
    const std::string t = text(id);
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
        ++i;
    uint64_t v = 0;
    bool any = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        any = true;
        // The value saturates instead of wrapping: it is clamped after every digit, so before
        // clamping it never exceeds 4294967295*10+9, which fits in 64 bits. "99999999999" gives
        // 4294967295.
        v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(t[i] - '0'), 0xFFFFFFFFull);
    }
    // ok tells only whether any digit was seen, not whether the value was clamped.
    if (ok)
        *ok = any;
    return static_cast<uint32_t>(v);
}

void DialogItems::setUnsignedNumber(int32_t id, uint32_t value) {
    setText(id, std::to_string(value));
}

void DialogItems::enable(int32_t id, bool enable) {
    if (d_ && d_->enableItem)
        d_->enableItem(d_->user, id, enable ? 1 : 0);
}

void DialogItems::setFont(int32_t id, const LOGFONT& font) {
    if (d_ && d_->setItemFont)
        d_->setItemFont(d_->user, id, &font);
}

void DialogItems::focus(int32_t id) {
    if (d_ && d_->setFocus)
        d_->setFocus(d_->user, id);
}

// Also -1 when there is no dialog or host function, the same answer as a refused add.
int32_t DialogItems::listAdd(int32_t id, std::string_view text) {
    if (!d_ || !d_->listAdd)
        return -1;
    return d_->listAdd(d_->user, id, std::string(text).c_str());
}

void DialogItems::listDelete(int32_t id, int32_t index) {
    if (d_ && d_->listDelete)
        d_->listDelete(d_->user, id, index);
}

// A missing host function reads as an empty list.
int32_t DialogItems::listCount(int32_t id) const {
    return d_ && d_->listCount ? d_->listCount(d_->user, id) : 0;
}

std::string DialogItems::listText(int32_t id, int32_t index) const {
    if (!d_ || !d_->listGetText)
        return {};
    return readText([&](char* b, int32_t n) { return d_->listGetText(d_->user, id, index, b, n); });
}

void DialogItems::setSelection(int32_t id, int32_t index) {
    if (d_ && d_->listSetSelection)
        d_->listSetSelection(d_->user, id, index);
}

// A missing host function reads the same as "nothing selected".
int32_t DialogItems::selection(int32_t id) const {
    return d_ && d_->listGetSelection ? d_->listGetSelection(d_->user, id) : -1;
}

void DialogItems::setData(int32_t id, int32_t index, intptr_t data) {
    if (d_ && d_->listSetData)
        d_->listSetData(d_->user, id, index, data);
}

// Answers 0 when unavailable, which cannot be told apart from stored data 0.
intptr_t DialogItems::data(int32_t id, int32_t index) const {
    return d_ && d_->listGetData ? d_->listGetData(d_->user, id, index) : 0;
}

void DialogItems::end(int32_t result) {
    if (d_ && d_->endDialog)
        d_->endDialog(d_->user, result);
}

} // namespace skrivo
