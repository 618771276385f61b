// A text handed over a piece at a time.
#include "PieceSource.h"

namespace velmar {

namespace {

class WholeText : public PieceSource {
public:
    explicit WholeText(std::string text) : text_(std::move(text)) {}
    bool next(std::string& out) override {
        out += text_;
        text_.clear();
        return false;
    }

private:
    std::string text_;
};

} // namespace

std::unique_ptr<PieceSource> PieceSource::whole(std::string text) {
    return std::make_unique<WholeText>(std::move(text));
}

} // namespace velmar
