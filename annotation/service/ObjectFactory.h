// Builds annotation objects of a kind, empty for interactive creation or from a record body.
#pragma once

#include "objects/AObject.h"
#include "objects/Kind.h"

#include <memory>
#include <string_view>

namespace skrivo {

class ObjectFactory {
public:
    // Null for the kinds this library does not build yet; their records are read past.
    static std::unique_ptr<AObject> create(Kind kind, const ViewState& state);
    static std::unique_ptr<AObject> fromBody(Kind kind, std::string_view body, const ViewState& state);
};

} // namespace skrivo
