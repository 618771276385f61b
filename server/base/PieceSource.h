// A text made and handed over a piece at a time, so that a long answer never sits whole in memory and
// its maker runs no further ahead than its reader has taken.
#pragma once

#include <memory>
#include <string>

namespace velmar {

class PieceSource {
public:
    virtual ~PieceSource() = default;

    // Appends the next piece to out and tells whether more may follow (false: the text is complete).
    // Called by one thread at a time, never again once it has answered false. Throws when the rest of
    // the text cannot be made; whatever was handed over before stays as it was.
    virtual bool next(std::string& out) = 0;

    // A source giving the whole text as its only piece.
    static std::unique_ptr<PieceSource> whole(std::string text);
};

} // namespace velmar
