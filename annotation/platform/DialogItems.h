// The items of a running dialog, as its dialog procedure sees them (a wrapper of the host's interface).
#pragma once

#include "skrivo32/skrivo32_host.h"

#include <string>
#include <string_view>

namespace skrivo {

class DialogItems {
public:
    explicit DialogItems(HDLG dialog) : d_(dialog) {}
    HDLG handle() const { return d_; }
    HWND owner() const { return d_ ? d_->owner : nullptr; }

    void setText(int32_t id, std::string_view text);
    std::string text(int32_t id) const;
    // An item's text as an unsigned decimal number: leading blanks are skipped and the digits that follow
    // are read; no digits gives 0 (with *ok false). Values above 4294967295 are cut to it.
    uint32_t unsignedNumber(int32_t id, bool* ok = nullptr) const;
    void setUnsignedNumber(int32_t id, uint32_t value);
    void enable(int32_t id, bool enable);
    void setFont(int32_t id, const LOGFONT& font);
    void focus(int32_t id);

    // Adds at the end, or at the sorted place of a sorted list; returns the index (-1 when refused).
    int32_t listAdd(int32_t id, std::string_view text);
    void listDelete(int32_t id, int32_t index);
    int32_t listCount(int32_t id) const;
    std::string listText(int32_t id, int32_t index) const;
    void setSelection(int32_t id, int32_t index);
    // -1 when nothing is selected.
    int32_t selection(int32_t id) const;
    void setData(int32_t id, int32_t index, intptr_t data);
    intptr_t data(int32_t id, int32_t index) const;

    void end(int32_t result);

private:
    HDLG d_;
};

} // namespace skrivo
