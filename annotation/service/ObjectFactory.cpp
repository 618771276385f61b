// Builds annotation objects of a kind.
#include "service/ObjectFactory.h"

#include "objects/AEllipse.h"
#include "objects/AFreehand.h"
#include "objects/AHilite.h"
#include "objects/AImage.h"
#include "objects/ALabel.h"
#include "objects/ANotes.h"
#include "objects/APointer.h"
#include "objects/APolygon.h"
#include "objects/ARectangle.h"
#include "objects/AStamp.h"
#include "objects/RecordFormat.h"

namespace skrivo {

// The test is a range check on the numeric code, 1 through kindCount, not a lookup of the switch
// below. Interaction uses it both to fill the creation menu and to accept a menu id as a kind to
// create.
bool ObjectFactory::isBuilt(Kind kind) {
    return int32_t(kind) >= 1 && int32_t(kind) <= kindCount;
}

// Each case builds its object from the view state alone, and the caller owns the result. Any value
// outside the twelve cases, such as Kind::None, reaches default and gives null.
std::unique_ptr<AObject> ObjectFactory::create(Kind kind, const ViewState& state) {
    switch (kind) {
    case Kind::Rectangle:
        return std::make_unique<ARectangle>(state);
    case Kind::Hilite:
        return std::make_unique<AHilite>(state);
    case Kind::Line:
        return std::make_unique<ALine>(state);
    case Kind::Pointer:
        return std::make_unique<APointer>(state);
    case Kind::Ellipse:
        return std::make_unique<AEllipse>(state);
    case Kind::Polyline:
        return std::make_unique<APolyline>(state);
    case Kind::Freehand:
        return std::make_unique<AFreehand>(state);
    case Kind::Polygon:
        return std::make_unique<APolygon>(state);
    case Kind::Label:
        return std::make_unique<ALabel>(state);
    case Kind::Notes:
        return std::make_unique<ANotes>(state);
    case Kind::Image:
        return std::make_unique<AImage>(state);
    case Kind::Stamp:
        return std::make_unique<AStamp>(state);
    default:
        return nullptr;
    }
}

// This has the same dispatch as create, but each class parses its own record body. A class's
// fromBody may itself return null, and that null is passed on unchanged, so callers must test the
// result.
std::unique_ptr<AObject> ObjectFactory::fromBody(Kind kind, std::string_view body, const ViewState& state) {
    switch (kind) {
    case Kind::Rectangle:
        return ARectangle::fromBody(state, body);
    case Kind::Hilite:
        return AHilite::fromBody(state, body);
    case Kind::Line:
        return ALine::fromBody(state, body);
    case Kind::Pointer:
        return APointer::fromBody(state, body);
    case Kind::Ellipse:
        return AEllipse::fromBody(state, body);
    case Kind::Polyline:
        return APolyline::fromBody(state, body);
    case Kind::Freehand:
        return AFreehand::fromBody(state, body);
    case Kind::Polygon:
        return APolygon::fromBody(state, body);
    case Kind::Label:
        return ALabel::fromBody(state, body);
    case Kind::Notes:
        return ANotes::fromBody(state, body);
    case Kind::Image:
        return AImage::fromBody(state, body);
    case Kind::Stamp:
        return AStamp::fromBody(state, body);
    // A kind code with no case gives null rather than throwing, so an unexpected code yields no
    // object.
    default:
        return nullptr;
    }
}

} // namespace skrivo
