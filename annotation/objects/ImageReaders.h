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

    // Decoded pictures held by objects take at most this much memory together; past it a new picture is
    // refused (no bitmap, the reason reported for the host) rather than decoded beside the others.
    static constexpr size_t defaultMemoryBudget = size_t(1) << 30;
    // Tests set a smaller budget to see it hold; 0 restores the default.
    static void setMemoryBudget(size_t bytes);

    // Reads a regular file with the reader its name's last extension names (in any case: .PNG, .PCX, .GIF,
    // .PCD, .JPG or .JPEG, .BMP, .TIF or .TIFF); when the extension names no reader or its reader fails,
    // with the reader the file's first bytes name. The path keeps its spelling: file names are
    // case-sensitive here, so an upper-cased path would name another file. A file already shown, unchanged
    // (the same file by device and inode, whatever path or link leads to it, with the same size and
    // modification time), is not decoded again: its picture is shared.
    Picture load(const std::string& path) const;
    // The memory the pictures held by objects take, by the cache's own accounting.
    static size_t pictureBytes();

private:
    ImageReaders() = default;
    Picture decode(const std::string& path) const;
    struct Entries;
    void* general_ = nullptr;
    void* tiff_ = nullptr;
    std::unique_ptr<Entries> e_;
};

} // namespace skrivo
