// Builds annotation objects of a kind, empty for interactive creation or from a record body.
#pragma once

#include "objects/AObject.h"
#include "objects/Kind.h"

#include <memory>
#include <string_view>

namespace skrivo {

class ObjectFactory {
public:
    // Whether the value is one of the twelve kind codes.
    static bool isBuilt(Kind kind);
    // An empty object for interactive creation; null for a value that is no kind.
    static std::unique_ptr<AObject> create(Kind kind, const ViewState& state);
    // The object of a record body. Null for a node record without nodes.
    static std::unique_ptr<AObject> fromBody(Kind kind, std::string_view body, const ViewState& state);
};

} // namespace skrivo
