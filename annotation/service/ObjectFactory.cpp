// Builds annotation objects of a kind.
#include "service/ObjectFactory.h"

#include "objects/AEllipse.h"
#include "objects/AHilite.h"
#include "objects/ARectangle.h"

namespace skrivo {

std::unique_ptr<AObject> ObjectFactory::create(Kind kind, const ViewState& state) {
    switch (kind) {
    case Kind::Rectangle:
        return std::make_unique<ARectangle>(state);
    case Kind::Hilite:
        return std::make_unique<AHilite>(state);
    case Kind::Ellipse:
        return std::make_unique<AEllipse>(state);
    default:
        return nullptr;
    }
}

std::unique_ptr<AObject> ObjectFactory::fromBody(Kind kind, std::string_view body, const ViewState& state) {
    switch (kind) {
    case Kind::Rectangle:
        return ARectangle::fromBody(state, body);
    case Kind::Hilite:
        return AHilite::fromBody(state, body);
    case Kind::Ellipse:
        return AEllipse::fromBody(state, body);
    default:
        return nullptr;
    }
}

} // namespace skrivo
