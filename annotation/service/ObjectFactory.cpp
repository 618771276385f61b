// Builds annotation objects of a kind.
#include "service/ObjectFactory.h"

#include "objects/AEllipse.h"
#include "objects/AFreehand.h"
#include "objects/AHilite.h"
#include "objects/ALabel.h"
#include "objects/ANotes.h"
#include "objects/APointer.h"
#include "objects/APolygon.h"
#include "objects/ARectangle.h"
#include "objects/OpaqueRecord.h"
#include "objects/RecordFormat.h"

namespace skrivo {

bool ObjectFactory::isBuilt(Kind kind) {
    switch (kind) {
    case Kind::Rectangle:
    case Kind::Hilite:
    case Kind::Line:
    case Kind::Pointer:
    case Kind::Ellipse:
    case Kind::Polyline:
    case Kind::Freehand:
    case Kind::Polygon:
    case Kind::Label:
    case Kind::Notes:
        return true;
    default:
        return false;
    }
}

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
    default:
        break;
    }
    // Kinds not built yet keep their records as they are, so saving the page again loses nothing.
    const RecordFormat* format = RecordFormats::byKind(kind);
    if (!format)
        return nullptr;
    return std::make_unique<OpaqueRecord>(state, format->tag, body);
}

} // namespace skrivo
