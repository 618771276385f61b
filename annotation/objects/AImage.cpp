// The image annotation.
#include "objects/AImage.h"

#include "drawing/PictureBlit.h"
#include "objects/MenuTexts.h"
#include "objects/RecordFormat.h"
#include "platform/HostWindow.h"
#include "platform/SystemInfo.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace skrivo {

namespace {

// The strings come in description and pattern pairs: 14 strings, so 7 pairs, matching filterCount.
constexpr const char* pictureFilters[] = {"bmp",   "*.bmp", "jpeg",  "*.jpg", "gif",   "*.gif", "pcx",
                                          "*.pcx", "png",   "*.png", "tif",   "*.tif", "pcd",   "*.pcd"};

void error(const char* message) {
    // The box has no owner window, so it can be shown before or without a host window.
    HostWindow::unowned().messageBox(message, "Error", SK_MB_OK);
}

} // namespace

AImage::AImage(const ViewState& state) : ARectangle(state) {
    backColor = 0x0000FF;
    backMode = 2;
    readers_ = ImageReaders::bind();
    // readersReady records whether binding succeeded, and choosePicture refuses to run without it.
    // The object is still built when binding fails.
    readersReady = readers_ ? 1 : 0;
    if (!readers_)
        error("Initialization Graph Lib");
}

std::unique_ptr<AImage> AImage::fromBody(const ViewState& state, std::string_view body) {
    auto image = std::make_unique<AImage>(state);
    size_t consumed = 0;
    std::string word;
    // read returns the number of fields it filled. The path is taken only when all six are filled;
    // otherwise path stays empty, load yields no picture, and the error below is shown.
    if (RecordFormats::read(
            Kind::Image, body,
            {&image->left, &image->top, &image->width, &image->height, &image->backColor, &word},
            &consumed) == 6) {
        // The path is the rest of the record, blanks and all: it ends the line, so nothing after it needs
        // it to be one word.
        const size_t start = consumed - word.size();
        std::string_view rest = body.substr(start);
        rest = rest.substr(0, rest.find_first_of("\r\n"));
        // Anything past maxPath (99) characters is cut off.
        image->path = std::string(rest.substr(0, maxPath));
    }
    image->UpdateHandles();
    image->load();
    if (!image->picture)
        error("Can not load Image");
    return image;
}

void AImage::load() {
    // The old picture is dropped first, so a failed load leaves none instead of keeping the
    // previous one.
    picture = Picture{};
    if (readers_ && !path.empty())
        picture = readers_->load(path);
}

void AImage::choosePicture() {
    if (!readersReady) {
        error("Graph Lib hasn't been Loaded");
        return;
    }
    // The picture is cleared before the dialog, so Cancel returns with no picture. path keeps its
    // earlier value and is still written by ToText.
    picture = Picture{};
    std::array<char, 260> file{};
    // The dialog opens with "*.bmp" as the initial name, in a 260-byte buffer.
    std::snprintf(file.data(), file.size(), "*.bmp");
    const std::string folder = SystemInfo::currentDirectory().string();
    SkFileRequest request{};
    request.filters = pictureFilters;
    request.filterCount = 7;
    request.filterIndex = 1;
    request.file = file.data();
    request.fileSize = static_cast<int32_t>(file.size());
    request.initialDir = folder.c_str();
    request.defaultExt = "BMP";
    if (!HostWindow(state().window).openFile(request))
        return;
    const std::string chosen = file.data();
    // The record keeps at most 99 characters on one line: a longer path, or one with a control character,
    // could not be found again.
    const bool storable = chosen.size() <= maxPath && std::none_of(chosen.begin(), chosen.end(), [](char c) {
                              return static_cast<unsigned char>(c) < ' ';
                          });
    // An unstorable choice empties path, so nothing is loaded, picture stays empty and the error
    // below is shown.
    path = storable ? chosen : std::string();
    if (!path.empty())
        load();
    if (!picture)
        error("Can not load BitMap");
}

void AImage::Draw(DeviceContext* dc) {
    if (!picture)
        return;
    const ViewTransform& v = view();
    onWindow(dc, [&](DeviceContext& target) {
        // Stretched to the scaled box plus one pixel, the same extent AHilite fills.
        PictureBlit::stretch(target, *picture.bitmap, picture.palette.get(), v.windowX(left), v.windowY(top),
                             truncToInt(width * v.scale + 1), truncToInt(height * v.scale + 1));
    });
}

void AImage::DrawOnBitmap(Bitmap& bitmap) {
    if (!picture)
        return;
    onBitmap(bitmap, [&](DeviceContext& dc) {
        // int64 keeps width+1 from overflowing before it is clamped.
        PictureBlit::stretch(dc, *picture.bitmap, picture.palette.get(), left, top,
                             clampToInt(int64_t(width) + 1), clampToInt(int64_t(height) + 1));
    });
}

void AImage::EndCreate(int32_t x, int32_t y) {
    // The base fixes the box first, so the picture chosen next is stretched to the final box.
    ARectangle::EndCreate(x, y);
    choosePicture();
}

void AImage::ContextMenu(int32_t x, int32_t y) {
    // The Picture item reuses the BackgroundColor id, which Command turns into choosePicture.
    showContextMenu(Kind::Image, x, y, {{MenuId::BackgroundColor, "Picture"}});
}

void AImage::Command(int32_t id) {
    if (id != MenuId::BackgroundColor)
        return;
    choosePicture();
    // Repaints the box after the picture changes, whether or not a picture was loaded.
    Invalidate(5);
}

std::string AImage::ToText() {
    // The path goes last because fromBody takes everything up to the line break as the path.
    return RecordFormats::write(
        Kind::Image, {left, top, width, height, RecordFormats::Hex{backColor}, std::string_view(path)});
}

} // namespace skrivo
