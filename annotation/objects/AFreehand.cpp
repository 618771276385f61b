// A freehand stroke.
#include "objects/AFreehand.h"

#include "objects/MenuTexts.h"
#include "objects/RecordFormat.h"

namespace skrivo {

std::unique_ptr<AFreehand> AFreehand::fromBody(const ViewState& state, std::string_view body) {
    auto f = std::make_unique<AFreehand>(state);
    int32_t count = 0;
    size_t used = 0;
    RecordFormats::read(Kind::Freehand, body, {&count, &f->penWidth, &f->penStyle, &f->foreColor}, &used);
    if (!f->readNodes(body.substr(used), count))
        return nullptr;
    return f;
}

std::string AFreehand::ToText() {
    std::string out = RecordFormats::write(
        Kind::Freehand, {nodes.count(), penWidth, penStyle, RecordFormats::Hex{foreColor}});
    appendNodeItems(out);
    return out;
}

void AFreehand::BeginCreate(int32_t x, int32_t y) {
    creating = 1;
    if (nodes.count() >= maxNodes)
        return;
    const List::Point p = imagePoint(x, y);
    nodes.append(p.x, p.y);
}

void AFreehand::DragCreate(int32_t x, int32_t y) {
    if (!creating || nodes.count() >= maxNodes)
        return; // a stroke that reached the most nodes simply stops growing
    const POINT from = windowPoint(*nodes.last()->point);
    const List::Point p = imagePoint(x, y);
    nodes.append(p.x, p.y);
    // Only the new segment is drawn: the earlier ones are on the window already, in the same pen.
    const POINT to = windowPoint(p);
    onWindow(nullptr, [&](DeviceContext& dc) {
        selectTools(dc, view().scaled(penWidth));
        dc.moveTo(from.x, from.y);
        dc.lineTo(to.x, to.y);
    });
}

void AFreehand::ContextMenu(int32_t x, int32_t y) {
    showContextMenu(Kind::Freehand, x, y,
                    {{MenuId::LineDialog, "LineMenu"}, {MenuId::ForegroundColor, "ForegroundColor"}}, true);
}

} // namespace skrivo
