// The two picture-reader libraries, bound at run time by file name: the general reader
// (libskrivo32-reader.so: BMP, JPEG, GIF, PCX, PNG, PCD) and the TIFF reader (libskrivo32-tiff.so). They are
// looked for in the folder of the library that holds this code, then on the system's library path. A read
// entry fills a bitmap of the platform layer and a palette, or leaves the bitmap null.
#pragma once

#include "platform/Bitmap.h"
#include "platform/Palette.h"

#include <filesystem>
#include <memory>
#include <string>

namespace skrivo {

// A decoded picture; shared by every object showing the same unchanged file (nobody draws into it).
struct Picture {
    std::shared_ptr<Bitmap> bitmap;
    std::shared_ptr<Palette> palette;
    explicit operator bool() const { return bitmap != nullptr; }
};

class ImageReaders {
public:
    static constexpr const char* generalLibrary = "libskrivo32-reader.so";
    static constexpr const char* tiffLibrary = "libskrivo32-tiff.so";

    // Binds both libraries and every entry. On the first step that fails an unowned message box names it
    // ("Loading LIB", "Link Read PNG", ...) and null comes back. Each binding holds its own reference on
    // both libraries, given up when it is destroyed.
    static std::shared_ptr<ImageReaders> bind();
    // The folder searched first; by default the folder of the file holding this code. Tests point it at
    // their build folder.
    static void setSearchFolder(const std::filesystem::path& folder);

    ~ImageReaders();
    ImageReaders(const ImageReaders&) = delete;
    ImageReaders& operator=(const ImageReaders&) = delete;

    // Calls the reader of every extension the path contains (in any case), in the order .PNG, .PCX, .GIF,
    // .PCD, .JPG, .BMP, .TIF: a later match replaces an earlier result. The path keeps its spelling: file
    // names are case-sensitive here, so an upper-cased path would name another file. A file that is already
    // shown, unchanged (same file, size and modification time), is not decoded again: its picture is shared.
    Picture load(const std::string& path) const;

private:
    ImageReaders() = default;
    Picture decode(const std::string& path) const;
    struct Entries;
    void* general_ = nullptr;
    void* tiff_ = nullptr;
    std::unique_ptr<Entries> e_;
};

} // namespace skrivo
