// A record of a kind this library does not build yet (image, label, note, stamp), carried through loading
// and saving exactly as it was read so that a page holding one loses nothing. It draws nothing, is never
// hit and so never selected, and writes back its record line unchanged. It goes when those kinds arrive.
#pragma once

#include "objects/AObject.h"

#include <string>

namespace skrivo {

class OpaqueRecord : public AObject {
public:
    // tag: the record's tag; body: everything after its "]" up to the line feed.
    OpaqueRecord(const ViewState& state, std::string_view tag, std::string_view body);

    std::string ToText() override { return line_; }

private:
    std::string line_;
};

} // namespace skrivo
