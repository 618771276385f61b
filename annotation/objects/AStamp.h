// The rubber stamp: a text stamp (a line of text in the stamp's font and colour, its date and time filled in
// when placed) or an image stamp (a picture at its own size), taken from the stamp library. Its size is the
// text's extent or the picture's; it is never resized.
#pragma once

#include "objects/ARectangle.h"
#include "objects/ImageReaders.h"
#include "objects/StampEntry.h"

#include <memory>

namespace skrivo {

class AStamp : public ARectangle {
public:
    explicit AStamp(const ViewState& state);
    // Completes the stamp from the library by its name (exact comparison); a name the library does not know
    // gives the "DEFAULT" text stamp.
    static std::unique_ptr<AStamp> fromBody(const ViewState& state, std::string_view body);

    void Draw(DeviceContext* dc) override;
    void DrawOnBitmap(Bitmap& bitmap) override;
    void EndCreate(int32_t x, int32_t y) override;
    int32_t HitTest(int32_t x, int32_t y) override { return HitInside(x, y); }
    void ContextMenu(int32_t x, int32_t y) override;
    void Command(int32_t id) override;
    std::string ToText() override;

    // Width and height from the text's extent or the picture; an image stamp whose picture cannot be read
    // turns into a text stamp showing its path.
    void size();

    StampEntry entry;
    int32_t readersReady = 0;
    Picture picture;

private:
    std::shared_ptr<ImageReaders> readers_;
};

} // namespace skrivo
