// A record of a kind not built yet, carried verbatim.
#include "objects/OpaqueRecord.h"

namespace skrivo {

OpaqueRecord::OpaqueRecord(const ViewState& state, std::string_view tag, std::string_view body)
    : AObject(state) {
    line_.reserve(tag.size() + body.size() + 2);
    line_.push_back('[');
    line_.append(tag);
    line_.push_back(']');
    line_.append(body);
}

} // namespace skrivo
