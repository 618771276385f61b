// A freehand stroke: a polyline that gains a node at every mouse move while the button is held.
#pragma once

#include "objects/APolyline.h"

namespace skrivo {

class AFreehand : public APolyline {
public:
    explicit AFreehand(const ViewState& state) : APolyline(state) {}
    static std::unique_ptr<AFreehand> fromBody(const ViewState& state, std::string_view body);

    void BeginCreate(int32_t x, int32_t y) override;
    void DragCreate(int32_t x, int32_t y) override;
    void ContextMenu(int32_t x, int32_t y) override;
    std::string ToText() override;
};

} // namespace skrivo
