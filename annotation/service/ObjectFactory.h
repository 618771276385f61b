// Builds annotation objects of a kind, empty for interactive creation or from a record body.
#pragma once

#include "objects/AObject.h"
#include "objects/Kind.h"

#include <memory>
#include <string_view>

namespace skrivo {

class ObjectFactory {
public:
    // Whether objects of the kind can be created (by the mouse, the menus or a Create function).
    static bool isBuilt(Kind kind);
    // An empty object for interactive creation; null for the kinds not built yet.
    static std::unique_ptr<AObject> create(Kind kind, const ViewState& state);
    // The object of a record body. Records of kinds not built yet become opaque records that keep the line
    // as it is. Null for a node record without nodes.
    static std::unique_ptr<AObject> fromBody(Kind kind, std::string_view body, const ViewState& state);
};

} // namespace skrivo
