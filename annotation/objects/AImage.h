// The image annotation: a picture from a file, stretched to its box. The picture is decoded by the image
// reader libraries; an image whose picture cannot be read is kept and draws nothing.
#pragma once

#include "objects/ARectangle.h"
#include "objects/ImageReaders.h"

#include <memory>

namespace skrivo {

class AImage : public ARectangle {
public:
    static constexpr size_t maxPath = 99;

    // Binds the readers ("Initialization Graph Lib" when that fails).
    explicit AImage(const ViewState& state);
    // Reads box, colour and path and loads the picture ("Can not load Image" when none results).
    static std::unique_ptr<AImage> fromBody(const ViewState& state, std::string_view body);

    void Draw(DeviceContext* dc) override;
    void DrawOnBitmap(Bitmap& bitmap) override;
    void EndCreate(int32_t x, int32_t y) override;
    void ContextMenu(int32_t x, int32_t y) override;
    void Command(int32_t id) override;
    std::string ToText() override;

    // The picture chooser (the host's open-file dialog); Cancel leaves the image without a picture.
    void choosePicture();

    int32_t readersReady = 0;
    Picture picture;
    std::string path; // at most 99 characters, as chosen (file names are case-sensitive)

private:
    void load();
    std::shared_ptr<ImageReaders> readers_;
};

} // namespace skrivo
