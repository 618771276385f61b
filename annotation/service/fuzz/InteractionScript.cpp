// Plays arbitrary bytes as interaction on one annotation set and checks its invariants.
#include "service/fuzz/InteractionScript.h"

#include "service/SetTable.h"
#include "skrivo32/skrivo32.h"

#include <set>
#include <vector>

namespace skrivo {

namespace {

// Reads the fuzz input byte by byte; once the input is used up, next returns 0 rather than reading
// past it.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return pos_ < size_; }
    uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
    // A coordinate mostly inside a 400 x 300 window, sometimes beyond it.
    int32_t coordinate() { return int32_t(next()) * 2 - 40; }
    // Chooses by next() % count; e.g. four values and byte 6 give the third value.
    int32_t pick(std::initializer_list<int32_t> values) { return *(values.begin() + next() % values.size()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Each coordinate is cut to 16 bits, so x = -40 becomes 0xFFD8 in the low half instead of spilling
// into y's half.
int32_t lParam(int32_t x, int32_t y) {
    return int32_t(uint32_t(y & 0xFFFF) << 16 | uint32_t(x & 0xFFFF));
}

// One of 24 fixed command identifiers, among them zero, -1 and one above 16 bits.
int32_t menuId(Bytes& in) {
    return in.pick({1,   2,   3,   4,   5,   6,   7,   8,   9,   12, 228,       514,
                    515, 521, 522, 523, 512, 513, 510, 511, 101, 0,  65536 + 3, -1});
}

} // namespace

// The set is created only when the table has none for the key, so a host kept across fuzz runs
// reuses it; every script then starts from a cleared set drawn once without a context.
InteractionScript::InteractionScript(skrivo::testing::TestHost& host, int32_t key) : host_(host), key_(key) {
    if (!SetTable::instance().find(key))
        InitAnnotation(
            key, host.hwnd(), 0, [](int32_t) {}, "");
    ClearAnnotation(key);
    DrawAnnotation(key, 1.0, 0, 0, 0, 0, 0, nullptr);
}

// Returns an empty string when every invariant holds, otherwise what broke and at which step.
std::string InteractionScript::check(size_t step) const {
    const AnnotationSet* set = SetTable::instance().find(key_);
    const std::string at = " at step " + std::to_string(step);
    if (!set)
        return "set lost" + at;
    if (set->count() > AnnotationSet::maxObjects)
        return "more than 300 objects" + at;
    // A selection must point inside the set at an object of the selected kind.
    if (set->selectedKind != Kind::None) {
        if (set->selectedIndex < 0 || set->selectedIndex >= set->count())
            return "selection index out of range" + at;
        if (set->objects()[size_t(set->selectedIndex)].kind != set->selectedKind)
            return "selection names an object of another kind" + at;
    }
    // Item ids must be unique; a failed insert into the set finds a repeat.
    std::set<int32_t> ids;
    for (const auto& entry : set->objects())
        if (!ids.insert(entry.id).second)
            return "duplicate item id " + std::to_string(entry.id) + at;
    // Every device context handed out by the host must have been given back.
    if (host_.outstandingDCs() != 0)
        return "device context not released" + at;
    return {};
}

// Each step spends one byte on the action (byte % 10), then the action's own bytes; moves get two
// of the ten values and drags three. It stops at the first broken invariant.
std::string InteractionScript::run(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    for (size_t step = 0; in.more(); ++step) {
        switch (in.next() % 10) {
        case 0:
        case 1: {
            const int32_t x = in.coordinate(), y = in.coordinate();
            MouseMon(key_, SK_WM_MOUSEMOVE, 0, lParam(x, y));
            break;
        }
        case 2: {
            const int32_t x = in.coordinate(), y = in.coordinate();
            MouseMon(key_, SK_WM_LBUTTONDOWN, 0, lParam(x, y));
            break;
        }
        case 3: {
            const int32_t x = in.coordinate(), y = in.coordinate();
            MouseMon(key_, SK_WM_LBUTTONUP, 0, lParam(x, y));
            break;
        }
        case 4: {
            // A right click; a menu it shows is answered, and the answer posted back as a host would.
            const int32_t x = in.coordinate(), y = in.coordinate();
            // Answers are queued before the click so a menu that opens is answered from them; both
            // queues are emptied afterwards so nothing carries into later steps.
            host_.menuAnswers.push_back(menuId(in));
            // Either a grey (the byte repeated in each of three bytes by × 0x10101) or no colour.
            host_.colorAnswers.push_back(in.next() % 2 ? std::optional<COLORREF>(in.next() * 0x10101u)
                                                       : std::nullopt);
            MouseMon(key_, SK_WM_RBUTTONDOWN, 0, lParam(x, y));
            host_.menuAnswers.clear();
            // Commands the host posted are fed back to MenuMsg in order.
            while (!host_.commands.empty()) {
                const int32_t id = host_.commands.front();
                host_.commands.pop_front();
                MenuMsg(key_, id);
            }
            host_.colorAnswers.clear();
            break;
        }
        case 5:
            MenuMsg(key_, menuId(in));
            break;
        case 6: {
            // Width and height run from -20 to 235, so negative sizes occur.
            const int32_t x = in.coordinate(), y = in.coordinate(), w = in.next() - 20, h = in.next() - 20;
            const int32_t pen = in.next() % 12, mode = in.pick({1, 2, 200}), hatch = in.pick({100, 0, 3, 5});
            std::vector<int32_t> xs, ys;
            // Zero to five points; with zero the point arrays are empty.
            for (int32_t i = in.next() % 6; i > 0; --i) {
                xs.push_back(in.coordinate());
                ys.push_back(in.coordinate());
            }
            switch (in.next() % 8) {
            case 0:
                CreateRectangle(key_, x, y, w, h, pen, 0, mode, hatch, 0xFF, 0xFFFFFF);
                break;
            case 1:
                CreateEllipse(key_, x, y, w, h, pen, 1, mode, hatch, 0xFF00, 0);
                break;
            case 2:
                CreateHilite(key_, x, y, w, h, 0x00FFFF);
                break;
            case 3:
                CreateLine(key_, x, y, x + w, y + h, pen, 2, 0);
                break;
            case 4:
                CreatePointer(key_, x, y, x + w, y + h, pen, 0, 0xFF);
                break;
            case 5:
                CreatePolyline(key_, xs.data(), ys.data(), int32_t(xs.size()), pen, 0, 0);
                break;
            case 6:
                CreateFreehand(key_, xs.data(), ys.data(), int32_t(xs.size()), pen, 0, 0);
                break;
            default:
                CreatePolygon(key_, xs.data(), ys.data(), int32_t(xs.size()), pen, 0, mode, hatch, 0, 0xFFFF);
                break;
            }
            break;
        }
        case 7: {
            // Scales from 0.25 to 4, e.g. 3 / 4 = 0.75.
            const double scale = in.pick({1, 2, 3, 4}) / double(in.pick({1, 2, 4}));
            const int32_t ox = in.next() - 128, oy = in.next() - 128, dx = in.next() % 40,
                          dy = in.next() % 40;
            DrawAnnotation(key_, scale, ox, oy, dx, dy, in.next() % 20, nullptr);
            break;
        }
        case 8:
            switch (in.next() % 4) {
            case 0:
                RubberBandOFF(key_);
                break;
            case 1:
                DeleteByIndex(key_, in.next() % 8);
                break;
            case 2: {
                // A save and a load of the page into the same set (adding its objects again).
                std::vector<char> buffer(size_t(in.next()) * 64 + 1, '\0');
                if (StreamSaveAnnotationEx(key_, 1, buffer.data(), int32_t(buffer.size())) > 0)
                    StreamLoadAnnotation(key_, 1, buffer.data());
                break;
            }
            default:
                // Clearing only on one byte in eight lets sets grow across steps.
                if (in.next() % 8 == 0)
                    ClearAnnotation(key_);
                break;
            }
            break;
        default: {
            // A drag of a few moves.
            const int32_t x = in.coordinate(), y = in.coordinate();
            MouseMon(key_, SK_WM_LBUTTONDOWN, 0, lParam(x, y));
            // Up to four moves, the farthest first, each 7 right and 3 down per step from the
            // press point.
            for (int32_t i = in.next() % 5; i > 0; --i)
                MouseMon(key_, SK_WM_MOUSEMOVE, 0, lParam(x + i * 7, y + i * 3));
            MouseMon(key_, SK_WM_LBUTTONUP, 0, lParam(x + 30, y + 12));
            break;
        }
        }
        if (std::string broken = check(step); !broken.empty())
            return broken;
    }
    return {};
}

} // namespace skrivo
