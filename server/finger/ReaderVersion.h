// An optional ability of a reader driver: a library version to show the operator.
#pragma once

namespace velmar {

class ReaderVersion {
public:
    virtual void Info() = 0;

protected:
    ~ReaderVersion() = default;
};

} // namespace velmar
